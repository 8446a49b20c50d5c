// The pattern editor: exact screens, the key table and whole editing runs.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "net/net_state.h"
#include "patterns/patterns.h"
#include "patterns/tests/terminal_capture.h"
#include "term/device.h"

namespace {

// The bytes on the wire: escape sequences as written, code page 437 as UTF-8.
const std::string H = "\x1b[1;1H";
const std::string Y = "\x1b[1;33;40m";
const std::string M = "\x1b[0;35;1m";
const std::string B = "\x1b[0;34;1m";
const std::string NL = "\r\n";
// The third line end comes after the switch to magenta, and no sequence follows before the pattern
// number. The expected screens therefore continue with plain "Muster-Nr.: " after this string.
const std::string Help =
    Y + "Tastatur: 4, 6, 8, 2, 5; 'e' zum Beenden, '+ -' zum Musterwechseln," + NL +
    "--------- 's' 'sendet' Muster zum Netz, 'l' löscht gesamtes Muster." + NL + M + NL;
// One grid cell away from the cursor: yellow, the mark, yellow again.
const std::string o = Y + " " + Y;  // empty
const std::string X = Y + "█" + Y;  // set

// inputCount has to be width * height: the drawing finds teacher value k at inputCount + k, while
// the cursor reaches it as height * width + k. With 3 x 2 cells, mark 2 is element 8 either way.
// The tests set cells after this call and count on the reset to leave the others empty.
void Configure(int16_t width, int16_t height, int16_t outputs, int16_t count) {
  ResetDataModel();
  netConfig.gridWidth = width;
  netConfig.gridHeight = height;
  netConfig.inputCount = static_cast<int16_t>(width * height);
  netConfig.outputCount = outputs;
  netConfig.patternCount = count;
}

// Sets the listed elements of pattern p to 1.0.
void Set(int p, std::initializer_list<int> cells) {
  // Elements count from 1, row by row through the grid, and the teacher values follow directly
  // after the last cell.
  for (int c : cells) patterns[p][c] = 1.0f;
}

// The output split into drawings, each beginning with the cursor-home sequence.
std::vector<std::string> Drawings(const std::string& stream) {
  std::vector<std::string> drawings;
  // Anything before the first home sequence is dropped, and a stream without one gives an empty
  // list.
  for (size_t at = stream.find(H); at != std::string::npos;) {
    // Searching from at + 1 keeps the sequence at `at` from matching itself. For the last drawing
    // next is npos; the length next - at is then larger than what is left, so substr takes
    // everything to the end and the loop stops.
    const size_t next = stream.find(H, at + 1);
    drawings.push_back(stream.substr(at, next - at));
    at = next;
  }
  return drawings;
}

// Cells whose values differ between two tables, as "pattern,cell: old->new".
std::string Differences(const PatternTable& before, const PatternTable& after) {
  std::ostringstream out;
  // Patterns and cells are numbered from 1, so index 0 of either is left out of the comparison.
  for (int p = 1; p <= MaxPatterns; ++p) {
    for (int c = 1; c <= PatternRowLength; ++c) {
      // The bytes are compared, not the values: 0.0 and -0.0 count as different, and a NaN equals
      // an identical NaN.
      if (std::memcmp(&before[p][c], &after[p][c], sizeof(float)) != 0) {
        out << p << "," << c << ": " << before[p][c] << "->" << after[p][c] << " ";
      }
    }
  }
  return out.str();
}

// The window the editor needs is exactly what its drawing and the answer line
// under it take: the widest line in columns, the line ends plus one in rows.
TEST(EditorNeeds, IsWhatTheDrawingTakes) {
  for (int16_t height = 1; height <= MaxGridSide; ++height) {
    for (int16_t width : {int16_t(1), int16_t(8)}) {
      // Ten marks behind the six characters of " ---> " take 16 columns and the widest frame takes
      // 10, so the help text decides the width in both cases.
      Configure(width, height, 10, 1);
      TerminalCapture capture;
      DrawEditor(patterns, 1, EditorCursor{1, 1});
      ShowResponse(netState, patterns, 1);
      std::string text = capture.Take();
      // rows starts at 1 because the text after the last line end is a row too. A grid of height 2
      // gives 11 line ends and so 12 rows, which is height + 10.
      int rows = 1, columns = 0, column = 0;
      for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The inner loop halts on the letter that ends the sequence, and the outer ++i then steps
        // over it.
        if (c == 0x1b) {  // an escape sequence takes no room
          while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
        } else if (c == '\n') {
          // A line end is "\r\n"; counting the '\n' and ignoring the '\r' makes it one row.
          ++rows;
          column = 0;
        } else if (c != '\r' && (c & 0xC0) != 0x80) {  // one character (UTF-8 lead byte)
          // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the three bytes of
          // "█" add one column.
          columns = std::max(columns, ++column);
        }
      }
      EditorSize need = EditorNeeds();
      EXPECT_EQ(need.columns, columns) << width << " x " << height;
      EXPECT_EQ(need.rows, rows) << width << " x " << height;
      EXPECT_EQ(need.rows, height + 10);
    }
  }
}

TEST(EditPatterns, SmallGridScreen) {
  Configure(3, 2, 4, 2);
  // On a grid 3 wide, element 2 is row 1 column 2, and elements 4 and 6 are row 2 columns 1 and 3.
  // Element 8 is the second teacher value, after the 6 cells.
  Set(1, {2, 4, 6, 3 * 2 + 2});
  TerminalCapture capture;
  // The keys are queued before the editor runs, and they must end with E, since its loop has no
  // other way out.
  TerminalCapture::Type("E");
  int16_t current = 1;
  EditPatterns(patterns, current);
  // The editor draws before it reads a key and leaves on E without drawing again, so the whole
  // output is a single screen. The last grid row ends in M twice over: once before its right side
  // and once before the line end that leads to the bottom frame.
  EXPECT_EQ(capture.Take(),
            H + Help + "Muster-Nr.: 1           " + NL + NL +   //
                M + "╔═══╗" + NL +                              //
                M + "║" + B + "₧" + Y + X + o + M + "║" + NL +  //
                M + "║" + X + o + X + M + "║" + M + NL +        //
                "╚═══╝" + NL +                                  //
                " ---> " + Y + "_" + Y + "■" + Y + "_" + Y + "_" + NL + Y);
  EXPECT_EQ(current, 1);
}

