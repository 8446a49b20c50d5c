// DEC sixel: the whole picture in bands of six rows, one pass per colour
// present in a band, run-length coded; later frames draw only a strip of
// what changed over it. Black is painted like any other colour, so the
// picture does not depend on the terminal's background. The picture is
// screen content: the back end removes it by erasing the text cells under
// it, and a way out clears the screen.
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

// A picture of width x height begins: P2 = 1, pixels not painted keep what
// is under them; raster attributes give square pixels and the size.
void AppendPictureStart(int width, int height, std::string& out) {
  out += "\x1bP0;1;0q\"1;1;";
  AppendNumber(width, out);
  out += ';';
  AppendNumber(height, out);
}

// Colour register `index` set to `c`, in percent.
void AppendRegister(int index, const Rgb& c, std::string& out) {
  out += '#';
  AppendNumber(index, out);
  out += ";2;";
  AppendNumber(Percent(c.r), out);
  out += ';';
  AppendNumber(Percent(c.g), out);
  out += ';';
  AppendNumber(Percent(c.b), out);
}

}  // namespace

PictureSize FitSixel(const term::WindowSize& size, PictureSize limit, int textRows) {
  PictureSize to = FitAboveText(size, textRows, limit);
  // A terminal draws whole bands of six rows: a last band that reached into
  // the last text row would scroll the screen and cut the picture's top.
  if (to.height % 6 != 0) to = FitPicture(to.width, std::max(6, to.height - to.height % 6));
  return to;
}

