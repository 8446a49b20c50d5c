// The scalar form of sigmoidkernel::QuickSigmoid, for the native checks.
#pragma once

#include <cstdint>

#include "net/bits.h"
#include "net/sigmoid_kernel.h"

namespace sigmoidtest {

struct ScalarOps {
  using Real = double;
  bool flagged = false;
  Real Constant(double c) const { return c; }
  Real Add(Real a, Real b) const { return a + b; }
  Real Sub(Real a, Real b) const { return a - b; }
  Real Mul(Real a, Real b) const { return a * b; }
  Real Div(Real a, Real b) const { return a / b; }
  Real Exponent(Real biased) const { return BitCast<double>(BitCast<uint64_t>(biased) << 52); }
  void FlagUnlessWithin(Real y, double limit) { flagged |= !(y <= limit && y >= -limit); }
  void FlagNearFloatMidpoint(Real d) {
    const uint64_t low = (BitCast<uint64_t>(d) + (sigmoidkernel::MidpointMargin - (1u << 28))) &
                         ((uint64_t{1} << 29) - 1);
    flagged |= low <= 2 * sigmoidkernel::MidpointMargin;
  }
};

// The quick sigmoid of x as a double, and whether it is flagged.
struct Quick {
  double value;
  bool flagged;
};
inline Quick QuickSigmoid(float x) {
  ScalarOps ops;
  const double d = sigmoidkernel::QuickSigmoid(ops, static_cast<double>(x));
  return {d, ops.flagged};
}

}  // namespace sigmoidtest
