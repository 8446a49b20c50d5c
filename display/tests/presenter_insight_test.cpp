// The inside view as the presenter draws it: beside the picture with the
// frames once a snapshot is told, only what changed, whole again with the
// picture, with the status line saying what does not fit; the picture laid
// out as without it; and the weight squares in pixels as kitty and sixel
// draw them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <csignal>
#include <string>

#include "console/console.h"
#include "display/backend.h"
#include "display/cells.h"
#include "display/kitty.h"
#include "display/sixel.h"
#include "display/tests/decoders.h"
#include "display/tests/insight_snapshots.h"

namespace display {
namespace {

using std::chrono::milliseconds;
using testing_display::Frame;
using testing_display::Screen;
using testing_display::Small;

PresenterClock::time_point fakeNow;
PresenterClock::time_point FakeClock() {
  return fakeNow;
}

// The stream without its image strings (kitty's commands, sixel pictures),
// for a screen of text.
std::string TextOf(std::string_view stream) {
  std::string text;
  for (size_t i = 0; i < stream.size();) {
    if (stream[i] == '\x1b' && i + 1 < stream.size() &&
        (stream[i + 1] == '_' || stream[i + 1] == 'P')) {
      const size_t end = stream.find("\x1b\\", i);
      i = end == std::string_view::npos ? stream.size() : end + 2;
      continue;
    }
    text += stream[i++];
  }
  return text;
}

std::string Row(const Screen& screen, int r) {
  std::string row = screen.Row(r);
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

// Row r from column 66 on, where the view is beside kitty's picture.
std::string Beside(const Screen& screen, int r) {
  const std::string row = Row(screen, r);
  return row.size() > 65 ? row.substr(65) : "";
}

class InsightOnScreen : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  PipeTerminal device;
  Frame frame;
  Small small;
};

// In the pipe's window of 80 x 25 kitty's picture (scaled into assumed
// cells of 10 x 20) takes 64 columns; the legend goes beside it on the first
// row, and the view under that, in 14 columns: the hidden units, one to a
// row. Nothing is drawn before the first snapshot; then the view comes with
// the next frame, also where no pixel changed, and after that only what
// changed; and all of it again when the picture is drawn whole.
TEST_F(InsightOnScreen, WithTheFramesOnlyWhatChanged) {
  ShowInsight(true);
  Force("kitty");
  UseClock(FakeClock);
  Describe(2, 2);
  Start(frame.view());
  Screen screen(80, 25);
  std::string out = device.Output();
  screen.Apply(TextOf(out));
  EXPECT_EQ(out.find("Hidden"), std::string::npos);
  EXPECT_TRUE(InsightDue()) << "none told since the picture was drawn";

  TellInsight(small.in);
  EXPECT_FALSE(InsightDue()) << "no frame due yet";
  Progress(4, 4);
  fakeNow += milliseconds(40);
  EXPECT_TRUE(InsightDue());
  Changed();
  out = device.Output();
  screen.Apply(TextOf(out));
  EXPECT_EQ(Beside(screen, 2), "Hidden-Units:");
  EXPECT_EQ(Beside(screen, 9), "H1 -0,05");
  EXPECT_EQ(Beside(screen, 12), "H2 1,25");
  EXPECT_EQ(screen.Colours(10)[65], AnsiForeground(9)) << "the first square, in cells";
  EXPECT_EQ(Row(screen, 24), "Epoche 4 von 4 \xc2\xb7 Einblick: nicht alles passt");
  EXPECT_EQ(out.find("\x1b_G"), std::string::npos) << "no picture: no pixel changed";
  EXPECT_FALSE(screen.CursorShown());
  EXPECT_TRUE(InsightDue()) << "the snapshot told is on the screen: a newer one may come";

  // A new bias and a square that grows: their cells alone.
  small.in.hiddenWeights[0] = -0.07f;
  small.in.hiddenWeights[4] = 0.3f;
  TellInsight(small.in);
  EXPECT_FALSE(InsightDue()) << "until a frame draws it";
  Changed();  // as after every epoch
  EXPECT_EQ(device.Output(), "") << "no frame due";
  fakeNow += milliseconds(40);
  Changed();
  out = device.Output();
  EXPECT_GT(out.size(), 0u);
  EXPECT_LT(out.size(), 60u);
  screen.Apply(TextOf(out));
  EXPECT_EQ(Beside(screen, 9), "H1 -0,07");
  EXPECT_EQ(Beside(screen, 11), "\xe2\x96\x92\xe2\x96\x92\xe2\x96\x91\xe2\x96\x91");

  // The same snapshot again writes nothing; a new one is written by a
  // flush, as at the end of training.
  TellInsight(small.in);
  fakeNow += milliseconds(40);
  Changed();
  EXPECT_EQ(device.Output(), "");
  small.in.hiddenWeights[0] = -0.08f;
  TellInsight(small.in);
  Flush();
  screen.Apply(TextOf(device.Output()));
  EXPECT_EQ(Beside(screen, 9), "H1 -0,08");

  // Drawn whole after a continue, and due to be told again.
  raise(SIGCONT);
  Flush();
  out = device.Output();
  Screen again(80, 25);
  again.Apply(TextOf(out.substr(out.rfind("\x1b[2J"))));
  EXPECT_EQ(Beside(again, 2), "Hidden-Units:");
  EXPECT_EQ(Beside(again, 9), "H1 -0,08");
  EXPECT_TRUE(InsightDue());

  TextMode();
  out = device.Output();
  EXPECT_NE(out.find(KittySquaresDelete()), std::string::npos) << out;
}

// Without the view nothing is due and a snapshot told changes nothing.
TEST_F(InsightOnScreen, WithoutItNothingIsDue) {
  Force("cells");
  UseClock(FakeClock);
  Start(frame.view());
  device.Output();
  EXPECT_FALSE(InsightShown());
  EXPECT_FALSE(InsightDue());
  TellInsight(small.in);
  fakeNow += milliseconds(40);
  Changed();
  Flush();
  EXPECT_EQ(device.Output(), "");
}

// With the view the picture's frames are those without it, byte for byte:
// it is laid out as it was. Character cells fill the pipe's window: the
// status line says there is no room.
TEST_F(InsightOnScreen, ThePictureStaysAsItWas) {
  for (Backend backend : {"kitty", "sixel", "cells"}) {
    SCOPED_TRACE(backend);
    std::string written[2];
    for (const bool insight : {false, true}) {
      Reset();
      frame = Frame();
      ShowInsight(insight);
      Force(backend);
      UseClock(FakeClock);
      Describe(2, 2);
      Start(frame.view());
      for (int e = 0; e <= 9; ++e) {
        if (e % 3 == 0) frame.at(10 + e, 470) = uint8_t(1 + e % 3);
        Progress(e, 9);
        if (insight) TellInsight(small.in);
        fakeNow += milliseconds(40);
        Changed();
      }
      Flush();
      written[insight] = device.Output();
      Stop();
      device.Output();
    }
    // The frames as the encoders make them, found in order in both.
    Frame replay;
    KittyEncoder kitty;
    SixelEncoder sixel;
    CellCanvas cells;
    std::vector<std::string> frames;
    auto encode = [&] {
      std::string one;
      if (backend == "kitty") kitty.Update(replay.view(), {80, 25, 0, 0}, one);
      if (backend == "sixel") sixel.Encode(replay.view(), {80, 25, 640, 400}, one);
      if (backend == "cells") cells.Encode(replay.view(), 80, 25, one);
      frames.push_back(one);
    };
    encode();
    for (int e : {0, 3, 6, 9}) {
      replay.at(10 + e, 470) = uint8_t(1 + e % 3);
      encode();
    }
    for (const bool insight : {false, true}) {
      size_t at = 0;
      for (const std::string& one : frames) {
        at = written[insight].find(one, at);
        ASSERT_NE(at, std::string::npos) << (insight ? "with" : "without") << " the view";
        at += one.size();
      }
    }
    if (backend == std::string_view("cells")) {
      Screen screen(80, 25);
      screen.Apply(TextOf(written[1]));
      EXPECT_TRUE(Row(screen, 24).ends_with("Epoche 9 von 9 \xc2\xb7 Einblick: Fenster zu klein"))
          << Row(screen, 24);
    }
  }
}

// ---- The squares in pixels ---------------------------------------------------

// kitty: one image of tiles for every colour and level, sent once for its
// cell size, and a placement of a tile at each square's cells; another tile
// at the same cells replaces it, a square taken away is deleted alone.
TEST(SquaresInPixels, KittyPlacesTilesOfOneImage) {
  KittySquares squares;
  const CellSize cell{10, 20};
  std::string out;
  squares.Draw(std::vector<ViewSquare>{{5, 1, 9, 4}, {6, 3, 8, 0}}, cell, out);
  EXPECT_TRUE(out.starts_with("\0337"));
  EXPECT_TRUE(out.ends_with("\0338"));
  testing_display::KittyImages images;
  images.Apply(out);
  const auto* tiles = images.Find(KittySquaresImageId);
  ASSERT_NE(tiles, nullptr);
  ASSERT_EQ(tiles->width, 5 * 20);
  ASSERT_EQ(tiles->height, 16 * 20);
  ASSERT_EQ(tiles->bytesPerPixel, 4);
  const auto pixel = [&](int x, int y) {
    const size_t at = (size_t(y) * tiles->width + x) * 4;
    return std::array<int, 4>{uint8_t(tiles->pixels[at]), uint8_t(tiles->pixels[at + 1]),
                              uint8_t(tiles->pixels[at + 2]), uint8_t(tiles->pixels[at + 3])};
  };
  // Colour 9's row of tiles, level 4 from x = 80: its square fills the
  // box less a margin, the margin is clear; the dot (level 0) is small.
  const Rgb blue = Palette[9];
  EXPECT_EQ(pixel(90, 9 * 20 + 10), (std::array<int, 4>{blue.r, blue.g, blue.b, 255}));
  EXPECT_EQ(pixel(80 + 2, 9 * 20 + 2), (std::array<int, 4>{blue.r, blue.g, blue.b, 255}));
  EXPECT_EQ(pixel(80 + 1, 9 * 20 + 1)[3], 0);
  EXPECT_EQ(pixel(80 + 0, 9 * 20 + 10)[3], 0);
  int dot = 0;
  for (int y = 8 * 20; y < 9 * 20; ++y) {
    for (int x = 0; x < 20; ++x) dot += pixel(x, y)[3] == 255;
  }
  EXPECT_EQ(dot, 4);

  const auto placements = [](const std::string& stream) {
    std::vector<std::map<std::string, std::string>> placed;
    for (const auto& command : testing_display::KittyCommands(stream)) {
      if (command.keys.count("a") && (command.keys.at("a") == "p" || command.keys.at("a") == "d"))
        placed.push_back(command.keys);
    }
    return placed;
  };
  auto placed = placements(out);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0]["i"], std::to_string(KittySquaresImageId));
  EXPECT_EQ(placed[0]["x"], "80");
  EXPECT_EQ(placed[0]["y"], "180");
  EXPECT_EQ(placed[0]["w"], "20");
  EXPECT_EQ(placed[0]["h"], "20");
  EXPECT_EQ(placed[0]["C"], "1");
  EXPECT_EQ(placed[1]["x"], "0");
  EXPECT_EQ(placed[1]["y"], "160");
  EXPECT_NE(out.find("\x1b[5;1H\x1b_Ga=p"), std::string::npos);
  EXPECT_NE(out.find("\x1b[6;3H\x1b_Ga=p"), std::string::npos);
  const std::string first = placed[0]["p"];

