// The inside view ("Einblick") as character cells (insight_view.cpp): where
// it may go beside and under the picture, what goes in which cell, and what
// a terminal is sent to show it, only the cells that changed since it was
// last shown. Pure: a snapshot and the room in, cells and bytes out.
//
// Four sections, in the order they are given room: each hidden unit's
// weights from the grid's cells on a grid of squares; each output unit's
// weights from the hidden units as a row of squares; the summed error over
// the protocol epochs as a small chart; each pattern's answers, targets and
// error. What does not fit is left out, the last sections first, and of
// the hidden units as many show as fit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display/caption.h"
#include "display/insight.h"
#include "display/picture_fit.h"

namespace display {

// A rectangle of cells from row and column (from 1).
struct CellRect {
  int row = 1, column = 1, rows = 0, columns = 0;
  bool Empty() const { return rows <= 0 || columns <= 0; }
  bool operator==(const CellRect&) const = default;
};

// The view never reaches beyond these, whatever the window's size.
inline constexpr int ViewMostColumns = 1024, ViewMostRows = 512;

// The free room of a window of columns x rows, in the order it is filled:
// beside the picture (its top-left `taken` cells, one blank column away,
// above the legend where that is beside it), then under it (under the
// legend there) down to the row above the caption's status line. Where the
// picture is elsewhere (the notice takes the top row), under the status
// line, one blank row away, down to the last row. No rectangle takes the
// window's last column, so that nothing written there wraps.
std::vector<CellRect> InsightRoom(int columns, int rows, CellArea taken,
                                  const CaptionLayout& caption, bool pictureElsewhere);

// One cell of the view.
struct ViewCell {
  char32_t glyph = 0;  // 0: not the view's cell
  uint8_t colour = 0;  // palette index of the glyph's colour
  // A weight's square takes two cells: in the left one SquareLevel + its
  // level (0: below the smallest step, a dot; 4: the largest), in the right
  // one SquareRightHalf. The glyphs are the square in character cells.
  uint8_t square = 0;
  bool operator==(const ViewCell&) const = default;
};
inline constexpr uint8_t SquareLevel = 1, SquareRightHalf = 6;

// The view laid out: its cells row by row, and whether all of it shows.
struct InsightView {
  // rows[r - 1][c - 1] is the cell at row r, column c; a row ends after its
  // last cell of the view.
  std::vector<std::vector<ViewCell>> rows;
  enum class Shown { All, Part, None };
  Shown shown = Shown::All;
  // The cell at row and column (from 1); a blank that is not the view's
  // outside what it has.
  ViewCell At(int row, int column) const;
};

// The view of the snapshot in the room. Its curve is drawn in braille
// dots, or in half blocks where the font has no braille (the Linux
// console).
InsightView LayOutInsight(const Insight& insight, std::span<const CellRect> room,
                          bool halfBlocks = false);

// What the caption's status line says of a view that does not show whole:
// "Einblick: Fenster zu klein" when none of it fits, "Einblick: nicht alles
// passt" when a part is left out; empty when all of it shows.
std::string_view InsightNote(InsightView::Shown shown);

// A weight's square for a back end that draws them in pixels: its left
// cell, its colour and level (0..4; -1: no square there any more).
struct ViewSquare {
  int row = 0, column = 0;
  uint8_t colour = 0;
  int level = -1;
  bool operator==(const ViewSquare&) const = default;
};

// Where a square of `level` (0..4) goes in pixels in the box of its two
// cells (width x height pixels), centred: the box less a margin at level 4,
// three quarters, half and a quarter of that below, a dot at level 0.
struct SquarePixels {
  int x = 0, y = 0, side = 0;
};
SquarePixels SquareIn(int level, int width, int height);

// The view as a terminal shows it: what was written, so that the next view
// writes only the cells that differ.
class ViewOnScreen {
 public:
  // Appends what turns the view on the screen into `view`: the cells that
  // differ, positioned, in the nearest ANSI colours of their palette
  // colours, with the cursor and its colours saved before and restored
  // after; nothing when no cell differs. With `squares`, every square is
  // drawn in pixels instead: its cells are written blank, and each square
  // that differs is appended there.
  void Update(const InsightView& view, std::string& out,
              std::vector<ViewSquare>* squares = nullptr);
  // The screen was cleared: none of the view is there.
  void Forget();

 private:
  InsightView shown_;
  bool pixels_ = false;  // the squares shown were drawn in pixels
};

}  // namespace display
