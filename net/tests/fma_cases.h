// Operands for the fused multiply-add emulations: a table of hard cases and
// generators of random triples by kind. The native tests and the browser
// build's sameness check use the same ones. No library distributions: every
// operand is made from the bits of a fixed generator, so both builds see the
// same numbers.
#pragma once

#include <cstdint>
#include <limits>

#include "net/bits.h"

namespace fmacases {

// SplitMix64: a fixed, explicit state.
struct Random {
  uint64_t state;
  uint64_t Next() {
    // The step is odd, so the state runs through all 2^64 values before one repeats, and a start
    // state of 0 works as well as another. The mixing works on the copy z; the state itself stays
    // a plain counter that wraps modulo 2^64.
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // In lo..hi, both included.
  int Between(int lo, int hi) {
    // Needs hi >= lo: with hi = lo - 1 the remainder would divide by zero. Between(-3, 3) takes
    // Next() % 7, so 0..6, and shifts it to -3..3. One number is drawn even when lo equals hi.
    return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1));
  }
};

// Operands of one a * b + c, rounded once.
template <class T>
struct Triple {
  T a, b, c;
};

template <class T>
struct Case {
  // Only the pointer is kept, so the text must outlive the case; the tables below use string
  // literals.
  const char* what;
  T a, b, c;
};

constexpr float FloatMax = std::numeric_limits<float>::max();
constexpr double DoubleMax = std::numeric_limits<double>::max();
constexpr float FloatInf = std::numeric_limits<float>::infinity();
constexpr double DoubleInf = std::numeric_limits<double>::infinity();

// Each case is a rounding decision that a simpler emulation gets wrong.
inline const Case<float> FloatCases[] = {
    {"tie, to even (down)", 1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 0.0f},
    {"tie, to even (up)", 1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 0x1p-23f},
    {"just below a tie, which double rounding makes a tie", 1.0f + 0x1p-23f,
     0x1p-24f * (1.0f - 0x1p-23f), 1.0f + 0x1p-23f},
    {"just above a tie, lost by double rounding", 1.0f + 0x1p-23f, 0x1p-24f * (1.0f + 0x1p-23f),
     1.0f},
    {"tie between large c and a small product", 3.0f, 0x1p-25f, 1.0f + 0x1p-23f},
    {"cancellation to the product's last bits", 1.0f + 0x1p-23f, 1.0f - 0x1p-23f, -1.0f},
    {"cancellation to exactly zero is +0", 1.5f, -2.0f, 3.0f},
    {"-0 product plus -0", -0.0f, 1.0f, -0.0f},
    {"+0 product plus -0", 0.0f, -1.0f, 0.0f},
    {"underflowing negative product plus +0 is -0", 0x1p-80f, -0x1p-80f, 0.0f},
    {"underflowing negative product plus -0 is -0", 0x1p-80f, -0x1p-80f, -0.0f},
    {"subnormal result, exact tie to zero", 0x1p-75f, 0x1p-75f, 0.0f},
    {"subnormal result, above the tie", 0x1p-75f, 0x1.8p-75f, 0.0f},
    {"subnormal result from cancellation", 0x1p-63f, 0x1p-63f + 0x1p-86f, -0x1p-126f},
    {"subnormal result just below a tie, which double rounding makes a tie",
     0x1p-75f * (1.0f + 0x1p-23f), 0x1p-75f * (1.0f - 0x1p-23f), 0x1p-140f + 0x1p-149f},
    {"smallest subnormal minus a tiny product", 0x1p-100f, -0x1p-100f, 0x1p-149f},
    {"subnormal c and a product a quarter below", 0x1p-76f, 0x1p-75f, 0x1p-149f * 3.0f},
    {"product above the float range, brought back by c", 0x1p64f, 0x1p64f, -FloatMax},
    {"largest float plus half a step: tie, to infinity", FloatMax, 1.0f, 0x1p103f},
    {"largest float plus less than half a step", FloatMax, 1.0f, 0x1.fffffep102f},
    {"overflow to -infinity", -FloatMax, 2.0f, -FloatMax},
    {"infinity times zero", FloatInf, 0.0f, 1.0f},
    {"infinite product minus infinity", FloatInf, 1.0f, -FloatInf},
    {"finite product plus infinity", FloatMax, FloatMax, -FloatInf},
    {"NaN operand", std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f},
    // The program's own forms: an input of 1, and a sigmoid output times a weight.
    {"input of one", 1.0f, -0.0933761f, 0.0477612f},
    {"activation times weight", 0.731058598f, -0.0852736f, 0.2213f},
};

