// Kitty graphics: the picture as zlib-compressed RGB, base64 in chunks,
// transmitted and placed in one action under fixed ids; every later frame
// writes only the rectangle that changed into that image, in place and
// without flicker. The back end deletes the picture again by its id, on
// TextMode as on every way out.
#include "display/kitty.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "display/backend.h"
#include "display/palette.h"
#include "display/picture_fit.h"

namespace display {

namespace {

// Cells assumed when the terminal gives no pixel size.
constexpr CellSize AssumedCell{10, 20};

constexpr char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(const uint8_t* data, size_t length, std::string& out) {
  size_t start = out.size();
  out.resize(start + (length + 2) / 3 * 4);
  char* to = out.data() + start;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    *to++ = Base64Digits[v >> 18];
    *to++ = Base64Digits[(v >> 12) & 63];
    *to++ = Base64Digits[(v >> 6) & 63];
    *to++ = Base64Digits[v & 63];
  }
  if (i < length) {
    uint32_t v = uint32_t(data[i]) << 16;
    if (i + 1 < length) v |= uint32_t(data[i + 1]) << 8;
    *to++ = Base64Digits[v >> 18];
    *to++ = Base64Digits[(v >> 12) & 63];
    *to++ = i + 1 < length ? Base64Digits[(v >> 6) & 63] : '=';
    *to++ = '=';
  }
}

}  // namespace

struct KittyEncoder::Deflater {
  z_stream stream{};
  Deflater() {
    // Level 1: the picture is mostly black, and speed matters more than size.
    if (deflateInit(&stream, 1) != Z_OK) throw std::runtime_error("deflateInit failed");
  }
  ~Deflater() { deflateEnd(&stream); }
};

KittyEncoder::KittyEncoder() : deflater_(std::make_unique<Deflater>()) {}
KittyEncoder::~KittyEncoder() = default;

std::string KittyDelete() {
  return "\x1b_Ga=d,d=I,i=" + std::to_string(KittyImageId) + ",q=2\x1b\\";
}

std::string KittySwatchDelete() {
  return "\x1b_Ga=d,d=I,i=" + std::to_string(KittySwatchImageId) + ",q=2\x1b\\";
}

std::string KittySquaresDelete() {
  return "\x1b_Ga=d,d=I,i=" + std::to_string(KittySquaresImageId) + ",q=2\x1b\\";
}

namespace {

// Transmits zlib-compressed data in chunks of KittyChunk base64 bytes, the
// keys in the first.
void AppendTransmission(std::string_view keys, const uint8_t* packed, size_t packedLength,
                        std::string& out) {
  const size_t rawChunk = KittyChunk / 4 * 3;
  for (size_t at = 0; at < packedLength || at == 0; at += rawChunk) {
    size_t length = std::min(rawChunk, packedLength - at);
    bool more = at + length < packedLength;
    out += "\x1b_G";
    if (at == 0) {
      out += keys;
      out += ',';
    }
    out += more ? "q=2,m=1;" : "q=2,m=0;";
    AppendBase64(packed + at, length, out);
    out += "\x1b\\";
  }
}

}  // namespace

KittyFit FitKitty(const term::WindowSize& size, int textRows) {
  KittyFit fit{{Framebuffer::Width, Framebuffer::Height}, {}, {}};
  if (size.pixelWidth > 0 && size.pixelHeight > 0 && size.columns > 0 && size.rows > 1) {
    fit.picture = FitAboveText(size, textRows);
    fit.covers = Covered(fit.picture, CellOf(size));
    return fit;
  }
  auto [cellWidth, cellHeight] = CellOf(size);
  if (cellWidth <= 0 || cellHeight <= 0) {
    cellWidth = AssumedCell.width;
    cellHeight = AssumedCell.height;
  }
  const int rowsLeft = std::max(1, size.rows - std::max(1, textRows));
  PictureSize room = FitPicture(size.columns * cellWidth, rowsLeft * cellHeight);
  fit.covers = Covered(fit.picture, {cellWidth, cellHeight});
  if (room.width < Framebuffer::Width) {
    fit.covers = {std::max(1, room.width / cellWidth), std::max(1, room.height / cellHeight)};
    fit.place =
        ",c=" + std::to_string(fit.covers.columns) + ",r=" + std::to_string(fit.covers.rows);
  }
  return fit;
}

