// DEC sixel: the encoder that turns the framebuffer into one whole frame
// (sixel.cpp, which also holds the back end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "term/device.h"
#include "display/framebuffer.h"
#include "display/picture_fit.h"

namespace display {

class SixelEncoder {
 public:
  // Appends a synchronized update that draws the picture at the top-left,
  // fitted above the last text row (enlarged by whole pixels, or scaled
  // down), with the cursor saved and restored, no larger than limit (when
  // not 0).
  void Encode(Framebuffer frame, const term::WindowSize& size, std::string& out,
              PictureSize limit = {0, 0});

 private:
  std::vector<uint8_t> scaled_;
  std::vector<uint8_t> bits_;  // per colour, per column: the six rows of a band
};

}  // namespace display
