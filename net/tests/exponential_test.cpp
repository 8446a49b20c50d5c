// Accuracy of the project's exponential against the long double one.
#include "net/exponential.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Error of Exp(x) in units in the last place of the result.
double UlpError(double x) {
  const double got = Exp(x);
  const long double exact = std::exp(static_cast<long double>(x));
  const double ulp = std::nextafter(got, std::numeric_limits<double>::infinity()) - got;
  return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / ulp);
}

TEST(Exp, BelowOneUlpOverTheWholeRange) {
  std::mt19937_64 rng(99);
  struct Range {
    double lo, hi;
  };
  // The sums of a network, then the ends where the result overflows or
  // becomes subnormal.
  const Range ranges[] = {{-30.0, 30.0}, {-745.0, -700.0}, {700.0, 709.78}, {-1e-6, 1e-6}};
  for (const Range& range : ranges) {
    std::uniform_real_distribution<double> draw(range.lo, range.hi);
    double worst = 0.0, worstAt = 0.0;
    for (int n = 0; n < 100000; ++n) {
      const double x = draw(rng);
      const double e = UlpError(x);
      if (e > worst) worst = e, worstAt = x;
    }
    EXPECT_LT(worst, 1.0) << "at " << worstAt;
  }
  // Every float sum between -16 and 16 with a coarse step, as the sigmoid
  // sees them.
  double worst = 0.0;
  for (float x = -16.0f; x <= 16.0f; x += 0.0009765625f) worst = std::max(worst, UlpError(x));
  EXPECT_LT(worst, 1.0);
}

TEST(Exp, SpecialValues) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Exp(0.0), 1.0);
  EXPECT_EQ(Exp(-0.0), 1.0);
  EXPECT_EQ(Exp(1.0), 2.718281828459045);
  EXPECT_EQ(Exp(std::log(2.0)), 2.0);
  EXPECT_EQ(Exp(710.0), inf);
  EXPECT_EQ(Exp(1e300), inf);
  EXPECT_EQ(Exp(inf), inf);
  EXPECT_EQ(Exp(-746.0), 0.0);
  EXPECT_EQ(Exp(-inf), 0.0);
  EXPECT_TRUE(std::isnan(Exp(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_GT(Exp(709.78), 1.7e308);           // largest finite results
  EXPECT_EQ(Exp(-744.44), 0x1p-1074 * 1.0);  // smallest subnormal
}

}  // namespace
