#include "training/training.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "display/display.h"
#include "net/network.h"
#include "term/device.h"
#include "term/tests/pipe_terminal.h"
#include "training/graphics_surface.h"

namespace {

// ---------------------------------------------------------------------------
// PlotRow

TEST(PlotRowTest, RowsOfTheStrips) {
  struct Case {
    int16_t patternCount, p;
    float v;
    int16_t row;
  };
  const Case cases[] = {
      {1, 1, 0.0f, 470},
      {1, 1, 1.0f, 10},
      {1, 1, 0.5f, 240},
      {4, 1, 0.0f, 117},  // 117.5 truncated, not rounded
      {4, 1, 1.0f, 2},
      {4, 1, 0.5f, 60},
      {4, 4, 0.0f, 470},
      {4, 4, 1.0f, 355},
      {4, 4, 0.5f, 412},
      {10, 1, 1.0f, 1},
      {10, 10, 0.0f, 470},
      {10, 5, 1.0f, 189},
      {10, 5, 0.0f, 235},
      // Whole-number rows where 470 / patternCount is not exact in binary:
      // they still come out whole.
      {3, 3, 0.0f, 470},
      {6, 6, 0.0f, 470},
      {7, 7, 0.0f, 470},
      {9, 9, 0.0f, 470},
      {3, 1, 1.0f, 3},
      {7, 2, 1.0f, 68},
      // Narrowed to float before truncation: in double these come out just
      // below the whole number (423.9999993, 79.99999999999999).
      {1, 1, 0.1f, 424},
      {3, 1, 0.5f, 80},
      // Truncation toward zero also below row 0 (470 - 473.8 = -3.8).
      {1, 1, 1.03f, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.patternCount << " patterns, p " << c.p << ", v " << c.v);
    netConfig.patternCount = c.patternCount;
    EXPECT_EQ(PlotRow(c.p, c.v), c.row);
  }
}

TEST(PlotRowTest, StripsStayBetweenRowOneAndRow470AndNeverOverlap) {
  for (int16_t count = 1; count <= MaxPatterns; ++count) {
    netConfig.patternCount = count;
    int16_t previousLower = 0;
    for (int16_t p = 1; p <= count; ++p) {
      SCOPED_TRACE(testing::Message() << count << " patterns, p " << p);
      const int16_t upper = PlotRow(p, 1.0f);
      const int16_t lower = PlotRow(p, 0.0f);
      EXPECT_GE(upper, 1);
      EXPECT_LE(lower, 470);
      EXPECT_GT(upper, previousLower);
      EXPECT_LT(upper, lower);
      previousLower = lower;
    }
  }
}

// ---------------------------------------------------------------------------
// The training run. The terminal device reads a pipe and writes a file; the
// display shows nothing, so the framebuffer alone holds the plot.

// Two patterns on a 2 x 1 grid, two hidden and two output units: small enough
// for 32768 epochs in a moment, and learning fast enough that consecutive
// epochs plot different rows.
void SetUpTinyNetwork(int16_t epochCount, int16_t protocolInterval) {
  ResetDataModel();
  netConfig.patternCount = 2;
  netConfig.gridWidth = 2;
  netConfig.gridHeight = 1;
  netConfig.inputCount = 2;
  netConfig.outputCount = 2;
  netConfig.hiddenCount = 2;
  netConfig.epochCount = epochCount;
  netConfig.protocolInterval = protocolInterval;
  netConfig.learningRate = 1.0f;
  netState.inputAct[0] = 1.0f;
  netState.hiddenAct[0] = 1.0f;
  ResetRandom();
  InitWeights(netState);
  // Pattern 1: cells 1 0, teacher 1 0. Pattern 2: cells 0 1, teacher 0 1.
  patterns[1][1] = 1.0f;
  patterns[1][3] = 1.0f;
  patterns[2][2] = 1.0f;
  patterns[2][4] = 1.0f;
}

// What the run must produce, worked out independently: every epoch trains the
// patterns in order; epoch e plots when |interval| divides it.
struct Expected {
  NetState net;
  std::vector<uint8_t> pixels;  // 480 x 640
  int columns = 0;
};

Expected Reference(int epochCount, int interval) {
  Expected ref;
  ref.net = netState;
  ref.pixels.assign(480 * 640, 0);
  const int step = std::abs(interval);
  for (int e = 0; e <= epochCount; ++e) {
    const bool protocol = step != 0 && e % step == 0;
    for (int16_t p = 1; p <= netConfig.patternCount; ++p) {
      PresentPattern(ref.net, patterns, p);
      LearnPattern(ref.net);
      if (!protocol || ref.columns >= 640) continue;
      for (int16_t k = 1; k <= netConfig.outputCount; ++k) {
        const float values[2] = {ref.net.outputAct[k], patterns[p][netConfig.inputCount + k]};
        for (float v : values) ref.pixels[PlotRow(p, v) * 640 + ref.columns] = k;
      }
    }
    if (protocol) ++ref.columns;
  }
  return ref;
}

bool SameBits(const NetState& a, const NetState& b) {
  return std::memcmp(a.weightInHid, b.weightInHid, sizeof a.weightInHid) == 0 &&
         std::memcmp(a.weightHidOut, b.weightHidOut, sizeof a.weightHidOut) == 0;
}

// Each test opens a device of its own, whatever an earlier test left the
// device pointing at.
class TrainNetworkTest : public testing::Test, protected PipeTerminal {
 protected:
  void SetUp() override {
    display::Reset();
    display::Force("none");
    // The bells without their pauses (the end-to-end tests hear them).
    SetTrainingPace({.slowMotionSeconds = 0, .bellPauseMs = 0});
    Output();
  }
};

TEST_F(TrainNetworkTest, ProtocolEpochsWeightsAndPlot) {
  struct Case {
    int16_t epochCount, interval;
    int columns;         // protocol epochs run
    bool anyPlainEpoch;  // then currentPattern ends as patternCount
  };
  const Case cases[] = {
      {12, 0, 0, true},         {12, 1, 13, false},       {12, -1, 13, false},
      {12, 5, 3, true},         {12, -5, 3, true},        {10, 5, 3, true},
      {12, -32768, 1, true},    {12, 32767, 1, true},     {0, 7, 1, false},
      {0, 0, 0, true},          {-1, 1, 0, false},        {-32768, 1, 0, false},
      {32767, 1, 32768, false}, {32767, -32768, 1, true}, {32767, 1000, 33, true},
      {32767, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "epochCount " << c.epochCount << ", interval " << c.interval);
    SetUpTinyNetwork(c.epochCount, c.interval);
    currentPattern = 7;  // as the editor might have left it
    const Expected ref = Reference(c.epochCount, c.interval);
    ASSERT_EQ(ref.columns, c.columns);

    Type("\r");
    TrainNetwork();

    EXPECT_EQ(protocolColumn, c.columns);
    EXPECT_EQ(currentPattern, c.anyPlainEpoch && c.epochCount >= 0 ? 2 : 7);
    EXPECT_TRUE(SameBits(netState, ref.net));
    EXPECT_EQ(std::memcmp(graphicsSurface.pixel, ref.pixels.data(), ref.pixels.size()), 0);
    EXPECT_EQ(Output(), "\a\a\a");  // nothing but the bells
  }
}

TEST_F(TrainNetworkTest, NegativeEpochCountLeavesStartWeightsAndABlackScreen) {
  SetUpTinyNetwork(-5, 1);
  const NetState start = netState;
  Plot(3, 3, 3);  // whatever was shown before is cleared
  Type("\r");
  TrainNetwork();
  EXPECT_TRUE(SameBits(netState, start));
  for (const auto& row : graphicsSurface.pixel)
    for (uint8_t c : row) ASSERT_EQ(c, 0);
}

// Three patterns, two output units, one protocol epoch: twelve points, all in
// column 0, at the rows of the answers before each pattern's own update.
TEST_F(TrainNetworkTest, FirstProtocolEpochPlotsTwelvePointsInColumnZero) {
  SetUpTinyNetwork(0, 1);
  netConfig.patternCount = 3;
  patterns[3][1] = 1.0f;
  patterns[3][2] = 1.0f;  // teacher 0 0: both units share row 470
  NetState replay = netState;
  struct Point {
    int16_t y;
    uint8_t colour;
  };
  std::vector<Point> points;
  for (int16_t p = 1; p <= 3; ++p) {
    PresentPattern(replay, patterns, p);
    const float before[3] = {0.0f, replay.outputAct[1], replay.outputAct[2]};
    LearnPattern(replay);
    for (int16_t k = 1; k <= 2; ++k) {
      points.push_back({PlotRow(p, before[k]), static_cast<uint8_t>(k)});
      points.push_back({PlotRow(p, patterns[p][2 + k]), static_cast<uint8_t>(k)});
    }
  }
  ASSERT_EQ(points.size(), 12u);

  Type("\r");
  TrainNetwork();

  EXPECT_EQ(protocolColumn, 1);
  uint8_t column[480] = {};
  for (const Point& pt : points) column[pt.y] = pt.colour;  // later points win
  EXPECT_EQ(column[470], 2);
  for (int y = 0; y < 480; ++y) {
    EXPECT_EQ(graphicsSurface.pixel[y][0], column[y]) << "row " << y;
    for (int x = 1; x < 640; ++x) ASSERT_EQ(graphicsSurface.pixel[y][x], 0) << x << "," << y;
  }
}

// With all weights 0 every output is exactly 0.5 before the first update.
// Unit 1's teacher point (0.5) and unit 2's output point share row 240; unit
// 2 is drawn after unit 1, so its colour stays.
TEST_F(TrainNetworkTest, ProtocolEpochDrawsUnitsInAscendingOrder) {
  SetUpTinyNetwork(0, 1);
  netConfig.patternCount = 1;
  std::memset(netState.weightInHid, 0, sizeof netState.weightInHid);
  std::memset(netState.weightHidOut, 0, sizeof netState.weightHidOut);
  patterns[1][3] = 0.5f;
  patterns[1][4] = 0.0f;
  EnterGraphics();
  uint16_t column = 41;
  ProtocolEpoch(netState, column);
  EXPECT_EQ(column, 42);
  EXPECT_EQ(graphicsSurface.pixel[240][41], 2);
  EXPECT_EQ(graphicsSurface.pixel[470][41], 2);
}

TEST_F(TrainNetworkTest, ColumnsFrom640OnTrainButDrawNothing) {
  SetUpTinyNetwork(0, 1);
  EnterGraphics();
  const Expected ref = Reference(0, 1);
  uint16_t column = 640;
  ProtocolEpoch(netState, column);
  EXPECT_EQ(column, 641);
  EXPECT_TRUE(SameBits(netState, ref.net));
  for (const auto& row : graphicsSurface.pixel)
    for (uint8_t c : row) ASSERT_EQ(c, 0);
}

// Keys typed before the wait stay queued in order: the wait takes one answer
// (any text will do), the next reader gets the rest.
TEST_F(TrainNetworkTest, WaitTakesOneQueuedAnswer) {
  struct Case {
    std::string typed, echoed;
  };
  const Case cases[] = {{"7\r42\r", "7"}, {"abc\r42\r", "abc"}, {"\r42\r", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SetUpTinyNetwork(3, 1);
    Type(c.typed);
    TrainNetwork();
    EXPECT_EQ(Output(), "\a\a\a" + c.echoed);
    EXPECT_EQ(ReadInteger(), 42);
    Output();
  }
}

}  // namespace
