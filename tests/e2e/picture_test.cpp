// The plot at the wait after training: the line under it that says what to
// do, a picture enlarged by whole pixels where the window has room, and a
// sixel picture that grows back with its window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/kitty.h"
#include "display/tests/decoders.h"
#include "tests/e2e/pty_session.h"
#include "tests/e2e/screen.h"
#include "tests/e2e/texts.h"

namespace e2e {
namespace {

// The README's example: a picture with many traces.
const std::string Letters = "4\r5\r8\r4\r6\r600\r1\r0.5\r";
const std::string KittyOk = "\x1b_Gi=31;OK\x1b\\";
const std::string Line = "Training beendet; weiter mit Enter.";

enum class Kind { Cells, Sixel, Kitty };

SessionOptions Terminal(Kind kind, int columns, int rows, int cellWidth = 16, int cellHeight = 32) {
  SessionOptions o;
  o.columns = columns;
  o.rows = rows;
  if (kind != Kind::Cells) {
    o.pixelWidth = columns * cellWidth;
    o.pixelHeight = rows * cellHeight;
  }
  if (kind == Kind::Sixel) o.replies.deviceAttributes = SixelAttributes;
  if (kind == Kind::Kitty) o.replies.kitty = KittyOk;
  return o;
}

testing::AssertionResult ToTheWait(PtySession& s, const std::string& setup) {
  if (!s.WaitFor(Q1, Patience)) return testing::AssertionFailure() << "no first question";
  s.Send(setup);
  if (!s.WaitFor(Editor, Patience)) return testing::AssertionFailure() << "no editor";
  s.Send("e");
  if (!s.WaitFor(WaitLine, Patience)) return testing::AssertionFailure() << "no wait line";
  s.ReadQuiet(200, Patience);
  return testing::AssertionSuccess();
}

// What a screen of the window's size shows of the output from its last
// clearing on.
Screen Shown(const std::string& out, int columns, int rows) {
  Screen screen(columns, rows);
  size_t clear = out.rfind("\x1b[2J");
  screen.Feed(clear == std::string::npos ? out : out.substr(clear));
  return screen;
}

bool HasBraille(const Screen& screen, int rows, int columns) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (screen.At(r, c).ch > U'\u2800' && screen.At(r, c).ch <= U'\u28ff') return true;
    }
  }
  return false;
}

// The line on the last row with the cursor after it, the plot above it and
// the legend beside it: on the row under a picture of pixels (whose swatch
// is pixels too), before the line where character cells fill the window
// (the swatch a block in the unit's colour); after a resize the same in the
// new window; gone with the picture when the editor opens.
TEST(WaitLine, UnderThePictureAfterAResizeAndGoneWithIt) {
  struct Case {
    const char* name;
    Kind kind;
    std::string beforeLine;  // on the last row
    std::string legendRow;   // the row under the picture's 15 rows
  };
  const std::string block = "\xe2\x96\x88";
  for (const Case& c : {Case{"cells", Kind::Cells, block + block + " 1  ", ""},
                        Case{"sixel", Kind::Sixel, "", "Output-Units:    1"},
                        Case{"kitty", Kind::Kitty, "", "Output-Units:    1"}}) {
    SCOPED_TRACE(c.name);
    PtySession s(Terminal(c.kind, 80, 25));
    ASSERT_TRUE(ToTheWait(s, TinySetup));
    struct Size {
      int columns, rows;
    };
    for (Size size : {Size{80, 25}, Size{100, 30}}) {
      SCOPED_TRACE(size.columns);
      if (size.columns != 80) {
        s.TakeOutput();
        s.Resize(size.columns, size.rows, c.kind == Kind::Cells ? 0 : size.columns * 16,
                 c.kind == Kind::Cells ? 0 : size.rows * 32);
        ASSERT_TRUE(s.WaitFor(WaitLine, Patience)) << "the line was not drawn again";
        s.ReadQuiet(200, Patience);
      }
      const Screen screen = Shown(s.Output(), size.columns, size.rows);
      EXPECT_EQ(screen.Row(size.rows - 1), c.beforeLine + Line);
      EXPECT_EQ(screen.CursorRow(), size.rows - 1);
      EXPECT_EQ(screen.CursorColumn(), (c.kind == Kind::Cells ? 6 : 0) + int(WaitLine.size()));
      if (c.kind == Kind::Cells) {
        EXPECT_TRUE(HasBraille(screen, size.rows - 1, size.columns)) << screen.Text();
        EXPECT_EQ(screen.At(size.rows - 1, 0).style.fg, 4);  // unit 1: blue, as in the plot
      } else {
        EXPECT_EQ(screen.Row(15), c.legendRow);
      }
    }
    s.TakeOutput();
    s.Send("\r");
    ASSERT_TRUE(s.WaitFor(Editor, Patience));
    s.ReadQuiet(200, Patience);
    EXPECT_EQ(Shown(s.Output(), 100, 30).Text().find(Line), std::string::npos);
    s.Send("e");
    EXPECT_EQ(s.WaitExit(Patience), 0);
  }
}

