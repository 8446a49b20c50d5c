// The kitty graphics protocol: the encoder that turns the framebuffer into
// one whole frame of commands (kitty.cpp, which also holds the back end).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "term/device.h"
#include "display/framebuffer.h"

namespace display {

inline constexpr int KittyImageId = 6480;
inline constexpr int KittyPlacementId = 1;
inline constexpr int KittyChunk = 4096;  // base64 bytes per command

// "ESC _G a=d ... ESC \": deletes the picture and frees its data.
std::string KittyDelete();

class KittyEncoder {
 public:
  KittyEncoder();
  ~KittyEncoder();
  KittyEncoder(const KittyEncoder&) = delete;
  KittyEncoder& operator=(const KittyEncoder&) = delete;

  // Appends the commands that place the whole picture at the top-left of
  // the window, fitted above its last text row: here, when the window's
  // pixel size is known (enlarged by whole pixels, or scaled down), so that
  // the terminal shows it 1:1; otherwise scaled down by the terminal, into
  // cells of an assumed size.
  void Encode(Framebuffer frame, const term::WindowSize& size, std::string& out);

 private:
  struct Deflater;
  std::unique_ptr<Deflater> deflater_;
  std::vector<uint8_t> scaled_;
  std::vector<uint8_t> rgb_;
  std::vector<uint8_t> packed_;
};

}  // namespace display
