// A screen that fits any window: after a resize, a continue or a window too
// small and then large enough, what the user sees is exactly what a fresh
// drawing in a window of that size shows.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>

#include "term/device.h"
#include "tests/e2e/pty_session.h"
#include "tests/e2e/screen.h"
#include "tests/e2e/texts.h"

namespace e2e {
namespace {

// The README's example: the letters A, B, F and R on a 5 x 8 grid, which
// needs a window of 67 x 18.
const std::string Letters = "4\r5\r8\r4\r6\r600\r1\r0.5\r";
const std::string Hint = "Fenster zu klein: mindestens 67 x 18 Zeichen";

struct Size {
  int columns, rows;
};

// The first place where two screens differ, or "" when they are the same:
// every character, the style of every cell that is not blank, and the cursor.
std::string Difference(const Screen& seen, const Screen& fresh, Size size) {
  for (int r = 0; r < size.rows; ++r) {
    for (int c = 0; c < size.columns; ++c) {
      const Cell& a = seen.At(r, c);
      const Cell& b = fresh.At(r, c);
      if (a.ch != b.ch || (a.ch != U' ' && !(a.style == b.style))) {
        return "row " + std::to_string(r) + ", column " + std::to_string(c) + ":\n" + seen.Text() +
               "\n--- a fresh drawing shows ---\n" + fresh.Text();
      }
    }
  }
  if (seen.CursorRow() != fresh.CursorRow() || seen.CursorColumn() != fresh.CursorColumn()) {
    return "the cursor";
  }
  return "";
}

// What the output since a resize or a continue shows: it must begin the
// screen afresh (clear it) before it writes anything, so it is drawn on a
// blank screen of the window's size.
Screen Redrawn(const std::string& output, Size size) {
  size_t clear = output.find("\x1b[2J");
  EXPECT_NE(clear, std::string::npos) << "the screen was not drawn again";
  Screen screen(size.columns, size.rows);
  if (clear != std::string::npos) screen.Feed(output.substr(clear));
  return screen;
}

// A fresh run in a window of the given size, with the same keys (and, when
// given, until `last` has been written).
Screen FreshDrawing(Size size, const std::string& setup, const std::string& wait,
                    const std::string& keys, const std::string& last = "") {
  SessionOptions o;
  o.columns = size.columns;
  o.rows = size.rows;
  PtySession s(o);
  EXPECT_TRUE(s.WaitFor("(1.. 10)? ", Patience));
  s.Send(setup);
  EXPECT_TRUE(s.WaitFor(wait, Patience));
  for (char k : keys) {
    s.Send(std::string(1, k));
    s.ReadQuiet(100, Patience);
  }
  if (!last.empty()) {
    EXPECT_TRUE(s.WaitFor(last, Patience));
  }
  s.ReadQuiet(300, Patience);
  Screen screen(size.columns, size.rows);
  screen.Feed(s.Output());
  return screen;
}

TEST(Resize, TheEditorIsDrawnAgainWholeForTheNewSize) {
  PtySession s;
  ASSERT_TRUE(s.WaitFor("(1.. 10)? ", Patience));
  s.Send(Letters);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  for (char k : std::string("6s")) {  // the cursor moves; the network answers
    s.Send(std::string(1, k));
    s.ReadQuiet(100, Patience);
  }
  for (Size size : {Size{100, 30}, Size{70, 20}}) {
    SCOPED_TRACE(testing::Message() << size.columns << " x " << size.rows);
    s.TakeOutput();
    s.Resize(size.columns, size.rows);
    s.ReadQuiet(300, Patience);
    Screen seen = Redrawn(s.TakeOutput(), size);
    EXPECT_EQ(Difference(seen, FreshDrawing(size, Letters, Editor, "6s"), size), "");
  }
}

// The window the editor needs, and what shows in windows around it.
TEST(Resize, ASmallWindowShowsTheHintUntilTheEditorFits) {
  PtySession s;
  ASSERT_TRUE(s.WaitFor("(1.. 10)? ", Patience));
  s.Send(Letters);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  struct Case {
    Size size;
    bool fits;
    std::string hint = Hint;  // shortened to narrow windows' width, never wrapped
  };
  const Case cases[] = {
      {{60, 15}, false},
      {{66, 18}, false},
      {{67, 17}, false},
      {{67, 18}, true},
      {{66, 30}, false},
      {{200, 60}, true},
      {{44, 18}, false},
      {{43, 18}, false, "zu klein: 67 x 18"},
      {{17, 5}, false, "zu klein: 67 x 18"},
      {{8, 5}, false, "zu klein"},
      {{1, 1}, false, "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.columns << " x " << c.size.rows);
    s.TakeOutput();
    s.Resize(c.size.columns, c.size.rows);
    s.ReadQuiet(300, Patience);
    Screen seen = Redrawn(s.TakeOutput(), c.size);
    if (c.fits) {
      EXPECT_EQ(Difference(seen, FreshDrawing(c.size, Letters, Editor, ""), c.size), "");
    } else {
      EXPECT_EQ(seen.Text(), c.hint);
    }
  }
}

// While the hint shows, keys edit, switch and send; only the drawing waits,
// and once the window is large enough it shows all they did.
TEST(Resize, KeysWorkWhileTheHintShows) {
  PtySession s;
  ASSERT_TRUE(s.WaitFor("(1.. 10)? ", Patience));
  s.Send(Letters);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Resize(50, 10);
  s.ReadQuiet(300, Patience);
  s.TakeOutput();
  const std::string keys = "+6652s";
  for (char k : keys) {
    s.Send(std::string(1, k));
    s.ReadQuiet(100, Patience);
  }
  EXPECT_EQ(s.TakeOutput(), "") << "drawn while the window is too small";
  const Size size{80, 25};
  s.Resize(size.columns, size.rows);
  s.ReadQuiet(300, Patience);
  Screen seen = Redrawn(s.TakeOutput(), size);
  EXPECT_EQ(Difference(seen, FreshDrawing(size, Letters, Editor, keys), size), "");
}

// Ctrl-Z and fg: the shell's lines go, the editor is there as drawn afresh.
TEST(Resize, AfterAContinueTheEditorIsDrawnAgainWhole) {
  SessionOptions o;
  o.jobControl = true;
  PtySession s(o);
  ASSERT_TRUE(s.WaitFor("(1.. 10)? ", Patience));
  s.Send(Letters);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("2");
  s.ReadQuiet(100, Patience);
  s.Send("\x1a");  // Ctrl-Z
  ASSERT_TRUE(s.WaitFor("stopped=148", Patience));
  s.TakeOutput();
  ASSERT_TRUE(s.ContinueJob());
  s.ReadQuiet(500, Patience);
  const Size size{80, 25};
  Screen seen = Redrawn(s.TakeOutput(), size);
  EXPECT_EQ(Difference(seen, FreshDrawing(size, Letters, Editor, "2"), size), "");
}

// At the wait after training the plot is fitted to the new window: in
// character cells the whole screen is what a run in that window shows.
TEST(Resize, TheCellPlotAtTheWaitFitsTheNewWindow) {
  PtySession s;
  ASSERT_TRUE(s.WaitFor("(1.. 10)? ", Patience));
  s.Send(TinySetup);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("e");
  ASSERT_TRUE(s.WaitFor(WaitLine, Patience));
  s.ReadQuiet(300, Patience);
  const Size size{50, 12};
  s.TakeOutput();
  s.Resize(size.columns, size.rows);
  s.ReadQuiet(300, Patience);
  Screen seen = Redrawn(s.TakeOutput(), size);
  // So small a window shows the hint instead of the editor before training.
  const std::string tinyHint = "Fenster zu klein: mindestens 67 x 11 Zeichen";
  EXPECT_EQ(Difference(seen, FreshDrawing(size, TinySetup, tinyHint, "e", WaitLine), size), "");
}

// With sixel the picture is drawn again at the size that fits above the last
// row of the new window, in whole bands of six rows.
TEST(Resize, TheSixelPlotAtTheWaitFitsTheNewWindow) {
  SessionOptions o;
  o.pixelWidth = 1280;
  o.pixelHeight = 800;  // 80 x 25 cells of 16 x 32
  o.replies.deviceAttributes = SixelAttributes;
  PtySession s(o);
  ASSERT_TRUE(s.WaitFor("(1.. 10)? ", Patience));
  s.Send(TinySetup);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("e");
  ASSERT_TRUE(s.WaitFor(Bells, Patience));
  ASSERT_NE(s.Output().find("\"1;1;640;480"), std::string::npos) << "not drawn at 640 x 480";
  s.TakeOutput();
  // 40 x 12 cells: 640 x 352 above the last row, 348 in whole bands.
  s.Resize(40, 12, 640, 384);
  ASSERT_TRUE(s.WaitFor("\"1;1;464;348", Patience)) << testing::PrintToString(s.Output());
  EXPECT_NE(s.Output().find("\x1b[2J"), std::string::npos) << "the old picture was not cleared";
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A storm of SIGWINCH, a thousand a second for a second, as a window being
// dragged may send them; the test reads all the while. Returns how long the
// storm and the quiet after it took, in ms.
int64_t Storm(PtySession& s, const std::function<void(int)>& signal) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) {
    signal(i);
    do {
      s.ReadQuiet(1, 1);
    } while (std::chrono::steady_clock::now() < start + std::chrono::milliseconds(i + 1));
  }
  s.ReadQuiet(300);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// At the wait with the plot: with the size unchanged nothing is drawn again;
// with the size changing at every signal, the redraws (each begins by
// clearing the screen) come no more often than the display rate allows.
// Then in the editor, the last size is drawn: the hint of a window too
// narrow for it.
TEST(Resize, ASignalStormRedrawsAtTheDisplayRateAndDrawsTheLastSize) {
  PtySession s;
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  s.Send(TinySetup);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("e");
  ASSERT_TRUE(s.WaitFor(Bells, Patience));
  s.ReadQuiet();
  s.TakeOutput();
  Storm(s, [&s](int) { s.Signal(SIGWINCH); });
  EXPECT_EQ(Count(s.TakeOutput(), "\x1b[2J"), 0) << "drawn again for the same size";

  int64_t ms = Storm(s, [&s](int i) { s.Resize(i % 2 == 0 ? 81 : 80, 25); });
  int frames = Count(s.TakeOutput(), "\x1b[2J");
  EXPECT_GE(frames, 1);
  EXPECT_LE(frames, ms / term::RedrawIntervalMs + 2) << "at the wait, in " << ms << " ms";

  s.Send("\r");
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.ReadQuiet();
  s.TakeOutput();
  ms = Storm(s, [&s](int i) { s.Resize(i % 2 == 0 ? 80 : 60, 25); });
  const std::string out = s.TakeOutput();
  frames = Count(out, "\x1b[2J");
  EXPECT_LE(frames, ms / term::RedrawIntervalMs + 2) << "in the editor, in " << ms << " ms";
  const size_t last = out.rfind("\x1b[2J");
  ASSERT_NE(last, std::string::npos);
  EXPECT_NE(out.find("Fenster zu klein", last), std::string::npos) << "the last size was not drawn";
}

}  // namespace
}  // namespace e2e
