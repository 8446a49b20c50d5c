// The inside view (--einblick) at the wait after training: beside the plot
// in character cells where the window has room for it, its squares in
// pixels in kitty and sixel, the status line saying where there is none;
// gone with the picture when the editor opens.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "display/kitty.h"
#include "display/tests/decoders.h"
#include "display/tests/virtual_display.h"
#include "term/cp437.h"
#include "tests/e2e/pty_session.h"
#include "tests/e2e/screen.h"
#include "tests/e2e/texts.h"

namespace e2e {
namespace {

// The README's example: 4 patterns on a 5 x 8 grid, 4 output and 6 hidden
// units, 600 epochs.
const std::string Letters = "4\r5\r8\r4\r6\r600\r1\r0.5\r";
const std::string Line = "Training beendet; weiter mit Enter.";

testing::AssertionResult ToTheWait(PtySession& s) {
  if (!s.WaitFor(Q1, Patience)) return testing::AssertionFailure() << "no first question";
  s.Send(Letters);
  if (!s.WaitFor(Editor, Patience)) return testing::AssertionFailure() << "no editor";
  s.Send("e");
  if (!s.WaitFor(WaitLine, Patience)) return testing::AssertionFailure() << "no wait line";
  s.ReadQuiet(300, Patience);
  return testing::AssertionSuccess();
}

// What a screen of the window's size shows of the output from its last
// clearing on.
Screen Shown(const std::string& out, int columns, int rows) {
  Screen screen(columns, rows);
  const size_t clear = out.rfind("\x1b[2J");
  screen.Feed(clear == std::string::npos ? out : out.substr(clear));
  return screen;
}

// Row r from column c on (0-based) of a screen `columns` wide, trailing
// blanks removed.
std::string From(const Screen& screen, int r, int c, int columns) {
  std::string text;
  for (int column = c; column < columns; ++column) cp437::AppendUtf8(text, screen.At(r, column).ch);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// "0,0082" as "0.0082", for reading it.
std::string WithPoint(std::string text) {
  std::replace(text.begin(), text.end(), ',', '.');
  return text;
}

// The row (0-based) of a screen of 400 x 40 whose text from column c on
// starts with `text`, above the status line; -1 where none does.
int RowStarting(const Screen& screen, int c, std::string_view text) {
  for (int r = 0; r < 39; ++r) {
    if (From(screen, r, c, 400).starts_with(text)) return r;
  }
  return -1;
}

// Character cells in 400 x 40: the plot takes the left half, 200 columns,
// and the rows above the last, the legend and the view go beside it, with the run's
// numbers; nothing of the view is in the plot's cells.
TEST(Insight, BesideThePlotInCharacterCells) {
  SessionOptions o;
  o.columns = 400;
  o.rows = 40;
  o.arguments = {"--einblick"};
  PtySession s(o);
  ASSERT_TRUE(ToTheWait(s));
  const Screen screen = Shown(s.Output(), 400, 40);
  const int right = 201;  // one blank column after the plot
  EXPECT_EQ(From(screen, 0, right, 400),
            "\u2588\u2588 1  \u2588\u2588 2  \u2588\u2588 3  \u2588\u2588 4");
  EXPECT_EQ(From(screen, 2, right, 400), "Hidden-Units: Gewichte vom Raster");
  EXPECT_TRUE(From(screen, 4, right, 400).starts_with("H1 ")) << From(screen, 4, right, 400);
  EXPECT_NE(From(screen, 4, right, 400).find("H6 "), std::string::npos);
  for (const char* heading :
       {"Output-Units: Gewichte von den Hidden-Units", "Fehlersumme je Protokoll-Epoche",
        "Muster: Antwort / Ziel / Fehler", "O4 "}) {
    EXPECT_GE(RowStarting(screen, right, heading), 0) << heading;
  }
  // The trained network's answers and errors, as the plot shows them.
  const int m1 = RowStarting(screen, right, "M1  0,96/1,00 0,03/0,00");
  ASSERT_GE(m1, 0) << screen.Text();
  EXPECT_EQ(screen.At(m1, right + 4).style.fg, 4) << "unit 1's answer in its colour";
  EXPECT_EQ(screen.At(m1, right + 14).style.fg, 2) << "unit 2's";
  EXPECT_NE(screen.Text().find("Summe 0,0082"), std::string::npos) << "the sum of the errors";
  EXPECT_GT(screen.Text().find("Summe 0,0082"), screen.Text().find("M4  "));
  for (int r = 0; r < 39; ++r) {
    for (int c = 0; c < right; ++c) {
      const char32_t ch = screen.At(r, c).ch;
      ASSERT_TRUE(ch == U' ' || (ch >= U'\u2800' && ch <= U'\u28ff')) << r << "," << c;
    }
  }
  EXPECT_EQ(screen.Row(39), Line);

  // A wider window: the plot takes its left half, and the view is drawn
  // again whole beside it.
  s.TakeOutput();
  s.Resize(420, 50);
  ASSERT_TRUE(s.WaitFor(WaitLine, Patience));
  s.ReadQuiet(300, Patience);
  const Screen wider = Shown(s.Output(), 420, 50);
  EXPECT_EQ(From(wider, 2, 211, 420), "Hidden-Units: Gewichte vom Raster");
  EXPECT_NE(wider.Text().find("Summe 0,0082"), std::string::npos);
  EXPECT_EQ(wider.Row(49), Line);

  s.TakeOutput();
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.ReadQuiet(200, Patience);
  EXPECT_EQ(Shown(s.Output(), 420, 50).Text().find("Hidden-Units:"), std::string::npos);
  s.Send("e");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

// In slow motion the frames come while the program waits between epochs:
// the view follows the training all the same. The screen as it was when
// the status line first told epoch 1xx, 3xx and 5xx: the sum of the errors
// falls, and the curve grows to the right.
TEST(Insight, FollowsTheSlowMotion) {
  SessionOptions o;
  o.columns = 400;
  o.rows = 40;
  o.arguments = {"--einblick", "--zeitlupe=3"};
  PtySession s(o);
  ASSERT_TRUE(ToTheWait(s));
  const std::string out = s.Output();
  std::vector<double> sums;
  std::vector<int> curveEnds;
  for (const char* epoch : {"Epoche 1", "Epoche 3", "Epoche 5"}) {
    // The first status line of that hundred: "Epoche 1" and two digits.
    size_t at = 0;
    for (;;) {
      at = out.find(epoch, at);
      ASSERT_NE(at, std::string::npos) << epoch;
      at += strlen(epoch);
      if (at + 3 <= out.size() && isdigit(out[at]) && isdigit(out[at + 1]) && out[at + 2] == ' ')
        break;
    }
    const Screen screen = Shown(out.substr(0, at), 400, 40);
    const std::string text = screen.Text();
    const size_t sum = text.find("Summe ");
    ASSERT_NE(sum, std::string::npos) << epoch;
    sums.push_back(std::stod(WithPoint(text.substr(sum + 6, 8))));
    // The chart's rightmost dot, in the rows under its heading.
    const int heading = RowStarting(screen, 201, "Fehlersumme je Protokoll-Epoche");
    ASSERT_GE(heading, 0);
    int end = -1;
    for (int r = heading + 1; r <= heading + 6; ++r) {
      for (int c = 201 + 7; c < 400; ++c) {
        if (screen.At(r, c).ch >= U'\u2801' && screen.At(r, c).ch <= U'\u28ff')
          end = std::max(end, c);
      }
    }
    curveEnds.push_back(end);
  }
  EXPECT_GT(sums[0], sums[1]);
  EXPECT_GT(sums[1], sums[2]);
  EXPECT_LT(curveEnds[0], curveEnds[1]);
  EXPECT_LT(curveEnds[1], curveEnds[2]);
  s.Send("\re");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

// Where character cells fill the window the status line says so while
// training runs.
TEST(Insight, NoRoomIsSaid) {
  SessionOptions o;
  o.arguments = {"--einblick"};
  PtySession s(o);
  ASSERT_TRUE(ToTheWait(s));
  EXPECT_NE(s.Output().find("Epoche 600 von 600 \xc2\xb7 Einblick: Fenster zu klein"),
            std::string::npos);
  EXPECT_EQ(s.Output().find("Hidden-Units:"), std::string::npos);
  s.Send("\re");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

// The squares of 6 hidden units on 5 x 8 grids, 4 output units' rows of 6,
// and the samples of both scales.
constexpr int Squares = 6 * 40 + 4 * 6 + 6 + 4;

// A window of 170 x 50 cells of 8 x 16 pixels with --einblick, in kitty
// itself (its DA2 says so) or in xterm as a VT340 (sixel).
enum class Pixels { Kitty, Sixel };
SessionOptions PixelWindow(Pixels pixels) {
  SessionOptions o;
  o.columns = 170;
  o.rows = 50;
  o.pixelWidth = 170 * 8;
  o.pixelHeight = 50 * 16;
  o.arguments = {"--einblick"};
  if (pixels == Pixels::Kitty) {
    o.replies.kitty = "\x1b_Gi=31;OK\x1b\\";
    o.replies.secondaryAttributes = "\x1b[>1;4000;29c";
  } else {
    o.replies.deviceAttributes = SixelAttributes;
  }
  return o;
}

// kitty itself, 170 x 50 cells of 8 x 16 pixels: the squares are placements
// of the tiles' image, one at each square's cells; the editor's opening
// deletes them.
TEST(Insight, SquaresInKittysPixels) {
  PtySession s(PixelWindow(Pixels::Kitty));
  ASSERT_TRUE(ToTheWait(s));
  const std::string out = s.Output();
  testing_display::KittyImages images;
  images.Apply(out);
  const auto* tiles = images.Find(display::KittySquaresImageId);
  ASSERT_NE(tiles, nullptr);
  EXPECT_EQ(tiles->width, 5 * 16);
  EXPECT_EQ(tiles->height, 16 * 16);
  std::set<std::string> placed;
  for (const auto& command : testing_display::KittyCommands(out.substr(out.rfind("\x1b[2J")))) {
    if (command.keys.count("a") && command.keys.at("a") == "p" &&
        command.keys.at("i") == std::to_string(display::KittySquaresImageId)) {
      placed.insert(command.keys.at("p"));
    }
  }
  EXPECT_EQ(placed.size(), size_t(Squares));
  const Screen screen = Shown(out, 170, 50);
  EXPECT_EQ(From(screen, 0, 81, 170), "Hidden-Units: Gewichte vom Raster");
  s.TakeOutput();
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  EXPECT_NE(s.Output().find(display::KittySquaresDelete()), std::string::npos);
  s.Send("e");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

// A way out at the wait deletes kitty's squares with the picture and the
// swatches.
TEST(Insight, AWayOutTakesKittysSquares) {
  PtySession s(PixelWindow(Pixels::Kitty));
  ASSERT_TRUE(ToTheWait(s));
  s.TakeOutput();
  s.Signal(SIGTERM);
  EXPECT_EQ(s.WaitExit(Patience), 128 + SIGTERM);
  const std::string removal = std::string(Closing) + "\x1b\\" + display::KittyDelete() +
                              display::KittySwatchDelete() + display::KittySquaresDelete();
  EXPECT_NE(s.Output().find(removal), std::string::npos);
}

// The picture in the desktop window: the view goes in the terminal, under
// the notice and the caption.
TEST(Insight, UnderTheNoticeWhereThePictureIsInTheWindow) {
#ifndef MN_HAVE_SDL2
  GTEST_SKIP() << "built without SDL2: there is no window";
#endif
  testing_display::VirtualDisplay x;
  if (!x.Missing().empty()) GTEST_SKIP() << "no virtual X display: " << x.Missing();
  SessionOptions o;
  o.columns = 120;
  o.rows = 50;
  o.arguments = {"--einblick"};
  o.environment = {"DISPLAY=" + x.Name(), "SDL_VIDEODRIVER=x11"};
  PtySession s(o);
  ASSERT_TRUE(ToTheWait(s));
  const Screen screen = Shown(s.Output(), 120, 50);
  EXPECT_TRUE(screen.Row(0).starts_with("Grafik im Fenster")) << screen.Text();
  EXPECT_EQ(screen.Row(2), Line);
  EXPECT_EQ(screen.Row(4), "Hidden-Units: Gewichte vom Raster");
  EXPECT_NE(screen.Text().find("Summe 0,0082"), std::string::npos) << screen.Text();
  s.Send("\re");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

// xterm as a VT340 in the same window: each square a small picture at its
// cells beside the plot, in the colours of the weights' signs.
TEST(Insight, SquaresInSixelPictures) {
  PtySession s(PixelWindow(Pixels::Sixel));
  ASSERT_TRUE(ToTheWait(s));
  const std::string out = s.Output();
  testing_display::SixelScreen pixels(170, 50, 8, 16);
  const auto drawn = pixels.Apply(out.substr(out.rfind("\x1b[2J")));
  int squares = 0;
  for (const auto& picture : drawn) {
    if (picture.width != 16 || picture.height != 12 || picture.x < 81 * 8) continue;
    ++squares;
    EXPECT_EQ(picture.notOnce, 0);
  }
  EXPECT_GE(squares, Squares);
  // Hidden unit 1's grid starts on the fifth row, beside the plot's 80
  // columns: blue and red squares there.
  int blue = 0, red = 0;
  for (int y = 4 * 16; y < 12 * 16; ++y) {
    for (int x = 81 * 8; x < 91 * 8; ++x) {
      blue += pixels.at(x, y) == 9;
      red += pixels.at(x, y) == 12;
    }
  }
  EXPECT_GT(blue, 0);
  EXPECT_GT(red, 0);
  s.Send("\re");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

}  // namespace
}  // namespace e2e
