// The fused multiply-add of the network's arithmetic: a * b + c rounded once.
// Natively std::fma (the processor's instruction, or the C library's exact
// software where there is none). WebAssembly has no deterministic fused
// multiply-add, so the browser build computes it exactly from ordinary
// operations (net/fma_emulation.h); both give the same bits. The build says
// which (MN_FMA_EMULATED, net/CMakeLists.txt).
#pragma once

#include <cmath>

#include "net/fma_emulation.h"

inline constexpr bool FmaEmulated = MN_FMA_EMULATED;

inline float FusedMulAdd(float a, float b, float c) {
  if constexpr (FmaEmulated) {
    return fmaemu::Fma(a, b, c);
  } else {
    return std::fma(a, b, c);
  }
}

inline double FusedMulAdd(double a, double b, double c) {
  if constexpr (FmaEmulated) {
    return fmaemu::Fma(a, b, c);
  } else {
    return std::fma(a, b, c);
  }
}
