// The encoders, checked by decoding what they write: kitty graphics and
// sixel back to pixels, character cells onto a small screen.
#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

#include "display/cells.h"
#include "display/kitty.h"
#include "display/picture_fit.h"
#include "display/sixel.h"
#include "display/tests/decoders.h"

namespace display {
namespace {

using testing_display::DecodeKitty;
using testing_display::DecodeSixel;
using testing_display::Frame;
using testing_display::Screen;

constexpr int Width = Framebuffer::Width;
constexpr int Height = Framebuffer::Height;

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

std::string Rgb(const std::vector<uint8_t>& pixels) {
  std::string rgb;
  for (uint8_t p : pixels) {
    rgb += char(Palette[p].r);
    rgb += char(Palette[p].g);
    rgb += char(Palette[p].b);
  }
  return rgb;
}

// The framebuffer shrunk to width x height by the rule "lit when any covered
// pixel is lit": each source pixel raises the target pixel whose block holds
// it to its colour. Worked forwards from the source pixels, unlike the
// encoders.
std::vector<uint8_t> Shrunk(const Frame& f, int width, int height) {
  std::vector<uint8_t> out(size_t(width) * height, 0);
  for (int sy = 0; sy < Height; ++sy) {
    int y = ((sy + 1) * height + Height - 1) / Height - 1;
    for (int sx = 0; sx < Width; ++sx) {
      int x = ((sx + 1) * width + Width - 1) / Width - 1;
      uint8_t& p = out[size_t(y) * width + x];
      p = std::max(p, f.pixels[size_t(sy) * Width + sx]);
    }
  }
  return out;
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
    encoder.Encode(fixture.frame.view(), Window(100, 40, 1000, 800), out);
    // Placed at the top-left, the cursor left where it was.
    EXPECT_TRUE(out.starts_with("\0337\x1b[H\x1b_G"));
    EXPECT_TRUE(out.ends_with("\x1b\\\0338"));
    testing_display::KittyPicture picture = DecodeKitty(out);
    std::map<std::string, std::string> expected = {{"a", "T"},   {"f", "24"},  {"o", "z"},
                                                   {"s", "640"}, {"v", "480"}, {"i", "6480"},
                                                   {"p", "1"},   {"q", "2"},   {"C", "1"}};
    picture.keys.erase("m");
    EXPECT_EQ(picture.keys, expected);  // natural size: no c= or r=
    EXPECT_TRUE(picture.rgb == Rgb(fixture.frame.pixels)) << "pixels differ";
  }
}

TEST(Kitty, FitsAboveTheLastRow) {
  // With the window's pixel size known the picture is shrunk before it is
  // sent and shown 1:1; without it the terminal scales it into cells.
  struct Case {
    term::WindowSize size;
    int width, height;    // the picture sent
    const char* columns;  // its place in cells, nullptr: none given
    const char* rows;
  };
  const Case cases[] = {
      {Window(80, 24, 640, 384), 490, 368, nullptr, nullptr},    // room 640 x 368: height decides
      {Window(100, 40, 1000, 800), 640, 480, nullptr, nullptr},  // room enough
      {Window(40, 50, 320, 800), 320, 240, nullptr, nullptr},    // room 320 x 784: width decides
      {Window(80, 24), 640, 480, "61", "23"},  // no pixel size: cells of 10 x 20 assumed
      {Window(80, 25, 480, 300), 384, 288, nullptr, nullptr},  // room 480 x 288
      {Window(80, 1, 640, 16), 640, 480, "2", "1"},  // one row: the terminal fits it into that row
  };
  // One encoder for all, as the presenter keeps it while the window changes:
  // each frame replaces the picture under the same ids, never deleting it.
  KittyEncoder encoder;
  Frame frame = Traces();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.columns << "x" << c.size.rows << ", "
                                    << c.size.pixelWidth << "x" << c.size.pixelHeight);
    std::string out;
    encoder.Encode(frame.view(), c.size, out);
    EXPECT_EQ(out.find("a=d"), std::string::npos);
    testing_display::KittyPicture picture = DecodeKitty(out);
    EXPECT_EQ(picture.keys["a"], "T");
    EXPECT_EQ(picture.keys["i"], "6480");
    EXPECT_EQ(picture.keys["p"], "1");
    EXPECT_EQ(picture.keys["s"], std::to_string(c.width));
    EXPECT_EQ(picture.keys["v"], std::to_string(c.height));
    EXPECT_EQ(picture.keys.count("c"), c.columns ? 1u : 0u);
    EXPECT_EQ(picture.keys.count("r"), c.rows ? 1u : 0u);
    EXPECT_EQ(picture.keys["c"], c.columns ? c.columns : "");
    EXPECT_EQ(picture.keys["r"], c.rows ? c.rows : "");
    EXPECT_TRUE(picture.rgb == Rgb(Shrunk(frame, c.width, c.height))) << "pixels differ";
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
    encoder.Encode(fixture.frame.view(), Window(80, 25), out);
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
      // Room for whole multiples: enlarged by the largest that fits.
      {Window(100, 40, 1600, 1280), 1280, 960},   // 1600 x 1248 above the last row
      {Window(200, 60, 3200, 1920), 1920, 1440},  // the height decides: 3 x
      {Window(80, 31, 1280, 992), 1280, 960},     // exactly: 30 rows of 32
      {Window(80, 31, 1280, 961), 640, 480},      // 30 rows of 31: just short of 2 x
  };
  for (const Case& c : cases) {
    PictureSize fit = FitAboveText(c.size, 1);
    EXPECT_EQ(fit.width, c.width) << c.size.pixelWidth << "x" << c.size.pixelHeight;
    EXPECT_EQ(fit.height, c.height) << c.size.pixelWidth << "x" << c.size.pixelHeight;
  }
}

