#include "training/insight.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "net/network.h"
#include "term/tests/pipe_terminal.h"
#include "training/training.h"

namespace {

// Two patterns on a 2 x 1 grid, two hidden and two output units.
// Pattern 1: cells 1 0, teacher 1 0. Pattern 2: cells 0 1, teacher 0 1.
void SetUpTinyNetwork(int16_t epochCount, int16_t interval) {
  ResetDataModel();
  netConfig = NetConfig{2, 2, 1, 2, 2, 2, epochCount, interval, 1.0f};
  netState.inputAct[0] = 1.0f;
  netState.hiddenAct[0] = 1.0f;
  InitWeights(netState);
  patterns[1][1] = patterns[1][3] = 1.0f;
  patterns[2][2] = patterns[2][4] = 1.0f;
}

// The values of one CSV line, its decimal commas read as points.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, ';');) {
    for (char& c : field) c = c == ',' ? '.' : c;
    fields.push_back(field);
  }
  return fields;
}

std::vector<std::string> Lines(const std::string& csv) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < csv.size();) {
    const size_t end = csv.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    if (end == std::string::npos) break;
    lines.push_back(csv.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The snapshot from weights set by hand: its weights where the view looks
// for them, answers and errors of the net as it is, and the net untouched.
TEST(Insight, SnapshotOfKnownWeights) {
  SetUpTinyNetwork(0, 1);
  std::memset(netState.weightInHid, 0, sizeof netState.weightInHid);
  std::memset(netState.weightHidOut, 0, sizeof netState.weightHidOut);
  netState.weightInHid[0][1] = 0.25f;   // bias of hidden unit 1
  netState.weightInHid[2][1] = -1.5f;   // cell 2 to hidden unit 1
  netState.weightInHid[1][2] = 3.0f;    // cell 1 to hidden unit 2
  netState.weightHidOut[2][1] = -2.0f;  // hidden unit 2 to output unit 1
  netState.weightHidOut[0][2] = 0.5f;   // bias of output unit 2
  // Output unit 1 answers 0.5 wherever its one weight meets an activation of
  // 0: none here, so work out the answers the way the rules do, on a copy.
  NetState expected = netState;
  const NetState before = netState;

  display::Insight insight;
  FillInsight(insight, netState, patterns);

  EXPECT_EQ(std::memcmp(&before, &netState, sizeof before), 0) << "the net is untouched";
  EXPECT_EQ(insight.gridWidth, 2);
  EXPECT_EQ(insight.gridHeight, 1);
  EXPECT_EQ(insight.hidden, 2);
  EXPECT_EQ(insight.outputs, 2);
  EXPECT_EQ(insight.patterns, 2);
  EXPECT_EQ(insight.HiddenWeight(1, 0), 0.25f);
  EXPECT_EQ(insight.HiddenWeight(1, 1), 0.0f);
  EXPECT_EQ(insight.HiddenWeight(1, 2), -1.5f);
  EXPECT_EQ(insight.HiddenWeight(2, 1), 3.0f);
  EXPECT_EQ(insight.OutputWeight(1, 2), -2.0f);
  EXPECT_EQ(insight.OutputWeight(2, 0), 0.5f);
  EXPECT_EQ(insight.OutputWeight(1, 1), 0.0f);
  double total = 0;
  for (int16_t p = 1; p <= 2; ++p) {
    PresentPattern(expected, patterns, p);
    double error = 0;
    for (int k = 1; k <= 2; ++k) {
      EXPECT_EQ(insight.Answer(p, k), expected.outputAct[k]);
      EXPECT_EQ(insight.Target(p, k), patterns[p][2 + k]);
      const double d = double(patterns[p][2 + k]) - double(expected.outputAct[k]);
      error += d * d / 2;
    }
    EXPECT_DOUBLE_EQ(insight.Error(p), error);
    total += error;
  }
  EXPECT_DOUBLE_EQ(insight.totalError, total);
  // Output unit 2 sees only its bias: its answer is the same for both.
  EXPECT_EQ(insight.Answer(1, 2), insight.Answer(2, 2));
}

// All weights 0: every unit answers 0.5, so each pattern's error is
// ½ (0.5² + 0.5²) = 0.25, as a teacher works it out.
TEST(Insight, ErrorsWorkedOutByHand) {
  SetUpTinyNetwork(0, 1);
  std::memset(netState.weightInHid, 0, sizeof netState.weightInHid);
  std::memset(netState.weightHidOut, 0, sizeof netState.weightHidOut);
  display::Insight insight;
  FillInsight(insight, netState, patterns);
  for (int p = 1; p <= 2; ++p) {
    EXPECT_EQ(insight.Answer(p, 1), 0.5f);
    EXPECT_EQ(insight.Error(p), 0.25);
  }
  EXPECT_EQ(insight.totalError, 0.5);
  // The page's form of it: each count and array under its name, the
  // numbers in as many digits as give them back.
  insight.epoch = 3;
  insight.lastEpoch = 9;
  const display::ErrorPoint curve[] = {{0, 0.5}, {2, 0.1}};
  EXPECT_EQ(InsightJson(insight, curve),
            "{\"epoch\":3,\"lastEpoch\":9,\"gridWidth\":2,\"gridHeight\":1,\"hidden\":2,"
            "\"outputs\":2,\"patterns\":2,\"protocolEpochs\":0,"
            "\"hiddenWeights\":[0,0,0,0,0,0],\"outputWeights\":[0,0,0,0,0,0],"
            "\"answers\":[0.5,0.5,0.5,0.5],\"targets\":[1,0,0,1],\"errors\":[0.25,0.25],"
            "\"totalError\":0.5,\"curveEpochs\":[0,2],\"curveErrors\":[0.5,0.10000000000000001]}");
}

class InsightRunTest : public testing::Test, protected PipeTerminal {
 protected:
  void SetUp() override {
    display::Reset();
    display::Force("none");
    SetTrainingPace({.slowMotionSeconds = 0, .bellPauseMs = 0});
  }
  void TearDown() override { KeepProtocolRecord(false); }
};

// The record of a run holds each protocol epoch's answers as the plot shows
// them (worked out here by a run of its own), the curve their summed errors,
// and the CSV every value exactly, with a decimal comma.
TEST_F(InsightRunTest, RecordAndCsvOfARun) {
  struct Case {
    int16_t epochs, interval;
    std::vector<int> protocolEpochs;
  };
  const Case cases[] = {
      {4, 2, {0, 2, 4}}, {3, -2, {0, 2}}, {5, 0, {}}, {-1, 1, {}}, {2, 1, {0, 1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.epochs << " epochs, interval " << c.interval);
    SetUpTinyNetwork(c.epochs, c.interval);
    // The reference: the same steps, the answers right after each step.
    NetState ref = netState;
    std::vector<float> answers;
    for (int e = 0; e <= c.epochs; ++e) {
      for (int16_t p = 1; p <= 2; ++p) {
        TrainPattern(ref, patterns, p);
        if (c.interval != 0 && e % c.interval == 0) {
          answers.push_back(ref.outputAct[1]);
          answers.push_back(ref.outputAct[2]);
        }
      }
    }
    KeepProtocolRecord(true);
    Type("\r");
    TrainNetwork();

    ASSERT_EQ(RecordedProtocolEpochs(), int(c.protocolEpochs.size()));
    const std::string csv = ProtocolCsv();
    // In parts of about 40 bytes: one line each, whole, the same table.
    std::string joined;
    size_t line = 0, parts = 0;
    for (std::string part; !(part = ProtocolCsvPart(line, 40)).empty(); ++parts) {
      EXPECT_TRUE(part.ends_with("\r\n"));
      joined += part;
    }
    EXPECT_EQ(joined, csv);
    EXPECT_EQ(parts, 1 + 2 * c.protocolEpochs.size());
    const std::vector<std::string> lines = Lines(csv);
    ASSERT_EQ(lines.size(), 1 + 2 * c.protocolEpochs.size());
    EXPECT_EQ(lines[0], "Epoche;Muster;Ausgabe 1;Ausgabe 2;Ziel 1;Ziel 2;Fehler");
    for (size_t row = 1; row < lines.size(); ++row) {
      SCOPED_TRACE(lines[row]);
      const std::vector<std::string> f = Fields(lines[row]);
      ASSERT_EQ(f.size(), 7u);
      const size_t i = row - 1;
      const int p = int(i % 2) + 1;
      EXPECT_EQ(std::stoi(f[0]), c.protocolEpochs[i / 2]);
      EXPECT_EQ(std::stoi(f[1]), p);
      EXPECT_EQ(std::strtof(f[2].c_str(), nullptr), answers[2 * i]);
      EXPECT_EQ(std::strtof(f[3].c_str(), nullptr), answers[2 * i + 1]);
      EXPECT_EQ(std::strtof(f[4].c_str(), nullptr), patterns[p][3]);
      EXPECT_EQ(std::strtof(f[5].c_str(), nullptr), patterns[p][4]);
      const double d1 = double(patterns[p][3]) - answers[2 * i];
      const double d2 = double(patterns[p][4]) - answers[2 * i + 1];
      EXPECT_EQ(std::strtod(f[6].c_str(), nullptr), 0.5 * (d1 * d1 + d2 * d2));
    }
    // The curve: each protocol epoch's number and the sum of its patterns'
    // errors.
    const display::Insight& now = InsightNow(c.epochs, c.epochs);
    ASSERT_EQ(now.curve.size(), c.protocolEpochs.size());
    for (size_t e = 0; e < now.curve.size(); ++e) {
      EXPECT_EQ(now.curve[e].epoch, c.protocolEpochs[e]);
      const double sum = std::strtod(Fields(lines[1 + 2 * e])[6].c_str(), nullptr) +
                         std::strtod(Fields(lines[2 + 2 * e])[6].c_str(), nullptr);
      EXPECT_DOUBLE_EQ(now.curve[e].error, sum);
    }
    EXPECT_TRUE(std::memcmp(ref.weightInHid, netState.weightInHid, sizeof ref.weightInHid) == 0);
  }
}

// Without the record nothing is kept, and a new run forgets the last one.
TEST_F(InsightRunTest, NothingKeptWhileOffAndEachRunAfresh) {
  SetUpTinyNetwork(3, 1);
  Type("\r");
  TrainNetwork();
  EXPECT_EQ(RecordedProtocolEpochs(), 0);
  KeepProtocolRecord(true);
  SetUpTinyNetwork(3, 1);
  Type("\r");
  TrainNetwork();
  EXPECT_EQ(RecordedProtocolEpochs(), 4);
  SetUpTinyNetwork(1, 1);
  Type("\r");
  TrainNetwork();
  EXPECT_EQ(RecordedProtocolEpochs(), 2);
}

}  // namespace