// Two 53-bit significands give a product of up to 106 bits, so no wider double holds it exactly.
// The first case is 1 + 2^-26 + 2^-27 + 2^-53: the last term is half a step of 2^-52, and the tie
// goes down to the even neighbour. The case with a tiny c has the same product plus 2^-200, which
// must turn that tie upwards.
inline const Case<double> DoubleCases[] = {
    {"tie, to even (down)", 1.0 + 0x1p-26, 1.0 + 0x1p-27, 0.0},
    {"tie after cancellation", 1.0 + 0x1p-52, 1.0 + 0x1p-52, -1.0},
    {"just below a tie", 1.0 + 0x1p-52, 1.0 - 0x1p-53, 1.0 + 0x1p-52},
    {"just above a tie", 1.0 + 0x1p-52, 0x1p-53 * (1.0 + 0x1p-52), 1.0},
    {"tie between large c and a small product", 3.0, 0x1p-54, 1.0 + 0x1p-52},
    {"a tenth times ten minus one", 0.1, 10.0, -1.0},
    {"cancellation to the product's last bits", 1.0 + 0x1p-52, 1.0 - 0x1p-52, -1.0},
    {"cancellation to exactly zero is +0", 1.5, -2.0, 3.0},
    {"-0 product plus -0", -0.0, 1.0, -0.0},
    {"+0 product plus -0", 0.0, -1.0, 0.0},
    {"underflowing negative product plus +0 is -0", 0x1p-600, -0x1p-600, 0.0},
    {"underflowing negative product plus -0 is -0", 0x1p-600, -0x1p-600, -0.0},
    {"smallest subnormal result", 0x1p-537, 0x1p-537, 0.0},
    {"subnormal result, exact tie to zero", 0x1p-538, 0x1p-537, 0.0},
    {"subnormal result, tie to even (up)", 0x1p-538 * 3.0, 0x1p-537, 0.0},
    {"subnormal result from cancellation", 0x1p-511, 0x1p-511 + 0x1p-563, -0x1p-1022},
    {"smallest subnormal minus half of it: tie to +0", 0x1p-538, -0x1p-537, 0x1p-1074},
    {"smallest subnormal minus a tiny product", 0x1p-600, -0x1p-600, 0x1p-1074},
    {"tiny product on a normal c", 0x1p-600, 0x1p-500, -0x1p-1000},
    {"tiny product on c near one", 0x1p-700, 0x1p-300, 0.5},
    {"subnormal factor", 0x1p-1060, 0x1p1000, 0x1p-61},
    {"product above the double range, brought back by c", 0x1p512, 0x1p512, -DoubleMax},
    {"largest double plus half a step: tie, to infinity", DoubleMax, 1.0, 0x1p970},
    {"largest double plus less than half a step", DoubleMax, 1.0, 0x1.fffffffffffffp969},
    {"huge factors, moderate product", 0x1p1000, 0x1p-999, 1.0},
    {"huge factors, a tie broken by a tiny c", 0x1p1000 * (1.0 + 0x1p-26),
     0x1p-1000 * (1.0 + 0x1p-27), 0x1p-200},
    {"overflow to -infinity", -DoubleMax, 2.0, -DoubleMax},
    {"infinity times zero", DoubleInf, 0.0, 1.0},
    {"infinite product minus infinity", DoubleInf, 1.0, -DoubleInf},
    {"finite product plus infinity", DoubleMax, DoubleMax, -DoubleInf},
    {"NaN operand", 1.0, std::numeric_limits<double>::quiet_NaN(), 1.0},
    // The program's own forms: an error term times a weight plus a float sum,
    // and a step of the exponential's polynomial.
    {"error term times weight", -0.0123456789012345, 0.0853948444128036, 0.0012338161},
    {"polynomial step", 0x1.5555555555555p-3, -0.2876820724517809, 0.5},
};

