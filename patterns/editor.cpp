// The full-screen pattern editor: one pattern as a framed grid with its
// teacher row below, a cursor moved with the digit keys, and commands to
// toggle, clear, switch and send patterns.
#include <algorithm>
#include <cmath>
#include <string>

#include "console/console.h"
#include "patterns/patterns.h"
#include "term/device.h"

namespace {

constexpr uint8_t FrameTopLeft = 201, FrameHorizontal = 205, FrameTopRight = 187;
constexpr uint8_t FrameVertical = 186, FrameBottomLeft = 200, FrameBottomRight = 188;
constexpr uint8_t CellSet = 219;        // █
constexpr uint8_t CursorOnEmpty = 158;  // ₧
constexpr uint8_t TeacherSet = 254;     // ■

// A cell or teacher value counts as set when it truncates toward zero to 1
// (without converting values that an integer cannot hold).
bool IsSet(float v) {
  return std::trunc(v) == 1.0f;
}

void WriteFrameSide(uint8_t left, uint8_t right) {
  WriteChar(left);
  for (int16_t c = 1; c <= netConfig.gridWidth; ++c) WriteChar(FrameHorizontal);
  WriteChar(right);
}

bool WindowFits() {
  EditorSize need = EditorNeeds();
  term::WindowSize size = term::GetWindowSize();
  return size.columns >= need.columns && size.rows >= need.rows;
}

void DrawHint(EditorState& editor) {
  EditorSize need = EditorNeeds();
  BeginFrame();
  TextMode();
  // The longest form that fits the window's width, so that it never wraps.
  const std::string size = std::to_string(need.columns) + " x " + std::to_string(need.rows);
  const size_t width = size_t(std::max(1, term::GetWindowSize().columns));
  std::string hint = "Fenster zu klein: mindestens " + size + " Zeichen";
  if (hint.size() > width) hint = "zu klein: " + size;
  if (hint.size() > width) hint.resize(width);
  WriteText(hint);
  EndFrame();
  editor.hintShown = true;
}

// The answer line to the pattern sent, in magenta, where the editor's drawing
// left the cursor: under it; and beside it the hidden units' bars, when they
// were asked for (right of the drawing, so that no pass reaches them).
void DrawAnswer(const EditorState& editor) {
  UseMagenta();
  ShowResponse(netState, editor.table, editor.answer.pattern);
  if (editor.answer.hidden) ShowHiddenBars(netState, editor.answer.pattern);
}

// The editor on a cleared screen, as a fresh drawing would show it, with the
// answer line under it when one stands; or the hint when the window is too
// small. What a resize or a continue draws.
void DrawAfresh(EditorState& editor) {
  if (!WindowFits()) {
    DrawHint(editor);
    return;
  }
  editor.hintShown = false;
  BeginFrame();
  TextMode();
  if (editor.answer.standing) {
    DrawEditor(editor.table, editor.current, editor.cursor);
    DrawAnswer(editor);
  }
  DrawEditor(editor.table, editor.current, editor.cursor);
  EndFrame();
}

// One pass of the editor's loop, after each key: the answer just sent is
// written under the editor drawn before, and the editor drawn again over it
// from the top. While the window is too small the hint stands instead and the
// drawing waits (an answer sent meanwhile shows once the window fits).
void DrawPass(EditorState& editor) {
  if (editor.answer.due) {
    editor.answer.due = false;
    if (!editor.hintShown) {
      BeginFrame();
      DrawAnswer(editor);
      EndFrame();
    }
  }
  if (!WindowFits()) {
    if (!editor.hintShown) DrawHint(editor);
    return;
  }
  if (editor.hintShown) {
    DrawAfresh(editor);
    return;
  }
  DrawEditor(editor.table, editor.current, editor.cursor);
}

}  // namespace

EditorSize EditorNeeds() {
  // The help lines are the widest; the rows: two help lines, an empty one,
  // the number, an empty one, the frame around the grid, the teacher row,
  // the line end after it and the answer line.
  return {67, int16_t(netConfig.gridHeight + 10)};
}

