// What both benchmarks share: the largest run the dialogue allows, and a
// terminal device that reads the Enter ending the wait from a pipe and writes
// everything to /dev/null.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "term/device.h"
#include "net/network.h"
#include "patterns/patterns.h"
#include "training/training.h"

// 10 patterns on an 8 x 8 grid, 20 hidden and 10 output units, 32767 epochs,
// with the program's start patterns (the example letters in patterns 1 to 4,
// empty grids in 5 to 10) and start weights.
inline void SetUpLargestRun(int16_t protocolInterval = 1) {
  ResetDataModel();
  netConfig = NetConfig{10, 8, 8, 64, 10, 20, 32767, protocolInterval, 0.5f};
  netState.inputAct[0] = 1.0f;
  netState.hiddenAct[0] = 1.0f;
  InitWeights(netState);
  InitPatternTable();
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