// A limit the terminal tells bounds the enlargement too.
TEST(Sixel, TheLimitBoundsTheEnlargement) {
  const PictureSize fit = FitAboveText(Window(100, 40, 1600, 1280), 1, {1000, 1000});
  EXPECT_EQ(fit.width, 640);
  EXPECT_EQ(fit.height, 480);
}

// The picture's height is whole bands of six rows, so that the last band
// does not reach into the last text row and scroll the screen.
TEST(Sixel, WholeBandsAboveTheLastRow) {
  Frame frame;
  SixelEncoder encoder;
  std::string out;
  encoder.Encode(frame.view(), Window(71, 18, 500, 306), out);  // 17 rows of 17 pixels: 289
  testing_display::SixelPicture picture = testing_display::DecodeSixel(out);
  EXPECT_EQ(picture.height, 288);
  EXPECT_EQ(picture.width, 385);
}

// A picture decoded to palette colours (-1: not one of them, or not
// painted exactly once).
struct Grid {
  int width = 0, height = 0;
  std::vector<int> colour;
  int at(int x, int y) const { return colour[size_t(y) * width + x]; }
};

Grid KittyGrid(const std::string& out) {
  testing_display::KittyPicture picture = DecodeKitty(out);
  Grid grid;
  grid.width = std::stoi(picture.keys["s"]);
  grid.height = std::stoi(picture.keys["v"]);
  EXPECT_EQ(picture.rgb.size(), size_t(grid.width) * grid.height * 3);
  grid.colour.assign(picture.rgb.size() / 3, -1);
  for (size_t p = 0; p < grid.colour.size(); ++p) {
    for (int c = 0; c < 16; ++c) {
      if (uint8_t(picture.rgb[3 * p]) == Palette[c].r &&
          uint8_t(picture.rgb[3 * p + 1]) == Palette[c].g &&
          uint8_t(picture.rgb[3 * p + 2]) == Palette[c].b) {
        grid.colour[p] = c;
      }
    }
  }
  return grid;
}

Grid SixelGrid(const std::string& out) {
  testing_display::SixelPicture picture = DecodeSixel(out);
  EXPECT_FALSE(picture.outside);
  Grid grid;
  grid.width = picture.width;
  grid.height = picture.height;
  grid.colour.resize(picture.colour.size());
  for (size_t p = 0; p < grid.colour.size(); ++p) {
    grid.colour[p] = picture.paints[p] == 1 ? picture.colour[p] : -1;
  }
  return grid;
}

