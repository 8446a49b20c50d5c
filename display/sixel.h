// DEC sixel: the encoder that turns the framebuffer into pictures, the whole
// one or a strip of what changed (sixel.cpp, which also holds the back end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "display/insight_view.h"
#include "display/picture_fit.h"
#include "term/device.h"

namespace display {

// The size a sixel picture is drawn at: fitted above the last textRows rows
// (enlarged by whole pixels, or scaled down), no larger than limit (when not
// 0), in whole bands of six rows.
PictureSize FitSixel(const term::WindowSize& size, PictureSize limit = {0, 0}, int textRows = 1);

// The inside view's squares that changed, each a small picture at its
// cells: two cells wide and as tall as the whole bands of six rows that fit
// in a cell, painted all over, black around the square. A square taken away
// is written over with blanks, which take a picture's pixels with them.
void AppendSixelSquares(std::span<const ViewSquare> squares, CellSize cell, std::string& out);

class SixelEncoder {
 public:
  // Appends a synchronized update that draws the picture at the top-left,
  // fitted as FitSixel says, with the cursor saved and restored.
  void Encode(Framebuffer frame, const term::WindowSize& size, std::string& out,
              PictureSize limit = {0, 0}, int textRows = 1);
  // Appends what changed since the picture last encoded, drawn over it as
  // a strip of its pixels: a terminal draws a sixel picture at the cursor's
  // cell, so the strip begins at the cell where the first changed pixel is,
  // and reaches to the last changed column and down over whole bands to the
  // last changed row. The cells are those of size, which must be the
  // terminal's own. The whole picture, as Encode, where there is none to
  // change: none encoded since Forget, or one fitted otherwise. Nothing
  // where nothing changed.
  void Update(Framebuffer frame, const term::WindowSize& size, std::string& out,
              PictureSize limit = {0, 0}, int textRows = 1);
  // The picture is gone from the screen: the next Update draws it whole.
  void Forget();

 private:
  // Appends a sixel image of the picture's pixels in `area` (source: the
  // whole picture, `stride` pixels a row), with the colour registers of the
  // colours in `registers` (one bit each).
  void AppendImage(const uint8_t* source, int stride, PixelArea area, unsigned registers,
                   std::string& out);

  std::vector<uint8_t> scaled_;
  std::vector<uint8_t> bits_;  // per colour, per column: the six rows of a band
  // The framebuffer as last encoded (empty: nothing to change), and the
  // size and cells its picture was drawn at.
  std::vector<uint8_t> shown_;
  PictureSize shownSize_{0, 0};
  CellSize shownCell_;
};

}  // namespace display
