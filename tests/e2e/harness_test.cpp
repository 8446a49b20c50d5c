// The test harness itself: the screen model, the pty session's responder and
// its bound on typing.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "tests/e2e/pty_session.h"
#include "tests/e2e/screen.h"

namespace e2e {
namespace {

// Checks the tools the end-to-end tests rely on, so that a failure there can be traced to the
// program. The screen tests feed byte strings to the model and compare its text, cursor and cell
// styles. The session tests run a shell script in place of the program: it sends terminal queries
// and dumps the replies it reads in hex, which makes the responder's answers visible in the
// session's own output.
struct ScreenCase {
  const char* name;
  std::string bytes;
  std::string text;
};

TEST(Screen, RendersText) {
  const ScreenCase cases[] = {
      {"line end", "ab\r\ncd", "ab\ncd"},
      {"lf keeps the column", "ab\ncd", "ab\n  cd"},
      {"backspace blank backspace erases", "12\b \b3", "13"},
      {"cursor position", "\x1b[3;5Hx\x1b[Hy", "y\n\n    x"},
      {"clear screen keeps the cursor", "abc\x1b[2Jd", "   d"},
      {"erase to end of line", "abcdef\r\x1b[2C\x1b[K", "ab"},
      {"utf-8", "\xc3\x9c \xe2\x95\x94\xe2\x95\x90", "\xc3\x9c \xe2\x95\x94\xe2\x95\x90"},
      {"apc, dcs and osc strings are ignored",
       "a\x1b_Gi=1,a=q;AAAA\x1b\\b\x1bPq#0;2;0;0;0~~\x1b\\c\x1b]0;title\x07"
       "d",
       "abcd"},
      {"private modes are ignored", "\x1b[?25la\x1b[?25h", "a"},
      {"save and restore the cursor", "ab\0337\x1b[3;1Hc\0338d", "abd\n\nc"},
      {"wrap at the right margin", std::string(80, 'x') + "y", std::string(80, 'x') + "\ny"},
      {"no wrap before a line end", std::string(80, 'x') + "\r\ny", std::string(80, 'x') + "\ny"},
  };
  // Both screens must end with the same text, since output read from a terminal can be split
  // inside an escape sequence or a UTF-8 character.
  for (const ScreenCase& c : cases) {
    Screen whole;
    whole.Feed(c.bytes);
    EXPECT_EQ(whole.Text(), c.text) << c.name;
    Screen pieces;  // one byte at a time: sequences and characters cut anywhere
    for (char b : c.bytes) pieces.Feed(std::string_view(&b, 1));
    EXPECT_EQ(pieces.Text(), c.text) << c.name << " (byte by byte)";
  }
}

TEST(Screen, ScrollsAtTheBottom) {
  // Three rows hold four lines only by dropping the first. The cursor counts from 0, so it ends in
  // row 2, just after the "4".
  Screen s(10, 3);
  s.Feed("1\r\n2\r\n3\r\n4");
  EXPECT_EQ(s.Text(), "2\n3\n4");
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorColumn(), 1);
}

TEST(Screen, RecordsEachCellsColour) {
  Screen s;
  // -1 stands for the default colour, which differs from the explicit black 0 that code 40 sets.
  // The leading 0 before B drops that black again. Codes 92 and 104 select the bright colours, 8 +
  // 2 = 10 and 8 + 4 = 12.
  s.Feed("\x1b[0;35;1mM\x1b[1;33;40mY\x1b[0;34;1mB\x1b[0mn\x1b[38;5;200;48;2;1;2;3mx\x1b[92;104mz");
  EXPECT_EQ(s.At(0, 0).style, (Style{5, -1, true}));
  EXPECT_EQ(s.At(0, 1).style, (Style{3, 0, true}));
  EXPECT_EQ(s.At(0, 2).style, (Style{4, -1, true}));
  EXPECT_EQ(s.At(0, 3).style, (Style{}));
  EXPECT_EQ(s.At(0, 4).style, (Style{200, Rgb(1, 2, 3), false}));
  EXPECT_EQ(s.At(0, 5).style, (Style{10, 12, false}));
}

// A shell script in raw mode sends the three queries and prints, in hex,
// what came back as its input.
std::string QueryScript() {
  // Raw mode is needed because the replies carry no line end, and echo would mix them into the
  // output. Each head reads exactly one reply's length (9, 12 and 13 bytes): a shorter reply would
  // leave it waiting, a longer one would spill into the next read. All three fit on one 16-byte od
  // line, so they can be searched for whole.
  return "stty raw -echo; printf '\\033[c'; head -c 9 | od -An -tx1; "
         "printf '\\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\\033\\\\'; head -c 12 | od -An -tx1; "
         "printf '\\033[14t'; head -c 13 | od -An -tx1; stty sane";
}

TEST(PtySession, AnswersTerminalQueries) {
  SessionOptions o;
  o.program = "/bin/sh";
  o.arguments = {"-c", QueryScript()};
  o.replies.kitty = "\x1b_Gi=31;OK\x1b\\";
  o.replies.pixelWidth = 1280;
  o.replies.pixelHeight = 800;
  PtySession s(o);
  ASSERT_EQ(s.WaitExit(), 0) << s.Output();
  const std::string& out = s.Output();
  EXPECT_NE(out.find("1b 5b 3f 36 32 3b 32 32 63"), std::string::npos) << out;  // ESC[?62;22c
  EXPECT_NE(out.find("1b 5f 47 69 3d 33 31 3b 4f 4b 1b 5c"), std::string::npos) << out;
  // The size report gives height before width: ESC[4;800;1280t.
  EXPECT_NE(out.find("1b 5b 34 3b 38 30 30 3b 31 32 38 30 74"), std::string::npos) << out;
}

TEST(PtySession, UnansweredQueryTimesOut) {
  SessionOptions o;
  o.program = "/bin/sh";
  o.arguments = {"-c", "stty raw -echo; printf '\\033[14t'; head -c 1 | od -An -tx1"};
  PtySession s(o);  // no pixel size configured: no answer
  // The script is still blocked in head because nothing answered. The typed z then releases it,
  // and 7a in the dump shows that z was the first byte to arrive.
  EXPECT_FALSE(s.WaitExit(300).has_value());
  s.Send("z");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_NE(s.Output().find("7a"), std::string::npos) << s.Output();
}

// Typing into a program that reads nothing gives up, and the test fails,
// instead of waiting for ever (a pty in raw mode takes a few KB, then no more).
TEST(PtySession, TypingGivesUpOnAProgramThatReadsNothing) {
  SessionOptions o;
  o.program = "/bin/sh";
  o.arguments = {"-c", "stty raw -echo; echo reads-nothing; sleep 60"};
  o.stalledInputMs = 300;
  PtySession s(o);
  ASSERT_TRUE(s.WaitFor("reads-nothing"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(s.Send(std::string(1 << 20, 'x')), std::runtime_error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace e2e
