// The full-screen pattern editor: one pattern as a framed grid with its
// teacher row below, a cursor moved with the digit keys, and commands to
// toggle, clear, switch and send patterns.
#include <cmath>
#include <string>

#include "console/console.h"
#include "term/device.h"
#include "patterns/patterns.h"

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

// What the open editor shows, so that it can be drawn again whole when the
// window changes its size or the program continues after a stop. The device
// holds it as the owner of the screen while the editor is open.
struct Screen {
  PatternTable& table;
  int16_t& current;
  EditorCursor cursor{1, 1};
  bool answerShown = false;   // an answer line stands under the editor
  int16_t answerPattern = 0;  // the pattern it answered
  bool hintShown = false;     // the window is too small: the hint stands instead
};

bool WindowFits() {
  EditorSize need = EditorNeeds();
  term::WindowSize size = term::GetWindowSize();
  return size.columns >= need.columns && size.rows >= need.rows;
}

void ShowHint(Screen& screen) {
  EditorSize need = EditorNeeds();
  BeginFrame();
  TextMode();
  std::string hint = "Fenster zu klein: mindestens " + std::to_string(need.columns) + " x " +
                     std::to_string(need.rows) + " Zeichen";
  WriteText(hint);
  EndFrame();
  screen.hintShown = true;
}

// The editor on a cleared screen, as a fresh drawing would show it, with the
// answer line under it when one was shown; or the hint when the window is
// too small.
void DrawAfresh(Screen& screen) {
  if (!WindowFits()) {
    ShowHint(screen);
    return;
  }
  screen.hintShown = false;
  BeginFrame();
  TextMode();
  if (screen.answerShown) {
    DrawEditor(screen.table, screen.current, screen.cursor);
    UseMagenta();
    ShowResponse(netState, screen.table, screen.answerPattern);
  }
  DrawEditor(screen.table, screen.current, screen.cursor);
  EndFrame();
}

// One pass of the editor's loop: the editor drawn as always; while the
// window is too small the hint stands instead and the drawing waits.
void Show(Screen& screen) {
  if (!WindowFits()) {
    if (!screen.hintShown) ShowHint(screen);
    return;
  }
  if (screen.hintShown) {
    DrawAfresh(screen);
    return;
  }
  DrawEditor(screen.table, screen.current, screen.cursor);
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

bool ApplyEditorKey(uint8_t key, PatternTable& table, int16_t& current, EditorCursor& cursor) {
  const int16_t width = netConfig.gridWidth;
  const int16_t height = netConfig.gridHeight;
  const int16_t outputs = netConfig.outputCount;
  const int16_t teacherRow = height + 1;

  switch (UpperCase(key)) {
    case '4':
      if (cursor.column > 1) --cursor.column;
      break;
    case '6':
      if (cursor.column < (cursor.row == teacherRow ? outputs : width)) ++cursor.column;
      break;
    case '8':
      if (cursor.row > 1) --cursor.row;
      // Leaving the teacher row: a column beyond the grid's width is clamped.
      if (cursor.row == height && cursor.column > width) cursor.column = width;
      break;
    case '2':
      if (cursor.row < teacherRow) ++cursor.row;
      // Entering the teacher row: a column beyond the last mark is clamped.
      if (cursor.row == teacherRow && cursor.column > outputs) cursor.column = outputs;
      break;
    case '5': {
      float& element = table[current][(cursor.row - 1) * width + cursor.column];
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
      BeginFrame();
      UseMagenta();
      ShowResponse(netState, table, current);
      EndFrame();
      break;
    case 'L':
      for (int c = 1; c <= netConfig.inputCount + outputs; ++c) table[current][c] = 0.0f;
      break;
    case 'E':
      return false;
    default:  // no command: the next pass only redraws
      break;
  }
  return true;
}

void EditPatterns(PatternTable& table, int16_t& current) {
  Screen screen{table, current};
  term::TakeScreen(term::ScreenOwner{
      .context = &screen,
      .redraw = [](void* owner) { DrawAfresh(*static_cast<Screen*>(owner)); },
  });
  for (;;) {
    Show(screen);
    uint8_t key = ReadKey();
    if (UpperCase(key) == 'S') {
      screen.answerShown = true;
      screen.answerPattern = current;
      if (screen.hintShown) continue;  // drawn with the editor once the window fits
    }
    if (!ApplyEditorKey(key, table, current, screen.cursor)) break;
  }
  term::TakeScreen(term::ScreenOwner{});
}
