// Character cells: the plot downsampled to braille dots (or half blocks on
// the Linux console), one colour a cell. Every source pixel falls into
// exactly one dot and a dot is set when any of its pixels is lit, so a
// one-pixel trace never disappears. The cells are screen content: the back
// end removes them by blanking them, and a way out clears the screen.
#include "display/cells.h"

#include <algorithm>
#include <array>

#include "display/backend.h"
#include "term/cp437.h"

namespace display {

namespace {

// Braille dot bits by position in the 2 x 4 cell: [column][row].
constexpr uint8_t BrailleDot[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
constexpr uint32_t HalfBlocks[4] = {' ', 0x2580, 0x2584, 0x2588};  // none, upper, lower, full

constexpr int Width = Framebuffer::Width;
constexpr int Height = Framebuffer::Height;

}  // namespace

CellArea CellCanvas::Covers(int columns, int rows, int textRows) const {
  const int dotsAcross = halfBlocks_ ? 1 : 2, dotsDown = halfBlocks_ ? 2 : 4;
  // Never more cells than the picture has dots for (braille 320 x 120, half
  // blocks 640 x 240), at the top-left of a larger window: memory and bytes
  // written follow the picture, not the window.
  return {std::min(std::max(1, columns), Width / dotsAcross),
          std::min(std::max(1, rows - std::max(1, textRows)), Height / dotsDown)};
}

void CellCanvas::Encode(Framebuffer pixels, int columns, int rows, std::string& out, int textRows) {
  const int dotsAcross = halfBlocks_ ? 1 : 2, dotsDown = halfBlocks_ ? 2 : 4;
  const int roomColumns = std::max(1, columns),
            roomRows = std::max(1, rows - std::max(1, textRows));
  std::string frame;
  if (roomColumns != roomColumns_ || roomRows != roomRows_) {
    if (roomColumns_ != 0) frame += "\x1b[2J";  // the window changed size: draw it all anew
    roomColumns_ = roomColumns;
    roomRows_ = roomRows;
    const CellArea covers = Covers(columns, rows, textRows);
    columns_ = covers.columns;
    rows_ = covers.rows;
    shown_.assign(size_t(columns_) * rows_, Cell{0, 0});
  }
  const int plotColumns = columns_, plotRows = rows_;
  const size_t cellCount = shown_.size();

  const int dotColumns = plotColumns * dotsAcross, dotRows = plotRows * dotsDown;
  std::array<int, Width> cellX, subX;
  for (int x = 0; x < Width; ++x) {
    int dot = x * dotColumns / Width;
    cellX[x] = dot / dotsAcross;
    subX[x] = dot % dotsAcross;
  }
  dots_.assign(cellCount, 0);
  colours_.assign(cellCount, 0);
  // Pixel rows go down the cell rows in order, so the lit pixels are counted
  // one row of cells at a time. The colour with the most lit pixels in a
  // cell wins; on a tie the higher one, as the unit drawn last wins in the
  // plot.
  int countedRow = -1;
  auto chooseColours = [&] {
    if (countedRow < 0) return;
    for (int c = 0; c < plotColumns; ++c) {
      const uint32_t* count = &counts_[size_t(c) * 16];
      uint8_t& colour = colours_[size_t(countedRow) * plotColumns + c];
      for (int k = 1; k < 16; ++k) {
        if (count[k] != 0 && count[k] >= count[colour]) colour = uint8_t(k);
      }
    }
  };
  for (int y = 0; y < Height; ++y) {
    int dotY = y * dotRows / Height;
    int cellRow = dotY / dotsDown;
    if (cellRow != countedRow) {
      chooseColours();
      counts_.assign(size_t(plotColumns) * 16, 0);
      countedRow = cellRow;
    }
    size_t rowStart = size_t(cellRow) * plotColumns;
    int subY = dotY % dotsDown;
    auto row = pixels.Row(y);
    for (int x = 0; x < Width; ++x) {
      unsigned c = row[x] & 15;
      if (c == 0) continue;
      dots_[rowStart + cellX[x]] |= halfBlocks_ ? uint8_t(1 << subY) : BrailleDot[subX[x]][subY];
      ++counts_[size_t(cellX[x]) * 16 + c];
    }
  }
  chooseColours();

  int atRow = -1, atColumn = -1, colour = -1;
  for (int r = 0; r < plotRows; ++r) {
    for (int c = 0; c < plotColumns; ++c) {
      size_t i = size_t(r) * plotColumns + c;
      Cell cell{' ', 0};
      if (dots_[i] != 0) {
        cell.glyph = halfBlocks_ ? HalfBlocks[dots_[i]] : 0x2800 + dots_[i];
        cell.colour = colours_[i];
      }
      if (cell.glyph == shown_[i].glyph && cell.colour == shown_[i].colour) continue;
      shown_[i] = cell;
      if (r != atRow || c != atColumn) {
        frame += "\x1b[" + std::to_string(r + 1) + ';' + std::to_string(c + 1) + 'H';
      }
      if (cell.glyph != ' ' && cell.colour != colour) {
        colour = cell.colour;
        frame += "\x1b[" + std::to_string(AnsiForeground(cell.colour)) + 'm';
      }
      cp437::AppendUtf8(frame, cell.glyph);
      atRow = r;
      atColumn = c + 1;
    }
  }
  if (frame.empty()) return;
  // On black of its own, whatever the terminal's background: the first frame
  // writes every cell, the blank ones too.
  out += "\x1b[?2026h\0337\x1b[40m";
  out += frame;
  out += "\x1b[0m\0338\x1b[?2026l";
}

void CellCanvas::Clear(std::string& out) {
  std::string frame;
  for (size_t i = 0; i < shown_.size(); ++i) {
    if (shown_[i].glyph == ' ' || shown_[i].glyph == 0) continue;
    frame +=
        "\x1b[" + std::to_string(i / columns_ + 1) + ';' + std::to_string(i % columns_ + 1) + "H ";
  }
  roomColumns_ = roomRows_ = columns_ = rows_ = 0;
  shown_.clear();
  if (frame.empty()) return;
  out += "\0337\x1b[0m";
  out += frame;
  out += "\0338";
}

// ---- The back end --------------------------------------------------------

namespace {

// What is on the screen now.
CellCanvas& CellsOnScreen() {
  static CellCanvas canvas;
  return canvas;
}

// Half blocks on the Linux console, whose font has no braille.
void Begin(const TerminalFacts& terminal) {
  CellsOnScreen() = CellCanvas(terminal.linuxConsole);
}

void Present(Framebuffer frame, std::string& out) {
  term::WindowSize size = term::GetWindowSize();
  CellsOnScreen().Encode(frame, ColumnsForPicture(size.columns), size.rows, out,
                         RowsBelowPicture());
}

CellArea Covers() {
  term::WindowSize size = term::GetWindowSize();
  return CellsOnScreen().Covers(ColumnsForPicture(size.columns), size.rows, RowsBelowPicture());
}

void Remove(std::string& out) {
  CellsOnScreen().Clear(out);
}

}  // namespace

void AnsiSwatches(std::span<const CaptionSwatch> swatches, int, std::string& out) {
  for (const CaptionSwatch& swatch : swatches) {
    out += "\x1b[" + std::to_string(swatch.row) + ';' + std::to_string(swatch.column) + "H\x1b[" +
           std::to_string(AnsiForeground(uint8_t(swatch.colour))) + 'm';
    for (int i = 0; i < swatch.columns; ++i) cp437::AppendUtf8(out, 0x2588);  // full block
    out += "\x1b[0m";
  }
}

extern const BackendOps CellsOps{
    .name = "cells",
    .chosen = [](std::string_view) { return true; },
    .exitBytes = ClearScreenOnExit,
    .caption = true,
    .covers = Covers,
    .swatches = AnsiSwatches,
    .begin = Begin,
    .present = Present,
    .remove = Remove,
};

}  // namespace display