  out.clear();
  squares.Draw(std::vector<ViewSquare>{{5, 1, 12, 2}, {6, 3, 0, -1}}, cell, out);
  EXPECT_EQ(out.find("a=t"), std::string::npos) << "the tiles are there";
  placed = placements(out);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0]["p"], first);
  EXPECT_EQ(placed[0]["x"], "40");
  EXPECT_EQ(placed[0]["y"], "240");
  EXPECT_EQ(placed[1]["a"], "d");
  EXPECT_EQ(placed[1]["d"], "i");

  // Cells of another size: the old tiles go, new ones come.
  out.clear();
  squares.Draw(std::vector<ViewSquare>{{5, 1, 12, 2}}, {8, 16}, out);
  EXPECT_LT(out.find(KittySquaresDelete()), out.find("a=t,"));
  images.Apply(out);
  EXPECT_EQ(images.Find(KittySquaresImageId)->width, 5 * 16);
}

// sixel: each square a picture at its cells, two cells wide and as tall as
// the whole bands in a cell, every pixel painted once, black around the
// square; a square taken away is blanked as text.
TEST(SquaresInPixels, SixelDrawsASmallPictureAtEachSquare) {
  const CellSize cell{8, 16};
  testing_display::SixelScreen screen(20, 10, cell.width, cell.height);
  std::string out;
  AppendSixelSquares(std::vector<ViewSquare>{{2, 3, 12, 4}, {4, 5, 8, 0}}, cell, out);
  const auto drawn = screen.Apply(out);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].x, 16);
  EXPECT_EQ(drawn[0].y, 16);
  EXPECT_EQ(drawn[0].width, 16);
  EXPECT_EQ(drawn[0].height, 12);
  EXPECT_EQ(drawn[0].notOnce, 0);
  EXPECT_EQ(drawn[1].notOnce, 0);
  // The square: 12 rows less a margin of 1 each way, centred in 16 x 12.
  const SquarePixels at = SquareIn(4, 16, 12);
  EXPECT_EQ(at.side, 10);
  int red = 0, black = 0;
  for (int y = 16; y < 28; ++y) {
    for (int x = 16; x < 32; ++x) {
      red += screen.at(x, y) == 12;
      black += screen.at(x, y) == 0;
    }
  }
  EXPECT_EQ(red, 100);
  EXPECT_EQ(black, 16 * 12 - 100);
  EXPECT_EQ(screen.at(16 + at.x, 16 + at.y), 12);
  EXPECT_EQ(screen.at(16 + at.x - 1, 16 + at.y), 0);
  int grey = 0;
  for (int y = 48; y < 60; ++y) {
    for (int x = 32; x < 48; ++x) grey += screen.at(x, y) == 8;
  }
  EXPECT_EQ(grey, 4) << "the dot";

  out.clear();
  AppendSixelSquares(std::vector<ViewSquare>{{2, 3, 0, -1}}, cell, out);
  EXPECT_EQ(out, "\0337\x1b[2;3H  \0338");
}

}  // namespace
}  // namespace display
