// Start weights, forward propagation and back-propagation learning.
// Pure arithmetic on the data model; no input or output.
#pragma once

#include "net/net_state.h"

// The random source: the next unsigned 32-bit number divided by 2^32, at
// working precision. The generator starts from a fixed state.
Working RandomReal();
// Puts the generator back to its fixed start state (as at program start).
void ResetRandom();

void InitWeights(NetState& net);

Working Sigmoid(float x);
void PropagateHidden(NetState& net);
void PropagateOutput(NetState& net);
void PresentPattern(NetState& net, const PatternTable& table, int16_t p);

Working OutputDelta(int16_t k, const NetState& net);
Working HiddenDelta(int16_t j, const NetState& net);
void LearnPattern(NetState& net);
// One pattern step of the training: PresentPattern, then LearnPattern, in one
// call, so that the fast kernels share the work the two have in common.
void TrainPattern(NetState& net, const PatternTable& table, int16_t p);

// Which kernels carry out propagation and learning. Both give the same bits;
// Fast (AVX2 + FMA vectors, or WebAssembly SIMD128) is chosen at start where
// the CPU has it.
enum class Kernel { Plain, Fast };
// Fast falls back to Plain on a CPU without AVX2 and FMA.
void UseKernel(Kernel kernel);
Kernel CurrentKernel();
