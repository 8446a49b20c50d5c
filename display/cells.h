// Character cells: the plot drawn in braille or half blocks with ANSI
// colours (cells.cpp, which also holds the back end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "display/palette.h"
#include "display/picture_fit.h"

namespace display {

// The plot drawn over the window in braille (2 x 4 dots a cell) or, on the
// Linux console, half blocks (1 x 2), leaving the last textRows rows for text
// (at least one row to the plot). It takes at most one dot per pixel (320 x
// 120 braille cells, 640 x 240 half blocks), at the top-left of a larger
// window. Only cells that differ from what is on the screen are written.
class CellCanvas {
 public:
  explicit CellCanvas(bool halfBlocks = false) : halfBlocks_(halfBlocks) {}
  void Encode(Framebuffer pixels, int columns, int rows, std::string& out, int textRows = 1);
  // The cells Encode draws the plot in, in such a window.
  CellArea Covers(int columns, int rows, int textRows = 1) const;
  // Blanks every cell this canvas drew.
  void Clear(std::string& out);

 private:
  struct Cell {
    uint32_t glyph;  // Unicode code point; 0 before the first frame
    uint8_t colour;
  };
  bool halfBlocks_;
  int roomColumns_ = 0, roomRows_ = 0;  // the window's, without its text rows
  int columns_ = 0, rows_ = 0;          // the cells drawn
  std::vector<Cell> shown_;
  std::vector<uint8_t> dots_;
  std::vector<uint8_t> colours_;
  std::vector<uint32_t>
      counts_;  // one row of cells, per colour: lit pixels (a cell may cover them all)
};

}  // namespace display
