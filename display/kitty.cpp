// Kitty graphics: the picture as zlib-compressed RGB, base64 in chunks,
// transmitted and placed in one action under fixed ids, so that every new
// frame replaces the last one in place without flicker. The back end deletes
// the picture again by its id, on TextMode as on every way out.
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

void KittyEncoder::Encode(Framebuffer frame, const term::WindowSize& size, std::string& out) {
  // With the window's pixel size known, the picture is enlarged here by
  // whole pixels where there is room above the last text row, or shrunk
  // keeping thin traces where there is not, and shown 1:1; the terminal's
  // own scaling would blur or drop them. Without it the terminal scales the
  // whole picture into the cells it would take at an assumed cell size.
  PictureSize picture{Framebuffer::Width, Framebuffer::Height};
  std::string place;
  if (size.pixelWidth > 0 && size.pixelHeight > 0 && size.columns > 0 && size.rows > 1) {
    picture = FitAboveLastRow(size);
  } else {
    auto [cellWidth, cellHeight] = CellOf(size);
    if (cellWidth <= 0 || cellHeight <= 0) {
      cellWidth = AssumedCell.width;
      cellHeight = AssumedCell.height;
    }
    int textRows = size.rows > 1 ? size.rows - 1 : 1;
    PictureSize fit = FitPicture(size.columns * cellWidth, textRows * cellHeight);
    if (fit.width < Framebuffer::Width) {
      place = ",c=" + std::to_string(std::max(1, fit.width / cellWidth)) +
              ",r=" + std::to_string(std::max(1, fit.height / cellHeight));
    }
  }
  const uint8_t* source = PixelsAt(frame, picture, scaled_);

  const int count = picture.width * picture.height;
  rgb_.resize(size_t(count) * 3);
  uint8_t* to = rgb_.data();
  for (int i = 0; i < count; ++i, to += 3) {
    const Rgb& c = Palette[source[i] & 15];
    to[0] = c.r;
    to[1] = c.g;
    to[2] = c.b;
  }

  z_stream& z = deflater_->stream;
  deflateReset(&z);
  packed_.resize(deflateBound(&z, uLong(rgb_.size())));
  z.next_in = rgb_.data();
  z.avail_in = uInt(rgb_.size());
  z.next_out = packed_.data();
  z.avail_out = uInt(packed_.size());
  deflate(&z, Z_FINISH);  // the buffer is large enough for one call
  size_t packedLength = packed_.size() - z.avail_out;

  // Transmitting under the same ids replaces the picture and its placement
  // in place, whatever its size was before.
  out += "\0337\x1b[H";
  const size_t rawChunk = KittyChunk / 4 * 3;
  for (size_t at = 0; at < packedLength || at == 0; at += rawChunk) {
    size_t length = std::min(rawChunk, packedLength - at);
    bool more = at + length < packedLength;
    out += "\x1b_G";
    if (at == 0) {
      out += "a=T,f=24,o=z,s=" + std::to_string(picture.width) +
             ",v=" + std::to_string(picture.height) + ",i=" + std::to_string(KittyImageId) +
             ",p=" + std::to_string(KittyPlacementId) + ",C=1" + place + ",";
    }
    out += more ? "q=2,m=1;" : "q=2,m=0;";
    AppendBase64(packed_.data() + at, length, out);
    out += "\x1b\\";
  }
  out += "\0338";
}

// ---- The back end --------------------------------------------------------

namespace {

// The encoder, kept from frame to frame, and what the terminal told.
struct Kitty {
  KittyEncoder encoder;
  CellSize cell;
};
Kitty& KittyState() {
  static Kitty kitty;
  return kitty;
}

void Begin(const TerminalFacts& terminal) {
  KittyState().cell = terminal.cell;
}

void Present(Framebuffer frame, std::string& out) {
  KittyState().encoder.Encode(frame, WithCellPixels(term::GetWindowSize(), KittyState().cell), out);
}

void Remove(std::string& out) {
  out += KittyDelete();
}

std::string ExitBytes() {
  return std::string(EndOfString) + KittyDelete();
}

}  // namespace

const BackendOps KittyOps{
    .backend = Backend::Kitty,
    .exitBytes = ExitBytes,
    .waitLineBelow = true,
    .askAgain = AskAgain,
    .begin = Begin,
    .present = Present,
    .remove = Remove,
};

}  // namespace display