// Every line around the picture fits its window, from 80 columns down to
// one: the wait line and the legend are drawn shortened, and drawn again
// fitted after every resize, and none wraps (a line that wrapped would
// scroll the screen and leave its tail on the last row). The editor before
// needs 67 columns: narrower windows come with a resize at the wait.
TEST(WaitLine, NoLineWrapsAtAnyWidth) {
  struct Width {
    int columns;
    std::string line;    // on the last row (after the cells' legend)
    std::string legend;  // under a picture of pixels
  };
  const Width widths[] = {
      {80, Line, "Output-Units:    1"},
      {67, Line, "Output-Units:    1"},
      {36, "Weiter mit Enter.", "Output-Units:    1"},
      {35, "Weiter mit Enter.", "Output-Units:    1"},
      {2, "", " 1"},  // the line leaves its last column to the cursor
      {1, "", ""},
  };
  // The first at the start, then one resize after another.
  const std::vector<std::vector<int>> runs = {{0, 5, 2, 4}, {1, 3, 5, 0}};
  const std::string block = "\xe2\x96\x88";
  for (Kind kind : {Kind::Cells, Kind::Sixel, Kind::Kitty}) {
    SCOPED_TRACE(kind == Kind::Cells ? "cells" : kind == Kind::Sixel ? "sixel" : "kitty");
    for (const std::vector<int>& run : runs) {
      PtySession s(Terminal(kind, widths[run[0]].columns, 25));
      ASSERT_TRUE(ToTheWait(s, TinySetup));
      for (size_t step = 0; step < run.size(); ++step) {
        const Width& w = widths[run[step]];
        SCOPED_TRACE(testing::Message() << w.columns << " columns");
        if (step > 0) {
          s.TakeOutput();
          s.Resize(w.columns, 25, kind == Kind::Cells ? 0 : w.columns * 16,
                   kind == Kind::Cells ? 0 : 25 * 32);
          ASSERT_TRUE(s.WaitFor("\x1b[?25h", Patience)) << "not drawn again";
          s.ReadQuiet(200, Patience);
        }
        const Screen screen = Shown(s.Output(), w.columns, 25);
        // The cells' legend shares the last row where it and the line, whole or
        // its instruction alone, fit.
        const std::string before =
            kind == Kind::Cells && w.columns >= 25 ? block + block + " 1  " : "";
        EXPECT_EQ(screen.Row(24), before + w.line);
        EXPECT_EQ(screen.CursorRow(), 24);
        const int after = (before.empty() ? 0 : 6) + int(w.line.size()) + (w.line.empty() ? 0 : 1);
        EXPECT_EQ(screen.CursorColumn(), after);
        EXPECT_LT(screen.CursorColumn(), w.columns);
        std::string legend;
        for (int r = 0; r < 24; ++r) {
          if (kind == Kind::Cells) {
            for (int c = 0; c < w.columns; ++c) {
              const char32_t ch = screen.At(r, c).ch;
              EXPECT_TRUE(ch == U' ' || (ch >= U'\u2800' && ch <= U'\u28ff')) << r << "," << c;
            }
          } else if (!screen.Row(r).empty()) {
            EXPECT_EQ(legend, "") << "a second line of text on row " << r;
            legend = screen.Row(r);
          }
        }
        if (kind != Kind::Cells) {
          EXPECT_EQ(legend, w.legend);
        }
      }
      s.Send("\re");
      EXPECT_EQ(s.WaitExit(Patience), 0);
    }
  }
}

// A picture decoded to palette colours, -1 where a pixel is none of them.
struct Picture {
  int width = 0, height = 0;
  std::vector<int> colour;
  int at(int x, int y) const { return colour[size_t(y) * width + x]; }
};

// The picture as the frames left it: the whole picture, then what changed.
Picture LastKitty(const std::string& out) {
  Picture p;
  testing_display::KittyImages terminal;
  terminal.Apply(out);
  const testing_display::KittyImages::Image* image = terminal.Find(display::KittyImageId);
  EXPECT_NE(image, nullptr) << "no kitty picture";
  if (image == nullptr) return p;
  p.width = image->width;
  p.height = image->height;
  p.colour.assign(size_t(p.width) * p.height, -1);
  for (size_t i = 0; i < p.colour.size(); ++i) {
    for (int c = 0; c < 16; ++c) {
      const display::Rgb rgb = display::Palette[c];
      if (uint8_t(image->pixels[3 * i]) == rgb.r && uint8_t(image->pixels[3 * i + 1]) == rgb.g &&
          uint8_t(image->pixels[3 * i + 2]) == rgb.b) {
        p.colour[i] = c;
      }
    }
  }
  return p;
}