TEST(EditPatterns, LetterAScreen) {
  // 5 x 8 gives exactly the 40 cells that InitPatternTable asks for before it fills in the
  // letters. It reads the counts from netConfig, so the configuration has to come first.
  Configure(5, 8, 4, 4);
  InitPatternTable();
  TerminalCapture capture;
  TerminalCapture::Type("e");
  int16_t current = 1;
  EditPatterns(patterns, current);
  // Cell 8, the top of the letter, is row 2 column 3. Row 1 is empty, which is why the cursor
  // appears as the mark for an empty cell. The first teacher mark is set because pattern 1 belongs
  // to output 1.
  EXPECT_EQ(capture.Take(),
            H + Help + "Muster-Nr.: 1           " + NL + NL +           //
                M + "╔═════╗" + NL +                                    //
                M + "║" + B + "₧" + Y + o + o + o + o + M + "║" + NL +  //
                M + "║" + o + o + X + o + o + M + "║" + NL +            //
                M + "║" + o + X + o + X + o + M + "║" + NL +            //
                M + "║" + X + o + o + o + X + M + "║" + NL +            //
                M + "║" + X + X + X + X + X + M + "║" + NL +            //
                M + "║" + X + o + o + o + X + M + "║" + NL +            //
                M + "║" + X + o + o + o + X + M + "║" + NL +            //
                M + "║" + X + o + o + o + X + M + "║" + M + NL +        //
                "╚═════╝" + NL +                                        //
                " ---> " + Y + "■" + Y + "_" + Y + "_" + Y + "_" + NL + Y);
}

TEST(EditPatterns, EveryKeyButEndRedrawsAndTheCursorShowsOnSetMarks) {
  // A 2 x 2 grid with a wider teacher row: down twice, right to mark 4,
  // toggle it, up (clamped to column 2), toggle the cell there.
  Configure(2, 2, 4, 1);
  TerminalCapture capture;
  TerminalCapture::Type(
      "226665"
      "85E");
  int16_t current = 1;
  EditPatterns(patterns, current);
  const std::vector<std::string> drawings = Drawings(capture.Take());
  // One drawing precedes each of the nine keys, so drawings[n] shows the state after n keys. The
  // assertion also guards the indexing below.
  ASSERT_EQ(drawings.size(), 9u);
  const std::string top = H + Help + "Muster-Nr.: 1           " + NL + NL + M + "╔══╗" + NL;
  // After "226665" the cursor is at row 3, column 4, and the toggle has set element (3 - 1) * 2 +
  // 4 = 8, the fourth teacher value.
  EXPECT_EQ(drawings[6], top +                                     //
                             M + "║" + o + o + M + "║" + NL +      //
                             M + "║" + o + o + M + "║" + M + NL +  //
                             "╚══╝" + NL +                         //
                             " ---> " + Y + "_" + Y + "_" + Y + "_" + B + "■" + NL + Y);
  // The 8 moves to row 2 and clamps column 4 to 2, so the second 5 sets element (2 - 1) * 2 + 2 =
  // 4. Mark 4 stays set but is drawn in yellow again.
  EXPECT_EQ(drawings[8], top +                                               //
                             M + "║" + o + o + M + "║" + NL +                //
                             M + "║" + o + B + "█" + Y + M + "║" + M + NL +  //
                             "╚══╝" + NL +                                   //
                             " ---> " + Y + "_" + Y + "_" + Y + "_" + Y + "■" + NL + Y);
  EXPECT_EQ(patterns[1][4], 1.0f);
  EXPECT_EQ(patterns[1][8], 1.0f);
}

TEST(EditPatterns, PatternNumberBlanksCoverALongerNumber) {
  Configure(1, 1, 1, 10);
  TerminalCapture capture;
  TerminalCapture::Type("++++++++++-E");  // ten "+": the last one stays at 10
  int16_t current = 1;
  EditPatterns(patterns, current);
  const std::vector<std::string> drawings = Drawings(capture.Take());
  // Twelve keys give twelve drawings. Nine "+" already reach 10, so drawings[10] shows that the
  // tenth changed nothing, and drawings[11] follows the "-".
  ASSERT_EQ(drawings.size(), 12u);
  const std::string numberRow = H + Help + "Muster-Nr.: ";
  // The 15 characters are "10", eleven blanks and the two of the line end; with "9" there are 14.
  // The blanks reach past the second digit, so nothing of the old number is left.
  EXPECT_EQ(drawings[10].substr(0, numberRow.size() + 15), numberRow + "10           " + NL);
  EXPECT_EQ(drawings[11].substr(0, numberRow.size() + 14), numberRow + "9           " + NL);
  EXPECT_EQ(current, 9);
}

TEST(EditPatterns, EachCallStartsAtTheTopLeftCell) {
  Configure(3, 2, 4, 2);
  TerminalCapture capture;
  int16_t current = 1;
  TerminalCapture::Type("E");
  EditPatterns(patterns, current);
  const std::string fresh = capture.Take();
  // These keys move the cursor to row 2, column 2 and switch to pattern 2. The cursor lives inside
  // one call and is forgotten, while the pattern number is the caller's variable and persists.
  TerminalCapture::Type("26+E");
  EditPatterns(patterns, current);
  capture.Take();
  EXPECT_EQ(current, 2);
  // The number has to go back to 1, or the screen would differ from the first one for that reason
  // alone.
  current = 1;
  TerminalCapture::Type("E");
  EditPatterns(patterns, current);
  EXPECT_EQ(capture.Take(), fresh);
}

