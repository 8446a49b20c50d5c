// The answer line: one mark per output unit, on strictly above 0.5.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "net/net_state.h"
#include "patterns/patterns.h"
#include "patterns/tests/terminal_capture.h"

namespace {

// A network whose weights are all 0.0 except the bias weights of the output
// units: output k then sees exactly the sum biases[k - 1].
void Configure(const std::vector<float>& biases) {
  ResetDataModel();
  netConfig.gridWidth = 2;
  netConfig.gridHeight = 1;
  netConfig.inputCount = 2;
  netConfig.hiddenCount = 2;
  netConfig.outputCount = static_cast<int16_t>(biases.size());
  netConfig.patternCount = 2;
  // Index 0 is the bias unit of each layer, held at 1.0, so weightHidOut[0][k] reaches output k
  // unscaled. Real units count from 1, hence biases[k - 1] in the loop.
  netState.inputAct[0] = 1.0f;
  netState.hiddenAct[0] = 1.0f;
  for (size_t k = 1; k <= biases.size(); ++k) netState.weightHidOut[0][k] = biases[k - 1];
}

TEST(ShowResponse, OnMeansStrictlyAboveOneHalf) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Sums 0 and 2^-26 give exactly 0.5, 2^-22 the next float above it.
  Configure({0.0f, std::ldexp(1.0f, -26), std::ldexp(1.0f, -22), nan, 3.0f, -3.0f});
  TerminalCapture capture;
  const int16_t current = 1;
  ShowResponse(netState, patterns, current);
  // The marks prove something only if the activations are exactly these, so a mismatch stops the
  // test first. Near 0 the logistic curve is about 0.5 + x/4, and floats just above 0.5 lie 2^-24
  // apart: 2^-26 adds 2^-28, which rounds away, while 2^-22 adds one full step. NaN compares false
  // with 0.5 and so shows as off.
  ASSERT_EQ(netState.outputAct[1], 0.5f);
  ASSERT_EQ(netState.outputAct[2], 0.5f);
  ASSERT_EQ(netState.outputAct[3], std::nextafter(0.5f, 1.0f));
  ASSERT_TRUE(std::isnan(netState.outputAct[4]));
  EXPECT_EQ(capture.Take(), "\r\nNetz: __■_■_");
}

TEST(ShowResponse, PresentsTheShownPatternAndChangesNoWeight) {
  Configure({-1.0f, 1.0f});
  // The two patterns light different cells, so presenting the wrong one would show in inputAct.
  // With two inputs, the teacher values start at cell 3.
  patterns[1][1] = 1.0f;
  patterns[2][2] = 1.0f;
  patterns[2][3] = 1.0f;  // teacher value of output 1
  const NetState before = netState;
  TerminalCapture capture;
  const int16_t current = 2;
  ShowResponse(netState, patterns, current);
  EXPECT_EQ(capture.Take(), "\r\nNetz: _■");
  EXPECT_EQ(netState.inputAct[1], 0.0f);
  EXPECT_EQ(netState.inputAct[2], 1.0f);
  EXPECT_EQ(netState.teacherOut[1], 1.0f);
  EXPECT_EQ(netState.teacherOut[2], 0.0f);
  EXPECT_EQ(std::memcmp(before.weightInHid, netState.weightInHid, sizeof before.weightInHid), 0);
  EXPECT_EQ(std::memcmp(before.weightHidOut, netState.weightHidOut, sizeof before.weightHidOut), 0);
}

// "S" in the editor: the answer line in magenta under the editor as drawn,
// then the editor drawn again over it, the cursor where it was.
TEST(ShowResponse, SendKeyWritesTheAnswerInMagentaUnderTheEditor) {
  Configure({2.0f});
  TerminalCapture capture;
  DrawEditor(patterns, 1, EditorCursor{1, 1});
  const std::string first = capture.Take();
  DrawEditor(patterns, 1, EditorCursor{2, 1});
  const std::string onTeacher = capture.Take();
  const std::string answer = "\x1b[0;35;1m\r\nNetz: ■";
  TerminalCapture::Type("2sSE");
  int16_t current = 1;
  EditPatterns(patterns, current);
  EXPECT_EQ(capture.Take(), first + onTeacher + answer + onTeacher + answer + onTeacher);
}

// --- The hidden units' bars --------------------------------------------------

struct BarCase {
  float activation;
  int cells;
  std::string bar, value;  // code page 437
};

