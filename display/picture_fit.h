// Fitting the 640 x 480 picture into a window and shrinking it so that thin
// traces stay visible: for the back ends that draw pixels (picture_fit.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "console/device.h"
#include "display/framebuffer.h"

namespace display {

struct PictureSize {
  int width, height;
};
// The pixels of one character cell.
struct CellSize {
  int width = 0, height = 0;
};

// 640 x 480 when that fits into room pixels, else the largest size of the
// same aspect that does (at least 1 x 1).
PictureSize FitPicture(int roomWidth, int roomHeight);
// The one rule for a cell's pixels: the window's pixel size divided by its
// columns and rows; 0 x 0 when the pixel size is not known.
CellSize CellOf(const term::WindowSize& size);
// The window with the pixel size of its whole cells, so that a picture fits
// the rows and columns it has. A cell is the smaller of what the terminal
// told when graphics began (a resize does not change it) and the device's
// pixel size now over its cells (which may include borders and a part row);
// with neither, the assumed one (when not 0).
term::WindowSize WithCellPixels(term::WindowSize size, CellSize told, CellSize assumed = {});
// The size the picture is drawn at in pixels: 640 x 480, or scaled down
// keeping the aspect so that it fits above the last text row of a window
// whose pixel size is known (and has more than one row), and within limit
// where that is known (not 0).
PictureSize FitAboveLastRow(const term::WindowSize& size, PictureSize limit = {0, 0});
// Shrinks the framebuffer to `to` (at most 640 x 480) into out, row by row.
// Each target pixel takes the highest colour of the pixels it covers, so it
// is lit when any of them is: a one-pixel trace survives.
void ScaleDown(Framebuffer frame, PictureSize to, std::vector<uint8_t>& out);

}  // namespace display