TEST(ScaledDown, PictureKeepsOnePixelTraces) {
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

  struct Case {
    const char* encoder;
    term::WindowSize size;
    int width, height;
    int verticalLine;  // pixels left of rows 100..399
  };
  const Case cases[] = {
      {"kitty", Window(80, 25, 480, 300), 384, 288, 180},  // 3 of 5 pixels
      {"kitty", Window(80, 24, 640, 384), 490, 368, 230},  // no whole ratio
      {"sixel", Window(80, 25, 480, 300), 384, 288, 180},
      {"sixel", Window(80, 24, 640, 408), 521, 390, 243},  // whole bands: 390 of 391
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.encoder << " " << c.width << "x" << c.height);
    std::string out;
    Grid picture;
    if (std::string_view(c.encoder) == "kitty") {
      KittyEncoder encoder;
      encoder.Encode(frame.view(), c.size, out);
      picture = KittyGrid(out);
    } else {
      SixelEncoder encoder;
      encoder.Encode(frame.view(), c.size, out);
      picture = SixelGrid(out);
    }
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);

    std::vector<uint8_t> expected = Shrunk(frame, c.width, c.height);
    std::map<int, int> lit;  // colour -> pixels; -1: wrong or unpainted
    int wrong = 0;
    for (size_t p = 0; p < picture.colour.size(); ++p) {
      if (picture.colour[p] != 0) ++lit[picture.colour[p]];
      if (picture.colour[p] != expected[p] && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << p % c.width << "," << p / c.width;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(lit.count(-1), 0u);
    // Each dot stays one pixel near where it was; each line stays a whole line.
    for (const Dot& d : dots) {
      EXPECT_EQ(lit[d.colour], 1) << "colour " << int(d.colour);
      int x = d.x * c.width / Width, y = d.y * c.height / Height;
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          int px = x + dx, py = y + dy;
          if (px >= 0 && py >= 0 && px < c.width && py < c.height &&
              picture.at(px, py) == d.colour) {
            near = true;
          }
        }
      }
      EXPECT_TRUE(near) << "colour " << int(d.colour);
    }
    // The lines: one whole row, and one column without gaps.
    std::set<int> rows, columns;
    int top = c.height, bottom = -1;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        if (picture.at(x, y) == 10) rows.insert(y);
        if (picture.at(x, y) == 4) {
          columns.insert(x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
    }
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_EQ(lit[10], c.width);
    EXPECT_EQ(columns.size(), 1u);
    EXPECT_EQ(lit[4], c.verticalLine);
    EXPECT_EQ(bottom - top + 1, c.verticalLine);
  }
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
    canvas.Encode(frame.view(), 4, 3, out);
    EXPECT_EQ(screen.Apply(out), 8);  // the first frame writes every plot cell
    for (int r = 0; r < 3; ++r) EXPECT_EQ(screen.Row(r), c.rows[r]) << "row " << r;
    // The colour with the most lit pixels: green, not light blue.
    EXPECT_EQ(screen.Colours(0), (std::vector<int>{31, 32, 0, 0}));
    EXPECT_EQ(screen.Colours(1), (std::vector<int>{31, 0, 0, 92}));

    // Unchanged: nothing is written. One new pixel: one cell.
    out.clear();
    canvas.Encode(frame.view(), 4, 3, out);
    EXPECT_EQ(out, "");
    Frame more = frame;
    more.at(400, 100) = 7;
    canvas.Encode(more.view(), 4, 3, out);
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

// A cell takes the colour with the most lit pixels; on a tie the higher
// colour, as the unit drawn last wins in the plot. One case a cell, in a
// 4 x 3 window (cells of 160 x 240 pixels), pixels placed left to right.
TEST(Cells, ATieGoesToTheHigherColour) {
  struct Lit {
    uint8_t colour;
    int pixels;
  };
  struct Case {
    const char* what;
    std::vector<Lit> lit;
    int ansi;  // the cell's foreground
  };
  const Case cases[] = {
      {"green and light blue, two pixels each", {{2, 2}, {9, 2}}, 94},
      {"the same, light blue placed first", {{9, 2}, {2, 2}}, 94},
      {"red, yellow and blue, one pixel each", {{4, 1}, {14, 1}, {1, 1}}, 93},
      {"higher colours tied below the most", {{2, 3}, {12, 1}, {13, 1}}, 32},
  };
  Frame frame;
  for (int cell = 0; cell < 4; ++cell) {
    int x = cell * 160;
    for (const Lit& l : cases[cell].lit) {
      for (int n = 0; n < l.pixels; ++n, x += 5) frame.at(x, 100) = l.colour;
    }
  }
  for (bool halfBlocks : {false, true}) {
    SCOPED_TRACE(halfBlocks ? "half blocks" : "braille");
    CellCanvas canvas(halfBlocks);
    Screen screen(4, 3);
    std::string out;
    canvas.Encode(frame.view(), 4, 3, out);
    screen.Apply(out);
    const std::vector<int> colours = screen.Colours(0);
    ASSERT_EQ(colours.size(), 4u);
    for (int cell = 0; cell < 4; ++cell) {
      EXPECT_EQ(colours[cell], cases[cell].ansi) << cases[cell].what;
    }
  }
}