// --- The key table ---------------------------------------------------------

struct MoveCase {
  const char* what;
  int16_t width, height, outputs;
  EditorCursor from;
  char key;
  EditorCursor to;
};

// Grids 3 x 2 (teacher row 3) with 5 outputs (wider) or 2 outputs (narrower),
// and the 1 x 1 grid.
TEST(EditorCommands, MovesFollowTheKeyTable) {
  const MoveCase cases[] = {
      {"left", 3, 2, 5, {1, 2}, '4', {1, 1}},
      {"left stops at column 1", 3, 2, 5, {2, 1}, '4', {2, 1}},
      {"left on the teacher row", 3, 2, 5, {3, 5}, '4', {3, 4}},
      {"right", 3, 2, 5, {1, 1}, '6', {1, 2}},
      {"right stops at the grid width", 3, 2, 5, {2, 3}, '6', {2, 3}},
      {"right past the grid width on the teacher row", 3, 2, 5, {3, 3}, '6', {3, 4}},
      {"right stops at the last mark", 3, 2, 5, {3, 5}, '6', {3, 5}},
      {"right stops at a narrower last mark", 3, 2, 2, {3, 2}, '6', {3, 2}},
      {"up", 3, 2, 5, {2, 2}, '8', {1, 2}},
      {"up stops at row 1", 3, 2, 5, {1, 3}, '8', {1, 3}},
      {"up from beyond the grid width clamps", 3, 2, 5, {3, 5}, '8', {2, 3}},
      {"up from within the grid width", 3, 2, 5, {3, 2}, '8', {2, 2}},
      {"down", 3, 2, 5, {1, 3}, '2', {2, 3}},
      {"down onto a wider teacher row", 3, 2, 5, {2, 3}, '2', {3, 3}},
      {"down onto a narrower teacher row clamps", 3, 2, 2, {2, 3}, '2', {3, 2}},
      {"down stops on the teacher row", 3, 2, 5, {3, 4}, '2', {3, 4}},
      {"1x1: down to the first mark", 1, 1, 3, {1, 1}, '2', {2, 1}},
      {"1x1: right along the marks", 1, 1, 3, {2, 1}, '6', {2, 2}},
      {"1x1: up back to the cell", 1, 1, 3, {2, 3}, '8', {1, 1}},
      {"1x1: no right on the grid", 1, 1, 3, {1, 1}, '6', {1, 1}},
      {"1x1: no up on the grid", 1, 1, 3, {1, 1}, '8', {1, 1}},
  };
  for (const MoveCase& c : cases) {
    Configure(c.width, c.height, c.outputs, 1);
    EditorState editor{patterns, 1, c.from};
    EXPECT_TRUE(ApplyEditorKey(static_cast<uint8_t>(c.key), editor)) << c.what;
    EXPECT_EQ(editor.cursor.row, c.to.row) << c.what;
    EXPECT_EQ(editor.cursor.column, c.to.column) << c.what;
  }
}

// A fixed pseudo-random walk over the four movement keys.
std::string Walk(int length) {
  std::string keys;
  // The start value is fixed, so a failing walk can be repeated exactly, and a shorter walk is the
  // beginning of a longer one.
  uint32_t state = 12345;
  for (int i = 0; i < length; ++i) {
    state = state * 1103515245u + 12345u;
    // The unsigned product wraps at 2^32, and the low bits of such a generator repeat after a few
    // steps, so the choice uses bits 16 and 17. The first state is 3554416254; shifted it is
    // 54236, which leaves 0 modulo 4 and gives '4'.
    keys += "4682"[(state >> 16) % 4];
  }
  return keys;
}

TEST(EditorCommands, CursorStaysOnACellOrMarkOnEveryGrid) {
  const std::string keys = Walk(300);
  for (int16_t width = 1; width <= MaxGridSide; ++width) {
    for (int16_t height = 1; height <= MaxGridSide; ++height) {
      for (int16_t outputs = 1; outputs <= MaxOutputs; ++outputs) {
        Configure(width, height, outputs, 1);
        EditorState editor{patterns, 1};
        const EditorCursor& cursor = editor.cursor;
        for (char key : keys) {
          ApplyEditorKey(static_cast<uint8_t>(key), editor);
          const int lastColumn = cursor.row == height + 1 ? outputs : width;
          ASSERT_TRUE(cursor.row >= 1 && cursor.row <= height + 1 && cursor.column >= 1 &&
                      cursor.column <= lastColumn)
              << width << "x" << height << ", " << outputs << " outputs: " << cursor.row << ","
              << cursor.column;
        }
      }
    }
  }
}

TEST(EditPatterns, EveryDrawingOfALongRunShowsTheCursorOnce) {
  // Width, height and outputs: teacher rows wider and narrower than the grid, so that clamping
  // happens in both directions.
  const int16_t shapes[][3] = {{1, 1, 10}, {8, 8, 1}, {5, 8, 4}, {2, 7, 9}};
  const std::string keys = Walk(200) + "5+5-5" + Walk(100) + "L+-";
  for (const auto& shape : shapes) {
    Configure(shape[0], shape[1], shape[2], 2);
    TerminalCapture capture;
    TerminalCapture::Type(keys + "E");
    int16_t current = 1;
    EditPatterns(patterns, current);
    const std::vector<std::string> drawings = Drawings(capture.Take());
    // The screen is drawn once before each key, including the final E, which is not counted in
    // keys.
    ASSERT_EQ(drawings.size(), keys.size() + 1);
    for (size_t i = 0; i < drawings.size(); ++i) {
      // Blue is used for the element under the cursor and nowhere else in a drawing, so exactly
      // one blue sequence means exactly one visible cursor.
      const size_t blue = drawings[i].find(B);
      ASSERT_NE(blue, std::string::npos) << "drawing " << i;
      ASSERT_EQ(drawings[i].find(B, blue + 1), std::string::npos) << "drawing " << i;
    }
  }
}

