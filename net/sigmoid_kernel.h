// A quick form of Sigmoid(x) = 1 / (Exp(-x) + 1) for a float sum x, with
// plain multiplications and additions instead of Exp's fused multiply-adds
// (which WebAssembly must emulate at some twenty operations each), and a
// test that says where its float result could differ from Sigmoid's.
// Written once for any number type, like expkernel::Exp, so that the
// scalar form (which the tests check against Sigmoid on every float) and
// the vector form of the browser build run the same rounded steps.
//
// Ops supplies, besides Exp's Constant, Add, Sub, Mul and Exponent:
//   Real Div(Real a, Real b);
//   void FlagUnlessWithin(Real y, double limit);  marks the lanes where
//                                      |y| <= limit fails (NaN included)
//   void FlagNearFloatMidpoint(Real d);  marks the lanes of positive d
//                                      whose bits lie within MidpointMargin
//                                      of a midpoint between floats
//
// Why an unmarked result rounds to Sigmoid's float. With y = -x, |y| <= 87:
// - k = nearest-ish integer to y / ln 2 (|k| <= 126), rHigh = y - k ln2High
//   is exact (k ln2High has at most 39 bits; when k != 0, y and k ln2High
//   are multiples of 2^-33 whose difference is below 1), and r = rHigh -
//   k ln2Low is r_true within 2^-53 |r| + 2^-85; |r| <= 0.35.
// - The Taylor polynomial to degree 13 leaves out less than 2^-57 of
//   exp(r); r^2 q(r) is below 0.075 and carries about eight roundings, so
//   its absolute error is below 2^-53; 1 + r is split exactly into head and
//   headError; the last two additions round once each. So p = exp(r) within
//   2.5 ulp, and p * 2^k (k in the normal range) is exact: E' = exp(y)
//   within 2^-50.6 relative.
// - Exp itself is within 2^-52 of exp(y) (its steps are rounded once each
//   and its polynomial reaches 2^-57), so |E' - E| <= 2^-50 E.
// - Adding 1 and dividing round once each in both forms, and 1 / (E + 1)
//   moves by at most the relative change of E + 1, which is at most that of
//   E: the doubles d' (here) and d (Sigmoid) differ by less than 2^-48.5 d,
//   that is, by fewer than 24 doubles (a double's step is at least 2^-53 d).
// - Rounding to float changes its result only across a midpoint between
//   floats; for normal floats those are the doubles whose low 29 bits are
//   2^28. Both d and d' exceed exp(-87) / 2 > 2^-126, so they are normal
//   floats or above. When no midpoint lies within MidpointMargin (64)
//   doubles of d', none lies between d and d', and both round to the same
//   float. Every other lane is marked, and so is every lane outside
//   |y| <= 87; the caller computes them with Sigmoid.
// All 2^32 float inputs were checked against Sigmoid once (make
// sigmoid-check, net/tests/wasm/sigmoid_all_floats.cpp): no unflagged float
// differs; within the range, d and d' lie at most 4 doubles apart, Exp is
// within 2^-52.9 of the exponential, and 835 inputs are flagged (none of
// which would have come out wrong).
#pragma once

namespace sigmoidkernel {

constexpr double Limit = 87.0;
constexpr long long MidpointMargin = 64;

template <class Ops>
[[gnu::always_inline]] inline typename Ops::Real QuickSigmoid(Ops& ops, typename Ops::Real x) {
  using Real = typename Ops::Real;
  const Real y = ops.Sub(ops.Constant(0.0), x);
  ops.FlagUnlessWithin(y, Limit);
  const Real shifter = ops.Constant(0x1.8p52);
  const Real k = ops.Sub(ops.Add(ops.Mul(y, ops.Constant(0x1.71547652b82fep0)), shifter), shifter);
  const Real rHigh = ops.Add(ops.Mul(k, ops.Constant(-0x1.62e42fee00000p-1)), y);
  const Real r = ops.Add(ops.Mul(k, ops.Constant(-0x1.a39ef35793c76p-33)), rHigh);

  // exp(r) = 1 + r + r^2 q(r), q to degree 11, in Estrin's scheme.
  const Real r2 = ops.Mul(r, r);
  const Real r4 = ops.Mul(r2, r2);
  const Real r8 = ops.Mul(r4, r4);
  const auto line = [&ops, r](double high, double low) {
    return ops.Add(ops.Mul(ops.Constant(high), r), ops.Constant(low));
  };
  const Real q01 = line(0x1.5555555555555p-3, 0.5);
  const Real q23 = line(0x1.1111111111111p-7, 0x1.5555555555555p-5);
  const Real q45 = line(0x1.a01a01a01a01ap-13, 0x1.6c16c16c16c17p-10);
  const Real q67 = line(0x1.71de3a556c734p-19, 0x1.a01a01a01a01ap-16);
  const Real q89 = line(0x1.ae64567f544e4p-26, 0x1.27e4fb7789f5cp-22);
  const Real q1011 = line(0x1.6124613a86d09p-33, 0x1.1eed8eff8d898p-29);
  const Real q03 = ops.Add(ops.Mul(q23, r2), q01);
  const Real q47 = ops.Add(ops.Mul(q67, r2), q45);
  const Real q811 = ops.Add(ops.Mul(q1011, r2), q89);
  const Real q = ops.Add(ops.Mul(q811, r8), ops.Add(ops.Mul(q47, r4), q03));
  const Real tail = ops.Mul(q, r2);
  const Real one = ops.Constant(1.0);
  const Real head = ops.Add(one, r);
  const Real headError = ops.Add(ops.Sub(one, head), r);
  const Real p = ops.Add(head, ops.Add(headError, tail));

  const Real e = ops.Mul(p, ops.Exponent(ops.Add(k, ops.Constant(0x1.8p52 + 1023.0))));
  const Real d = ops.Div(one, ops.Add(e, one));
  ops.FlagNearFloatMidpoint(d);
  return d;
}

}  // namespace sigmoidkernel