// In a one-cell window the cell covers every pixel: counting them must not
// wrap, or a few pixels of one colour would outweigh 65920 of another.
TEST(Cells, OneCellCountsEveryPixel) {
  Frame frame;
  for (int y = 0; y < 103; ++y) {
    for (int x = 0; x < Width; ++x) frame.at(x, y) = 2;  // green
  }
  for (int x = 0; x < 500; ++x) frame.at(x, 300) = 9;  // light blue
  for (bool halfBlocks : {false, true}) {
    CellCanvas canvas(halfBlocks);
    Screen screen(1, 2);
    std::string out;
    canvas.Encode(frame.view(), 1, 2, out);
    screen.Apply(out);
    EXPECT_EQ(screen.Colours(0), (std::vector<int>{32}))
        << (halfBlocks ? "half blocks" : "braille");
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
      canvas.Encode(frame.view(), w[0], w[1], out);
      screen.Apply(out);
      int lit = 0;
      for (int r = 0; r < w[1]; ++r) {
        for (int colour : screen.Colours(r)) lit += colour == 95;
      }
      EXPECT_EQ(lit, 1) << "window " << w[0] << "x" << w[1] << ", pixel " << p[0] << "," << p[1];
    }
  }
}

// Enlarged, every pixel is a block of factor x factor pixels of its colour:
// the picture stays exactly the picture, in both encoders.
TEST(Encoders, AnEnlargedPictureIsEveryPixelAsAWholeBlock) {
  Frame frame;
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) frame.at(x, y) = uint8_t((x * 7 + y * 13 + x * y) % 16);
  }
  for (int factor : {2, 3}) {
    SCOPED_TRACE(factor);
    const term::WindowSize window =
        Window(40 * factor + 1, 16 * factor + 1, Width * factor + 16, Height * factor + 32);
    KittyEncoder kitty;
    SixelEncoder sixel;
    std::string kittyOut, sixelOut;
    kitty.Encode(frame.view(), window, kittyOut);
    sixel.Encode(frame.view(), window, sixelOut);
    for (const Grid& grid : {KittyGrid(kittyOut), SixelGrid(sixelOut)}) {
      ASSERT_EQ(grid.width, Width * factor);
      ASSERT_EQ(grid.height, Height * factor);
      int wrong = 0;
      for (int y = 0; y < grid.height; ++y) {
        for (int x = 0; x < grid.width; ++x) {
          if (grid.at(x, y) != frame.at(x / factor, y / factor) && ++wrong <= 5) {
            ADD_FAILURE() << "pixel " << x << "," << y;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// ---- Frames that carry what changed -----------------------------------------

// The picture of a framebuffer at a size, worked out here: every pixel a
// block of factor x factor pixels where it is enlarged, shrunk as Shrunk
// does.
std::vector<uint8_t> PictureOf(const Frame& f, PictureSize size) {
  const int factor = size.width / Width;
  if (factor < 1 || size.width != factor * Width || size.height != factor * Height) {
    return Shrunk(f, size.width, size.height);
  }
  std::vector<uint8_t> out(size_t(size.width) * size.height);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      out[size_t(y) * size.width + x] = f.pixels[size_t(y / factor) * Width + x / factor];
    }
  }
  return out;
}

// The slow motion's plot as it grows: four new columns a step, a trace in
// each of four colours across the height. Some steps change more: a pixel
// in a far corner too, a trace drawn before taken out again, nothing at all.
struct Step {
  int from = 0, to = 0;  // the columns drawn anew, to excluded
  bool elsewhere = false;
  void Draw(Frame& f, int step) const {
    for (int x = from; x < to; ++x) {
      for (uint8_t colour : {1, 2, 4, 10})
        f.at(x, (colour * 97 + x * (colour + 3) * 7) % Height) = colour;
    }
    if (step == 3) f.at(Width - 1, Height - 1) = 12;
    if (step == 5) {
      f.at(0, 0) = 9;
      f.at(2, (1 * 97 + 2 * 4 * 7) % Height) = 0;
    }
  }
};
std::vector<Step> SlowMotion() {
  std::vector<Step> steps;
  for (int i = 0; i < 10; ++i) {
    const int from = i < 7 ? 4 * i : 4 * i - 4;  // step 7 draws nothing new
    steps.push_back({from, i == 7 ? from : from + 4, i == 3 || i == 5});
  }
  steps.push_back({Width - 4, Width, false});  // the right edge
  return steps;
}

struct UpdateCase {
  const char* name;
  term::WindowSize size;
  PictureSize kitty, sixel;  // the picture's size
  CellSize cell;             // the sixel screen's cells
};
const UpdateCase UpdateCases[] = {
    {"1:1", Window(80, 25, 1280, 800), {640, 480}, {640, 480}, {16, 32}},
    {"enlarged twice", Window(100, 40, 1600, 1280), {1280, 960}, {1280, 960}, {16, 32}},
    {"shrunk", Window(80, 25, 480, 300), {384, 288}, {384, 288}, {6, 12}},
    {"shrunk, no whole ratio", Window(80, 24, 640, 408), {521, 391}, {521, 390}, {8, 17}},
};

// The widest a frame may be in the picture's pixels where it carries only
// `columns` columns of the framebuffer (a pixel more on each side where
// shrinking rounds), and for sixel from the start of a cell.
int WidestFor(int columns, PictureSize picture, int cellWidth = 1) {
  const int factor = WholeFactor(picture);
  const int width = factor > 0 ? columns * factor : columns * picture.width / Width + 2;
  return width + cellWidth - 1;
}

// kitty: every frame after the first writes the rectangle that changed into
// the placed image, and the image is then exactly the picture of that
// moment; after Forget, or in a window that fits it otherwise, the whole
// picture is placed again.
TEST(Updates, KittyEditsThePlacedImageIntoThePictureOfEachMoment) {
  for (const UpdateCase& c : UpdateCases) {
    SCOPED_TRACE(c.name);
    KittyEncoder encoder;
    testing_display::KittyImages terminal;
    Frame frame;
    auto shows = [&](PictureSize size) {
      const testing_display::KittyImages::Image* image = terminal.Find(KittyImageId);
      if (image == nullptr) return testing::AssertionFailure() << "no picture";
      if (image->width != size.width || image->height != size.height) {
        return testing::AssertionFailure() << image->width << "x" << image->height;
      }
      if (image->pixels != Rgb(PictureOf(frame, size))) {
        return testing::AssertionFailure() << "pixels differ";
      }
      return testing::AssertionSuccess();
    };
    std::string out;
    encoder.Update(frame.view(), c.size, out);
    std::vector<testing_display::KittyImages::Written> written = terminal.Apply(out);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].action, "T") << "the first frame is not the whole picture";
    EXPECT_TRUE(shows(c.kitty));

    const std::vector<Step> steps = SlowMotion();
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i);
      steps[i].Draw(frame, int(i));
      out.clear();
      encoder.Update(frame.view(), c.size, out);
      written = terminal.Apply(out);
      if (steps[i].from == steps[i].to && !steps[i].elsewhere) {
        EXPECT_EQ(out, "") << "nothing changed";
        continue;
      }
      ASSERT_EQ(written.size(), 1u);
      EXPECT_EQ(written[0].action, "f");
      EXPECT_EQ(out.find("a=T"), std::string::npos);
      if (!steps[i].elsewhere) {
        EXPECT_LE(written[0].width, WidestFor(steps[i].to - steps[i].from, c.kitty));
      }
      EXPECT_TRUE(shows(c.kitty));
    }

    // A fresh screen, and a window that fits the picture otherwise: whole.
    encoder.Forget();
    out.clear();
    encoder.Update(frame.view(), c.size, out);
    written = terminal.Apply(out);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].action, "T");
    EXPECT_TRUE(shows(c.kitty));
    const UpdateCase& other = &c == &UpdateCases[0] ? UpdateCases[1] : UpdateCases[0];
    out.clear();
    encoder.Update(frame.view(), other.size, out);
    written = terminal.Apply(out);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].action, "T");
    EXPECT_TRUE(shows(other.kitty));
  }
}