struct CommandCase {
  const char* what;
  std::string keys;
  int16_t current;
  EditorCursor cursor;
  int16_t currentAfter;
  std::vector<std::pair<int, int>> changed;  // (pattern, cell) that change value
  bool goesOn;
  int16_t sent = 0;  // the pattern recorded as sent, 0 for none
};

// A 3 x 2 grid with 2 outputs and 3 patterns, each holding a few set cells
// and one cell after its teacher values that nothing may touch.
void FillCommandPatterns() {
  Configure(3, 2, 2, 3);
  for (int p = 1; p <= 3; ++p) {
    // Cells are 1 to 6 and teacher values 7 and 8, so element 9 lies just behind them. Pattern 1
    // gets 1, 4, 7 and 9, pattern 2 gets 2, 4, 8 and 9. For pattern 3, 6 + p is 9 as well, so it
    // has no teacher value set.
    Set(p, {p, 4, 6 + p, 9});
  }
}

TEST(EditorCommands, ChangeOnlyWhatTheKeySays) {
  const CommandCase cases[] = {
      {"toggle a cell on", "5", 1, {2, 2}, 1, {{1, 5}}, true},
      {"toggle a cell off", "5", 1, {2, 1}, 1, {{1, 4}}, true},
      {"toggle a teacher value", "5", 2, {3, 1}, 2, {{2, 7}}, true},
      {"toggle twice restores", "55", 3, {1, 3}, 3, {}, true},
      {"next pattern", "+", 1, {2, 3}, 2, {}, true},
      {"next stops at the last pattern", "+", 3, {1, 1}, 3, {}, true},
      {"previous pattern", "-", 3, {3, 2}, 2, {}, true},
      {"previous stops at pattern 1", "-", 1, {1, 1}, 1, {}, true},
      {"clear cells and teacher values", "L", 2, {2, 2}, 2, {{2, 2}, {2, 4}, {2, 8}}, true},
      {"clear in lower case", "l", 1, {1, 1}, 1, {{1, 1}, {1, 4}, {1, 7}}, true},
      {"end", "E", 2, {3, 2}, 2, {}, false},
      {"end in lower case", "e", 2, {1, 1}, 2, {}, false},
      {"send", "S", 2, {3, 2}, 2, {}, true, 2},
      {"send in lower case, after a switch", "+s", 1, {1, 1}, 2, {}, true, 2},
      {"a switch after sending keeps the answer sent", "S-", 3, {2, 1}, 2, {}, true, 3},
      {"the last one sent counts", "S+S", 1, {1, 1}, 2, {}, true, 2},
  };
  TerminalCapture capture;
  for (const CommandCase& c : cases) {
    FillCommandPatterns();
    PatternTable expected;
    std::memcpy(expected, patterns, sizeof patterns);
    for (auto [p, cell] : c.changed) expected[p][cell] = 1.0f - expected[p][cell];

    EditorState editor{patterns, c.current, c.cursor};
    bool goesOn = true;
    for (char key : c.keys) goesOn = ApplyEditorKey(static_cast<uint8_t>(key), editor);
    EXPECT_EQ(goesOn, c.goesOn) << c.what;
    EXPECT_EQ(editor.current, c.currentAfter) << c.what;
    EXPECT_EQ(editor.cursor.row, c.cursor.row) << c.what;
    EXPECT_EQ(editor.cursor.column, c.cursor.column) << c.what;
    EXPECT_EQ(Differences(expected, patterns), "") << c.what;
    // Sending only records the answer for the drawing; no key writes.
    EXPECT_EQ(editor.answer.pattern, c.sent) << c.what;
    EXPECT_EQ(editor.answer.standing, c.sent != 0) << c.what;
    EXPECT_EQ(editor.answer.due, c.sent != 0) << c.what;
    EXPECT_FALSE(editor.hintShown) << c.what;
    EXPECT_EQ(capture.Take(), "") << c.what;
  }
}

TEST(EditorCommands, KeysWithoutCommandChangeNothing) {
  // Enter arrives as the line-end code; cursor keys arrive as several codes.
  const uint8_t keys[] = {LineEndChar, 0,   8,   27,  '[', 'A', 'x', 'q', 'Z', '0',
                          '1',         '3', '7', '9', ' ', 127, 132, 158, 200, 255};
  FillCommandPatterns();
  PatternTable before;
  std::memcpy(before, patterns, sizeof patterns);
  TerminalCapture capture;
  for (uint8_t key : keys) {
    EditorState editor{patterns, 2, {2, 2}};
    EXPECT_TRUE(ApplyEditorKey(key, editor)) << int{key};
    EXPECT_EQ(editor.current, 2) << int{key};
    EXPECT_EQ(editor.cursor.row, 2) << int{key};
    EXPECT_EQ(editor.cursor.column, 2) << int{key};
    EXPECT_FALSE(editor.answer.standing || editor.answer.due) << int{key};
  }
  EXPECT_EQ(Differences(before, patterns), "");
  EXPECT_EQ(capture.Take(), "");
}

// --- Redraws -----------------------------------------------------------------