void SixelEncoder::AppendImage(const uint8_t* source, int stride, PixelArea area,
                               unsigned registers, std::string& out) {
  const int width = area.width, height = area.height;
  AppendPictureStart(width, height, out);
  for (int c = 0; c < 16; ++c) {
    if (registers & (1u << c)) AppendRegister(c, Palette[c], out);
  }

  // bits_[c * width + x]: which of the band's six rows have colour c at x.
  // Kept all zero between bands.
  bits_.assign(size_t(16) * width, 0);
  for (int top = 0; top < height; top += 6) {
    const int bandRows = std::min(6, height - top);
    const uint8_t* band = source + size_t(area.y + top) * stride + area.x;
    bool black = true;
    for (int r = 0; r < bandRows && black; ++r) {
      const uint8_t* row = band + size_t(r) * stride;
      black = std::all_of(row, row + width, [](uint8_t p) { return (p & 15) == 0; });
    }
    if (black) {
      out += "#0";
      AppendRun(uint8_t((1 << bandRows) - 1), width, out);
    } else {
      unsigned present = 0;
      for (int r = 0; r < bandRows; ++r) {
        const uint8_t* row = band + size_t(r) * stride;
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
  out += "\x1b\\";
}

void SixelEncoder::Encode(Framebuffer frame, const term::WindowSize& size, std::string& out,
                          PictureSize limit, int textRows) {
  const PictureSize to = FitSixel(size, limit, textRows);
  out += "\x1b[?2026h\0337\x1b[H";
  AppendImage(PixelsAt(frame, to, scaled_), to.width, {0, 0, to.width, to.height}, 0xFFFF, out);
  out += "\0338\x1b[?2026l";

  const Framebuffer::Pixels pixels = frame.All();
  shown_.assign(pixels.begin(), pixels.end());
  shownSize_ = to;
  shownCell_ = CellOf(size);
}

void SixelEncoder::Update(Framebuffer frame, const term::WindowSize& size, std::string& out,
                          PictureSize limit, int textRows) {
  const PictureSize to = FitSixel(size, limit, textRows);
  const CellSize cell = CellOf(size);
  if (shown_.size() != Framebuffer::Size || to.width != shownSize_.width ||
      to.height != shownSize_.height || cell.width != shownCell_.width ||
      cell.height != shownCell_.height || cell.width <= 0 || cell.height <= 0) {
    Encode(frame, size, out, limit, textRows);
    return;
  }
  const PixelArea changed = TakeChanges(shown_, frame);
  if (changed.Empty()) return;

  // From the top-left of the cell where the first changed pixel is, to the
  // last changed column, and down in whole bands past the last changed row
  // (no further than the picture).
  const PixelArea area = AreaAt(changed, to);
  const int left = area.x / cell.width * cell.width;
  const int top = area.y / cell.height * cell.height;
  const int rows = (area.y + area.height - top + 5) / 6 * 6;
  const PixelArea strip{left, top, area.x + area.width - left, std::min(rows, to.height - top)};

  const uint8_t* source = PixelsAt(frame, to, area, scaled_);
  unsigned colours = 0;
  for (int y = strip.y; y < strip.y + strip.height; ++y) {
    const uint8_t* row = source + size_t(y) * to.width + strip.x;
    for (int x = 0; x < strip.width; ++x) colours |= 1u << (row[x] & 15);
  }
  out += "\x1b[?2026h\0337\x1b[";
  AppendNumber(top / cell.height + 1, out);
  out += ';';
  AppendNumber(left / cell.width + 1, out);
  out += 'H';
  AppendImage(source, to.width, strip, colours, out);
  out += "\0338\x1b[?2026l";
}

void SixelEncoder::Forget() {
  shown_.clear();
}

void AppendSixelSquares(std::span<const ViewSquare> squares, CellSize cell, std::string& out) {
  const int width = 2 * cell.width, height = cell.height - cell.height % 6;
  if (squares.empty() || width <= 0 || height < 6) return;
  out += "\0337";
  for (const ViewSquare& square : squares) {
    out += "\x1b[";
    AppendNumber(square.row, out);
    out += ';';
    AppendNumber(square.column, out);
    out += 'H';
    if (square.level < 0) {
      out += "  ";
      continue;
    }
    const int colour = square.colour & 15;
    const Rgb& c = Palette[colour];
    AppendPictureStart(width, height, out);
    out += "#0;2;0;0;0";
    AppendRegister(colour, c, out);
    const SquarePixels at = SquareIn(square.level, width, height);
    for (int top = 0; top < height; top += 6) {
      // The band's rows that the square covers.
      uint8_t bits = 0;
      for (int r = 0; r < 6; ++r) {
        if (top + r >= at.y && top + r < at.y + at.side) bits |= uint8_t(1 << r);
      }
      const int right = width - at.x - at.side;
      out += "#0";
      if (bits == 0) {
        AppendRun(63, width, out);
      } else {
        AppendRun(63, at.x, out);
        AppendRun(uint8_t(63 & ~bits), at.side, out);
        AppendRun(63, right, out);
        out += "$#";
        AppendNumber(colour, out);
        AppendRun(0, at.x, out);
        AppendRun(bits, at.side, out);
      }
      if (top + 6 < height) out += '-';
    }
    out += "\x1b\\";
  }
  out += "\0338";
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

// A fresh picture: the screen was cleared, and the next frame draws the
// picture whole.
void Begin(const TerminalFacts& terminal) {
  SixelState().cell = terminal.cell;
  SixelState().graphicsLimit = terminal.graphicsLimit;
  SixelState().encoder.Forget();
}

// Each frame draws what changed as a strip at its cell, where the cells are
// known (told by the terminal, or its window's pixels); in cells only
// assumed a strip could land beside its place, and every frame is whole.
void Present(Framebuffer frame, std::string& out) {
  Sixel& sixel = SixelState();
  const term::WindowSize told = WithCellPixels(term::GetWindowSize(), sixel.cell);
  if (told.pixelWidth > 0 && told.pixelHeight > 0) {
    sixel.encoder.Update(frame, told, out, sixel.graphicsLimit, RowsBelowPicture());
  } else {
    sixel.encoder.Encode(frame, Window(), out, sixel.graphicsLimit, RowsBelowPicture());
  }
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
    out += "\0337\x1b[" + std::to_string(swatch.row) + ';' + std::to_string(swatch.column) + 'H';
    AppendPictureStart(width, height, out);
    AppendRegister(swatch.colour & 15, c, out);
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

// The inside view's squares in pixels where the cells are known (told by
// the terminal, or its window's pixels), as the strips of the frames need
// them.
CellSize KnownCell() {
  return CellOf(WithCellPixels(term::GetWindowSize(), SixelState().cell));
}

bool SquaresInPixels() {
  const CellSize cell = KnownCell();
  return cell.width > 0 && cell.height >= 6;
}

void Squares(std::span<const ViewSquare> changed, std::string& out) {
  AppendSixelSquares(changed, KnownCell(), out);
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
    .squaresInPixels = SquaresInPixels,
    .squares = Squares,
};

}  // namespace display
