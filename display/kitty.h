// The kitty graphics protocol: the encoder that turns the framebuffer into
// commands, the whole picture or what changed in it (kitty.cpp, which also
// holds the back end).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "display/insight_view.h"
#include "display/picture_fit.h"
#include "term/device.h"

namespace display {

inline constexpr int KittyImageId = 6480;
inline constexpr int KittyPlacementId = 1;
// The caption's swatches: one image, a placement of a part of it for each.
inline constexpr int KittySwatchImageId = 6481;
// The inside view's weight squares: one image of tiles, a placement of a
// tile at each square's cells.
inline constexpr int KittySquaresImageId = 6482;
inline constexpr int KittyChunk = 4096;  // base64 bytes per command

// "ESC _G a=d ... ESC \": deletes the picture and frees its data.
std::string KittyDelete();
// The same for the swatches, and for the inside view's squares.
std::string KittySwatchDelete();
std::string KittySquaresDelete();

// The inside view's squares in kitty: the tiles, a square for every palette
// colour and level (0..4), each two cells of the given size, left to right
// by level and top to bottom by colour; and a placement of its tile at each
// square's cells, whose id comes from those cells, so that placing another
// tile there replaces it.
class KittySquares {
 public:
  // Appends what draws the squares that changed (level -1: takes the
  // square there away), the tiles first where they are not there in cells
  // of this size.
  void Draw(std::span<const ViewSquare> squares, CellSize cell, std::string& out);
  // The tiles are gone from the terminal (deleted).
  void Forget() { tiles_ = {}; }

 private:
  CellSize tiles_;  // the cells the tiles were made for; 0 x 0: none there
};

// Where the picture goes in a window: its size in pixels, the cells it
// covers, and the cells to scale it into when the terminal scales it (empty
// when it is shown 1:1).
struct KittyFit {
  PictureSize picture;
  CellArea covers;
  std::string place;
};
// Fitted above the last textRows rows: when the window's pixel size is known
// (enlarged by whole pixels, or scaled down) so that the terminal shows it
// 1:1; otherwise scaled down by the terminal, into cells of an assumed size.
KittyFit FitKitty(const term::WindowSize& size, int textRows = 1);

class KittyEncoder {
 public:
  KittyEncoder();
  ~KittyEncoder();
  KittyEncoder(const KittyEncoder&) = delete;
  KittyEncoder& operator=(const KittyEncoder&) = delete;

  // Appends the commands that place the whole picture at the top-left of
  // the window, fitted above its last textRows rows (FitKitty).
  void Encode(Framebuffer frame, const term::WindowSize& size, std::string& out, int textRows = 1);
  // Appends what changed since the picture last encoded: the rectangle of
  // the picture's pixels that changed, written into the placed image in
  // place (an edit of its frame). The whole picture, as Encode, where there
  // is none to change: none encoded since Forget, or one fitted otherwise.
  // Nothing where nothing changed.
  void Update(Framebuffer frame, const term::WindowSize& size, std::string& out, int textRows = 1);
  // The picture is gone from the screen: the next Update places it whole.
  void Forget();

 private:
  // Compresses the picture's pixels in `area` (source: the whole picture,
  // `stride` pixels a row) and appends them, with `keys` in the first chunk.
  void Transmit(const uint8_t* source, int stride, PixelArea area, const std::string& keys,
                std::string& out);

  struct Deflater;
  std::unique_ptr<Deflater> deflater_;
  std::vector<uint8_t> scaled_;
  std::vector<uint8_t> rgb_;
  std::vector<uint8_t> packed_;
  // The framebuffer as last encoded (empty: nothing to change) and where
  // its picture went.
  std::vector<uint8_t> shown_;
  PictureSize shownPicture_{0, 0};
  std::string shownPlace_;
};

}  // namespace display