// The editor on a device whose keyboard is a pseudo-terminal (so that the
// window has a size the test sets) and whose screen is a file. A script acts
// while the editor runs: it types keys, resizes the window as a terminal does
// (the new size, then SIGWINCH) and continues the program (SIGCONT), each step
// once the editor has written every byte expected before it and waits for a
// key again.
class ScriptedEditor {
 public:
  ScriptedEditor(int columns, int rows) {
    winsize size = Size(columns, rows);
    FILE* file = std::tmpfile();
    if (file == nullptr || openpty(&keyboard_, &terminal_, nullptr, nullptr, &size) != 0) {
      std::abort();
    }
    screen_ = dup(fileno(file));
    std::fclose(file);
    if (screen_ < 0) std::abort();
    term::Open(terminal_, screen_);
  }
  ~ScriptedEditor() {
    term::Close();
    for (int fd : {keyboard_, terminal_, screen_}) close(fd);
    TerminalCapture::Reopen();
  }
  ScriptedEditor(const ScriptedEditor&) = delete;
  ScriptedEditor& operator=(const ScriptedEditor&) = delete;

  // The bytes a drawing writes, to build what the editor is expected to write.
  std::string Drawn(const std::function<void()>& draw) {
    draw();
    return Take();
  }

  // What the editor writes next; what the script does once it has.
  void Expect(const std::string& bytes) { expected_ += bytes; }
  void Type(const std::string& keys) {
    Then([this, keys] {
      EXPECT_EQ(write(keyboard_, keys.data(), keys.size()), ssize_t(keys.size()));
    });
  }
  void Resize(int columns, int rows) {
    Then([this, columns, rows] {
      winsize size = Size(columns, rows);
      EXPECT_EQ(ioctl(keyboard_, TIOCSWINSZ, &size), 0);
      kill(getpid(), SIGWINCH);
    });
  }
  void Continue() {
    Then([] { kill(getpid(), SIGCONT); });
  }
  // Keys queued before the editor opens: it reads them one after the other
  // without waiting, so no step can come between them.
  void TypeAhead(const std::string& keys) {
    for (char k : keys) term::PushKey(static_cast<uint8_t>(k));
  }

  // Runs the editor through the script and ends it with "E" once everything
  // expected has been written; returns what it wrote.
  std::string Run(PatternTable& table, int16_t& current) {
    Take();
    Type("E");
    const pid_t editor = gettid();
    std::thread script([this, editor] {
      for (const Step& step : steps_) {
        if (!Reached(step.written, editor)) {
          ADD_FAILURE() << "the editor did not write the " << step.written
                        << " bytes expected before the next step";
          steps_.back().act();  // "E"
          return;
        }
        step.act();
      }
    });
    EditPatterns(table, current);
    script.join();
    return Take();
  }
  const std::string& Expected() const { return expected_; }

 private:
  struct Step {
    size_t written;  // bytes the editor has written before the step
    std::function<void()> act;
  };

  static winsize Size(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    return size;
  }
  void Then(std::function<void()> act) { steps_.push_back({expected_.size(), std::move(act)}); }

  // Whether the thread sleeps (state S): the editor sleeps only where it
  // waits for a key.
  static bool Sleeps(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
  }
  // Waits until the editor has written the first `bytes` expected and waits
  // for a key; false as soon as it has written anything else, or after 20 s.
  bool Reached(size_t bytes, pid_t editor) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const std::string written = Written();
      if (expected_.compare(0, written.size(), written) != 0) return false;
      if (written.size() >= bytes && Sleeps(editor)) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // What the file holds after the bytes taken already.
  std::string Written() const {
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = pread(screen_, buffer, sizeof buffer, off_t(start_ + bytes.size()))) > 0) {
      bytes.append(buffer, size_t(n));
    }
    return bytes;
  }
  std::string Take() {
    std::string bytes = Written();
    start_ += bytes.size();
    return bytes;
  }

  int keyboard_ = -1, terminal_ = -1, screen_ = -1;
  size_t start_ = 0;  // bytes of the file taken already
  std::string expected_;
  std::vector<Step> steps_;
};

// A network that turns output 1 on exactly when cell 1 of the pattern is
// set, and output 2 always.
void AnswerCellOne() {
  netConfig.hiddenCount = 1;
  netState.inputAct[0] = netState.hiddenAct[0] = 1.0f;  // the bias units
  netState.weightInHid[0][1] = -10.0f;
  netState.weightInHid[1][1] = 20.0f;
  netState.weightHidOut[0][1] = -10.0f;
  netState.weightHidOut[1][1] = 20.0f;
  netState.weightHidOut[0][2] = 10.0f;
}

const std::string Clear = "\x1b[2J\x1b[H";
// The 2 x 1 grid with 2 outputs needs 67 x 11.
const std::string Hint = Clear + "Fenster zu klein: mindestens 67 x 11 Zeichen";

// A redraw after a resize or a continue clears the screen and draws the
// editor as it is now; once an answer has been sent, the editor, the answer
// line for the pattern sent (answered afresh, as that pattern is now) and the
// editor again. While the window is too small, the hint stands instead.
TEST(EditPatterns, RedrawsShowTheEditorAsItIsNowWithTheAnswerSent) {
  Configure(2, 1, 2, 2);
  AnswerCellOne();
  ScriptedEditor editor(80, 25);
  const auto pass = [&](int16_t p, EditorCursor cursor) {
    return editor.Drawn([&] { DrawEditor(patterns, p, cursor); });
  };
  const auto answer = [&](int16_t p) {
    return M + editor.Drawn([&] { ShowResponse(netState, patterns, p); });
  };
  ASSERT_EQ(answer(1), M + NL + "Netz: _■");
  const EditorCursor first{1, 1};

  editor.Expect(pass(1, first));
  editor.Continue();  // nothing sent yet: the editor alone
  editor.Expect(Clear + pass(1, first));
  editor.Type("5");
  patterns[1][1] = 1.0f;
  editor.Expect(pass(1, first));
  editor.Type("s");
  ASSERT_EQ(answer(1), M + NL + "Netz: ■■");
  editor.Expect(answer(1) + pass(1, first));
  editor.Type("+");
  editor.Expect(pass(2, first));
  editor.Resize(100, 30);
  editor.Expect(Clear + pass(2, first) + answer(1) + pass(2, first));
  editor.Type("-");
  editor.Expect(pass(1, first));
  editor.Type("5");
  patterns[1][1] = 0.0f;
  editor.Expect(pass(1, first));
  editor.Continue();
  editor.Expect(Clear + pass(1, first) + answer(1) + pass(1, first));
  editor.Resize(60, 8);
  editor.Expect(Hint);
  editor.Resize(66, 11);
  editor.Expect(Hint);
  editor.Continue();
  editor.Expect(Hint);
  editor.Resize(67, 11);
  editor.Expect(Clear + pass(1, first) + answer(1) + pass(1, first));
  editor.Type("6s");
  editor.Expect(pass(1, {1, 2}) + answer(1) + pass(1, {1, 2}));

  int16_t current = 1;
  EXPECT_EQ(editor.Run(patterns, current), editor.Expected());
  EXPECT_EQ(current, 1);
}

