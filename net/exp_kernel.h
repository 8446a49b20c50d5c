// The one algorithm behind Exp, written once for any number type that offers
// the operations below, so that the scalar form and the vector form execute
// the same correctly rounded steps on every lane and agree bit for bit.
//
// Ops supplies:
//   using Real;                        a double or a vector of doubles
//   Real Constant(double);             every lane set to the value
//   Real Add(Real, Real), Sub, Mul;
//   Real Fma(Real a, Real b, Real c);  a * b + c rounded once
//   Real Clamp(Real x, Real lo, Real hi);  x < lo ? lo : x > hi ? hi : x
//                                      (so that NaN passes unchanged)
//   Real Exponent(Real biased);        the double whose bit pattern is the
//                                      low 12 bits of `biased` shifted to
//                                      the exponent field
#pragma once

namespace expkernel {

// exp(x) = 2^k * exp(r), k = nearest integer to x / ln 2, |r| <= ln 2 / 2.
template <class Ops>
typename Ops::Real Exp(typename Ops::Real x) {
  using Real = typename Ops::Real;
  // Adding 1.5 * 2^52 rounds any double of magnitude below 2^51 to an integer.
  const Real shifter = Ops::Constant(0x1.8p52);
  // Beyond +-1000 the result is infinite or zero anyway; the bound keeps k
  // small enough for the two-step scaling below.
  x = Ops::Clamp(x, Ops::Constant(-1000.0), Ops::Constant(1000.0));

  const Real k = Ops::Sub(Ops::Fma(x, Ops::Constant(0x1.71547652b82fep0), shifter), shifter);
  // ln 2 in two parts; k * ln2High is exact (the part has 32 significant
  // bits), and so is x - k * ln2High, which lies close to zero.
  Real r = Ops::Fma(k, Ops::Constant(-0x1.62e42fee00000p-1), x);
  r = Ops::Fma(k, Ops::Constant(-0x1.a39ef35793c76p-33), r);

  // Taylor series to degree 13: the remainder is below 2^-57 for |r| <= 0.35.
  Real p = Ops::Constant(0x1.6124613a86d09p-33);             // 1/13!
  p = Ops::Fma(p, r, Ops::Constant(0x1.1eed8eff8d898p-29));  // 1/12!
  p = Ops::Fma(p, r, Ops::Constant(0x1.ae64567f544e4p-26));  // 1/11!
  p = Ops::Fma(p, r, Ops::Constant(0x1.27e4fb7789f5cp-22));  // 1/10!
  p = Ops::Fma(p, r, Ops::Constant(0x1.71de3a556c734p-19));  // 1/9!
  p = Ops::Fma(p, r, Ops::Constant(0x1.a01a01a01a01ap-16));  // 1/8!
  p = Ops::Fma(p, r, Ops::Constant(0x1.a01a01a01a01ap-13));  // 1/7!
  p = Ops::Fma(p, r, Ops::Constant(0x1.6c16c16c16c17p-10));  // 1/6!
  p = Ops::Fma(p, r, Ops::Constant(0x1.1111111111111p-7));   // 1/5!
  p = Ops::Fma(p, r, Ops::Constant(0x1.5555555555555p-5));   // 1/4!
  p = Ops::Fma(p, r, Ops::Constant(0x1.5555555555555p-3));   // 1/3!
  p = Ops::Fma(p, r, Ops::Constant(0.5));
  p = Ops::Fma(p, r, Ops::Constant(1.0));
  p = Ops::Fma(p, r, Ops::Constant(1.0));

  // 2^k as 2^k1 * 2^k2 with both halves normal: the first product is exact,
  // the second rounds once, also into the subnormal range and at overflow.
  const Real k1 = Ops::Sub(Ops::Fma(k, Ops::Constant(0.5), shifter), shifter);
  const Real k2 = Ops::Sub(k, k1);
  const Real bias = Ops::Constant(0x1.8p52 + 1023.0);
  return Ops::Mul(Ops::Mul(p, Ops::Exponent(Ops::Add(k1, bias))),
                  Ops::Exponent(Ops::Add(k2, bias)));
}

}  // namespace expkernel
