// DEC sixel: the whole picture in bands of six rows, one pass per colour
// present in a band, run-length coded. Black is painted like any other
// colour, so the picture does not depend on the terminal's background. The
// picture is screen content: the back end removes it by erasing the text
// cells under it, and a way out clears the screen.
#include "display/sixel.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "display/backend.h"
#include "display/palette.h"
#include "display/picture_fit.h"

namespace display {

namespace {

void AppendNumber(int n, std::string& out) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = char('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) out += digits[--count];
}

// One sixel character repeated n times.
void AppendRun(uint8_t sixel, int n, std::string& out) {
  char ch = char('?' + sixel);
  if (n > 3) {
    out += '!';
    AppendNumber(n, out);
    out += ch;
  } else {
    out.append(size_t(n), ch);
  }
}

int Percent(uint8_t component) {
  return (component * 100 + 127) / 255;
}

}  // namespace

PictureSize FitSixel(const term::WindowSize& size, PictureSize limit, int textRows) {
  PictureSize to = FitAboveText(size, textRows, limit);
  // A terminal draws whole bands of six rows: a last band that reached into
  // the last text row would scroll the screen and cut the picture's top.
  if (to.height % 6 != 0) to = FitPicture(to.width, std::max(6, to.height - to.height % 6));
  return to;
}

void SixelEncoder::Encode(Framebuffer frame, const term::WindowSize& size, std::string& out,
                          PictureSize limit, int textRows) {
  const PictureSize to = FitSixel(size, limit, textRows);
  const uint8_t* source = PixelsAt(frame, to, scaled_);
  const int width = to.width, height = to.height;

  out += "\x1b[?2026h\0337\x1b[H";
  // P2 = 1: pixels not painted keep what is under them; raster attributes
  // give square pixels and the picture's size.
  out += "\x1bP0;1;0q\"1;1;";
  AppendNumber(width, out);
  out += ';';
  AppendNumber(height, out);
  for (int c = 0; c < 16; ++c) {
    out += '#';
    AppendNumber(c, out);
    out += ";2;";
    AppendNumber(Percent(Palette[c].r), out);
    out += ';';
    AppendNumber(Percent(Palette[c].g), out);
    out += ';';
    AppendNumber(Percent(Palette[c].b), out);
  }

  // bits_[c * width + x]: which of the band's six rows have colour c at x.
  // Kept all zero between bands.
  bits_.assign(size_t(16) * width, 0);
  for (int top = 0; top < height; top += 6) {
    const int bandRows = std::min(6, height - top);
    const uint8_t* band = source + size_t(top) * width;
    const size_t bandSize = size_t(bandRows) * width;
    if (std::all_of(band, band + bandSize, [](uint8_t p) { return (p & 15) == 0; })) {
      out += "#0";
      AppendRun(uint8_t((1 << bandRows) - 1), width, out);
    } else {
      unsigned present = 0;
      for (int r = 0; r < bandRows; ++r) {
        const uint8_t* row = band + size_t(r) * width;
        for (int x = 0; x < width; ++x) {
          unsigned c = row[x] & 15;
          bits_[c * width + x] |= uint8_t(1 << r);
          present |= 1u << c;
        }
      }
      bool first = true;
      for (int c = 0; c < 16; ++c) {
        if (!(present & (1u << c))) continue;
        if (!first) out += '$';
        first = false;
        out += '#';
        AppendNumber(c, out);
        uint8_t* bits = &bits_[size_t(c) * width];
        int end = width;
        while (end > 0 && bits[end - 1] == 0) --end;
        for (int x = 0; x < end;) {
          int run = x + 1;
          while (run < end && bits[run] == bits[x]) ++run;
          AppendRun(bits[x], run - x, out);
          x = run;
        }
        std::memset(bits, 0, size_t(end));
      }
    }
    if (top + 6 < height) out += '-';
  }
  out += "\x1b\\\0338\x1b[?2026l";
}

// ---- The back end --------------------------------------------------------

namespace {

// Cells assumed when the terminal tells neither its pixel size nor its cell
// size.
constexpr CellSize AssumedCell{8, 16};

// The encoder, kept from frame to frame, and what the terminal told.
struct Sixel {
  SixelEncoder encoder;
  CellSize cell;
  PictureSize graphicsLimit{0, 0};
};
Sixel& SixelState() {
  static Sixel sixel;
  return sixel;
}

term::WindowSize Window() {
  return WithCellPixels(term::GetWindowSize(), SixelState().cell, AssumedCell);
}

void Begin(const TerminalFacts& terminal) {
  SixelState().cell = terminal.cell;
  SixelState().graphicsLimit = terminal.graphicsLimit;
}

void Present(Framebuffer frame, std::string& out) {
  SixelState().encoder.Encode(frame, Window(), out, SixelState().graphicsLimit, RowsBelowPicture());
}

CellArea Covers() {
  const term::WindowSize size = Window();
  return Covered(FitSixel(size, SixelState().graphicsLimit, RowsBelowPicture()), CellOf(size));
}

// A swatch is a small picture of its own, as tall as the whole bands of six
// rows that fit in a cell, with a margin left unpainted. On the last row a
// terminal would scroll the screen after the picture, and there the swatch
// is text in the nearest ANSI colour.
void Swatches(std::span<const CaptionSwatch> swatches, int lastRow, std::string& out) {
  const CellSize cell = CellOf(Window());
  const int height = cell.height - cell.height % 6;
  for (const CaptionSwatch& swatch : swatches) {
    if (swatch.row >= lastRow || height < 6 || cell.width <= 0) {
      AnsiSwatches(std::span(&swatch, 1), lastRow, out);
      continue;
    }
    const int width = std::max(1, swatch.columns) * cell.width;
    const int marginX = cell.width / 4, marginY = height / 5;
    const Rgb& c = Palette[swatch.colour & 15];
    out += "\0337\x1b[" + std::to_string(swatch.row) + ';' + std::to_string(swatch.column) +
           "H\x1bP0;1;0q\"1;1;";
    AppendNumber(width, out);
    out += ';';
    AppendNumber(height, out);
    out += '#';
    AppendNumber(swatch.colour & 15, out);
    out += ";2;";
    AppendNumber(Percent(c.r), out);
    out += ';';
    AppendNumber(Percent(c.g), out);
    out += ';';
    AppendNumber(Percent(c.b), out);
    for (int top = 0; top < height; top += 6) {
      uint8_t bits = 0;
      for (int r = 0; r < 6; ++r) {
        if (top + r >= marginY && top + r < height - marginY) bits |= uint8_t(1 << r);
      }
      out += '#';
      AppendNumber(swatch.colour & 15, out);
      AppendRun(0, marginX, out);
      AppendRun(bits, width - 2 * marginX, out);
      if (top + 6 < height) out += '-';
    }
    out += "\x1b\\\0338";
  }
}

// Erasing the text cells under the picture erases the picture.
void Remove(std::string& out) {
  term::WindowSize size = Window();
  int rows = Covers().rows;
  if (rows <= 0) rows = size.rows;
  out += "\0337\x1b[" + std::to_string(std::max(1, rows)) + ";" +
         std::to_string(std::max(1, size.columns)) + "H\x1b[1J\0338";
}

}  // namespace

extern const BackendOps SixelOps{
    .name = "sixel",
    .chosen = [](std::string_view shows) { return shows == "sixel"; },
    .exitBytes = ClearScreenOnExit,
    .caption = true,
    .covers = Covers,
    .swatches = Swatches,
    .askAgain = AskAgain,
    .begin = Begin,
    .present = Present,
    .remove = Remove,
};

}  // namespace display
