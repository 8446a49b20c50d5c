// DEC sixel: the encoder that turns the framebuffer into one whole frame
// (sixel.cpp, which also holds the back end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "display/picture_fit.h"
#include "term/device.h"

namespace display {

// The size a sixel picture is drawn at: fitted above the last textRows rows
// (enlarged by whole pixels, or scaled down), no larger than limit (when not
// 0), in whole bands of six rows.
PictureSize FitSixel(const term::WindowSize& size, PictureSize limit = {0, 0}, int textRows = 1);

class SixelEncoder {
 public:
  // Appends a synchronized update that draws the picture at the top-left,
  // fitted as FitSixel says, with the cursor saved and restored.
  void Encode(Framebuffer frame, const term::WindowSize& size, std::string& out,
              PictureSize limit = {0, 0}, int textRows = 1);

 private:
  std::vector<uint8_t> scaled_;
  std::vector<uint8_t> bits_;  // per colour, per column: the six rows of a band
};

}  // namespace display
