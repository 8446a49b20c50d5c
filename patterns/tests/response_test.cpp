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
  ASSERT_EQ(netState.outputAct[1], 0.5f);
  ASSERT_EQ(netState.outputAct[2], 0.5f);
  ASSERT_EQ(netState.outputAct[3], std::nextafter(0.5f, 1.0f));
  ASSERT_TRUE(std::isnan(netState.outputAct[4]));
  EXPECT_EQ(capture.Take(), "\r\nNetz: __■_■_");
}

TEST(ShowResponse, PresentsTheShownPatternAndChangesNoWeight) {
  Configure({-1.0f, 1.0f});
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

}  // namespace