// Keys typed while the hint stands edit, switch and send without drawing;
// once the window fits the editor shows what they did, with the answer sent.
TEST(EditPatterns, KeysWhileTheHintStandsShowOnceTheWindowFits) {
  Configure(2, 1, 2, 2);
  AnswerCellOne();
  ScriptedEditor editor(60, 8);
  const auto pass = [&](int16_t p) {
    return editor.Drawn([&] { DrawEditor(patterns, p, EditorCursor{1, 1}); });
  };
  const auto answer = [&](int16_t p) {
    return M + editor.Drawn([&] { ShowResponse(netState, patterns, p); });
  };

  editor.TypeAhead("s+5");  // send pattern 1, switch to 2, set its cell 1
  editor.Expect(Hint);
  patterns[2][1] = 1.0f;
  editor.Resize(80, 25);
  editor.Expect(Clear + pass(2) + answer(1) + pass(2));
  editor.Type("s");
  editor.Expect(answer(2) + pass(2));
  patterns[2][1] = 0.0f;

  int16_t current = 1;
  EXPECT_EQ(editor.Run(patterns, current), editor.Expected());
  EXPECT_EQ(current, 2);
  EXPECT_EQ(patterns[2][1], 1.0f);
}

// --- The hidden units beside the answer --------------------------------------

// Turns the hidden units' bars on for one test.
struct HiddenBarsOn {
  HiddenBarsOn() { ShowHiddenActivations(true); }
  ~HiddenBarsOn() { ShowHiddenActivations(false); }
  HiddenBarsOn(const HiddenBarsOn&) = delete;
  HiddenBarsOn& operator=(const HiddenBarsOn&) = delete;
};

// A screen of `columns` x `rows` cells as a terminal shows the bytes
// written: cursor positions, clearing, line ends and UTF-8 characters
// (colours are left out). It notes any character that would go past the
// last column (where a terminal wraps), any line end on the last row (where
// it scrolls) and any position outside the window.
class Screen {
 public:
  Screen(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(size_t(rows), Blank(columns)) {}

  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        const size_t end = bytes.find_first_not_of("0123456789;", i + 2);
        ASSERT_NE(end, std::string::npos);
        Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else if (c == '\r') {
        column_ = 1;
        ++i;
      } else if (c == '\n') {
        if (row_ == rows_) overflowed = true;
        row_ = std::min(row_ + 1, rows_);
        ++i;
      } else {
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (column_ > columns_) {
          overflowed = true;
        } else {
          cells_[size_t(row_ - 1)][size_t(column_ - 1)] = bytes.substr(i, length);
        }
        ++column_;
        i += length;
      }
    }
  }
  // The rows as shown, without the blanks at their ends.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const std::vector<std::string>& row : cells_) {
      size_t used = row.size();
      while (used > 0 && row[used - 1] == " ") --used;
      std::string line;
      for (size_t c = 0; c < used; ++c) line += row[c];
      lines.push_back(line);
    }
    return lines;
  }
  bool overflowed = false;

 private:
  static std::vector<std::string> Blank(int columns) {
    return std::vector<std::string>(size_t(columns), " ");
  }
  void Control(const std::string& parameters, char final) {
    if (final == 'H') {
      int row = 1, column = 1;
      if (!parameters.empty()) std::sscanf(parameters.c_str(), "%d;%d", &row, &column);
      if (row < 1 || row > rows_ || column < 1 || column > columns_) overflowed = true;
      row_ = std::clamp(row, 1, rows_);
      column_ = std::clamp(column, 1, columns_);
    } else if (final == 'J' && parameters == "2") {
      for (std::vector<std::string>& row : cells_) row = Blank(columns_);
    }
  }
  int columns_, rows_;
  int row_ = 1, column_ = 1;
  std::vector<std::vector<std::string>> cells_;
};

// Two hidden units whose activations are known: unit 1 sees nothing
// (exactly 0.5), unit 2 cell 1 of the pattern (0,00 without it, 1,00 with
// it). The outputs see nothing: both answer 0.5, off.
void TwoKnownHiddenUnits() {
  netConfig.hiddenCount = 2;
  netState.inputAct[0] = netState.hiddenAct[0] = 1.0f;
  netState.weightInHid[0][2] = -30.0f;
  netState.weightInHid[1][2] = 60.0f;
}