void KittyEncoder::Transmit(const uint8_t* source, int stride, PixelArea area,
                            const std::string& keys, std::string& out) {
  rgb_.resize(size_t(area.width) * area.height * 3);
  uint8_t* to = rgb_.data();
  for (int y = area.y; y < area.y + area.height; ++y) {
    const uint8_t* row = source + size_t(y) * stride + area.x;
    for (int x = 0; x < area.width; ++x, to += 3) {
      const Rgb& c = Palette[row[x] & 15];
      to[0] = c.r;
      to[1] = c.g;
      to[2] = c.b;
    }
  }

  z_stream& z = deflater_->stream;
  deflateReset(&z);
  packed_.resize(deflateBound(&z, uLong(rgb_.size())));
  z.next_in = rgb_.data();
  z.avail_in = uInt(rgb_.size());
  z.next_out = packed_.data();
  z.avail_out = uInt(packed_.size());
  deflate(&z, Z_FINISH);  // the buffer is large enough for one call
  AppendTransmission(keys, packed_.data(), packed_.size() - z.avail_out, out);
}

void KittyEncoder::Encode(Framebuffer frame, const term::WindowSize& size, std::string& out,
                          int textRows) {
  // With the window's pixel size known, the picture is enlarged here by
  // whole pixels where there is room above the text rows, or shrunk keeping
  // thin traces where there is not, and shown 1:1; the terminal's own
  // scaling would blur or drop them. Without it the terminal scales the
  // whole picture into the cells it would take at an assumed cell size.
  const KittyFit fit = FitKitty(size, textRows);
  const PictureSize picture = fit.picture;
  const uint8_t* source = PixelsAt(frame, picture, scaled_);

  // Transmitting under the same ids replaces the picture and its placement
  // in place, whatever its size was before.
  out += "\0337\x1b[H";
  Transmit(source, picture.width, {0, 0, picture.width, picture.height},
           "a=T,f=24,o=z,s=" + std::to_string(picture.width) +
               ",v=" + std::to_string(picture.height) + ",i=" + std::to_string(KittyImageId) +
               ",p=" + std::to_string(KittyPlacementId) + ",C=1" + fit.place,
           out);
  out += "\0338";

  const Framebuffer::Pixels pixels = frame.All();
  shown_.assign(pixels.begin(), pixels.end());
  shownPicture_ = picture;
  shownPlace_ = fit.place;
}

void KittyEncoder::Update(Framebuffer frame, const term::WindowSize& size, std::string& out,
                          int textRows) {
  const KittyFit fit = FitKitty(size, textRows);
  if (shown_.size() != Framebuffer::Size || fit.picture.width != shownPicture_.width ||
      fit.picture.height != shownPicture_.height || fit.place != shownPlace_) {
    Encode(frame, size, out, textRows);
    return;
  }
  const PixelArea changed = TakeChanges(shown_, frame);
  if (changed.Empty()) return;

  // The picture's pixels that show the framebuffer's changed ones, written
  // over the image's only frame: the placement shows them at once, and the
  // image stays the one it was, however many frames follow.
  const PictureSize picture = fit.picture;
  const PixelArea area = AreaAt(changed, picture);
  Transmit(PixelsAt(frame, picture, area, scaled_), picture.width, area,
           "a=f,r=1,i=" + std::to_string(KittyImageId) + ",x=" + std::to_string(area.x) +
               ",y=" + std::to_string(area.y) + ",s=" + std::to_string(area.width) +
               ",v=" + std::to_string(area.height) + ",f=24,o=z,X=1",
           out);
}

void KittyEncoder::Forget() {
  shown_.clear();
}