// Random triples, by kind. The exponents are unbiased (x = 1.m * 2^e).
constexpr int FloatKinds = 7;
// Indexed by the kind given to FloatTriple, so the order must follow its cases; the last name
// belongs to the default branch.
inline const char* const FloatKindNames[FloatKinds] = {
    "any bits",          "near one",      "few mantissa bits (ties)",   "cancellation",
    "subnormal results", "overflow edge", "near ties (double rounding)"};

// Expects e in -126..127. The mantissa is masked to its field but e is not: 128 would give
// infinity or NaN, and more would spill into the sign. For e = 0 and mantissa 0 the field is 127
// << 23, which is 1.0f.
inline float MakeFloat(bool negative, int e, uint32_t mantissa) {
  return BitCast<float>((negative ? 0x80000000u : 0u) | (static_cast<uint32_t>(e + 127) << 23) |
                        (mantissa & 0x7fffffu));
}

// A float with a random mantissa of at most `bits` significant bits after
// the leading one; exponent e, clamped to the float range (below: zero).
inline float RandomFloat(Random& r, int e, int bits) {
  // Drawn before the range test, so a result of zero also uses up one number and has a random
  // sign, which matters for the sign of zero sums.
  const bool negative = (r.Next() & 1) != 0;
  if (e < -149) return negative ? -0.0f : 0.0f;
  // The bits fill the field from the top: for bits = 12, a shift right by 52 leaves 12 bits and a
  // shift left by 11 puts them under the leading one. Zero bits need their own branch because a
  // shift by 64 is undefined; more than 23 would make the second shift negative.
  const uint32_t mantissa =
      bits == 0 ? 0 : static_cast<uint32_t>(r.Next() >> (64 - bits)) << (23 - bits);
  if (e < -126) {  // subnormal: the leading one moves into the mantissa field
    // At e = -149 the shift is 23 and leaves 1, the smallest subnormal. Mantissa bits shifted out
    // are dropped, not rounded.
    const uint32_t full = (0x800000u | mantissa) >> (-126 - e);
    return BitCast<float>((negative ? 0x80000000u : 0u) | full);
  }
  return MakeFloat(negative, e > 127 ? 127 : e, mantissa);
}

// A random float with an exponent in eLo..eHi and bitsLo..bitsHi random
// mantissa bits. The draws come in a fixed order, which the order of
// function arguments is not (compilers differ).
inline float RandomFloatIn(Random& r, int eLo, int eHi, int bitsLo, int bitsHi) {
  const int e = r.Between(eLo, eHi);
  const int bits = r.Between(bitsLo, bitsHi);
  return RandomFloat(r, e, bits);
}