// A send writes, right after its answer line, each hidden unit's bar and
// value beside the editor, and leaves magenta in force for the pass that
// follows. With the bars off the same keys write exactly what they always
// did.
TEST(HiddenBarsInTheEditor, SendShowsEachHiddenUnitBesideTheAnswer) {
  Configure(2, 1, 2, 2);
  TwoKnownHiddenUnits();
  TerminalCapture capture;
  DrawEditor(patterns, 1, EditorCursor{1, 1});
  const std::string pass = capture.Take();
  patterns[1][1] = 1.0f;
  DrawEditor(patterns, 1, EditorCursor{1, 1});
  const std::string passSet = capture.Take();
  patterns[1][1] = 0.0f;
  const std::string answer = M + NL + "Netz: __";
  const std::string heading = "\x1b[4;26H" + M + "Hidden-Units (Muster 1): ";
  const std::string unit1 = "\x1b[5;26H" + M + "H 1 " + Y + "██████████          " + M + " 0,50";
  const std::string bars = heading + unit1 +  //
                           "\x1b[6;26H" + M + "H 2 " + Y + std::string(20, ' ') + M + " 0,00";
  const std::string barsSet = heading + unit1 +  //
                              "\x1b[6;26H" + M + "H 2 " + Y + "████████████████████" + M + " 1,00";
  int16_t current = 1;
  {
    HiddenBarsOn on;
    TerminalCapture::Type("s5sE");
    EditPatterns(patterns, current);
    EXPECT_EQ(capture.Take(), pass + answer + bars + pass + passSet + answer + barsSet + passSet);
  }
  patterns[1][1] = 0.0f;
  TerminalCapture::Type("s5sE");
  EditPatterns(patterns, current);
  EXPECT_EQ(capture.Take(), pass + answer + pass + passSet + answer + passSet);
}

// Twenty hidden units whose activations are known: by unit number j, 0.50,
// 0,00 and 1,00 in turn (j % 3 = 1, 2, 0); those with 0,00 turn to 1,00
// where cell 1 of the pattern is set.
void TwentyKnownHiddenUnits() {
  netConfig.hiddenCount = 20;
  netState.inputAct[0] = netState.hiddenAct[0] = 1.0f;
  for (int j = 1; j <= 20; ++j) {
    if (j % 3 == 2) {
      netState.weightInHid[0][j] = -30.0f;
      netState.weightInHid[1][j] = 60.0f;
    }
    if (j % 3 == 0) netState.weightInHid[0][j] = 30.0f;
  }
}

// In the smallest window the editor takes (67 x 11 for a 2 x 1 grid), the
// bars flow into a second column and the units that do not fit are left
// out, said so in the heading; nothing goes past the window. A switch
// leaves them standing, a redraw draws them again as they stood, and a
// later send covers an earlier one completely (also a longer pattern
// number): the screen is then what a fresh drawing shows.
TEST(HiddenBarsInTheEditor, SmallWindowShowsWhatFitsAndEverySendCoversTheLast) {
  Configure(2, 1, 2, 10);
  TwentyKnownHiddenUnits();
  HiddenBarsOn on;
  ScriptedEditor editor(67, 11);
  const auto pass = [&](int16_t p) {
    return editor.Drawn([&] { DrawEditor(patterns, p, EditorCursor{1, 1}); });
  };
  const auto answer = [&](int16_t p) {
    return M + editor.Drawn([&] {
      ShowResponse(netState, patterns, p);
      ShowHiddenBars(netState, p);
    });
  };
  const auto screen = [&] {
    Screen shown(67, 11);
    shown.Feed(editor.Expected());
    EXPECT_FALSE(shown.overflowed);
    return shown.Lines();
  };

  editor.Expect(pass(1));
  editor.Type("s");
  editor.Expect(answer(1) + pass(1));
  std::vector<std::string> sent = {
      "Tastatur: 4, 6, 8, 2, 5; 'e' zum Beenden, '+ -' zum Musterwechseln,",
      "--------- 's' 'sendet' Muster zum Netz, 'l' löscht gesamtes Muster.",
      "",
      "Muster-Nr.: 1            Hidden-Units 1-14 von 20 (Muster 1):",
      "                         H 1 █████      0,50  H 8            0,00",
      "╔══╗                     H 2            0,00  H 9 ██████████ 1,00",
      "║₧ ║                     H 3 ██████████ 1,00  H10 █████      0,50",
      "╚══╝                     H 4 █████      0,50  H11            0,00",
      " ---> __                 H 5            0,00  H12 ██████████ 1,00",
      "                         H 6 ██████████ 1,00  H13 █████      0,50",
      "Netz: __                 H 7 █████      0,50  H14            0,00",
  };
  EXPECT_EQ(screen(), sent);

  editor.Type("+");
  editor.Expect(pass(2));
  sent[3] = "Muster-Nr.: 2            Hidden-Units 1-14 von 20 (Muster 1):";
  EXPECT_EQ(screen(), sent);
  editor.Continue();
  editor.Expect(Clear + pass(2) + answer(1) + pass(2));
  EXPECT_EQ(screen(), sent);

  // On to pattern 10, set its cell 1 and send; back to 9 and send.
  editor.Type("++++++++");
  for (int16_t p = 3; p <= 10; ++p) editor.Expect(pass(p));
  editor.Type("5");
  patterns[10][1] = 1.0f;
  editor.Expect(pass(10));
  editor.Type("s");
  editor.Expect(answer(10) + pass(10));
  EXPECT_EQ(screen()[3], "Muster-Nr.: 10           Hidden-Units 1-14 von 20 (Muster 10):");
  EXPECT_EQ(screen()[5], "╔══╗                     H 2 ██████████ 1,00  H 9 ██████████ 1,00");
  editor.Type("-");
  editor.Expect(pass(9));
  editor.Type("s");
  editor.Expect(answer(9) + pass(9));
  const std::vector<std::string> covered = screen();
  EXPECT_EQ(covered[3], "Muster-Nr.: 9            Hidden-Units 1-14 von 20 (Muster 9):");
  editor.Continue();
  editor.Expect(Clear + pass(9) + answer(9) + pass(9));
  EXPECT_EQ(screen(), covered);
  patterns[10][1] = 0.0f;

  int16_t current = 1;
  EXPECT_EQ(editor.Run(patterns, current), editor.Expected());
  EXPECT_EQ(current, 9);
  EXPECT_EQ(patterns[10][1], 1.0f);
}

