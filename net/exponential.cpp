/*
 * Runs the shared exponential kernel on one double at a time, with plain operators and FusedMulAdd
 * as its arithmetic.
 */
#include "net/exponential.h"

#include <cstdint>

#include "net/bits.h"
#include "net/exp_kernel.h"
#include "net/fused.h"

namespace {

struct ScalarOps {
  using Real = double;
  static Real Constant(double c) { return c; }
  static Real Add(Real a, Real b) { return a + b; }
  static Real Sub(Real a, Real b) { return a - b; }
  static Real Mul(Real a, Real b) { return a * b; }
  static Real Fma(Real a, Real b, Real c) { return FusedMulAdd(a, b, c); }
  static Real FmaExact(Real a, Real b, Real c) { return Fma(a, b, c); }
  static Real FmaSmall(Real a, Real b, Real c) { return Fma(a, b, c); }
  static Real Reduced(Real r) { return r; }
  static Real Clamp(Real x, Real lo, Real hi) { return x < lo ? lo : x > hi ? hi : x; }
  // The shift drops the shifter's own high bits and leaves a zero mantissa, so the result is an
  // exact power of two: k1 = 3 gives low bits 1026, hence 2^3 = 8.
  static Real Exponent(Real biased) { return BitCast<double>(BitCast<uint64_t>(biased) << 52); }
};

}  // namespace

Working Exp(Working x) {
  return expkernel::Exp<ScalarOps>(x);
}
