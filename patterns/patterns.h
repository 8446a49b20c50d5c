// Start values of the pattern table, the pattern editor and the answer line.
#pragma once

#include <cstdint>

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

// Acts on one key as the editor does (upper-casing it first); returns false
// for "E", which ends the editor. "S" sends to the program's network state.
bool ApplyEditorKey(uint8_t key, PatternTable& table, int16_t& current, EditorCursor& cursor);
