// The key decoder as tables: bytes (and when they came) in, keys and replies
// out. Time is given explicitly; nothing here sleeps.
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace term {
namespace {

using Keys = std::vector<uint8_t>;
using Replies = std::vector<std::string>;

// Gives one expected key per byte, so it suits only input whose bytes are all keys in their own
// right; a key without a character needs the pair 0 and scan code written out.
Keys Ascii(std::string_view s) {
  return Keys(s.begin(), s.end());
}

// Every row is decoded three ways: whole with replies wanted, whole with replies unwanted, and one
// byte at a time. A new row therefore has to hold for all three.
TEST(KeyDecoder, WholeInputs) {
  const std::string longAttributes =
      "\x1b[?65;1;2;3;4;6;9;15;16;17;18;21;22;28;29;42;44;45;46;52;56;57;58;59;60;61c";
  const std::string hugeParameters = "\x1b[" + std::string(2 << 20, '1') + "c";
  // 3 bytes of introducer, 65000 of text and 2 of terminator make 65005, just under 64 KB; the
  // next string has 70005 and falls beyond the bound.
  const std::string longString = "\x1b_G" + std::string(65000, 'A') + "\x1b\\";
  const std::string tooLongString = "\x1b_G" + std::string(70000, 'A') + "\x1b\\";
  // Right at the bounds: a whole sequence of MaxSequence bytes and an OSC
  // string of MaxString bytes are kept, one byte more is not.
  const std::string fullSequence = "\x1b[?" + std::string(KeyDecoder::MaxSequence - 4, '1') + "c";
  // The three bytes before the digits and the final c count towards the bound: 3 + (MaxSequence -
  // 3) + 1 is MaxSequence + 1.
  const std::string overSequence = "\x1b[?" + std::string(KeyDecoder::MaxSequence - 3, '1') + "c";
  // BEL is a terminator of one byte, so 2 + (MaxString - 3) + 1 is exactly MaxString. The APC
  // strings below end in the two bytes Escape and backslash and so hold one letter less.
  const std::string fullOsc = "\x1b]" + std::string(KeyDecoder::MaxString - 3, 'a') + "\x07";
  const std::string overOsc = "\x1b]" + std::string(KeyDecoder::MaxString - 2, 'a') + "\x07";
  const std::string fullApc = "\x1b_" + std::string(KeyDecoder::MaxString - 4, 'a') + "\x1b\\";
  const std::string overApc = "\x1b_" + std::string(KeyDecoder::MaxString - 3, 'a') + "\x1b\\";
  // Has no terminator: 2 + (MaxTyped - 2) bytes is the longest unfinished string that an Enter
  // still turns back into keys. One byte more and only the Enter is left.
  const std::string typed = "\x1b]" + std::string(KeyDecoder::MaxTyped - 2, 'a');
  const std::string notTyped = "\x1b]" + std::string(KeyDecoder::MaxTyped - 1, 'a');
  struct Case {
    const char* what;
    // Replies are compared with their introducer and terminator, exactly as they came in. Keys and
    // replies are separate lists, so their order relative to each other is not checked.
    std::string bytes;
    Keys keys;
    Replies replies;
  };
  // A literal is split where the next character would be read as part of a hex escape, as with the
  // e after \x80.
  const Case cases[] = {
      {"plain keys", "ab\r1", Ascii("ab\r1"), {}},
      {"cursor keys",
       "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F",
       {0, 72, 0, 80, 0, 77, 0, 75, 0, 71, 0, 79},
       {}},
      {"application cursor and F1-F4", "\x1bOA\x1bOP\x1bOS", {0, 72, 0, 59, 0, 62}, {}},
      {"with modifiers", "\x1b[1;5C\x1b[3;2~", {0, 77, 0, 83}, {}},
      {"tilde keys",
       "\x1b[2~\x1b[5~\x1b[6~\x1b[15~\x1b[21~",
       {0, 82, 0, 73, 0, 81, 0, 63, 0, 68},
       {}},
      {"a number that would overflow saturates",
       "\x1b[99999999999~x",
       Ascii("x"),
       {"\x1b[99999999999~"}},
      {"a saturated modifier still names the key", "\x1b[3;99999999999~", {0, 83}, {}},
      {"Alt with a key is Escape and the key", "\x1bx\x1b\x1b", {27, 'x', 27, 27}, {}},
      {"device attributes", "1\x1b[?62;22c2", Ascii("12"), {"\x1b[?62;22c"}},
      {"a 75-byte reply is a reply", "3" + longAttributes + "4", Ascii("34"), {longAttributes}},
      {"secondary attributes and size",
       "\x1b[>1;10;0c\x1b[4;480;640t",
       {},
       {"\x1b[>1;10;0c", "\x1b[4;480;640t"}},
      {"a reply with an intermediate", "\x1b[?1;2$y", {}, {"\x1b[?1;2$y"}},
      {"kitty's answer", "\x1b_Gi=31;OK\x1b\\5", Ascii("5"), {"\x1b_Gi=31;OK\x1b\\"}},
      {"an OSC string ends at BEL too", "\x1b]11;rgb:0/0/0\x07", {}, {"\x1b]11;rgb:0/0/0\x07"}},
      {"a DCS string", "\x1bP1$r0m\x1b\\", {}, {"\x1bP1$r0m\x1b\\"}},
      {"a 64 KB string is a reply", longString + "6", Ascii("6"), {longString}},
      {"a longer string is dropped whole", tooLongString + "7", Ascii("7"), {}},
      {"2 MB of parameters are dropped whole", hugeParameters + "8", Ascii("8"), {}},
      {"a sequence at its bound", fullSequence, {}, {fullSequence}},
      {"a sequence one byte beyond", overSequence + "9", Ascii("9"), {}},
      {"an OSC string at its bound", fullOsc, {}, {fullOsc}},
      {"an OSC string one byte beyond", overOsc, {}, {}},
      {"an APC string at its bound", fullApc, {}, {fullApc}},
      {"an APC string one byte beyond", overApc, {}, {}},
      {"a string terminator alone is no key", "\x1b\\a", Ascii("a"), {}},
      {"what can have been typed before Enter", typed + "\r", Ascii(typed + "\r"), {}},
      {"what cannot, is dropped", notTyped + "\r", Ascii("\r"), {}},
      // What breaks the syntax was typed: Escape and every byte after it are keys.
      {"Enter inside a sequence", "\x1b[1\re", {27, '[', '1', '\r', 'e'}, {}},
      {"answers typed fast after Escape", "2\x1b[3\r4\r5\rA", Ascii("2\x1b[3\r4\r5\rA"), {}},
      {"a parameter after an intermediate", "\x1b[1 1q", {27, '[', '1', ' ', '1', 'q'}, {}},
      {"a character inside a sequence", "\x1b[1\xc3\xa4", {27, '[', '1', 132}, {}},
      {"Enter inside a string", "\x1b]ab\r", {27, ']', 'a', 'b', '\r'}, {}},
      {"Escape inside a sequence begins the next", "\x1b[1\x1b[A", {27, '[', '1', 0, 72}, {}},
      // Not terminated: thrown away when the next sequence begins.
      {"an unterminated string", "\x1b_Gi=31;OK\x1b[Bz", {0, 80, 'z'}, {}},
      {"an unterminated string at the end", "\x1b_Gi=31;OK", {}, {}},
      {"a bare string introducer is Alt with a key", "\x1b_", {27, '_'}, {}},
      {"UTF-8", "\xc3\xa4\xe2\x96\x88\xe2\x82\xac", {132, 219, 0}, {}},
      {"invalid UTF-8 is one 0 a byte",
       "\xc0\x80\xed\xa0\x80"
       "e",
       {0, 0, 0, 0, 0, 'e'},
       {}},
  };
  for (const Case& c : cases) {
    // Also settles what is still held when the bytes run out: a lone Escape and underscore come
    // back as two keys, an unfinished string as nothing.
    DecodedInput wanted = DecodeAll(c.bytes, true);
    EXPECT_EQ(wanted.keys, c.keys) << c.what;
    EXPECT_EQ(wanted.replies, c.replies) << c.what;
    // Unasked, the same replies are recognised and dropped.
    DecodedInput unasked = DecodeAll(c.bytes, false);
    // The keys must not depend on whether replies are wanted, or an unasked reply would show up as
    // typed text.
    EXPECT_EQ(unasked.keys, c.keys) << c.what;
    EXPECT_TRUE(unasked.replies.empty()) << c.what;
    // Byte by byte at the same instant: the same result.
    KeyDecoder d;
    d.WantReplies(true);
    DecodedInput pieces;
    // The view points at the loop's own copy of the byte, which is gone after the call, so the
    // decoder has to keep its own copy of whatever it holds back.
    for (char b : c.bytes) d.Feed(std::string_view(&b, 1), 0, pieces);
    // About 12 days after the bytes, past every hold time, so that nothing stays held and the
    // result can be compared with the whole input's.
    d.Expire(1 << 30, pieces);
    EXPECT_EQ(pieces.keys, c.keys) << c.what;
    EXPECT_EQ(pieces.replies, c.replies) << c.what;
  }
}

// Feeds pieces at their times, then asks for a key at `end` (expiring what
// is held by then).
TEST(KeyDecoder, PiecesOverTime) {
  struct Piece {
    std::string bytes;
    // Counted from the start of the case, not from the piece before; pieces are listed in order of
    // time.
    int64_t atMs;
  };
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    int64_t end;
    Keys keys;
    Replies replies;
  };
  // Escape at 0 is still held at 99 and is a key at 100. When more bytes come at 150, Feed itself
  // must first release the Escape, since Expire runs only after the last piece; otherwise the row
  // would give the arrow key 0, 72. A control sequence that runs out of time becomes keys, but a
  // string with a body is dropped.
  const Case cases[] = {
      {"Escape alone, once its moment has passed", {{"\x1b", 0}}, 100, {27}, {}},
      {"Escape still held before that", {{"\x1b", 0}}, 99, {}, {}},
      {"Escape, then a bracket typed later", {{"\x1b", 0}, {"[A", 150}}, 150, {27, '[', 'A'}, {}},
      {"an arrow key cut between reads", {{"\x1b[", 0}, {"A", 40}}, 40, {0, 72}, {}},
      {"a reply's second half 300 ms later",
       {{"\x1b[?63;1", 0}, {";4c", 300}},
       300,
       {},
       {"\x1b[?63;1;4c"}},
      {"a string's second half 1 s later",
       {{"\x1b_Gi=31", 0}, {";OK\x1b\\", 1000}},
       1000,
       {},
       {"\x1b_Gi=31;OK\x1b\\"}},
      {"a cut string that never ends is dropped",
       {{"\x1b_Gi=31;OK", 0}, {"x", 5000}},
       5000,
       {'x'},
       {}},
      {"a cut reply whose rest never comes is keys",
       {{"\x1b[?6", 0}},
       1500,
       {27, '[', '?', '6'},
       {}},
      {"a cut character", {{"\xc3", 0}, {"\xa4", 50}}, 50, {132}, {}},
      {"a cut character that never ends", {{"\xe2\x95", 0}, {"x", 400}}, 400, {0, 0, 'x'}, {}},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    d.WantReplies(true);
    DecodedInput out;
    for (const Piece& p : c.pieces) d.Feed(p.bytes, p.atMs, out);
    d.Expire(c.end, out);
    EXPECT_EQ(out.keys, c.keys) << c.what;
    EXPECT_EQ(out.replies, c.replies) << c.what;
  }
}

TEST(KeyDecoder, DeadlinesFollowWhatCouldHaveSentTheBytes) {
  // Digits after the bracket may be a key with a modifier, such as 1;5C, and get the short hold. A
  // question mark or > there, or text after a string introducer, marks a reply and gets the long
  // one. An Escape inside a string may be half of its terminator, so the long hold stays. With
  // nothing held the deadline is -1.
  const std::pair<std::string, int64_t> cases[] = {
      {"", -1},
      {"\x1b", 1000 + KeyDecoder::KeyboardHoldMs},
      {"\x1b[1;5", 1000 + KeyDecoder::KeyboardHoldMs},
      {"\x1b_", 1000 + KeyDecoder::KeyboardHoldMs},
      {"\x1b[?", 1000 + KeyDecoder::ReplyHoldMs},
      {"\x1b[>0", 1000 + KeyDecoder::ReplyHoldMs},
      {"\x1b_G", 1000 + KeyDecoder::ReplyHoldMs},
      {"\x1b_Gi=1\x1b", 1000 + KeyDecoder::ReplyHoldMs},
  };
  for (const auto& [bytes, deadline] : cases) {
    KeyDecoder d;
    DecodedInput out;
    // Fed at 1000 rather than 0, so that a deadline given as a duration instead of a point in time
    // would fail.
    d.Feed(bytes, 1000, out);
    EXPECT_EQ(d.Deadline(), deadline) << testing::PrintToString(bytes);
    EXPECT_TRUE(out.keys.empty());
  }
}

TEST(KeyDecoder, ParameterNumbersSaturate) {
  EXPECT_EQ(ParameterNumbers("63;1;4"), (std::vector<unsigned>{63, 1, 4}));
  // An empty field counts as 0 and keeps its place, so the 7 is still the third number. The large
  // one stops at 65535 instead of wrapping round.
  EXPECT_EQ(ParameterNumbers("99999999999;;7"), (std::vector<unsigned>{65535, 0, 7}));
  // A colon does not separate fields: 1:2 is a single field that is not a plain number, and gives
  // 0.
  EXPECT_EQ(ParameterNumbers("1:2;3"), (std::vector<unsigned>{0, 3}));
  // Even an empty text has one field, so the list is not empty.
  EXPECT_EQ(ParameterNumbers(""), (std::vector<unsigned>{0}));
}

}  // namespace
}  // namespace term
