// The encoders, checked by decoding what they write: kitty graphics and
// sixel back to pixels, character cells onto a small screen.
#include <gtest/gtest.h>

#include "display/backends.h"
#include "display/tests/decoders.h"

namespace display {
namespace {

using testing_display::DecodeKitty;
using testing_display::DecodeSixel;
using testing_display::Frame;
using testing_display::Screen;

// One-pixel traces in every colour, on band edges and at the corners.
Frame Traces() {
  Frame f;
  for (int x = 0; x < Width; ++x) f.at(x, 5) = 10;                    // last row of a sixel band
  for (int x = 100; x < 300; ++x) f.at(x, 6) = 3;                     // first row of the next
  for (int y = 0; y < Height; ++y) f.at(Width - 1, y) = 15;           // right edge
  for (int i = 0; i < Height; ++i) f.at(i, i) = uint8_t(1 + i % 14);  // every colour
  f.at(0, 0) = 1;
  f.at(Width - 1, Height - 1) = 12;
  return f;
}

// Every pixel a different colour from its neighbours: runs of one.
Frame Noise() {
  Frame f;
  uint32_t state = 12345;
  for (uint8_t& p : f.pixels) {
    state = state * 1103515245u + 12345u;
    p = uint8_t(state >> 28);
  }
  return f;
}

std::string Rgb(const Frame& f) {
  std::string rgb;
  for (uint8_t p : f.pixels) {
    rgb += char(Palette[p].r);
    rgb += char(Palette[p].g);
    rgb += char(Palette[p].b);
  }
  return rgb;
}

struct Fixture {
  const char* name;
  Frame frame;
};

std::vector<Fixture> Fixtures() {
  return {{"blank", Frame()}, {"traces", Traces()}, {"noise", Noise()}};
}

term::WindowSize Window(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0) {
  term::WindowSize size;
  size.columns = columns;
  size.rows = rows;
  size.pixelWidth = pixelWidth;
  size.pixelHeight = pixelHeight;
  return size;
}

TEST(Kitty, PictureDecodesToTheFramebuffer) {
  KittyEncoder encoder;
  for (const Fixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    std::string out;
    encoder.Encode(fixture.frame.data(), Window(100, 40, 1000, 800), out);
    // Placed at the top-left, the cursor left where it was.
    EXPECT_TRUE(out.starts_with("\0337\x1b[H\x1b_G"));
    EXPECT_TRUE(out.ends_with("\x1b\\\0338"));
    testing_display::KittyPicture picture = DecodeKitty(out);
    std::map<std::string, std::string> expected = {{"a", "T"},   {"f", "24"},  {"o", "z"},
                                                   {"s", "640"}, {"v", "480"}, {"i", "6480"},
                                                   {"p", "1"},   {"q", "2"},   {"C", "1"}};
    picture.keys.erase("m");
    EXPECT_EQ(picture.keys, expected);  // natural size: no c= or r=
    EXPECT_TRUE(picture.rgb == Rgb(fixture.frame)) << "pixels differ";
  }
}

TEST(Kitty, ScaledDownToFitAboveTheLastRow) {
  struct Case {
    term::WindowSize size;
    const char* columns;
    const char* rows;
  };
  const Case cases[] = {
      {Window(80, 24, 640, 384), "61", "23"},  // room 640 x 368: height decides
      {Window(40, 50, 320, 800), "40", "15"},  // room 320 x 784: width decides
      {Window(80, 24), "61", "23"},            // no pixel size: cells of 10 x 20 assumed
  };
  KittyEncoder encoder;
  Frame frame = Traces();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.columns << "x" << c.size.rows);
    std::string out;
    encoder.Encode(frame.data(), c.size, out);
    testing_display::KittyPicture picture = DecodeKitty(out);
    EXPECT_EQ(picture.keys["c"], c.columns);
    EXPECT_EQ(picture.keys["r"], c.rows);
    EXPECT_TRUE(picture.rgb == Rgb(frame)) << "pixels differ";
  }
}

TEST(Kitty, DeleteNamesThePicture) {
  EXPECT_EQ(KittyDelete(), "\x1b_Ga=d,d=I,i=6480,q=2\x1b\\");
}