// Operands are drawn in the order a, b, c, since a braced list is evaluated from left to right.
// Function arguments are not, so each call here may hold at most one draw among its arguments;
// where c needs two, RandomFloatIn makes them.
inline Triple<float> FloatTriple(Random& r, int kind) {
  switch (kind) {
    case 0:
      return {BitCast<float>(static_cast<uint32_t>(r.Next())),
              BitCast<float>(static_cast<uint32_t>(r.Next())),
              BitCast<float>(static_cast<uint32_t>(r.Next()))};
    case 1: {
      const int ea = r.Between(-3, 3), eb = r.Between(-3, 3);
      // The product's last bit can lie at 2^(ea + eb - 46). The exponent of c therefore runs from
      // below that bit, where c can only break ties, to above the whole product.
      return {RandomFloat(r, ea, 23), RandomFloat(r, eb, 23),
              RandomFloat(r, ea + eb + r.Between(-50, 5), 23)};
    }
    case 2: {
      const int ea = r.Between(-3, 3), eb = r.Between(-3, 3);
      // Factors of up to 13 significant bits give products of up to 26, just past the 24 of a
      // float, so exact ties are frequent.
      return {RandomFloat(r, ea, r.Between(0, 12)), RandomFloat(r, eb, r.Between(0, 12)),
              RandomFloatIn(r, ea + eb - 30, ea + eb + 3, 0, 23)};
    }
    case 3: {
      const float a = RandomFloat(r, r.Between(-3, 3), 23),
                  b = RandomFloat(r, r.Between(-3, 3), 23);
      const float product = a * b;  // rounded: c cancels all but its error
      // Wraps on purpose: a draw of 1 becomes -2 modulo 2^32, and adding it to the bits moves c
      // two floats towards zero. The product's size stays between 2^-6 and 2^8, so no step reaches
      // zero or infinity.
      const uint32_t step = static_cast<uint32_t>(r.Between(0, 6)) - 3u;
      return {a, b, BitCast<float>(BitCast<uint32_t>(-product) + step)};
    }
    case 4: {
      // The exponents add up to -170..-110, across both the smallest subnormal (2^-149) and the
      // smallest normal float (2^-126). Exponents of c below -149 give signed zeros.
      const int ea = r.Between(-90, -40);
      const int eb = r.Between(-170, -110) - ea;
      return {RandomFloat(r, ea, r.Between(0, 23)), RandomFloat(r, eb, r.Between(0, 23)),
              RandomFloatIn(r, -155, -120, 0, 23)};
    }
    case 5: {
      // Neither factor is near the limit, but the exponents add up to 122..130, on both sides of
      // 2^128. A c of either sign can then push the sum over or bring it back.
      const int ea = r.Between(55, 72);
      const int eb = r.Between(122, 130) - ea;
      return {RandomFloat(r, ea, r.Between(0, 23)), RandomFloat(r, eb, r.Between(0, 23)),
              RandomFloatIn(r, 100, 127, 0, 23)};
    }
    default: {
      // The product close to half a step of c, often closer than double
      // precision resolves: rounding the sum to double first would land on
      // the tie.
      const int ec = r.Between(-20, 20);
      const float a = RandomFloat(r, 0, 23);
      // A c with exponent ec has steps of 2^(ec - 23), so this is half of one. For ec = 0 it is
      // 2^-24, and since the quotient below is rounded to float, a * b misses it by less than
      // 2^-48. The factor a is at least 1 in size, so the division is always defined.
      const float halfStep = MakeFloat((r.Next() & 1) != 0, ec - 24, 0);
      return {a, halfStep / a, RandomFloat(r, ec, 23)};
    }
  }
}

constexpr int DoubleKinds = 9;
// Same order as the cases of DoubleTriple, the default branch last.
inline const char* const DoubleKindNames[DoubleKinds] = {
    "any bits",      "near one",          "few mantissa bits (ties)",
    "cancellation",  "subnormal results", "tiny products",
    "overflow edge", "huge factors",      "near ties"};

// Expects e in -1022..1023, for the same reason as MakeFloat. The ones are 64 bits wide because an
// int cannot be shifted that far.
inline double MakeDouble(bool negative, int e, uint64_t mantissa) {
  return BitCast<double>((negative ? uint64_t{1} << 63 : 0) |
                         (static_cast<uint64_t>(e + 1023) << 52) |
                         (mantissa & ((uint64_t{1} << 52) - 1)));
}

// RandomFloat with the widths of a double: at most 52 bits, and at e = -1074 a shift by 52 that
// leaves 1. The number of draws depends on e and bits, so a change here shifts every later operand
// of the same generator.
inline double RandomDouble(Random& r, int e, int bits) {
  const bool negative = (r.Next() & 1) != 0;
  if (e < -1074) return negative ? -0.0 : 0.0;
  const uint64_t mantissa = bits == 0 ? 0 : (r.Next() >> (64 - bits)) << (52 - bits);
  if (e < -1022) {
    const uint64_t full = ((uint64_t{1} << 52) | mantissa) >> (-1022 - e);
    return BitCast<double>((negative ? uint64_t{1} << 63 : 0) | full);
  }
  return MakeDouble(negative, e > 1023 ? 1023 : e, mantissa);
}

