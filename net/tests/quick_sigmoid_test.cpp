// The browser kernels' quick sigmoid (net/sigmoid_kernel.h) against Sigmoid,
// in its scalar form, which runs the same rounded steps as the vector form.
// `make sigmoid-check` holds it against every float; this is a sample aimed
// at where it could go wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "net/bits.h"
#include "net/network.h"
#include "net/tests/sigmoid_cases.h"
#include "net/tests/sigmoid_ops.h"

namespace {

// Counts the inputs checked and flagged, and fails on an unflagged result
// whose float is not Sigmoid's.
struct Check {
  int checked = 0, flagged = 0;
  void Input(float x) {
    ++checked;
    const sigmoidtest::Quick quick = sigmoidtest::QuickSigmoid(x);
    if (quick.flagged) {
      ++flagged;
      return;
    }
    const float want = static_cast<float>(Sigmoid(x));
    ASSERT_EQ(BitCast<uint32_t>(static_cast<float>(quick.value)), BitCast<uint32_t>(want))
        << "x = " << x << " (bits " << std::hex << BitCast<uint32_t>(x) << ")";
  }
  // Every float from `from` on, n of them, in the order of their bits.
  void Run(float from, int n) {
    const uint32_t first = BitCast<uint32_t>(from);
    for (int i = 0; i < n && !::testing::Test::HasFatalFailure(); ++i) {
      Input(BitCast<float>(first + static_cast<uint32_t>(i)));
    }
  }
};

TEST(QuickSigmoid, GivesSigmoidsFloatWhereverItIsNotFlagged) {
  Check check;
  // A spread over all floats.
  for (uint64_t bits = 0; bits < (uint64_t{1} << 32) && !HasFatalFailure(); bits += 4099) {
    check.Input(BitCast<float>(static_cast<uint32_t>(bits)));
  }
  // Every float where the results cross from 1 - 2^-25 (the midpoint below
  // 1) to 1, around x = 17.33; both ends of the range (+-87); the tiny sums
  // around 0, where d lies next to 0.5 and a midpoint; and a dense stretch
  // of ordinary sums, where most near misses happen.
  const float starts[] = {17.2f, -17.5f, 86.99f, -87.0f, 0x1p-26f, -0x1p-26f, 1.0f, -3.0f};
  for (float start : starts) check.Run(start, 1 << 17);
  ASSERT_FALSE(HasFatalFailure());
  // The checks must leave the quick form most of the work.
  EXPECT_LT(check.flagged, check.checked / 2);
}

TEST(QuickSigmoid, FlagsWhatItCannotVouchFor) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float x : {nan, inf, -inf, 87.5f, -88.0f, 1e30f, -1e30f}) {
    EXPECT_TRUE(sigmoidtest::QuickSigmoid(x).flagged) << x;
  }
  for (float x : {0.0f, -0.0f, 1.0f, -87.0f, 87.0f}) {
    EXPECT_FALSE(sigmoidtest::QuickSigmoid(x).flagged) << x;
  }
  // Sigmoid(0) is 0.5 exactly, far from a midpoint.
  EXPECT_EQ(sigmoidtest::QuickSigmoid(0.0f).value, 0.5);
  // In range, it flags the results next to a midpoint between floats,
  // where Sigmoid's double lies within a few doubles of one too, and only
  // those: their neighbours a few floats away are not flagged.
  for (uint32_t bits : sigmoidcases::FlaggedInRange) {
    const float x = BitCast<float>(bits);
    EXPECT_TRUE(sigmoidtest::QuickSigmoid(x).flagged) << x;
    const uint64_t low = BitCast<uint64_t>(Sigmoid(x)) & ((uint64_t{1} << 29) - 1);
    const int64_t fromMidpoint = static_cast<int64_t>(low) - (int64_t{1} << 28);
    EXPECT_LE(std::llabs(fromMidpoint), sigmoidkernel::MidpointMargin + 24) << x;
    if (std::fabs(x) >= 1.0f) {
      EXPECT_FALSE(sigmoidtest::QuickSigmoid(BitCast<float>(bits + 5)).flagged) << x;
      EXPECT_FALSE(sigmoidtest::QuickSigmoid(BitCast<float>(bits - 5)).flagged) << x;
    }
  }
}

}  // namespace
