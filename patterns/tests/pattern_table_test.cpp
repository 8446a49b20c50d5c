// Start values of the pattern table: one-hot teachers, the example letters on
// grids of at least 40 cells, and nothing written outside the rows in use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/net_state.h"
#include "patterns/patterns.h"

namespace {

// The four letters as drawn on a 5 x 8 grid ('#' = 1.0).
const std::vector<std::string> LetterPictures[4] = {
    {".....", "..#..", ".#.#.", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
    {".....", "###..", "#..#.", "#..#.", "###..", "#..#.", "#..#.", "###.."},  // B
    {".....", "####.", "#....", "###..", "#....", "#....", "#....", "#...."},  // F
    {".....", "###..", "#..#.", "#..#.", "###..", "##...", "#.#..", "#..#."},  // R
};

constexpr float Stale = 0.25f;  // a value the initialisation never writes

void Configure(int16_t width, int16_t height, int16_t outputs, int16_t count) {
  netConfig.gridWidth = width;
  netConfig.gridHeight = height;
  netConfig.inputCount = static_cast<int16_t>(width * height);
  netConfig.outputCount = outputs;
  netConfig.patternCount = count;
  for (auto& row : patterns) {
    for (float& cell : row) cell = Stale;
  }
}

// The grid of pattern p as a picture, row by row.
std::vector<std::string> Picture(int p) {
  std::vector<std::string> rows;
  for (int r = 1; r <= netConfig.gridHeight; ++r) {
    std::string row;
    for (int c = 1; c <= netConfig.gridWidth; ++c) {
      const float v = patterns[p][(r - 1) * netConfig.gridWidth + c];
      row += v == 1.0f ? '#' : v == 0.0f ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

std::string Teachers(int p) {
  std::string marks;
  for (int k = 1; k <= netConfig.outputCount; ++k) {
    const float v = patterns[p][netConfig.inputCount + k];
    marks += v == 1.0f ? '1' : v == 0.0f ? '0' : '?';
  }
  return marks;
}

std::vector<std::string> Empty() {
  return std::vector<std::string>(netConfig.gridHeight, std::string(netConfig.gridWidth, '.'));
}

TEST(InitPatternTable, LettersAndOneHotTeachersOnTheLetterGrid) {
  Configure(5, 8, 4, 4);
  InitPatternTable();
  const char* const teachers[] = {"1000", "0100", "0010", "0001"};
  for (int p = 1; p <= 4; ++p) {
    EXPECT_EQ(Picture(p), LetterPictures[p - 1]) << "pattern " << p;
    EXPECT_EQ(Teachers(p), teachers[p - 1]) << "pattern " << p;
  }
}

TEST(InitPatternTable, PatternsAfterTheLettersStartEmpty) {
  struct Case {
    int16_t outputs, count;
    std::vector<std::string> teachers;  // of patterns 5..count
  };
  const Case cases[] = {
      {10,
       10,
       {"0000100000", "0000010000", "0000001000", "0000000100", "0000000010", "0000000001"}},
      {4, 6, {"0000", "0000"}},  // no output unit of their own
  };
  for (const Case& c : cases) {
    Configure(5, 8, c.outputs, c.count);
    InitPatternTable();
    for (int p = 5; p <= c.count; ++p) {
      EXPECT_EQ(Picture(p), Empty()) << "pattern " << p;
      EXPECT_EQ(Teachers(p), c.teachers[p - 5]) << "pattern " << p;
    }
  }
}

TEST(InitPatternTable, WidestGridStoresTheLettersByCellNumber) {
  Configure(8, 8, 3, 4);
  InitPatternTable();
  // Cells 8..40 of A on an 8-wide grid fall in rows 1 to 5.
  const std::vector<std::string> a = {".......#", "...#.#.#", "...#####", "##...##.",
                                      "..##...#", "........", "........", "........"};
  EXPECT_EQ(Picture(1), a);
  EXPECT_EQ(Teachers(1), "100");
  EXPECT_EQ(Teachers(4), "000");
}

TEST(InitPatternTable, SmallGridsLeaveTheLettersOut) {
  // 39 cells and 16 cells: letter cells would otherwise land on teacher values.
  const int16_t grids[][2] = {{3, 8}, {4, 4}, {1, 1}};
  for (const auto& grid : grids) {
    Configure(grid[0], grid[1], 10, 4);
    InitPatternTable();
    const char* const teachers[] = {"1000000000", "0100000000", "0010000000", "0001000000"};
    for (int p = 1; p <= 4; ++p) {
      EXPECT_EQ(Picture(p), Empty()) << grid[0] << "x" << grid[1] << " pattern " << p;
      EXPECT_EQ(Teachers(p), teachers[p - 1]) << grid[0] << "x" << grid[1] << " pattern " << p;
    }
  }
}

TEST(InitPatternTable, WritesNothingOutsideTheRowsInUse) {
  Configure(5, 8, 2, 6);
  InitPatternTable();
  // Pattern 4 (R): the 1.0 of its own teacher lies after its two teacher
  // values; the cells after that keep what they held.
  EXPECT_EQ(patterns[4][43], Stale);
  EXPECT_EQ(patterns[4][44], 1.0f);
  for (int c = 45; c <= PatternRowLength; ++c) EXPECT_EQ(patterns[4][c], Stale) << c;
  for (int c = 43; c <= PatternRowLength; ++c) EXPECT_EQ(patterns[1][c], Stale) << c;
  for (int p = 7; p <= MaxPatterns; ++p) {
    for (int c = 1; c <= PatternRowLength; ++c) EXPECT_EQ(patterns[p][c], Stale) << p << "," << c;
  }
}

TEST(InitPatternTable, SinglePatternIsTheLetterA) {
  Configure(5, 8, 4, 1);
  InitPatternTable();
  EXPECT_EQ(Picture(1), LetterPictures[0]);
  EXPECT_EQ(Teachers(1), "1000");
}

}  // namespace
