// Character cells in windows larger than the picture: the canvas stops at
// one dot per pixel, so any window, however large it says it is, costs what
// the largest picture costs, in memory and in bytes written.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "display/cells.h"
#include "display/tests/allocation_budget.h"
#include "display/tests/decoders.h"

namespace display {
namespace {

using testing_display::Frame;

constexpr int Width = Framebuffer::Width;

// A few MB: what the largest picture needs, with room to spare.
constexpr size_t Budget = size_t(16) << 20;

// Every pixel a different colour from its neighbours: every cell written,
// most with a colour of their own (the largest frame there is).
Frame Noise() {
  Frame f;
  uint32_t state = 987654321;
  for (uint8_t& p : f.pixels) {
    state = state * 1103515245u + 12345u;
    p = uint8_t(state >> 28);
  }
  return f;
}

// Encodes within the budget; bytes receives what was requested. The budget
// is lifted before anything is reported (reporting allocates too).
void EncodeWatched(CellCanvas& canvas, const Frame& frame, int columns, int rows, std::string& out,
                   size_t& bytes) {
  bool outOfBudget = false;
  testing_display::SetAllocationBudget(Budget);
  try {
    canvas.Encode(frame.view(), columns, rows, out);
  } catch (const std::bad_alloc&) {
    outOfBudget = true;
  }
  bytes = testing_display::AllocatedUnderBudget();
  testing_display::SetAllocationBudget(0);
  EXPECT_FALSE(outOfBudget) << "asked for more than " << Budget << " bytes";
}

TEST(Cells, LargeWindowsDrawThePictureAtItsLargest) {
  struct Case {
    bool halfBlocks;
    int columns, rows;          // the window
    int sameColumns, sameRows;  // the window within the bound drawn alike
  };
  const Case cases[] = {
      {false, 65535, 65535, 320, 121}, {false, 321, 122, 320, 121},    {false, 4000, 30, 320, 30},
      {false, 50, 4000, 50, 121},      {true, 65535, 65535, 640, 241}, {true, 641, 242, 640, 241},
      {true, 65535, 3, 640, 3},
  };
  const Frame first = Noise();
  Frame second = first;
  for (int x = 0; x < Width; ++x) second.at(x, 200) = 14;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.halfBlocks ? "half blocks " : "braille ") << c.columns << "x" << c.rows);
    CellCanvas large(c.halfBlocks), bounded(c.halfBlocks);
    std::string largeOut, boundedOut;
    size_t bytes = 0;
    EncodeWatched(large, first, c.columns, c.rows, largeOut, bytes);
    bounded.Encode(first.view(), c.sameColumns, c.sameRows, boundedOut);
    EXPECT_EQ(largeOut, boundedOut);
    EXPECT_LE(bytes, Budget);

    // A change, and taking the picture away, also write the same.
    largeOut.clear();
    boundedOut.clear();
    EncodeWatched(large, second, c.columns, c.rows, largeOut, bytes);
    bounded.Encode(second.view(), c.sameColumns, c.sameRows, boundedOut);
    EXPECT_EQ(largeOut, boundedOut);
    EXPECT_FALSE(largeOut.empty());
    largeOut.clear();
    boundedOut.clear();
    large.Clear(largeOut);
    bounded.Clear(boundedOut);
    EXPECT_EQ(largeOut, boundedOut);
  }
}

TEST(Cells, AHugeWindowThatChangesSizeIsDrawnAnewAtTheSameSize) {
  // Both sizes are beyond the bound: the screen is cleared and the whole
  // picture drawn again, as after any change of the window's size, and it
  // is the same picture.
  const Frame frame = Noise();
  CellCanvas canvas, fresh;
  std::string out, expected;
  size_t bytes = 0;
  EncodeWatched(canvas, frame, 65535, 65535, out, bytes);
  out.clear();
  EncodeWatched(canvas, frame, 60000, 65534, out, bytes);
  EXPECT_LE(bytes, Budget);
  fresh.Encode(frame.view(), 320, 121, expected);
  const std::string begin = "\x1b[?2026h\0337\x1b[40m";  // on black of its own
  ASSERT_EQ(expected.rfind(begin, 0), 0u);
  expected.insert(begin.size(), "\x1b[2J");
  EXPECT_EQ(out, expected);
  EXPECT_LT(out.size(), size_t(1) << 20);
}

}  // namespace
}  // namespace display
