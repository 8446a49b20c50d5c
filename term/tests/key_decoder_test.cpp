// The key decoder as tables: bytes (and when they came) in, keys and replies
// out. Time is given explicitly; nothing here sleeps.
#include "term/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/key_queue.h"

namespace term {
namespace {

using Keys = std::vector<uint8_t>;
using Replies = std::vector<std::string>;

Keys Ascii(std::string_view s) {
  return Keys(s.begin(), s.end());
}

// Decodes bytes whole with replies wanted and not, and byte by byte.
void ExpectDecodes(const char* what, std::string_view bytes, const Keys& keys,
                   const Replies& replies) {
  DecodedInput wanted = DecodeAll(bytes, true);
  EXPECT_EQ(wanted.keys, keys) << what;
  EXPECT_EQ(wanted.replies, replies) << what;
  // Unasked, the same replies are recognised and dropped.
  DecodedInput unasked = DecodeAll(bytes, false);
  EXPECT_EQ(unasked.keys, keys) << what;
  EXPECT_TRUE(unasked.replies.empty()) << what;
  // Byte by byte at the same instant: the same result.
  KeyDecoder d;
  d.WantReplies(true);
  DecodedInput pieces;
  for (char b : bytes) d.Feed(std::string_view(&b, 1), 0, pieces);
  d.Expire(1 << 30, pieces);
  EXPECT_EQ(pieces.keys, keys) << what;
  EXPECT_EQ(pieces.replies, replies) << what;
}

TEST(KeyDecoder, WholeInputs) {
  const std::string longAttributes =
      "\x1b[?65;1;2;3;4;6;9;15;16;17;18;21;22;"
      "28;29;42;44;45;46;52;56;57;58;59;60;61c";
  const std::string hugeParameters = "\x1b[" + std::string(2 << 20, '1') + "c";
  const std::string longString = "\x1b_G" + std::string(65000, 'A') + "\x1b\\";
  const std::string tooLongString = "\x1b_G" + std::string(70000, 'A') + "\x1b\\";
  // Right at the bounds: a whole sequence of MaxSequence bytes and an OSC
  // string of MaxString bytes are kept, one byte more is not.
  const std::string fullSequence = "\x1b[?" + std::string(KeyDecoder::MaxSequence - 4, '1') + "c";
  const std::string overSequence = "\x1b[?" + std::string(KeyDecoder::MaxSequence - 3, '1') + "c";
  const std::string fullOsc = "\x1b]" + std::string(KeyDecoder::MaxString - 3, 'a') + "\x07";
  const std::string overOsc = "\x1b]" + std::string(KeyDecoder::MaxString - 2, 'a') + "\x07";
  const std::string fullApc = "\x1b_" + std::string(KeyDecoder::MaxString - 4, 'a') + "\x1b\\";
  const std::string overApc = "\x1b_" + std::string(KeyDecoder::MaxString - 3, 'a') + "\x1b\\";
  const std::string typed = "\x1b[" + std::string(KeyDecoder::MaxTyped - 2, '1');
  const std::string notTyped = "\x1b[" + std::string(KeyDecoder::MaxTyped - 1, '1');
  // Captured from xterm 379 as a VT340 with 8-bit controls (ESC SP G): its
  // device attributes, the secondary ones first, and keys.
  const std::string xterm8BitAttributes = "\x9b?63;1;2;4;6;9;15;16;22;28c";
  const std::string xterm8BitSecondary = "\x9b>19;379;0c";
  struct Case {
    const char* what;
    std::string bytes;
    Keys keys;
    Replies replies;
  };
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
      // What breaks the syntax was typed: Escape and every byte after it are
      // keys.
      {"Enter inside a sequence", "\x1b[1\re", {27, '[', '1', '\r', 'e'}, {}},
      {"answers typed fast after Escape", "2\x1b[3\r4\r5\rA", Ascii("2\x1b[3\r4\r5\rA"), {}},
      {"a parameter after an intermediate", "\x1b[1 1q", {27, '[', '1', ' ', '1', 'q'}, {}},
      {"a character inside a sequence", "\x1b[1\xc3\xa4", {27, '[', '1', 132}, {}},
      {"Escape inside a sequence ends it", "\x1b[1\x1b\\x", Ascii("\x1b[1x"), {}},
      {"Escape inside a sequence begins the next", "\x1b[1\x1b[A", {27, '[', '1', 0, 72}, {}},
      // Not terminated: thrown away when the next sequence begins.
      {"an unterminated string", "\x1b_Gi=31;OK\x1b[Bz", {0, 80, 'z'}, {}},
      {"an unterminated string at the end", "\x1b_Gi=31;OK", {}, {}},
      {"a bare string introducer is Alt with a key", "\x1b_", {27, '_'}, {}},
      {"a bare PM or SOS introducer too", "\x1b^\x1bX", {27, '^', 27, 'X'}, {}},
      {"UTF-8", "\xc3\xa4\xe2\x96\x88\xe2\x82\xac", {132, 219, 0}, {}},
      {"two-byte leads 0xC2 and 0xDF: a pound sign, a character the code page "
       "lacks",
       "\xc2\xa3\xdf\xbf"
       "e",
       {156, 0, 'e'},
       {}},
      {"invalid UTF-8 is one 0 a byte",
       "\xc0\x80\xed\xa0\x80"
       "e",
       {0, 0, 0, 0, 0, 'e'},
       {}},
      // 8-bit controls, as xterm sends them (captured).
      {"xterm's 8-bit device attributes",
       xterm8BitSecondary + xterm8BitAttributes + "1",
       Ascii("1"),
       {"\x1b[>19;379;0c", "\x1b[?63;1;2;4;6;9;15;16;22;28c"}},
      {"xterm's 8-bit keys: up, left, F1, F5, home, end, delete",
       "\x9b"
       "A\x9b"
       "D\x8fP\x9b"
       "15~\x9bH\x9b"
       "F\x9b"
       "3~",
       {0, 72, 0, 75, 0, 59, 0, 63, 0, 71, 0, 79, 0, 83},
       {}},
      {"8-bit strings and their terminator",
       "\x9d"
       "11;rgb:0/0/0\x9c\x9f"
       "G\x07x\x9c\x1b_Gi=31;OK\x9c",
       {},
       {"\x1b]11;rgb:0/0/0\x1b\\", "\x1b_G\x07x\x1b\\", "\x1b_Gi=31;OK\x1b\\"}},
      {"a string terminator alone, 8-bit",
       "\x9c"
       "a",
       Ascii("a"),
       {}},
      {"C1 bytes inside UTF-8 are characters", "\xc3\x9c\xc3\x9f\x85", {154, 225, 0}, {}},
      // Strings take any byte but their terminators.
      {"xterm's title report with UTF-8 (captured)",
       "\x1b]lFenster \xc3\xbc\x1b\\",
       {},
       {"\x1b]lFenster \xc3\xbc\x1b\\"}},
      {"a 0x9C inside a character of a title (captured)",
       "\x1b]lFenster \xc3\x9c\x1b\\",
       {},
       {"\x1b]lFenster \xc3\x9c\x1b\\"}},
      {"format effectors inside strings",
       "\x1b]lab\r\n\t\x08\x1b\\\x1bP1+r\r\x0b\x0c\x1b\\",
       {},
       {"\x1b]lab\r\n\t\x08\x1b\\", "\x1bP1+r\r\x0b\x0c\x1b\\"}},
      {"Enter inside a string is the string's", "\x1b]ab\r", {}, {}},
      {"PM and SOS strings",
       "\x1b^5\x1b\\\x1bXab\x1b\\\x9e"
       "5\x9c",
       {},
       {"\x1b^5\x1b\\", "\x1bXab\x1b\\", "\x1b^5\x1b\\"}},
      // CAN and SUB cancel.
      {"CAN inside a reply",
       "\x1b[?63;1\x18"
       "4",
       Ascii("4"),
       {}},
      {"SUB inside a string",
       "\x1b]lab\x1a"
       "5",
       Ascii("5"),
       {}},
      {"CAN after an Escape and in an 8-bit sequence",
       "\x1b\x18x\x9b"
       "1\x18y",
       Ascii("xy"),
       {}},
      {"CAN after a string's Escape", "\x1b_G\x1b\x18z", Ascii("z"), {}},
      // Mouse and focus reports are never keys, nor replies.
      {"xterm's mouse click, X10 (captured)", "\x1b[M e&\x1b[M#e&x", Ascii("x"), {}},
      {"the same with 8-bit controls (captured)", "\x9bM e&\x9bM#e&x", Ascii("x"), {}},
      {"a click beyond column 95",
       "\x1b[M \xff\xa0"
       "e",
       Ascii("e"),
       {}},
      {"xterm's mouse click, SGR (captured)", "\x1b[<0;69;6M\x1b[<0;69;6m", {}, {}},
      {"urxvt's and focus reports", "\x1b[32;69;6M\x1b[I\x1b[O", {}, {}},
      {"a control code breaks an X10 report", "\x1b[M \r", {27, '[', 'M', ' ', '\r'}, {}},
      // Keys of other terminals: the Linux console's (terminfo linux: kf1-kf5,
      // kb2), rxvt's (terminfo rxvt and rxvt-unicode: kEND, kIC, kHOM, kDC,
      // kPRV, kNXT, kLFT, kRIT, kel, kf23, kf43, kcbt, kb2, kent, ka1).
      // Keypad 5 without Num Lock is no key: its scan code would be the L
      // that clears a pattern.
      {"the Linux console's F1-F5 and keypad 5",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E\x1b[G\x1b[E",
       {0, 59, 0, 60, 0, 61, 0, 62, 0, 63},
       {"\x1b[G", "\x1b[E"}},
      {"no other key of that form", "\x1b[[Ze", Ascii("e"), {}},
      {"rxvt with Shift, Ctrl, both",
       "\x1b[8$\x1b[2$\x1b[7$\x1b[3$\x1b[5$\x1b[6$\x1b[d\x1b[c\x1b[8^\x1b[11^"
       "\x1b[23@\x1b[Z",
       {0, 79, 0, 82, 0, 71, 0, 83, 0, 73, 0, 81, 0, 75, 0, 77, 0, 79, 0, 59, 0, 133, 0, 15},
       {}},
      {"a key typed right after Shift+End", "\x1b[8$e", {0, 79, 'e'}, {}},
      {"a reply with a '$' after two numbers", "\x1b[1;2$y", {}, {"\x1b[1;2$y"}},
      {"the application keypad", "\x1bOu\x1bOM\x1bOw\x1bOm", Ascii("5\r7-"), {}},
      {"F11 and F12", "\x1b[23~\x1b[24;2~", {0, 133, 0, 134}, {}},
      // A complete sequence that no key sends is no keys.
      {"Escape [ e and Escape [ 6 s in one go", "\x1b[e\x1b[6s", {}, {"\x1b[e", "\x1b[6s"}},
  };
  for (const Case& c : cases) ExpectDecodes(c.what, c.bytes, c.keys, c.replies);
}

// C1 controls written as UTF-8 (U+0080..U+009F, 0xC2 0x80..0xC2 0x9F) are
// the controls, exactly as their 8-bit form: replies whatever they hold,
// keys only where the 8-bit form is a key; the UTF-8 ST ends any string.
TEST(KeyDecoder, C1ControlsWrittenAsUtf8AreTheirControls) {
  const std::string fullOsc = "\xc2\x9d" + std::string(KeyDecoder::MaxString - 4, 'a') + "\xc2\x9c";
  const std::string overOsc = "\xc2\x9d" + std::string(KeyDecoder::MaxString - 3, 'a') + "\xc2\x9c";
  struct Case {
    const char* what;
    std::string bytes;
    Keys keys;
    Replies replies;
  };
  const Case cases[] = {
      {"OSC ended by ST",
       "\xc2\x9d"
       "0;555\xc2\x9c",
       {},
       {"\x1b]0;555\x1b\\"}},
      {"OSC ended by BEL",
       "\xc2\x9d"
       "0;555\x07",
       {},
       {"\x1b]0;555\x07"}},
      {"OSC ended by ESC \\",
       "\xc2\x9d"
       "0;555\x1b\\",
       {},
       {"\x1b]0;555\x1b\\"}},
      {"DCS",
       "\xc2\x90"
       "1$r0m\xc2\x9c",
       {},
       {"\x1bP1$r0m\x1b\\"}},
      {"APC",
       "\xc2\x9f"
       "Gi=31;OK\xc2\x9c",
       {},
       {"\x1b_Gi=31;OK\x1b\\"}},
      {"PM",
       "\xc2\x9e"
       "5\xc2\x9c",
       {},
       {"\x1b^5\x1b\\"}},
      {"SOS",
       "\xc2\x98"
       "ab\xc2\x9c",
       {},
       {"\x1bXab\x1b\\"}},
      {"CSI: Page Up",
       "\xc2\x9b"
       "5~",
       {0, 73},
       {}},
      {"CSI: device attributes",
       "\xc2\x9b"
       "?62;22c",
       {},
       {"\x1b[?62;22c"}},
      {"SS3: F1",
       "\xc2\x8f"
       "P",
       {0, 59},
       {}},
      {"ST alone",
       "\xc2\x9c"
       "a",
       Ascii("a"),
       {}},
      // The UTF-8 ST ends strings of every form; other controls are text in
      // them.
      {"a 7-bit string ended by it",
       "\x1b]0;5\xc2\x9c"
       "5",
       Ascii("5"),
       {"\x1b]0;5\x1b\\"}},
      {"an 8-bit string ended by it",
       "\x9f"
       "G\xc2\x9c",
       {},
       {"\x1b_G\x1b\\"}},
      {"a UTF-8 CSI inside a string is text",
       "\x1b]l\xc2\x9b"
       "A\x1b\\",
       {},
       {"\x1b]l\xc2\x9b"
        "A\x1b\\"}},
      {"a 0x9C inside a longer character is text",
       "\x1b]l\xe2\x82\x9c\x9c",
       {},
       {"\x1b]l\xe2\x82\x9c\x1b\\"}},
      {"an OSC string at its bound",
       fullOsc,
       {},
       {"\x1b]" + fullOsc.substr(2, fullOsc.size() - 4) + "\x1b\\"}},
      {"an OSC string one byte beyond", overOsc + "x", Ascii("x"), {}},
      // What breaks a sequence, and what stays no control of this decoder.
      {"it breaks a sequence",
       "\x1b[1\xc2\x9b"
       "A",
       {27, '[', '1', 0, 72},
       {}},
      {"a cut sequence is key 0 and its keys",
       "\xc2\x9b"
       "1;",
       {0, '1', ';'},
       {}},
      {"other C1 characters are one key 0 each", "\xc2\x80\xc2\x85\xc2\x9a", {0, 0, 0}, {}},
  };
  for (const Case& c : cases) ExpectDecodes(c.what, c.bytes, c.keys, c.replies);
}

// Feeds pieces at their times, then asks for a key at `end`. Before each
// piece, what is held is given up if its time ran out, as the device does
// when nothing more has come by then; a late piece was waiting already (read
// late), so it goes on what is held.
TEST(KeyDecoder, PiecesOverTime) {
  struct Piece {
    std::string bytes;
    int64_t atMs;
    bool late = false;
  };
  struct Case {
    const char* what;
    bool asking;  // replies wanted meanwhile
    std::vector<Piece> pieces;
    int64_t end;
    Keys keys;
    Replies replies;
  };
  constexpr int64_t K = KeyDecoder::KeyboardHoldMs, R = KeyDecoder::ReplyHoldMs;
  const Case cases[] = {
      {"Escape alone, once its moment has passed", false, {{"\x1b", 0}}, 100, {27}, {}},
      {"Escape still held before that", false, {{"\x1b", 0}}, 99, {}, {}},
      {"Escape, then a bracket typed later",
       false,
       {{"\x1b", 0}, {"[A", 150}},
       150,
       {27, '[', 'A'},
       {}},
      {"an arrow key cut between reads", false, {{"\x1b[", 0}, {"A", 40}}, 40, {0, 72}, {}},
      {"a reply's second half 300 ms later",
       true,
       {{"\x1b[?63;1", 0}, {";4c", 300}},
       300,
       {},
       {"\x1b[?63;1;4c"}},
      {"a string's second half 1 s later",
       true,
       {{"\x1b_Gi=31", 0}, {";OK\x1b\\", 1000}},
       1000,
       {},
       {"\x1b_Gi=31;OK\x1b\\"}},
      {"a cut string that never ends is dropped",
       true,
       {{"\x1b_Gi=31;OK", 0}, {"x", 5000}},
       5000,
       {'x'},
       {}},
      {"a cut reply whose rest never comes is dropped", true, {{"\x1b[?6", 0}}, R, {}, {}},
      {"a cut key whose rest never comes is keys",
       false,
       {{"\x1b[1;", 0}},
       K,
       {27, '[', '1', ';'},
       {}},
      {"a cut character", false, {{"\xc3", 0}, {"\xa4", 50}}, 50, {132}, {}},
      {"a cut character that never ends",
       false,
       {{"\xe2\x95", 0}, {"x", 400}},
       400,
       {0, 0, 'x'},
       {}},
      // Escape typed fast: within the keyboard's moment from the Escape on,
      // Escape [ and a final byte are one sequence (dropped, as no key sends
      // it); from that moment on, keys.
      {"Escape, [ e just within the moment", false, {{"\x1b", 0}, {"[e", K - 1}}, K - 1, {}, {}},
      {"Escape, [ e just after it", false, {{"\x1b", 0}, {"[e", K}}, K, Ascii("\x1b[e"), {}},
      {"Escape [, e just within", false, {{"\x1b[", 0}, {"e", K - 1}}, K - 1, {}, {}},
      {"Escape [, e just after", false, {{"\x1b[", 0}, {"e", K}}, K, Ascii("\x1b[e"), {}},
      // While replies are wanted, a cut Escape [ waits as long as a reply.
      {"a reply cut after Escape [ while asking",
       true,
       {{"\x1b[", 0}, {"?62;22c", 150}},
       150,
       {},
       {"\x1b[?62;22c"}},
      {"the same while not asking is keys",
       false,
       {{"\x1b[", 0}, {"?62;22c", 150}},
       150,
       Ascii("\x1b[?62;22c"),
       {}},
      {"a cut Escape [ while asking, given up", true, {{"\x1b[", 0}}, R, {27, '['}, {}},
      // What was already waiting when the time ran out belongs to the held
      // part.
      {"a reply's rest read long after its time",
       false,
       {{"\x1b[", 0}, {"?62;22c5", 9000, true}},
       9000,
       {'5'},
       {}},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    d.WantReplies(c.asking);
    DecodedInput out;
    for (const Piece& p : c.pieces) {
      if (!p.late) d.Expire(p.atMs, out);
      d.Feed(p.bytes, p.atMs, out);
    }
    d.Expire(c.end, out);
    EXPECT_EQ(out.keys, c.keys) << c.what;
    EXPECT_EQ(out.replies, c.replies) << c.what;
  }
}

TEST(KeyDecoder, DeadlinesFollowWhatCouldHaveSentTheBytes) {
  struct Case {
    std::string bytes;
    bool asking;
    int64_t deadline;
  };
  constexpr int64_t K = 1000 + KeyDecoder::KeyboardHoldMs, R = 1000 + KeyDecoder::ReplyHoldMs;
  const Case cases[] = {
      {"", false, -1},      {"\x1b", false, K},          {"\x1b[1;5", false, K},
      {"\x1b_", false, K},  {"\x1b[?", false, R},        {"\x1b[>0", false, R},
      {"\x1b_G", false, R}, {"\x1b_Gi=1\x1b", false, R}, {"\x9b", false, K},
      {"\x9d", false, R},   {"\x1b[M ", false, R},       {"\x1b[[", false, K},
      {"\x1b", true, R},    {"\x1b[", true, R},          {"\x1b[1;5", true, R},
      {"\xc3", true, K},    {"\xc2\x9b", false, K},      {"\xc2\x9d", false, R},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    d.WantReplies(c.asking);
    DecodedInput out;
    d.Feed(c.bytes, 1000, out);
    EXPECT_EQ(d.Deadline(), c.deadline) << testing::PrintToString(c.bytes) << " " << c.asking;
    EXPECT_TRUE(out.keys.empty());
  }
}

TEST(KeyDecoder, ParameterNumbersSaturate) {
  EXPECT_EQ(ParameterNumbers("63;1;4"), (std::vector<unsigned>{63, 1, 4}));
  EXPECT_EQ(ParameterNumbers("99999999999;;7"), (std::vector<unsigned>{65535, 0, 7}));
  EXPECT_EQ(ParameterNumbers("1:2;3"), (std::vector<unsigned>{0, 3}));
  EXPECT_EQ(ParameterNumbers(""), (std::vector<unsigned>{0}));
}

// The queue keeps at most the replies it is asked to keep, however many
// come in one read, and their keys around them all the same.
TEST(KeyQueue, KeepsAtMostTheRepliesAskedFor) {
  std::string bytes;
  for (int i = 0; i < 70; ++i) bytes += "\x1b[?" + std::to_string(i) + "c" + "x";
  KeyQueue q;
  q.WantReplies(true);
  std::vector<std::string> replies;
  q.Feed(bytes, &replies, 64);
  ASSERT_EQ(replies.size(), 64u);
  EXPECT_EQ(replies.front(), "\x1b[?0c");
  EXPECT_EQ(replies.back(), "\x1b[?63c");
  EXPECT_EQ(q.Size(), 70u);
  q.Feed("\x1b[?70c", &replies, 64);
  EXPECT_EQ(replies.size(), 64u);
}

}  // namespace
}  // namespace term