// Where the terminal scales the picture into cells, a frame is still an
// edit of the image it scales.
TEST(Updates, KittyEditsAPictureTheTerminalScales) {
  KittyEncoder encoder;
  testing_display::KittyImages terminal;
  Frame frame;
  std::string out;
  encoder.Update(frame.view(), Window(80, 24), out);
  EXPECT_NE(out.find(",c=61,r=23"), std::string::npos);
  terminal.Apply(out);
  frame.at(100, 100) = 3;
  out.clear();
  encoder.Update(frame.view(), Window(80, 24), out);
  const std::vector<testing_display::KittyImages::Written> written = terminal.Apply(out);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].action, "f");
  EXPECT_EQ(written[0].width, 1);
  ASSERT_NE(terminal.Find(KittyImageId), nullptr);
  EXPECT_TRUE(terminal.Find(KittyImageId)->pixels == Rgb(frame.pixels));
}

// sixel: every frame after the first is a strip drawn over the picture from
// the cell where the change begins, and the screen then shows exactly the
// picture of that moment; after Forget, in a window that fits it otherwise,
// or in cells not known, the whole picture is drawn again.
TEST(Updates, SixelStripsDrawThePictureOfEachMoment) {
  for (const UpdateCase& c : UpdateCases) {
    SCOPED_TRACE(c.name);
    SixelEncoder encoder;
    // Room for the largest picture of the cases.
    testing_display::SixelScreen screen(1300 / c.cell.width, 1000 / c.cell.height, c.cell.width,
                                        c.cell.height);
    Frame frame;
    auto shows = [&](PictureSize size) {
      const std::vector<uint8_t> expected = PictureOf(frame, size);
      const std::vector<int> shown = screen.TopLeft(size.width, size.height);
      int wrong = 0;
      for (size_t p = 0; p < shown.size(); ++p) {
        if (shown[p] != expected[p] && ++wrong <= 3) {
          ADD_FAILURE() << "pixel " << p % size.width << "," << p / size.width << ": " << shown[p]
                        << " for " << int(expected[p]);
        }
      }
      return wrong == 0;
    };
    std::string out;
    encoder.Update(frame.view(), c.size, out);
    std::vector<testing_display::SixelScreen::Drawn> drawn = screen.Apply(out);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].x, 0);
    EXPECT_EQ(drawn[0].y, 0);
    EXPECT_EQ(drawn[0].width, c.sixel.width);
    EXPECT_EQ(drawn[0].height, c.sixel.height);
    EXPECT_TRUE(shows(c.sixel));

    const std::vector<Step> steps = SlowMotion();
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i);
      steps[i].Draw(frame, int(i));
      out.clear();
      encoder.Update(frame.view(), c.size, out);
      drawn = screen.Apply(out);
      if (steps[i].from == steps[i].to && !steps[i].elsewhere) {
        EXPECT_EQ(out, "") << "nothing changed";
        continue;
      }
      ASSERT_EQ(drawn.size(), 1u);
      EXPECT_EQ(drawn[0].notOnce, 0) << "pixels of the strip left unpainted or painted twice";
      EXPECT_TRUE(out.starts_with("\x1b[?2026h\0337\x1b["));
      EXPECT_TRUE(out.ends_with("\x1b\\\0338\x1b[?2026l"));
      if (!steps[i].elsewhere) {
        EXPECT_LE(drawn[0].width, WidestFor(steps[i].to - steps[i].from, c.sixel, c.cell.width));
      }
      EXPECT_TRUE(shows(c.sixel));
    }

    encoder.Forget();
    out.clear();
    encoder.Update(frame.view(), c.size, out);
    drawn = screen.Apply(out);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].width, c.sixel.width);
    EXPECT_EQ(drawn[0].height, c.sixel.height);
    EXPECT_TRUE(shows(c.sixel));
  }
}

// A strip in a window that fits the picture otherwise, or in cells of
// unknown size, could land beside its place: the whole picture is drawn.
TEST(Updates, SixelIsWholeInAnotherFitOrUnknownCells) {
  SixelEncoder encoder;
  Frame frame;
  std::string out;
  encoder.Update(frame.view(), Window(80, 25, 1280, 800), out);
  struct Case {
    const char* name;
    term::WindowSize size;
    int width, height;
  };
  const Case cases[] = {
      {"twice as large", Window(100, 40, 1600, 1280), 1280, 960},
      {"cells of another size", Window(80, 25, 1040, 800), 640, 480},
      {"cells not known", Window(80, 25), 640, 480},
      {"cells not known still", Window(80, 25), 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame.at(10, 10) = uint8_t(frame.at(10, 10) + 1);
    out.clear();
    encoder.Update(frame.view(), c.size, out);
    EXPECT_TRUE(out.starts_with("\x1b[?2026h\0337\x1b[H\x1bP"));
    const testing_display::SixelPicture picture = DecodeSixel(out);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
  }
}

}  // namespace
}  // namespace display