void DrawEditor(const PatternTable& table, int16_t current, EditorCursor cursor) {
  const int16_t width = netConfig.gridWidth;
  const int16_t height = netConfig.gridHeight;
  const PatternRow& pattern = table[current];

  BeginFrame();
  HomeCursor();
  UseYellow();
  WriteText("Tastatur: 4, 6, 8, 2, 5; 'e' zum Beenden, '+ -' zum Musterwechseln,");
  WriteLineEnd();
  WriteText("--------- 's' 'sendet' Muster zum Netz, 'l' l\x94scht gesamtes Muster.");
  WriteLineEnd();
  UseMagenta();
  WriteLineEnd();
  // The blanks wipe the tail of a longer number drawn before ("10" -> "9").
  WriteText("Muster-Nr.: ");
  WriteNumber(current, 1);
  WriteText("           ");
  WriteLineEnd();
  WriteLineEnd();

  // Grid rows r = 1..height (top to bottom), columns c = 1..width.
  for (int16_t r = 1; r <= height; ++r) {
    if (r == 1) {
      UseMagenta();
      WriteFrameSide(FrameTopLeft, FrameTopRight);
    }
    WriteLineEnd();
    for (int16_t c = 1; c <= width; ++c) {
      if (c == 1) {
        UseMagenta();
        WriteChar(FrameVertical);
      }
      const bool underCursor = cursor.row == r && cursor.column == c;
      if (underCursor) {
        UseBlue();
      } else {
        UseYellow();
      }
      if (IsSet(pattern[(r - 1) * width + c])) {
        WriteChar(CellSet);
      } else {
        WriteChar(underCursor ? CursorOnEmpty : uint8_t{' '});
      }
      UseYellow();
      if (c == width) {
        UseMagenta();
        WriteChar(FrameVertical);
      }
    }
    if (r == height) {
      UseMagenta();
      WriteLineEnd();
      WriteFrameSide(FrameBottomLeft, FrameBottomRight);
    }
  }
  WriteLineEnd();

  // Teacher row: one mark per output unit k, still after the magenta frame.
  WriteText(" ---> ");
  for (int16_t k = 1; k <= netConfig.outputCount; ++k) {
    const bool underCursor = cursor.row == height + 1 && cursor.column == k;
    if (underCursor) {
      UseBlue();
    } else {
      UseYellow();
    }
    if (IsSet(pattern[netConfig.inputCount + k])) {
      WriteChar(TeacherSet);
    } else {
      WriteChar(underCursor ? CursorOnEmpty : uint8_t{'_'});
    }
  }
  WriteLineEnd();
  UseYellow();
  EndFrame();
}

EditorShape CurrentEditorShape() {
  return {netConfig.gridWidth, netConfig.gridHeight, netConfig.outputCount};
}

EditorCursor MovedCursor(EditorCursor cursor, uint8_t key, EditorShape shape) {
  const int16_t teacherRow = shape.height + 1;
  switch (key) {
    case '4':
      if (cursor.column > 1) --cursor.column;
      break;
    case '6':
      if (cursor.column < (cursor.row == teacherRow ? shape.outputs : shape.width)) ++cursor.column;
      break;
    case '8':
      if (cursor.row > 1) --cursor.row;
      // Leaving the teacher row: a column beyond the grid's width is clamped.
      if (cursor.row == shape.height && cursor.column > shape.width) cursor.column = shape.width;
      break;
    case '2':
      if (cursor.row < teacherRow) ++cursor.row;
      // Entering the teacher row: a column beyond the last mark is clamped.
      if (cursor.row == teacherRow && cursor.column > shape.outputs) cursor.column = shape.outputs;
      break;
    default:
      break;
  }
  return cursor;
}

bool ApplyEditorKey(uint8_t key, EditorState& editor) {
  EditorCursor& cursor = editor.cursor;
  int16_t& current = editor.current;
  const int16_t width = netConfig.gridWidth;
  const int16_t outputs = netConfig.outputCount;

  switch (UpperCase(key)) {
    case '4':
    case '6':
    case '8':
    case '2':
      cursor = MovedCursor(cursor, key, CurrentEditorShape());
      break;
    case '5': {
      float& element = editor.table[current][(cursor.row - 1) * width + cursor.column];
      element = 1.0f - element;
      break;
    }
    case '+':
      if (current < netConfig.patternCount) ++current;
      break;
    case '-':
      if (current > 1) --current;
      break;
    case 'S':
      editor.answer = {
          .pattern = current, .standing = true, .due = true, .hidden = HiddenActivationsShown()};
      break;
    case 'L':
      for (int c = 1; c <= netConfig.inputCount + outputs; ++c) editor.table[current][c] = 0.0f;
      break;
    case 'E':
      return false;
    default:  // no command: the next pass only redraws
      break;
  }
  return true;
}