void KittySquares::Draw(std::span<const ViewSquare> squares, CellSize cell, std::string& out) {
  if (squares.empty() || cell.width <= 0 || cell.height <= 0) return;
  const int tileWidth = 2 * cell.width, tileHeight = cell.height;
  out += "\0337";
  if (tiles_.width != cell.width || tiles_.height != cell.height) {
    // Tiles of another size go with every placement of them.
    if (tiles_.width > 0) out += KittySquaresDelete();
    const int width = 5 * tileWidth, height = 16 * tileHeight;
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 0);
    for (int colour = 0; colour < 16; ++colour) {
      for (int level = 0; level <= 4; ++level) {
        const SquarePixels square = SquareIn(level, tileWidth, tileHeight);
        const Rgb& c = Palette[colour];
        for (int y = square.y; y < square.y + square.side; ++y) {
          for (int x = square.x; x < square.x + square.side; ++x) {
            uint8_t* p =
                &rgba[(size_t(colour * tileHeight + y) * width + size_t(level * tileWidth + x)) *
                      4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
          }
        }
      }
    }
    std::vector<uint8_t> packed(compressBound(uLong(rgba.size())));
    uLongf packedLength = uLongf(packed.size());
    if (compress2(packed.data(), &packedLength, rgba.data(), uLong(rgba.size()), 1) != Z_OK) {
      out += "\0338";
      return;
    }
    AppendTransmission("a=t,f=32,o=z,s=" + std::to_string(width) + ",v=" + std::to_string(height) +
                           ",i=" + std::to_string(KittySquaresImageId),
                       packed.data(), packedLength, out);
    tiles_ = cell;
  }
  const std::string image = ",i=" + std::to_string(KittySquaresImageId);
  for (const ViewSquare& square : squares) {
    const std::string placement =
        ",p=" + std::to_string(square.row * (ViewMostColumns + 1) + square.column);
    if (square.level < 0) {
      out += "\x1b_Ga=d,d=i" + image + placement + ",q=2\x1b\\";
      continue;
    }
    out +=
        "\x1b[" + std::to_string(square.row) + ';' + std::to_string(square.column) + "H\x1b_Ga=p" +
        image + placement + ",x=" + std::to_string(std::clamp(square.level, 0, 4) * tileWidth) +
        ",y=" + std::to_string((square.colour & 15) * tileHeight) +
        ",w=" + std::to_string(tileWidth) + ",h=" + std::to_string(tileHeight) + ",C=1,q=2\x1b\\";
  }
  out += "\0338";
}

// ---- The back end --------------------------------------------------------

