// What both benchmarks share: the largest run the dialogue allows, and a
// terminal device that reads the Enter ending the wait from a pipe and writes
// everything to /dev/null.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>

#include "net/network.h"
#include "patterns/patterns.h"
#include "term/device.h"
#include "training/training.h"

// The grids of the ten patterns: the program's start patterns (the example
// letters in patterns 1 to 4, about a quarter of their cells set; empty
// grids in 5 to 10), or dense ones, each cell of every pattern set with
// probability 1/2 from a fixed generator. The teacher values are the start
// table's either way.
enum class Cells { Start, Dense };

inline const char* Name(Cells cells) {
  return cells == Cells::Start ? "start_patterns" : "dense_patterns";
}

// 10 patterns on an 8 x 8 grid, `hidden` hidden and 10 output units, 32767
// epochs, with the program's start weights.
inline void SetUpLargestRun(int16_t protocolInterval = 1, int16_t hidden = 20,
                            Cells cells = Cells::Start) {
  ResetDataModel();
  netConfig = NetConfig{10, 8, 8, 64, 10, hidden, 32767, protocolInterval, 0.5f};
  netState.inputAct[0] = 1.0f;
  netState.hiddenAct[0] = 1.0f;
  InitWeights(netState);
  InitPatternTable();
  if (cells == Cells::Dense) {
    std::mt19937 generator(26);
    std::bernoulli_distribution set(0.5);
    for (int p = 1; p <= 10; ++p) {
      for (int c = 1; c <= 64; ++c) patterns[p][c] = set(generator) ? 1.0f : 0.0f;
    }
  }
  // The run at full speed, and the bells without their pauses: what is
  // timed is the training.
  SetTrainingPace({.slowMotionSeconds = 0, .bellPauseMs = 0});
}

struct NullTerminal {
  int in[2] = {-1, -1};
  int out = -1;
  NullTerminal() {
    if (pipe(in) != 0) std::abort();
    out = open("/dev/null", O_WRONLY);
    if (out < 0) std::abort();
    term::Open(in[0], out);
  }
  ~NullTerminal() {
    term::Close();
    close(in[0]);
    close(in[1]);
    close(out);
  }
  NullTerminal(const NullTerminal&) = delete;
  NullTerminal& operator=(const NullTerminal&) = delete;
  void PressEnter() {
    if (write(in[1], "\r", 1) != 1) std::abort();
  }
};
