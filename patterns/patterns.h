// Start values of the pattern table, the pattern editor and the answer line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "net/net_state.h"

void InitPatternTable();
void EditPatterns(PatternTable& table, int16_t& current);
void ShowResponse(NetState& net, const PatternTable& table, const int16_t& current);

// The editor's cursor: row 1..gridHeight is a grid row, gridHeight + 1 the
// teacher row; it always denotes element (row - 1) * gridWidth + column.
struct EditorCursor {
  int16_t row;
  int16_t column;
};

// The window the editor needs, in character cells; a smaller one shows a
// hint instead until it is made large enough.
struct EditorSize {
  int16_t columns, rows;
};
EditorSize EditorNeeds();

// One whole editor screen for the pattern `current` with the cursor at `cursor`.
void DrawEditor(const PatternTable& table, int16_t current, EditorCursor cursor);

// Everything the open editor shows, and all it draws from: the pattern shown
// with the cursor, the network's answer to the pattern last sent, and whether
// the hint for a window too small stands instead.
struct EditorState {
  PatternTable& table;
  int16_t current;  // the pattern shown
  EditorCursor cursor{1, 1};
  struct Answer {
    int16_t pattern = 0;    // the pattern sent
    bool standing = false;  // it stands under the editor: a drawing afresh shows it
    bool due = false;       // sent since the last pass: the next one writes it
    bool hidden = false;    // the hidden units' bars stand beside it
  } answer{};
  bool hintShown = false;  // the window is too small: the hint stands instead
};

// Acts on one key as the editor does (upper-casing it first), changing only
// the state: "S" records the shown pattern as sent, for the drawing to
// answer. Returns false for "E", which ends the editor.
bool ApplyEditorKey(uint8_t key, EditorState& editor);

// ---- Pointing at the editor (the page: a tap, a click, a drawn lesson) ------

// The editor's shape: the grid's columns and rows and the teacher row's
// marks.
struct EditorShape {
  int16_t width, height, outputs;
};
// The shape of the dialogue's answers.
EditorShape CurrentEditorShape();

// Where the cursor goes for key 4, 6, 8 or 2, as the editor moves it; any
// other key leaves it.
EditorCursor MovedCursor(EditorCursor cursor, uint8_t key, EditorShape shape);
// The editor's keys (4 6 8 2) that move the cursor from `from` to `to` the
// direct way: the rows first, then along the row.
std::string KeysToCursor(EditorCursor from, EditorCursor to, EditorShape shape);
// The cell or teacher mark the editor draws at screen row `row`, column
// `column` (from 0, the top left), if any.
std::optional<EditorCursor> CursorAtScreenCell(int row, int column, EditorShape shape);
// Element `cursor` denotes, 1..inputCount + outputs, and back.
int ElementAt(EditorCursor cursor, EditorShape shape);
EditorCursor CursorOfElement(int element, EditorShape shape);

// The keys that draw `count` patterns in an editor just opened (pattern 1,
// the cursor at the top left): each pattern cleared ('l'), its set
// elements toggled (5), '+' to the next; then back to pattern 1 and the top
// left. set: for each pattern in turn, its elements 1..inputCount + outputs
// (true: set).
std::string DrawingKeys(EditorShape shape, int count, std::span<const bool> set);

// The editor open now, nullptr while none is.
const EditorState* OpenEditor();

// ---- The hidden units beside the answer (the inside view) -------------------

// Whether a send also shows, beside its answer line, how strongly the sent
// pattern sets off each hidden unit: one bar per unit, right of the
// editor's drawing. Off at program start.
void ShowHiddenActivations(bool on);
bool HiddenActivationsShown();

// Where the bars go in a window of `windowColumns` x `windowRows` cells:
// the heading at row `headingRow` from screen column `column` (both from
// 1), units 1..shown below it, `perColumn` to a column of bars, the next
// column of bars `stride` screen columns further right. Each unit takes one
// row of HiddenUnitWidth(cells) characters, the heading headingWidth;
// shown = 0: nothing fits.
struct HiddenBarsLayout {
  int column = 0, headingRow = 0;
  int perColumn = 0, columns = 0, stride = 0;
  int cells = 0;  // the bar's characters
  int shown = 0;
  int headingWidth = 0;
};
HiddenBarsLayout LayOutHiddenBars(int units, int windowColumns, int windowRows);
// One unit's row: "H 1 ", the bar, a blank and the value.
constexpr int HiddenUnitWidth(int cells) {
  return 4 + cells + 1 + 4;
}

// One unit's bar, `cells` code page 437 characters: the activation (0..1)
// rounded to the nearest half cell, as full blocks and a half block, then
// blanks; and its value in two decimals, four characters with a decimal comma ("0,53"). NaN
// shows an empty bar and " NaN"; values outside 0..1 count as the nearer
// bound.
std::string HiddenBar(float activation, int cells);
std::string HiddenValue(float activation);

// Writes the heading for pattern `pattern` and the bars of
// net.hiddenAct[1..hiddenCount], laid out for the window as it is now,
// each row whole, so that the bars of a later send cover them completely.
// Leaves the colour of UseMagenta in force; the console cursor stays where
// the last row ends.
void ShowHiddenBars(const NetState& net, int16_t pattern);