namespace {

// The encoder, kept from frame to frame, what the terminal told, and
// whether swatches are placed, with what placed them.
struct Kitty {
  KittyEncoder encoder;
  KittySquares squares;
  CellSize cell;
  bool edits = false;  // the terminal edits a placed picture in place
  bool swatchesShown = false;
  std::string swatchesAgain;
};
Kitty& KittyState() {
  static Kitty kitty;
  return kitty;
}

term::WindowSize Window() {
  return WithCellPixels(term::GetWindowSize(), KittyState().cell);
}

// A fresh picture: the screen was cleared, and the next frame places the
// picture whole.
void Begin(const TerminalFacts& terminal) {
  KittyState().cell = terminal.cell;
  KittyState().edits = terminal.kitty;
  KittyState().encoder.Forget();
  KittyState().squares.Forget();  // the presenter deletes them on a fresh screen
}

// Each frame writes what changed into the picture placed. kitty keeps images
// within a store of bounded size and, when it is full, drops the image sent
// longest ago: the swatches, sent once, would go first (seen after some
// hundred whole pictures). They are sent again with each frame, a few
// hundred bytes.
void Present(Framebuffer frame, std::string& out) {
  Kitty& kitty = KittyState();
  if (kitty.edits) {
    kitty.encoder.Update(frame, Window(), out, RowsBelowPicture());
  } else {
    kitty.encoder.Encode(frame, Window(), out, RowsBelowPicture());
  }
  if (kitty.swatchesShown) out += kitty.swatchesAgain;
}

CellArea Covers() {
  return FitKitty(Window(), RowsBelowPicture()).covers;
}

// One image holds a block for every swatch, each as wide as its cells, with
// a transparent margin; every swatch is a placement of its block, shown 1:1
// (or scaled into its cells where the cell size is not known). The swatches
// placed before go first, wherever they were.
void Swatches(std::span<const CaptionSwatch> swatches, int, std::string& out) {
  Kitty& kitty = KittyState();
  if (kitty.swatchesShown) out += KittySwatchDelete();
  kitty.swatchesShown = false;
  if (swatches.empty()) return;
  CellSize cell = CellOf(Window());
  const bool known = cell.width > 0 && cell.height > 0;
  if (!known) cell = AssumedCell;
  int width = 0;
  for (const CaptionSwatch& swatch : swatches) width += std::max(1, swatch.columns) * cell.width;
  const int height = cell.height;
  const int marginX = cell.width / 4, marginY = cell.height / 5;
  std::vector<uint8_t> rgba(size_t(width) * height * 4, 0);
  int left = 0;
  for (const CaptionSwatch& swatch : swatches) {
    const int blockWidth = std::max(1, swatch.columns) * cell.width;
    const Rgb& c = Palette[swatch.colour & 15];
    for (int y = marginY; y < height - marginY; ++y) {
      for (int x = left + marginX; x < left + blockWidth - marginX; ++x) {
        uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = 255;
      }
    }
    left += blockWidth;
  }
  std::vector<uint8_t> packed(compressBound(uLong(rgba.size())));
  uLongf packedLength = uLongf(packed.size());
  if (compress2(packed.data(), &packedLength, rgba.data(), uLong(rgba.size()), 1) != Z_OK) return;

  std::string& placed = kitty.swatchesAgain;
  placed = "\0337";
  AppendTransmission("a=t,f=32,o=z,s=" + std::to_string(width) + ",v=" + std::to_string(height) +
                         ",i=" + std::to_string(KittySwatchImageId),
                     packed.data(), packedLength, placed);
  left = 0;
  int placement = 1;
  for (const CaptionSwatch& swatch : swatches) {
    const int blockWidth = std::max(1, swatch.columns) * cell.width;
    placed += "\x1b[" + std::to_string(swatch.row) + ';' + std::to_string(swatch.column) +
              "H\x1b_Ga=p,i=" + std::to_string(KittySwatchImageId) +
              ",p=" + std::to_string(placement++) + ",x=" + std::to_string(left) +
              ",y=0,w=" + std::to_string(blockWidth) + ",h=" + std::to_string(height) + ",C=1";
    if (!known) placed += ",c=" + std::to_string(swatch.columns) + ",r=1";
    placed += ",q=2\x1b\\";
    left += blockWidth;
  }
  placed += "\0338";
  out += placed;
  kitty.swatchesShown = true;
}

void Remove(std::string& out) {
  out += KittyDelete();
  if (KittyState().swatchesShown) out += KittySwatchDelete();
  KittyState().swatchesShown = false;
}

std::string ExitBytes() {
  return std::string(EndOfString) + KittyDelete() + KittySwatchDelete();
}

// The inside view's squares in pixels where the cells' pixels are known, in
// kitty itself: another terminal with the graphics protocol gets whole
// pictures, and its store of images, full of them, might drop the tiles.
bool SquaresInPixels() {
  const CellSize cell = CellOf(Window());
  return KittyState().edits && cell.width > 0 && cell.height > 0;
}

void Squares(std::span<const ViewSquare> changed, std::string& out) {
  KittyState().squares.Draw(changed, CellOf(Window()), out);
}

}  // namespace

extern const BackendOps KittyOps{
    .name = "kitty",
    .chosen = [](std::string_view shows) { return shows == "kitty"; },
    .exitBytes = ExitBytes,
    .caption = true,
    .covers = Covers,
    .swatches = Swatches,
    .askAgain = AskAgain,
    .begin = Begin,
    .present = Present,
    .remove = Remove,
    .squaresInPixels = SquaresInPixels,
    .squares = Squares,
    .squaresGone = KittySquaresDelete,
};

}  // namespace display