// The picture at the top-left as the screen shows it from its last clearing
// on, the size of the last whole picture (the caption's swatches are
// pictures of their own), in the cells of Terminal.
Picture LastSixel(const std::string& out, int columns, int rows) {
  const size_t clear = out.rfind("\x1b[2J");
  testing_display::SixelScreen screen(columns, rows, 16, 32);
  screen.Apply(clear == std::string::npos ? out : out.substr(clear));
  const testing_display::SixelPicture whole =
      testing_display::DecodeSixel(out.substr(out.rfind("\x1b[H\x1bP")));
  return {whole.width, whole.height, screen.TopLeft(whole.width, whole.height)};
}

Picture LastPicture(Kind kind, int columns, int rows) {
  PtySession s(Terminal(kind, columns, rows));
  EXPECT_TRUE(ToTheWait(s, Letters));
  Picture p = kind == Kind::Kitty ? LastKitty(s.Output()) : LastSixel(s.Output(), columns, rows);
  s.Send("\re");
  EXPECT_EQ(s.WaitExit(Patience), 0);
  return p;
}

// In a window of 200 x 60 cells of 16 x 32 pixels there is room for three
// times 640 x 480 above the last row: every pixel of the 640 x 480 picture
// becomes a block of 3 x 3.
// Keys from a file, the output on a terminal: the terminal is asked through
// /dev/tty and shows the plot as with keys from the keyboard, the wait line
// under it; where it answers nothing, in character cells.
TEST(KeysFromAFile, ThePlotShowsAsWithKeysFromTheKeyboard) {
  for (Kind kind : {Kind::Sixel, Kind::Kitty, Kind::Cells}) {
    SCOPED_TRACE(int(kind));
    SessionOptions o = Terminal(kind, 80, 25);
    o.inputFromPipe = true;
    if (kind == Kind::Cells) o.autoRespond = false;
    PtySession s(o);
    s.Send(TinySetup + "e\re");
    s.CloseInput();
    EXPECT_EQ(s.WaitExit(Patience), 0);
    const std::string& out = s.Output();
    const size_t bells = out.find(Bells);
    ASSERT_NE(bells, std::string::npos);
    const std::string training = out.substr(0, bells);
    if (kind == Kind::Sixel) {
      EXPECT_NE(training.find("\x1bP0;1;0q"), std::string::npos);
    } else if (kind == Kind::Kitty) {
      EXPECT_NE(training.find("\x1b_Ga=T,"), std::string::npos);
    } else {
      EXPECT_TRUE(HasBraille(Shown(training, 80, 25), 24, 80));
    }
    EXPECT_NE(out.find(WaitLine, bells), std::string::npos);
  }
}

TEST(Enlarged, InALargeWindowThePictureIsScaledByWholePixels) {
  for (Kind kind : {Kind::Kitty, Kind::Sixel}) {
    SCOPED_TRACE(kind == Kind::Kitty ? "kitty" : "sixel");
    const Picture small = LastPicture(kind, 80, 25);
    ASSERT_EQ(small.width, 640);
    ASSERT_EQ(small.height, 480);
    const Picture large = LastPicture(kind, 200, 60);
    ASSERT_EQ(large.width, 3 * 640);
    ASSERT_EQ(large.height, 3 * 480);
    int wrong = 0, lit = 0;
    for (int y = 0; y < large.height; ++y) {
      for (int x = 0; x < large.width; ++x) {
        lit += large.at(x, y) > 0;
        if (large.at(x, y) != small.at(x / 3, y / 3) && ++wrong <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(lit, 9 * 601) << "hardly a trace";
  }
}

// As xterm does, the terminal bounds its largest sixel picture by its
// window: shrunk with a small window, the picture grows back when the window
// grows, for it is asked again.
TEST(Enlarged, ASixelPictureGrowsBackWithItsWindow) {
  SessionOptions o = Terminal(Kind::Sixel, 70, 15);
  o.replies.sixelGeometry = true;
  PtySession s(o);
  ASSERT_TRUE(ToTheWait(s, TinySetup));
  // 1120 x 448 above the last row: 597 x 448, in whole bands 592 x 444.
  EXPECT_NE(s.Output().find("\"1;1;592;444"), std::string::npos)
      << testing::PrintToString(s.Output().substr(s.Output().rfind("\x1bP"), 30));
  s.TakeOutput();
  s.Resize(100, 40, 1600, 1280);  // 1600 x 1248 above the last row: twice 640 x 480
  ASSERT_TRUE(s.WaitFor("\"1;1;1280;960", Patience))
      << testing::PrintToString(s.Output().substr(0, 200));
  s.Send("\re");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

}  // namespace
}  // namespace e2e
