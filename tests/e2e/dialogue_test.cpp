// The title screen and the setup dialogue, typed into the real program in a
// pseudo-terminal, and the terminal left as it was on every way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstdlib>

#include "tests/e2e/pty_session.h"
#include "tests/e2e/screen.h"
#include "tests/e2e/texts.h"

namespace e2e {
namespace {

const std::string TitleScreen =
    "\x1b[2J\x1b[H\x1b[0;35;1m"
    "Musternetz: ein Backpropagation-Netz lernt Rastermuster\r\n"
    "-------------------------------------------------------\r\n"
    "\r\n";
const std::string Yellow = "\x1b[1;33;40m";

// The modes a program must give back: echo, line mode, signals, CR/NL
// translation, output processing.
void ExpectModesRestored(const PtySession& s) {
  termios now = s.Modes(), before = s.InitialModes();
  EXPECT_TRUE(now.c_lflag & ECHO);
  EXPECT_TRUE(now.c_lflag & ICANON);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
}

TEST(Title, ExactBytesThenFirstQuestion) {
  PtySession s;
  ASSERT_TRUE(s.WaitFor(Q1)) << s.Output();
  s.ReadQuiet(100);
  // First mouse and focus reports go off, then the default colours are
  // asked and set (light grey on black).
  EXPECT_EQ(s.Output(), ReportsOff + ColourQuery + OurColours + TitleScreen + Yellow + Q1);
}

TEST(Dialogue, RejectedAnswersBackspaceAndBlanks) {
  PtySession s;
  ASSERT_TRUE(s.WaitFor(Q1));
  // Keys, one answer at a time, and what the program must write for each.
  struct Step {
    std::string keys, output;
  };
  const Step steps[] = {
      {"0\r", "0" + TitleScreen + Yellow + Q1},  // out of range: the title again
      {"  11\r", "11" + TitleScreen + Yellow + Q1},
      {"   4\r", "4\r\n" + Q2},  // leading blanks: not echoed
      {"9\r", "9\r\n" + Q2},     // rejected: asked again below
      {"\x7f"
       "3\r",
       "3\r\n" + Q3},  // backspace on nothing: nothing
      {"12\b\x7f"
       "2\r",
       "12\b \b\b \b2\r\n" + Q4},
      {"10\r", "10\r\n" + Q5},
      {"21\r20\r", "21\r\n" + Q5 + "20\r\n" + Q6},
      {"-5\r", "-5\r\n" + Q7},
      {"\r", "\r\n" + Q8},  // empty: 0, taken
      {"1.0001\r0,5\r", "1.0001\r\n" + Q8 + "0,5"},
  };
  std::string expected = s.Output();
  for (const Step& step : steps) {
    s.Send(step.keys);
    expected += step.output;
    ASSERT_TRUE(s.WaitFor(expected)) << "after keys " << testing::PrintToString(step.keys)
                                     << "\ngot: " << testing::PrintToString(s.Output());
  }
  // The eighth answer was accepted: the next phase begins by clearing the screen.
  ASSERT_TRUE(s.WaitFor(expected + "\x1b[2J"));
  EXPECT_TRUE(s.Output().starts_with(expected + "\x1b[2J"));
  s.Send("\x03");
  EXPECT_EQ(s.WaitExit(), 128 + SIGINT);
  ExpectModesRestored(s);

  Screen screen;
  screen.Feed(expected);
  EXPECT_EQ(screen.Text(),
            "Musternetz: ein Backpropagation-Netz lernt Rastermuster\n"
            "-------------------------------------------------------\n"
            "\n" +
                Q1 + "4\n" + Q2 + "9\n" + Q2 + "3\n" + Q3 + "2\n" + Q4 + "10\n" + Q5 + "21\n" + Q5 +
                "20\n" + Q6 + "-5\n" + Q7 + "\n" + Q8 + "1.0001\n" + Q8 + "0,5");
  EXPECT_EQ(screen.At(0, 0).style, (Style{5, -1, true}));         // bright magenta title
  EXPECT_EQ(screen.At(3, 0).style, (Style{3, 0, true}));          // bright yellow on black
  EXPECT_EQ(screen.At(3, Q1.size()).style, (Style{3, 0, true}));  // the echoed answer too
}

// A blank after an answer ends it; the keys after it stay for the next answer.
TEST(Dialogue, TypeAheadIsKept) {
  PtySession s;
  ASSERT_TRUE(s.WaitFor(Q1));
  s.Send("4 3 3 2 5 7 0 1\r");  // all eight answers before the second prompt
  ASSERT_TRUE(s.WaitFor(Q7 + "0\r\n" + Q8 + "1\x1b[2J")) << testing::PrintToString(s.Output());
}

// End of input: status 1, and nothing more than what closes a cut frame
// (string, synchronized update, colours, cursor).
TEST(EndOfInput, EndsTheRunWithStatusOneAndClosesTheScreen) {
  SessionOptions o;
  o.inputFromPipe = true;
  PtySession s(o);
  s.Send("4\r");
  ASSERT_TRUE(s.WaitFor(Q2));
  s.CloseInput();
  EXPECT_EQ(s.WaitExit(), 1);
  EXPECT_EQ(s.Output(), ReportsOff + TitleScreen + Yellow + Q1 + "4\r\n" + Q2 +
                            "\x1b\\\x1b[?2026l\x1b[0m\x1b[?25h");
  ExpectModesRestored(s);  // the output side was a terminal in raw mode too
}

TEST(Signals, RestoreTheTerminal) {
  struct Case {
    const char* name;
    int sig;
    bool typed;  // sent as a key (Ctrl-C) rather than with kill
  };
  const Case cases[] = {
      {"Ctrl-C", SIGINT, true},    {"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false},
      {"SIGQUIT", SIGQUIT, false}, {"SIGSEGV", SIGSEGV, false}, {"SIGABRT", SIGABRT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOptions o;
    // A sanitizer's own fault handler would report the signal and exit 1.
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.environment = {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":handle_segv=0"};
    PtySession s(o);
    ASSERT_TRUE(s.WaitFor(Q1));
    s.Send("4\r");
    ASSERT_TRUE(s.WaitFor(Q2));
    EXPECT_FALSE(s.Modes().c_lflag & (ECHO | ICANON));  // raw while it runs
    if (c.typed) {
      s.Send("\x03");
    } else {
      s.Signal(c.sig);
    }
    EXPECT_EQ(s.WaitExit(), 128 + c.sig);
    ExpectModesRestored(s);
  }
}

// Ctrl-Z under a shell with job control: while the program is stopped the
// shell has echo and line mode; after fg the program is in raw mode again and
// the dialogue goes on where it was.
TEST(Signals, CtrlZStopsWithTheTerminalRestoredAndFgResumes) {
  SessionOptions o;
  o.program = "/bin/sh";
  o.arguments = {"-c", std::string("set -m; '") + MN_PROGRAM_PATH +
                           "'; echo stopped=$?; stty -a | grep -o -E -- '-?(icanon|echo) ' | "
                           "tr -d '\\n'; echo; fg"};
  PtySession s(o);
  ASSERT_TRUE(s.WaitFor(Q1));
  s.Send("\x1a");
  // Output processing is back too: the shell's LF goes out as CR LF.
  ASSERT_TRUE(s.WaitFor("stopped=148\r\nicanon echo \r\n")) << testing::PrintToString(s.Output());
  bool raw = false;
  for (int i = 0; i < 200 && !raw; ++i) {  // until fg has continued it (2 s at most)
    s.ReadQuiet(10, 10);
    raw = !(s.Modes().c_lflag & (ECHO | ICANON));
  }
  ASSERT_TRUE(raw);
  s.TakeOutput();
  s.Send("4\r");
  ASSERT_TRUE(s.WaitFor("4\r\n" + Q2)) << testing::PrintToString(s.Output());
  EXPECT_EQ(s.Output(), "4\r\n" + Q2);
  s.Send("\x03");
  EXPECT_EQ(s.WaitExit(), 128 + SIGINT);
  ExpectModesRestored(s);
}

}  // namespace
}  // namespace e2e
