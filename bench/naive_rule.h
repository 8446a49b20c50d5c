// The training rule of one pattern step written as the plainest double
// loops, for the benchmarks to hold the program's kernels against: the same
// arithmetic as PresentPattern and LearnPattern (net/network.cpp), compiled
// -O3 -march=native (bench/CMakeLists.txt) with nothing skipped or reordered,
// so that it ends with the same weights.
#pragma once

#include <cstdint>

#include "net/net_state.h"

void NaiveTrainPattern(NetState& net, const PatternTable& table, int16_t p);
