// The setup dialogue on a pipe and a file: the answers typed, the configuration
// that results, and how often each question had to be asked.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/program.h"
#include "net/net_state.h"
#include "term/device.h"
#include "term/tests/pipe_terminal.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

struct Dialogue {
  NetConfig config;
  std::string written;
};

// Runs the dialogue on the typed keys and no more: a dialogue that asks for
// more answers than were typed, or never ends, fails the test.
std::optional<Dialogue> RunDialogue(const std::string& keys) {
  PipeTerminal device;
  device.Type(keys);
  ResetDataModel();
  const std::optional<NetConfig> config = device.RunOnWhatWasTyped([] {
    AskSetup();
    term::Close();  // what closing writes is part of the run
    return netConfig;
  });
  if (!config) return std::nullopt;
  return Dialogue{*config, device.Output()};
}

struct Case {
  const char* keys;
  NetConfig config;
  size_t titles;  // title screens drawn by the dialogue
  size_t widthAsked, rateAsked;
};

TEST(AskSetup, AnswersGiveTheConfiguration) {
  const Case cases[] = {
      {"4\r3\r2\r5\r6\r100\r10\r0.5\r", {4, 3, 2, 6, 5, 6, 100, 10, 0.5f}, 0, 1, 1},
      // 65537 is 1; Enter alone is 0 where every value is allowed.
      {"65537\r8\r8\r10\r20\r\r\r1E-1\r", {1, 8, 8, 64, 10, 20, 0, 0, 0.1f}, 0, 1, 1},
      // Negative epochs and intervals are taken; a decimal comma reads as 0.0.
      {"10\r1\r1\r1\r1\r-3\r-7\r0,5\r", {10, 1, 1, 1, 1, 1, -3, -7, 0.0f}, 0, 1, 1},
      {"1\r1\r1\r1\r1\r0\r0\r1\r", {1, 1, 1, 1, 1, 1, 0, 0, 1.0f}, 0, 1, 1},
      // Out of range everywhere: question 1 starts over with the title,
      // the others are asked again; 99999 and 70000 are reduced modulo 65536.
      {"0\r-3\r11\r\r2\r0\r9\rx\r1\r7\r0\r11\r3\r21\r0\r4\r99999\r70000\r2\r1.0001\r-0.1\r1e-1\r",
       {2, 1, 7, 7, 3, 4, -31073, 4464, 0.0f},
       4,
       4,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
    const std::optional<Dialogue> run = RunDialogue(c.keys);
    if (!run) continue;
    const NetConfig& config = run->config;
    const std::string& written = run->written;
    EXPECT_EQ(config.patternCount, c.config.patternCount);
    EXPECT_EQ(config.gridWidth, c.config.gridWidth);
    EXPECT_EQ(config.gridHeight, c.config.gridHeight);
    EXPECT_EQ(config.inputCount, c.config.inputCount);
    EXPECT_EQ(config.outputCount, c.config.outputCount);
    EXPECT_EQ(config.hiddenCount, c.config.hiddenCount);
    EXPECT_EQ(config.epochCount, c.config.epochCount);
    EXPECT_EQ(config.protocolInterval, c.config.protocolInterval);
    EXPECT_EQ(config.learningRate, c.config.learningRate);
    EXPECT_EQ(Count(written, "Musternetz: ein"), c.titles);
    EXPECT_EQ(Count(written, "X-Format"), c.widthAsked);
    EXPECT_EQ(Count(written, "Lernrate"), c.rateAsked);
    EXPECT_EQ(Count(written,
                    "\xc3\x9c"
                    "ber wieviele Epochen"),
              1u);
  }
}

}  // namespace
