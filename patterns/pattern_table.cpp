// Start values of the pattern table: empty patterns, one-hot teacher vectors
// and four example letters.
#include <cstdint>
#include <span>

#include "patterns/patterns.h"

namespace {

// Cell numbers set in patterns 1 to 4; drawn for a grid of 5 columns and 8
// rows, they are the letters A, B, F and R.
constexpr int16_t LetterA[] = {8, 12, 14, 16, 20, 21, 22, 23, 24, 25, 26, 30, 31, 35, 36, 40};
constexpr int16_t LetterB[] = {6, 7, 8, 11, 14, 16, 19, 21, 22, 23, 26, 29, 31, 34, 36, 37, 38};
constexpr int16_t LetterF[] = {6, 7, 8, 9, 11, 16, 17, 18, 21, 26, 31, 36};
constexpr int16_t LetterR[] = {6, 7, 8, 11, 14, 16, 19, 21, 22, 23, 26, 27, 31, 33, 36, 39};

constexpr std::span<const int16_t> ExampleLetterCells[4] = {LetterA, LetterB, LetterF, LetterR};

// The largest cell number in the lists: the letters need a grid of at least
// this many cells. On a smaller grid they are left out, so that no letter
// cell can land on a teacher value.
constexpr int16_t LetterGridCells = 40;

}  // namespace

void InitPatternTable() {
  const int16_t inputCount = netConfig.inputCount;
  const int16_t outputCount = netConfig.outputCount;
  const int16_t patternCount = netConfig.patternCount;

  // Every pattern p in use: empty grid, teacher value of output unit p alone.
  // When p > outputCount the 1.0 lands after the teacher values, where
  // nothing reads it (at most cell 64 + 10, inside the row).
  for (int16_t p = 1; p <= patternCount; ++p) {
    for (int c = 1; c <= inputCount + outputCount; ++c) patterns[p][c] = 0.0f;
    patterns[p][inputCount + p] = 1.0f;
  }

  if (inputCount >= LetterGridCells) {
    for (int q = 1; q <= 4; ++q) {
      for (int16_t cell : ExampleLetterCells[q - 1]) patterns[q][cell] = 1.0f;
    }
  }
}
