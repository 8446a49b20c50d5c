/*
 * Checks where plotted points land on the shared 640 x 480 surface, which are dropped, and that
 * clearing reaches every pixel; the fixture fills it with 9 first, so a clear that did nothing
 * would show.
 */
#include "training/graphics_surface.h"

#include <gtest/gtest.h>

#include <cstring>

#include "display/display.h"

namespace {

int LitPixels() {
  int lit = 0;
  for (const auto& row : graphicsSurface.pixel)
    for (uint8_t c : row) lit += c != 0;
  return lit;
}

class GraphicsSurfaceTest : public testing::Test {
 protected:
  void SetUp() override {
    display::Reset();
    display::Force("none");
    std::memset(graphicsSurface.pixel, 9, sizeof graphicsSurface.pixel);
    EnterGraphics();
  }
};

TEST_F(GraphicsSurfaceTest, EnterGraphicsSetsBoundsAndClears) {
  EXPECT_EQ(graphicsSurface.width, 640);
  EXPECT_EQ(graphicsSurface.height, 480);
  EXPECT_EQ(LitPixels(), 0);
}

TEST_F(GraphicsSurfaceTest, PlotClipsAsUnsignedAndKeepsLowFourBits) {
  struct Case {
    int16_t x, y, colour;
    bool stored;
    uint8_t expected;
  };
  // Colour 0x1F is 31 and keeps 15; 16 and -16 keep 0. Coordinate -1 becomes 65535 as unsigned,
  // beyond either bound.
  const Case cases[] = {
      {0, 0, 1, true, 1},       {639, 0, 2, true, 2},       {0, 479, 3, true, 3},
      {639, 479, 15, true, 15}, {321, 123, 0x1F, true, 15}, {5, 6, 16, true, 0},
      {7, 8, -1, true, 15},     {9, 10, -16, true, 0},      {640, 0, 4, false, 0},
      {0, 480, 4, false, 0},    {-1, 0, 4, false, 0},       {0, -1, 4, false, 0},
      {-32768, 5, 4, false, 0}, {5, -32768, 4, false, 0},   {32767, 32767, 4, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Plot(" << c.x << ", " << c.y << ", " << c.colour << ")");
    GraphMode();
    if (c.stored) graphicsSurface.pixel[c.y][c.x] = 9;  // replaced, not mixed
    Plot(c.x, c.y, c.colour);
    if (c.stored) {
      EXPECT_EQ(graphicsSurface.pixel[c.y][c.x], c.expected);
      // A colour masked to 0 lights nothing, so only the 9 overwritten above proves it was stored.
      EXPECT_EQ(LitPixels(), c.expected != 0 ? 1 : 0);
    } else {
      // Counting the whole screen also catches a point spilling into the next row, as (640, 0)
      // would into (0, 1).
      EXPECT_EQ(LitPixels(), 0);
    }
  }
}

TEST_F(GraphicsSurfaceTest, GraphModeClearsEveryPixel) {
  // The remainder keeps late columns on screen: x = 483 plots in row 3.
  for (int16_t x = 0; x < 640; x += 7) Plot(x, static_cast<int16_t>(x % 480), 12);
  ASSERT_GT(LitPixels(), 0);
  GraphMode();
  EXPECT_EQ(LitPixels(), 0);
}

}  // namespace
