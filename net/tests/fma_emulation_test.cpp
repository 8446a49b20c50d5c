// The fused multiply-add emulations of the browser build against the
// processor's own (std::fma): the table of hard cases and millions of random
// triples of every kind, bit for bit.
#include "net/fma_emulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "net/bits.h"
#include "net/tests/fma_cases.h"

namespace {

// Same bits, or both NaN (which NaN comes out is not fixed by IEEE).
bool Same(float x, float y) {
  return BitCast<uint32_t>(x) == BitCast<uint32_t>(y) || (x != x && y != y);
}
bool Same(double x, double y) {
  return BitCast<uint64_t>(x) == BitCast<uint64_t>(y) || (x != x && y != y);
}

TEST(FmaEmulation, HardCasesInSinglePrecision) {
  for (const auto& c : fmacases::FloatCases) {
    EXPECT_TRUE(Same(fmaemu::Fma(c.a, c.b, c.c), std::fma(c.a, c.b, c.c)))
        << c.what << ": " << fmaemu::Fma(c.a, c.b, c.c) << " instead of "
        << std::fma(c.a, c.b, c.c);
  }
}

TEST(FmaEmulation, HardCasesInDoublePrecision) {
  for (const auto& c : fmacases::DoubleCases) {
    EXPECT_TRUE(Same(fmaemu::Fma(c.a, c.b, c.c), std::fma(c.a, c.b, c.c)))
        << c.what << ": " << fmaemu::Fma(c.a, c.b, c.c) << " instead of "
        << std::fma(c.a, c.b, c.c);
    EXPECT_TRUE(Same(fmaemu::SlowFma(c.a, c.b, c.c), std::fma(c.a, c.b, c.c)))
        << c.what << " (integer path)";
  }
}

// A few known answers, so that the table also checks the processor's fma.
TEST(FmaEmulation, KnownAnswers) {
  EXPECT_EQ(BitCast<uint32_t>(
                fmaemu::Fma(1.0f + 0x1p-23f, 0x1p-24f * (1.0f - 0x1p-23f), 1.0f + 0x1p-23f)),
            0x3f800001u);
  EXPECT_EQ(BitCast<uint32_t>(fmaemu::Fma(0x1p-80f, -0x1p-80f, 0.0f)), 0x80000000u);
  EXPECT_EQ(fmaemu::Fma(0.1, 10.0, -1.0), 0x1p-54);
  EXPECT_EQ(BitCast<uint64_t>(fmaemu::Fma(0x1p-600, -0x1p-600, 0.0)), uint64_t{1} << 63);
  EXPECT_EQ(fmaemu::Fma(0x1p-538 * 3.0, 0x1p-537, 0.0), 0x1p-1073);
  EXPECT_EQ(fmaemu::Fma(0x1p512, 0x1p512, -fmacases::DoubleMax), 0x1p971);
}

TEST(FmaEmulation, RandomTriplesInSinglePrecision) {
  for (int kind = 0; kind < fmacases::FloatKinds; ++kind) {
    SCOPED_TRACE(fmacases::FloatKindNames[kind]);
    fmacases::Random r{static_cast<uint64_t>(kind) + 1};
    int failures = 0;
    for (int n = 0; n < 1000000 && failures < 5; ++n) {
      const auto t = fmacases::FloatTriple(r, kind);
      const float expected = std::fma(t.a, t.b, t.c);
      if (!Same(fmaemu::Fma(t.a, t.b, t.c), expected)) {
        ++failures;
        ADD_FAILURE() << std::hexfloat << t.a << " * " << t.b << " + " << t.c << " = " << expected;
      }
    }
  }
}

// The whole double emulation, and its integer path alone on every kind.
TEST(FmaEmulation, RandomTriplesInDoublePrecision) {
  for (int kind = 0; kind < fmacases::DoubleKinds; ++kind) {
    SCOPED_TRACE(fmacases::DoubleKindNames[kind]);
    fmacases::Random r{static_cast<uint64_t>(kind) + 100};
    int failures = 0;
    for (int n = 0; n < 1000000 && failures < 5; ++n) {
      const auto t = fmacases::DoubleTriple(r, kind);
      const double expected = std::fma(t.a, t.b, t.c);
      if (!Same(fmaemu::Fma(t.a, t.b, t.c), expected) ||
          !Same(fmaemu::SlowFma(t.a, t.b, t.c), expected)) {
        ++failures;
        ADD_FAILURE() << std::hexfloat << t.a << " * " << t.b << " + " << t.c << " = " << expected
                      << ", got " << fmaemu::Fma(t.a, t.b, t.c) << " and "
                      << fmaemu::SlowFma(t.a, t.b, t.c);
      }
    }
  }
}

}  // namespace