// ---- Pointing at the editor ---------------------------------------------

// Shapes with wider and narrower teacher rows, the smallest and the largest.
constexpr EditorShape PointingShapes[] = {{1, 1, 1}, {1, 1, 3},  {3, 2, 4}, {2, 2, 4},
                                          {5, 8, 4}, {8, 8, 10}, {8, 3, 2}};

int Elements(EditorShape shape) {
  return shape.width * shape.height + shape.outputs;
}

// Where a drawing puts the character after the blue colour (the cursor), as
// {row, column} from the top left: escape sequences take no room, a UTF-8
// character takes one column.
std::pair<int, int> BlueCell(const std::string& drawing) {
  int row = 0, column = 0;
  bool blue = false;
  for (size_t i = 0; i < drawing.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(drawing[i]);
    if (c == 0x1b) {
      const size_t end = drawing.find_first_of("ABCDEFGHJKmH", i + 1);
      blue = drawing.compare(i, end + 1 - i, B) == 0;
      i = end;
    } else if (c == '\n') {
      ++row;
    } else if (c == '\r') {
      column = 0;
    } else if ((c & 0xC0) != 0x80) {
      if (blue) return {row, column};
      ++column;
    }
  }
  return {-1, -1};
}

// A screen cell points at an element exactly where the editor draws the
// cursor on that element.
TEST(EditorPointing, EachCellIsWhereTheEditorDrawsIt) {
  for (const EditorShape shape : PointingShapes) {
    Configure(shape.width, shape.height, shape.outputs, 1);
    std::vector<std::pair<int, int>> drawnAt(size_t(Elements(shape)) + 1);
    for (int e = 1; e <= Elements(shape); ++e) {
      TerminalCapture capture;
      DrawEditor(patterns, 1, CursorOfElement(e, shape));
      drawnAt[size_t(e)] = BlueCell(capture.Take());
    }
    int pointed = 0;
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        const std::optional<EditorCursor> at = CursorAtScreenCell(row, column, shape);
        if (!at) continue;
        ++pointed;
        const int e = ElementAt(*at, shape);
        ASSERT_TRUE(e >= 1 && e <= Elements(shape)) << row << "," << column;
        EXPECT_EQ(drawnAt[size_t(e)], std::make_pair(row, column)) << "element " << e;
        EXPECT_EQ(ElementAt(CursorOfElement(e, shape), shape), e);
      }
    }
    EXPECT_EQ(pointed, Elements(shape)) << shape.width << "x" << shape.height;
  }
}

// From every element to every other: the editor's own keys get there the
// direct way, the rows first, no key undoing another, and never more keys
// than rows and columns apart.
TEST(EditorPointing, KeysReachEveryElementTheDirectWay) {
  for (const EditorShape shape : PointingShapes) {
    Configure(shape.width, shape.height, shape.outputs, 1);
    const int n = Elements(shape);
    for (int from = 1; from <= n; ++from) {
      for (int to = 1; to <= n; ++to) {
        const EditorCursor a = CursorOfElement(from, shape), b = CursorOfElement(to, shape);
        const std::string keys = KeysToCursor(a, b, shape);
        EditorState editor{patterns, 1, a};
        for (char key : keys) ApplyEditorKey(uint8_t(key), editor);
        ASSERT_EQ(ElementAt(editor.cursor, shape), to) << from << " -> " << to << ": " << keys;
        const size_t rows = size_t(std::abs(a.row - b.row));
        EXPECT_EQ(keys.substr(0, rows), std::string(rows, a.row < b.row ? '2' : '8')) << keys;
        EXPECT_EQ(keys.find_first_not_of(a.column < b.column ? "6" : "4", rows), std::string::npos)
            << keys;
        EXPECT_LE(keys.size(), rows + size_t(std::abs(a.column - b.column))) << keys;
      }
    }
  }
}

// The drawing keys, typed into an editor over any table, leave every
// pattern as given and the editor as it opened: pattern 1, the top left.
TEST(EditorPointing, DrawingKeysDrawEveryPatternAsGiven) {
  uint32_t state = 777;
  const auto coin = [&] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % 3 == 0;
  };
  for (const EditorShape shape : PointingShapes) {
    for (int count : {1, 4, MaxPatterns}) {
      Configure(shape.width, shape.height, shape.outputs, int16_t(count));
      const int n = Elements(shape);
      std::vector<bool> wanted;
      for (int p = 1; p <= count; ++p) {
        for (int e = 1; e <= n; ++e) {
          // All set in the last pattern, none in the second.
          wanted.push_back(p == count || (p != 2 && coin()));
        }
      }
      // What was there before (the letters, one-hot teachers, and more).
      InitPatternTable();
      for (int p = 1; p <= count; ++p) patterns[p][p] = 1.0f;
      const std::unique_ptr<bool[]> flat(new bool[wanted.size()]);
      std::copy(wanted.begin(), wanted.end(), flat.get());
      const std::string keys = DrawingKeys(shape, count, std::span(flat.get(), wanted.size()));
      EditorState editor{patterns, 1};
      for (char key : keys) ASSERT_TRUE(ApplyEditorKey(uint8_t(key), editor));
      EXPECT_EQ(editor.current, 1);
      EXPECT_EQ(ElementAt(editor.cursor, shape), 1);
      for (int p = 1; p <= count; ++p) {
        for (int e = 1; e <= n; ++e) {
          ASSERT_EQ(patterns[p][e], wanted[size_t((p - 1) * n + e - 1)] ? 1.0f : 0.0f)
              << shape.width << "x" << shape.height << " pattern " << p << " element " << e;
        }
      }
    }
  }
}

}  // namespace
