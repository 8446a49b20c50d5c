// The framebuffer as the display sees it: 480 rows of 640 colour indices
// 0..15 (the VGA default palette). Training owns and writes it; the display
// only reads it, through this view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace display {

class Framebuffer {
 public:
  static constexpr int Width = 640;
  static constexpr int Height = 480;
  static constexpr size_t Size = size_t(Width) * Height;
  using Pixels = std::span<const uint8_t, Size>;

  explicit Framebuffer(Pixels pixels) : pixels_(pixels) {}
  explicit Framebuffer(const uint8_t (&rows)[Height][Width]) : pixels_(&rows[0][0], Size) {}

  // Every pixel, row after row.
  Pixels All() const { return pixels_; }
  // Row y, left to right.
  std::span<const uint8_t, Width> Row(int y) const {
    return std::span<const uint8_t, Width>(pixels_.data() + size_t(y) * Width, Width);
  }

 private:
  Pixels pixels_;
};

}  // namespace display