TEST(HiddenBars, ShowTheActivationToTheNearestHalfCell) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::string full = "\xdb", half = "\xdd";
  const auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const BarCase cases[] = {
      {0.0f, 20, std::string(20, ' '), "0,00"},
      {0.5f, 20, repeat(full, 10) + std::string(10, ' '), "0,50"},
      {1.0f, 20, repeat(full, 20), "1,00"},
      {0.53f, 20, repeat(full, 10) + half + std::string(9, ' '), "0,53"},
      {0.0125f, 20, half + std::string(19, ' '), "0,01"},  // 0.5 of a half cell rounds up
      {0.01f, 20, std::string(20, ' '), "0,01"},           // less than half a half cell
      {0.999f, 20, repeat(full, 20), "1,00"},
      {nan, 20, std::string(20, ' '), " NaN"},
      {-0.0f, 20, std::string(20, ' '), "0,00"},  // no minus sign
      {-0.25f, 20, std::string(20, ' '), "0,00"},
      {1.5f, 20, repeat(full, 20), "1,00"},
      {inf, 20, repeat(full, 20), "1,00"},
      {-inf, 20, std::string(20, ' '), "0,00"},
      {0.5f, 10, repeat(full, 5) + std::string(5, ' '), "0,50"},
      {0.26f, 10, repeat(full, 2) + half + std::string(7, ' '), "0,26"},
      {0.74f, 1, half, "0,74"},
      {0.76f, 1, full, "0,76"},
      {0.2f, 1, " ", "0,20"},
      {0.7f, 0, "", "0,70"},
  };
  for (const BarCase& c : cases) {
    EXPECT_EQ(HiddenBar(c.activation, c.cells), c.bar) << c.activation << " in " << c.cells;
    EXPECT_EQ(HiddenValue(c.activation), c.value) << c.activation;
  }
}

struct LayoutCase {
  const char* what;
  int units, columns, rows;
  HiddenBarsLayout
      layout;  // column, headingRow, perColumn, columns, stride, cells, shown, headingWidth
};

TEST(HiddenBars, LayOutRightOfTheEditorInTheWindowThereIs) {
  const LayoutCase cases[] = {
      {"two units", 2, 80, 25, {26, 4, 2, 1, 31, 20, 2, 25}},
      {"all 20 in one column", 20, 80, 25, {26, 4, 20, 1, 31, 20, 20, 25}},
      {"the largest grid's rows: a second column", 20, 80, 18, {26, 4, 14, 2, 28, 17, 20, 25}},
      {"the smallest window: units left out", 20, 67, 11, {26, 4, 7, 2, 21, 10, 14, 37}},
      {"a wide window takes a third column", 20, 120, 11, {26, 4, 7, 3, 31, 20, 20, 25}},
      {"too narrow for two: one short column", 5, 40, 6, {26, 4, 2, 1, 16, 5, 2, 13}},
      {"just one character of bar", 1, 36, 5, {26, 4, 1, 1, 12, 1, 1, 7}},
      {"no room for a unit row", 3, 35, 25, {}},
      {"no row below the heading", 3, 80, 4, {}},
      {"no hidden unit", 0, 80, 25, {}},
  };
  for (const LayoutCase& c : cases) {
    const HiddenBarsLayout got = LayOutHiddenBars(c.units, c.columns, c.rows);
    const HiddenBarsLayout& want = c.layout;
    EXPECT_EQ(got.shown, want.shown) << c.what;
    if (want.shown == 0) continue;
    EXPECT_EQ(got.column, want.column) << c.what;
    EXPECT_EQ(got.headingRow, want.headingRow) << c.what;
    EXPECT_EQ(got.perColumn, want.perColumn) << c.what;
    EXPECT_EQ(got.columns, want.columns) << c.what;
    EXPECT_EQ(got.stride, want.stride) << c.what;
    EXPECT_EQ(got.cells, want.cells) << c.what;
    EXPECT_EQ(got.headingWidth, want.headingWidth) << c.what;
  }
}

// In every window, with any number of units: every row the bars take lies
// inside it, short of its last column, right of the editor's drawing from
// row 4 on, and the columns of bars do not touch.
TEST(HiddenBars, NeverReachPastTheWindow) {
  for (int units = 1; units <= MaxHidden; ++units) {
    for (int columns = 1; columns <= 140; ++columns) {
      for (int rows = 1; rows <= 40; ++rows) {
        const HiddenBarsLayout l = LayOutHiddenBars(units, columns, rows);
        if (l.shown == 0) {
          ASSERT_TRUE(columns < 26 + 10 || rows < 5) << columns << " x " << rows;
          continue;
        }
        const std::string at = std::to_string(units) + " units in " + std::to_string(columns) +
                               " x " + std::to_string(rows);
        ASSERT_GE(l.column, 26) << at;
        ASSERT_GE(l.headingRow, 4) << at;
        ASSERT_GE(l.cells, 1) << at;
        ASSERT_LE(l.cells, 20) << at;
        ASSERT_LE(l.column + l.headingWidth, columns) << at;
        ASSERT_LE(l.column + (l.columns - 1) * l.stride + HiddenUnitWidth(l.cells), columns) << at;
        ASSERT_LE(l.headingRow + l.perColumn, rows) << at;
        ASSERT_GT(l.stride, HiddenUnitWidth(l.cells)) << at;
        ASSERT_EQ(l.shown, std::min(units, l.columns * l.perColumn)) << at;
        // Units are left out only where no further column fits.
        if (l.shown < units) {
          ASSERT_GT(l.column + l.columns * l.stride + HiddenUnitWidth(10), columns) << at;
        }
      }
    }
  }
}

}  // namespace
