// The terminal's default colours: asked at the start, the PC's light grey on
// black from the first screen on, and exactly the answered colours given
// back on every way out and at every stop (and set again after fg).
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/e2e/pty_session.h"
#include "tests/e2e/screen.h"
#include "tests/e2e/texts.h"

namespace e2e {
namespace {

// A terminal with black text on white, as xterm starts.
const std::string Black = "rgb:0000/0000/0000";
const std::string White = "rgb:ffff/ffff/ffff";
const std::string Theirs = "\x1b]10;" + Black + "\x1b\\\x1b]11;" + White + "\x1b\\";

SessionOptions WhiteTerminal(bool bell = false) {
  SessionOptions o;
  o.replies.foreground = Black;
  o.replies.background = White;
  o.replies.colourBell = bell;
  return o;
}

std::string Tail(const std::string& out, size_t n = 160) {
  return testing::PrintToString(out.size() > n ? out.substr(out.size() - n) : out);
}

// Runs to the wait after training, with the plot in character cells.
void ToTheWait(PtySession& s) {
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  s.Send(TinySetup);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("e");
  ASSERT_TRUE(s.WaitFor(Bells, Patience));
  s.ReadQuiet(100, Patience);
}

TEST(Colours, SetBeforeTheTitleAndGivenBackOnEveryWayOut) {
  struct Case {
    const char* name;
    bool bell;  // the terminal ends its answers with BEL instead of ESC backslash
    void (*leave)(PtySession& s);
    int status;
    std::string end;  // what the output ends with
  };
  const Case cases[] = {
      {"the normal end", false,
       [](PtySession& s) {
         ToTheWait(s);
         s.Send("\r");
         ASSERT_TRUE(s.WaitFor(Editor, Patience));
         s.ReadQuiet(100, Patience);
         s.TakeOutput();
         s.Send("e");
       },
       0, ""},
      {"SIGTERM at the first question", true,
       [](PtySession& s) {
         ASSERT_TRUE(s.WaitFor(Q1, Patience));
         s.Signal(SIGTERM);
       },
       128 + SIGTERM, Q1 + Closing},
      {"Ctrl-C at the wait with the plot", false,
       [](PtySession& s) {
         ToTheWait(s);
         s.Send("\x03");
       },
       128 + SIGINT, Closing + "\x1b\\\x1b[2J\x1b[H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession s(WhiteTerminal(c.bell));
    ASSERT_TRUE(s.WaitFor(Q1, Patience));
    // Asked, then set, before anything else is written but what turns mouse
    // and focus reports off.
    EXPECT_TRUE(s.Output().starts_with(ReportsOff + ColourQuery + OurColours + "\x1b[2J"))
        << testing::PrintToString(s.Output().substr(0, 80));
    c.leave(s);
    EXPECT_EQ(s.WaitExit(Patience), c.status);
    EXPECT_TRUE(s.Output().ends_with(c.end + Theirs)) << Tail(s.Output());
    EXPECT_EQ(ModeDifference(s.Modes(), s.InitialModes()), "");
    // After the normal end nothing but the colours: the editor's yellow stays.
    if (c.status == 0) {
      EXPECT_EQ(s.Output(), Theirs);
    }
  }
}

// Ctrl-Z gives the shell the terminal's own colours; fg sets ours again
// before the screen is drawn again.
TEST(Colours, AStopGivesThemBackAndFgSetsThemAgain) {
  SessionOptions o = WhiteTerminal();
  o.jobControl = true;
  PtySession s(o);
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  s.Send(TinySetup);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.ReadQuiet(100, Patience);
  s.TakeOutput();
  s.Send("\x1a");
  ASSERT_TRUE(s.WaitFor("stopped=148", Patience));
  const std::string atStop = s.Output().substr(0, s.Output().find("stopped=148"));
  EXPECT_TRUE(atStop.ends_with(Closing + Theirs)) << Tail(atStop);
  s.TakeOutput();
  ASSERT_TRUE(s.ContinueJob());
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  const std::string afterFg = s.Output();
  const size_t set = afterFg.find(OurColours), redrawn = afterFg.find("\x1b[2J");
  EXPECT_NE(set, std::string::npos) << testing::PrintToString(afterFg.substr(0, 200));
  EXPECT_LT(set, redrawn);
  EXPECT_EQ(afterFg.find(OurColours, set + 1), std::string::npos) << "set twice";
  s.Send("\x03");
  EXPECT_EQ(s.WaitExit(Patience), 128 + SIGINT);
  EXPECT_TRUE(s.Output().ends_with(Closing + Theirs)) << Tail(s.Output());
}

// On a terminal that knows no OSC 11 the character-cell plot is still on
// black: it paints its own background.
TEST(Colours, TheCellPlotDrawsItsOwnBlack) {
  PtySession s;
  ToTheWait(s);
  Screen screen;
  screen.Feed(s.Output());
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 80; ++c) ASSERT_EQ(screen.At(r, c).style.bg, 0) << r << ", " << c;
  }
  s.Send("\x03");
  s.WaitExit(Patience);
}

}  // namespace
}  // namespace e2e
