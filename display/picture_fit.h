// Fitting the 640 x 480 picture into a window: enlarged by whole pixels where
// the window has room, shrunk so that thin traces stay visible where it has
// not. For the back ends that draw pixels (picture_fit.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "display/framebuffer.h"
#include "term/device.h"

namespace display {

struct PictureSize {
  int width, height;
};
// The pixels of one character cell.
struct CellSize {
  int width = 0, height = 0;
};
// A rectangle of character cells from the top-left of the window.
struct CellArea {
  int columns = 0, rows = 0;
  bool operator==(const CellArea&) const = default;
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
// The size the picture is drawn at in pixels, so that it fits above the last
// textRows rows of a window whose pixel size is known (and has more than one
// row; at least one row is left to the picture), and within limit where
// that is known (not 0): 640 x 480 enlarged by the largest whole factor that
// fits (1280 x 960 in room of at least that), or, where not even 640 x 480
// fits, scaled down keeping the aspect. 640 x 480 when the window's pixel
// size is not known.
PictureSize FitAboveText(const term::WindowSize& size, int textRows, PictureSize limit = {0, 0});
// The cells a picture of this many pixels covers from the top-left, in cells
// of this size (each part of a cell counts); none when the size is unknown.
CellArea Covered(PictureSize picture, CellSize cell);
// The whole factor by which FitAboveText enlarged a picture of this size;
// 0 when it is not an enlargement (640 x 480 itself is factor 1).
int WholeFactor(PictureSize picture);
// Enlarges the framebuffer by a whole factor into out, row by row: each pixel
// becomes a factor x factor block, so the picture stays exactly the picture.
void ScaleUp(Framebuffer frame, int factor, std::vector<uint8_t>& out);
// Shrinks the framebuffer to `to` (at most 640 x 480) into out, row by row.
// Each target pixel takes the highest colour of the pixels it covers, so it
// is lit when any of them is: a one-pixel trace survives.
void ScaleDown(Framebuffer frame, PictureSize to, std::vector<uint8_t>& out);
// A rectangle of pixels from the top-left; empty without width or height.
struct PixelArea {
  int x = 0, y = 0, width = 0, height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
  bool operator==(const PixelArea&) const = default;
};
// The smallest rectangle that holds every pixel in which the framebuffer now
// differs from `before` (the framebuffer as it was); empty when none does.
PixelArea ChangedArea(std::span<const uint8_t, Framebuffer::Size> before, Framebuffer now);
// The same for `shown`, the framebuffer as a back end last showed it (whole),
// which is then brought up to date with it.
PixelArea TakeChanges(std::vector<uint8_t>& shown, Framebuffer now);
// The pixels of a picture of `size` (as PixelsAt makes it) that the
// framebuffer's pixels in `area` decide: every block they become when
// enlarged; when shrunk, every pixel whose block holds one of them.
PixelArea AreaAt(PixelArea area, PictureSize size);
// The framebuffer's colour indices at `size` (as FitAboveText gives it),
// row by row: its own pixels at 640 x 480; else enlarged or shrunk into
// scratch, and valid until scratch is used again.
const uint8_t* PixelsAt(Framebuffer frame, PictureSize size, std::vector<uint8_t>& scratch);
// The same where scratch holds the picture at `size` of the framebuffer as
// it was, and only the picture's pixels in `area` (as AreaAt gives them)
// can differ now: those alone are made again.
const uint8_t* PixelsAt(Framebuffer frame, PictureSize size, PixelArea area,
                        std::vector<uint8_t>& scratch);

}  // namespace display