namespace {
const EditorState*& TheOpenEditor() {
  static const EditorState* open = nullptr;
  return open;
}
}  // namespace

const EditorState* OpenEditor() {
  return TheOpenEditor();
}

void EditPatterns(PatternTable& table, int16_t& current) {
  EditorState editor{table, current};
  TheOpenEditor() = &editor;
  // The device holds the state as the owner of the screen while the editor
  // is open, and has it drawn afresh after a resize or a continue.
  term::TakeScreen(term::ScreenOwner{
      .context = &editor,
      .redraw = [](void* owner) { DrawAfresh(*static_cast<EditorState*>(owner)); },
  });
  do {
    DrawPass(editor);
  } while (ApplyEditorKey(ReadKey(), editor));
  current = editor.current;
  TheOpenEditor() = nullptr;
  term::TakeScreen(term::ScreenOwner{});
}

// Where DrawEditor puts things: the frame's top line under five lines of
// help and number, a grid row on each line after it, the frame's bottom
// line and the teacher row; the grid's columns after the frame's left line,
// the teacher marks after " ---> ".
namespace {
constexpr int FrameTopRow = 5;
constexpr int TeacherMarksColumn = 6;
}  // namespace

std::optional<EditorCursor> CursorAtScreenCell(int row, int column, EditorShape shape) {
  const int gridRow = row - FrameTopRow;
  if (gridRow >= 1 && gridRow <= shape.height && column >= 1 && column <= shape.width) {
    return EditorCursor{int16_t(gridRow), int16_t(column)};
  }
  const int mark = column - TeacherMarksColumn + 1;
  if (row == FrameTopRow + shape.height + 2 && mark >= 1 && mark <= shape.outputs) {
    return EditorCursor{int16_t(shape.height + 1), int16_t(mark)};
  }
  return std::nullopt;
}

int ElementAt(EditorCursor cursor, EditorShape shape) {
  return (cursor.row - 1) * shape.width + cursor.column;
}

EditorCursor CursorOfElement(int element, EditorShape shape) {
  const int inputs = shape.width * shape.height;
  if (element > inputs) return {int16_t(shape.height + 1), int16_t(element - inputs)};
  return {int16_t((element - 1) / shape.width + 1), int16_t((element - 1) % shape.width + 1)};
}

std::string KeysToCursor(EditorCursor from, EditorCursor to, EditorShape shape) {
  std::string keys;
  // Each move is the editor's own, so that a column clamped on the way is
  // where the moves along the row begin.
  const auto move = [&](uint8_t key) {
    keys += char(key);
    from = MovedCursor(from, key, shape);
  };
  while (from.row != to.row) move(from.row < to.row ? '2' : '8');
  while (from.column != to.column) move(from.column < to.column ? '6' : '4');
  return keys;
}

std::string DrawingKeys(EditorShape shape, int count, std::span<const bool> set) {
  const int elements = shape.width * shape.height + shape.outputs;
  const EditorCursor topLeft{1, 1};
  EditorCursor cursor = topLeft;
  std::string keys;
  for (int p = 0; p < count; ++p) {
    keys += 'l';
    for (int e = 1; e <= elements; ++e) {
      const size_t at = size_t(p) * size_t(elements) + size_t(e - 1);
      if (at >= set.size() || !set[at]) continue;
      const EditorCursor to = CursorOfElement(e, shape);
      keys += KeysToCursor(cursor, to, shape) + '5';
      cursor = to;
    }
    if (p + 1 < count) keys += '+';
  }
  keys.append(size_t(std::max(count - 1, 0)), '-');
  return keys + KeysToCursor(cursor, topLeft, shape);
}