inline double RandomDoubleIn(Random& r, int eLo, int eHi, int bitsLo, int bitsHi) {
  const int e = r.Between(eLo, eHi);
  const int bits = r.Between(bitsLo, bitsHi);
  return RandomDouble(r, e, bits);
}

inline Triple<double> DoubleTriple(Random& r, int kind) {
  switch (kind) {
    case 0:
      return {BitCast<double>(r.Next()), BitCast<double>(r.Next()), BitCast<double>(r.Next())};
    case 1: {
      const int ea = r.Between(-3, 3), eb = r.Between(-3, 3);
      // Here the product's last bit can lie at 2^(ea + eb - 104), so c again starts below it.
      return {RandomDouble(r, ea, 52), RandomDouble(r, eb, 52),
              RandomDouble(r, ea + eb + r.Between(-110, 5), 52)};
    }
    case 2: {
      const int ea = r.Between(-3, 3), eb = r.Between(-3, 3);
      // Up to 28 significant bits in each factor give up to 56 in the product, three more than a
      // double holds.
      return {RandomDouble(r, ea, r.Between(0, 27)), RandomDouble(r, eb, r.Between(0, 27)),
              RandomDoubleIn(r, ea + eb - 60, ea + eb + 3, 0, 52)};
    }
    case 3: {
      const double a = RandomDouble(r, r.Between(-3, 3), 52),
                   b = RandomDouble(r, r.Between(-3, 3), 52);
      const double product = a * b;
      // The same wrapping step of -3..3 neighbours as for floats, modulo 2^64.
      const uint64_t step = static_cast<uint64_t>(r.Between(0, 6)) - 3u;
      return {a, b, BitCast<double>(BitCast<uint64_t>(-product) + step)};
    }
    case 4: {
      const int ea = r.Between(-600, -450);
      const int eb = r.Between(-1130, -1000) - ea;
      return {RandomDouble(r, ea, r.Between(0, 52)), RandomDouble(r, eb, r.Between(0, 52)),
              RandomDoubleIn(r, -1080, -1015, 0, 52)};
    }
    case 5: {
      // The product itself is a normal number, but its last bit can lie near 2^(ea + eb - 104).
      // For sums below -970 that is under 2^-1074, so the error of the rounded product need not be
      // a double.
      const int ea = r.Between(-600, -300);
      const int eb = r.Between(-1000, -880) - ea;
      return {RandomDouble(r, ea, 52), RandomDouble(r, eb, 52),
              RandomDouble(r, r.Between(-1050, -850), 52)};
    }
    case 6: {
      const int ea = r.Between(500, 530);
      const int eb = r.Between(1015, 1030) - ea;
      return {RandomDouble(r, ea, r.Between(0, 52)), RandomDouble(r, eb, r.Between(0, 52)),
              RandomDoubleIn(r, 990, 1023, 0, 52)};
    }
    case 7: {
      // From 2^997 on, multiplying a by a splitting constant of 2^27 + 1 overflows, although the
      // product a * b stays between about 2^-60 and 2^32. The exponent of b can fall below -1022,
      // making b subnormal or, below -1074, zero.
      const int ea = r.Between(990, 1023);
      return {RandomDouble(r, ea, r.Between(0, 52)), RandomDouble(r, r.Between(-60, 30) - ea, 52),
              RandomDoubleIn(r, -40, 40, 0, 52)};
    }
    default: {
      const int ec = r.Between(-20, 20);
      const double a = RandomDouble(r, 0, 52);
      // For ec = 0 this is 2^-53, half a step of c. The rounded quotient makes a * b miss it by
      // less than 2^-106, so the side of the tie shows only in the product's last bits.
      const double halfStep = MakeDouble((r.Next() & 1) != 0, ec - 53, 0);
      return {a, halfStep / a, RandomDouble(r, ec, 52)};
    }
  }
}

}  // namespace fmacases
