// The two implementations behind the network operations of network.h: the
// plain scalar kernels, which are the readable reference, and the vector
// kernels, which give the same bits faster: AVX2 + FMA on x86
// (fast_kernels.cpp), SIMD128 in the browser build (simd128_kernels.cpp).
// Only network.cpp chooses between them; tests call them directly to
// compare.
#pragma once

#include "net/net_state.h"

namespace plain {
void PropagateHidden(NetState& net);
void PropagateOutput(NetState& net);
void PresentPattern(NetState& net, const PatternTable& table, int16_t p);
void LearnPattern(NetState& net);
void TrainPattern(NetState& net, const PatternTable& table, int16_t p);
}  // namespace plain

namespace fast {
// True when this CPU runs the vector kernels (AVX2 and FMA; always in a
// build for WebAssembly SIMD128).
bool Supported();
// Call only when Supported().
void PropagateHidden(NetState& net);
void PropagateOutput(NetState& net);
void PresentPattern(NetState& net, const PatternTable& table, int16_t p);
void LearnPattern(NetState& net);
void TrainPattern(NetState& net, const PatternTable& table, int16_t p);
// Exp on four values at once: the vector form of Exp, same bits.
void Exp4(const double in[4], double out[4]);
}  // namespace fast
