// The caption beside the picture (caption.cpp): the legend, which says which
// colour is which output unit, and the status line, which says how far
// training is and which keys steer the slow motion, or at the wait what to
// do. Laid out in the rows and columns the picture leaves free; no line is
// wider than the window, so none wraps. Pure: text and cell positions in,
// text and cell positions out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/display.h"
#include "display/picture_fit.h"

namespace display {

// Columns a UTF-8 text takes: one per character (the program writes no wide
// characters).
int Columns(std::string_view text);

// One part of a line; rank 1 is the most important. `brief` stands in for
// it where it is left alone and too wide.
struct LinePart {
  std::string text;
  int rank = 1;
  std::string brief = {};
};
// The parts joined by the separator, in their order, leaving out the least
// important (highest rank) until the line is at most `width` columns; a part
// left alone that is still too wide gives way to its brief form where that
// fits, or else is cut at the width. The line begins with a capital letter.
std::string FitLine(const std::vector<LinePart>& parts, int width,
                    std::string_view separator = " \xc2\xb7 ");
// A line such as the notice, its parts separated by "; ": the first is kept
// longest.
std::string FitNotice(std::string_view text, int width);

// What the status line tells.
struct StatusFacts {
  std::optional<SlowMotionState> slowMotion;  // told only in slow motion
  int epoch = -1, lastEpoch = -1;             // -1: no epoch done yet
  // At the wait after training: its line (parts separated by "; ", the last
  // kept longest), followed by a blank where the answer is typed.
  std::string_view waitLine;
  bool plainGlyphs = false;  // "x" for "×" (the Linux console's font lacks it)
  // The inside view is shown: the epoch is told during training without
  // slow motion too, and every status line says what the view leaves out
  // (`insightNote`; empty: nothing), first at the wait and last otherwise,
  // and the first part to give way.
  bool insight = false;
  std::string_view insightNote = {};
};
// The status line, at most `width` columns.
std::string StatusLine(const StatusFacts& facts, int width);
// The columns the status line takes whole, and with its most important part
// alone.
struct StatusColumns {
  int full = 0, least = 0;
};
StatusColumns StatusColumnsOf(const StatusFacts& facts);

// A swatch of palette colour `colour`, `columns` cells wide, one row high, at
// row and column (from 1).
struct CaptionSwatch {
  int row = 0, column = 0, colour = 0, columns = 0;
  bool operator==(const CaptionSwatch&) const = default;
};
// Text from row and column (from 1) on, blanks where swatches go.
struct CaptionText {
  int row = 0, column = 0;
  std::string text;
  bool operator==(const CaptionText&) const = default;
};

// Where the caption goes.
struct CaptionLayout {
  std::vector<CaptionText> legend;
  std::vector<CaptionSwatch> swatches;
  // The status line's row and first column, and the columns it may take: it
  // ends before the last column, so the cursor after it stays in its row.
  int statusRow = 1, statusColumn = 1, statusWidth = 0;
};

// Lays the caption out in a window of columns x rows whose top-left `taken`
// cells hold the picture (or the notice), with the status line on
// statusRow. The legend (units entries, none when 0) goes on the row under
// what is taken when that row is above the status row; else to the right of
// it, where all of it fits there; else before the status line on its row,
// where the legend and the status line fit, whole or with its most
// important part. Under what is taken, a legend wider than the window shows
// the units that fit.
CaptionLayout LayOutCaption(int columns, CellArea taken, int statusRow, int units,
                            StatusColumns status);

}  // namespace display