void ExpectPaletteRegisters(const testing_display::SixelPicture& picture) {
  ASSERT_EQ(picture.registers.size(), 16u);
  for (int c = 0; c < 16; ++c) {
    const std::array<int, 3>& percent = picture.registers.at(c);
    EXPECT_NEAR(percent[0] * 255 / 100.0, Palette[c].r, 1.5) << "colour " << c;
    EXPECT_NEAR(percent[1] * 255 / 100.0, Palette[c].g, 1.5) << "colour " << c;
    EXPECT_NEAR(percent[2] * 255 / 100.0, Palette[c].b, 1.5) << "colour " << c;
  }
}

TEST(Sixel, PictureDecodesToTheFramebuffer) {
  SixelEncoder encoder;
  for (const Fixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    std::string out;
    encoder.Encode(fixture.frame.data(), Window(80, 25), out);
    EXPECT_TRUE(out.starts_with("\x1b[?2026h\0337\x1b[H\x1bP"));
    EXPECT_TRUE(out.ends_with("\x1b\\\0338\x1b[?2026l"));
    testing_display::SixelPicture picture = DecodeSixel(out);
    ASSERT_EQ(picture.width, Width);
    ASSERT_EQ(picture.height, Height);
    ExpectPaletteRegisters(picture);
    EXPECT_FALSE(picture.outside);
    int wrong = 0;
    for (int y = 0; y < Height; ++y) {
      for (int x = 0; x < Width; ++x) {
        size_t p = size_t(y) * Width + x;
        // Every pixel painted once, black included, in its own colour.
        if (picture.paints[p] != 1 || picture.colour[p] != fixture.frame.pixels[p]) {
          if (++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(Sixel, FitsAboveTheLastTextRow) {
  struct Case {
    term::WindowSize size;
    int width, height;
  };
  const Case cases[] = {
      {Window(80, 25), 640, 480},              // pixel size unknown: 1:1
      {Window(100, 40, 1000, 800), 640, 480},  // room enough
      {Window(80, 25, 640, 500), 640, 480},    // exactly enough: 24 rows of 20
      {Window(80, 25, 480, 300), 384, 288},    // room 480 x 288: height decides
      {Window(40, 50, 320, 800), 320, 240},    // width decides
  };
  for (const Case& c : cases) {
    PictureSize fit = SixelFit(c.size);
    EXPECT_EQ(fit.width, c.width) << c.size.pixelWidth << "x" << c.size.pixelHeight;
    EXPECT_EQ(fit.height, c.height) << c.size.pixelWidth << "x" << c.size.pixelHeight;
  }
}

TEST(Sixel, ScaledDownPictureKeepsOnePixelTraces) {
  // Isolated single pixels, a one-pixel horizontal and a vertical line,
  // each apart from the others.
  Frame frame;
  struct Dot {
    int x, y;
    uint8_t colour;
  };
  const Dot dots[] = {{0, 0, 1}, {101, 37, 2}, {333, 333, 9}, {500, 201, 14}, {639, 479, 12}};
  for (const Dot& d : dots) frame.at(d.x, d.y) = d.colour;
  for (int x = 0; x < Width; ++x) frame.at(x, 421) = 10;
  for (int y = 100; y < 400; ++y) frame.at(601, y) = 4;

  SixelEncoder encoder;
  std::string out;
  encoder.Encode(frame.data(), Window(80, 25, 480, 300), out);
  testing_display::SixelPicture picture = DecodeSixel(out);
  ASSERT_EQ(picture.width, 384);
  ASSERT_EQ(picture.height, 288);
  EXPECT_FALSE(picture.outside);

  std::map<int, int> lit;  // colour -> lit pixels
  int unpainted = 0;
  for (size_t p = 0; p < picture.colour.size(); ++p) {
    if (picture.paints[p] != 1) ++unpainted;
    if (picture.colour[p] > 0) ++lit[picture.colour[p]];
  }
  EXPECT_EQ(unpainted, 0);
  // Each dot stays one pixel near where it was; each line stays a whole line.
  for (const Dot& d : dots) {
    EXPECT_EQ(lit[d.colour], 1) << "colour " << int(d.colour);
    int x = d.x * 384 / 640, y = d.y * 288 / 480;
    bool near = false;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        int px = x + dx, py = y + dy;
        if (px >= 0 && py >= 0 && px < 384 && py < 288 && picture.at(px, py) == d.colour) {
          near = true;
        }
      }
    }
    EXPECT_TRUE(near) << "colour " << int(d.colour);
  }
  EXPECT_EQ(lit[10], 384);
  int lineRow = 421 * 288 / 480;
  for (int y = lineRow - 1; y <= lineRow + 1; ++y) {
    if (picture.at(0, y) == 10) {
      for (int x = 0; x < 384; ++x) EXPECT_EQ(picture.at(x, y), 10) << x;
    }
  }
  EXPECT_EQ(lit[4], 180);  // rows 100..399 become 60..239
}

TEST(Cells, TinyWindow) {
  // 4 x 3 cells: the plot takes the first two rows. In braille each dot
  // covers 80 x 60 pixels, in half blocks 160 x 120.
  Frame frame;
  frame.at(0, 0) = 4;       // top-left dot, red
  frame.at(639, 479) = 10;  // bottom-right dot, light green
  frame.at(170, 10) = 2;    // cell 0,1: three green pixels in one dot ...
  frame.at(171, 10) = 2;
  frame.at(172, 10) = 2;
  frame.at(300, 200) = 9;  // ... and one light blue pixel in another
  frame.at(10, 430) = 4;   // bottom-left dot of cell 1,0
  struct Case {
    bool halfBlocks;
    const char* rows[3];
    const char* changedRow;  // row 0 after one more pixel
  };
  const Case cases[] = {
      {false, {"\u2801\u2881  ", "\u2840  \u2880", "    "}, "\u2801\u2881\u2810 "},
      {true, {"\u2580\u2588  ", "\u2584  \u2584", "    "}, "\u2580\u2588\u2580 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.halfBlocks ? "half blocks" : "braille");
    CellCanvas canvas(c.halfBlocks);
    Screen screen(4, 3);
    std::string out;
    canvas.Encode(frame.data(), 4, 3, out);
    EXPECT_EQ(screen.Apply(out), 8);  // the first frame writes every plot cell
    for (int r = 0; r < 3; ++r) EXPECT_EQ(screen.Row(r), c.rows[r]) << "row " << r;
    // The colour with the most lit pixels: green, not light blue.
    EXPECT_EQ(screen.Colours(0), (std::vector<int>{31, 32, 0, 0}));
    EXPECT_EQ(screen.Colours(1), (std::vector<int>{31, 0, 0, 92}));

    // Unchanged: nothing is written. One new pixel: one cell.
    out.clear();
    canvas.Encode(frame.data(), 4, 3, out);
    EXPECT_EQ(out, "");
    Frame more = frame;
    more.at(400, 100) = 7;
    canvas.Encode(more.data(), 4, 3, out);
    EXPECT_EQ(screen.Apply(out), 1);
    EXPECT_EQ(screen.Row(0), c.changedRow);
    EXPECT_EQ(screen.Colours(0)[2], 37);

    // Clearing blanks what was drawn.
    out.clear();
    canvas.Clear(out);
    screen.Apply(out);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(screen.Row(r), "    ") << "row " << r;
  }
}

TEST(Cells, EveryPixelStaysVisibleInAnyWindow) {
  // Windows smaller and larger than the picture in dots: a single lit pixel
  // anywhere always lights exactly one cell.
  const int windows[][2] = {{1, 2}, {7, 5}, {80, 25}, {401, 130}};
  const int pixels[][2] = {{0, 0}, {639, 0}, {0, 479}, {639, 479}, {319, 241}, {77, 403}};
  for (const auto& w : windows) {
    for (const auto& p : pixels) {
      Frame frame;
      frame.at(p[0], p[1]) = 13;
      CellCanvas canvas;
      Screen screen(w[0], w[1]);
      std::string out;
      canvas.Encode(frame.data(), w[0], w[1], out);
      screen.Apply(out);
      int lit = 0;
      for (int r = 0; r < w[1]; ++r) {
        for (int colour : screen.Colours(r)) lit += colour == 95;
      }
      EXPECT_EQ(lit, 1) << "window " << w[0] << "x" << w[1] << ", pixel " << p[0] << "," << p[1];
    }
  }
}

}  // namespace
}  // namespace display
