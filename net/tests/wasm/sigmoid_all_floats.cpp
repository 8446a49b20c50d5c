// Checks the quick sigmoid of the browser build's kernels against Sigmoid on
// every one of the 2^32 floats: wherever it is not flagged, its float must be
// Sigmoid's. Also reports how far the two doubles lie apart at most (in
// doubles) where the quick form's argument is in range, how far Exp lies
// from the long double exponential there, and how many inputs are flagged.
// Run once by `make sigmoid-check` (about a minute on several cores).
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "net/bits.h"
#include "net/exponential.h"
#include "net/network.h"
#include "net/tests/sigmoid_ops.h"

namespace {

struct Tally {
  uint64_t checked = 0, flagged = 0, flaggedInRange = 0, flaggedDiffer = 0, wrong = 0,
           firstWrong = 0;
  uint64_t widestGap = 0;     // doubles between d and d', in range
  double widestExpError = 0;  // |Exp - expl| / expl, in range
};

uint64_t Distance(double a, double b) {
  const auto ia = static_cast<int64_t>(BitCast<uint64_t>(a));
  const auto ib = static_cast<int64_t>(BitCast<uint64_t>(b));
  return static_cast<uint64_t>(ia > ib ? ia - ib : ib - ia);
}

void CheckRange(uint64_t first, uint64_t last, Tally& t) {
  for (uint64_t bits = first; bits < last; ++bits) {
    const float x = BitCast<float>(static_cast<uint32_t>(bits));
    const double exact = Sigmoid(x);
    const sigmoidtest::Quick quick = sigmoidtest::QuickSigmoid(x);
    ++t.checked;
    const double y = -static_cast<double>(x);
    if (std::fabs(y) <= sigmoidkernel::Limit) {
      t.widestGap = std::max(t.widestGap, Distance(exact, quick.value));
      const long double reference = std::exp(static_cast<long double>(y));
      const long double error = std::fabs(static_cast<long double>(Exp(y)) - reference) / reference;
      t.widestExpError = std::max(t.widestExpError, static_cast<double>(error));
    }
    const float want = static_cast<float>(exact), got = static_cast<float>(quick.value);
    if (quick.flagged) {
      ++t.flagged;
      if (std::fabs(y) <= sigmoidkernel::Limit) {
        ++t.flaggedInRange;
        if (BitCast<uint32_t>(want) != BitCast<uint32_t>(got)) ++t.flaggedDiffer;
      }
      continue;
    }
    if (BitCast<uint32_t>(want) != BitCast<uint32_t>(got)) {
      if (t.wrong++ == 0) t.firstWrong = bits;
    }
  }
}

}  // namespace

int main() {
  const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  constexpr uint64_t All = uint64_t{1} << 32;
  std::vector<Tally> tallies(threads);
  std::vector<std::thread> workers;
  for (unsigned n = 0; n < threads; ++n) {
    workers.emplace_back(CheckRange, All * n / threads, All * (n + 1) / threads,
                         std::ref(tallies[n]));
  }
  for (auto& w : workers) w.join();
  Tally total;
  for (const Tally& t : tallies) {
    total.checked += t.checked;
    total.flagged += t.flagged;
    total.flaggedInRange += t.flaggedInRange;
    total.flaggedDiffer += t.flaggedDiffer;
    if (t.wrong != 0 && total.wrong == 0) total.firstWrong = t.firstWrong;
    total.wrong += t.wrong;
    total.widestGap = std::max(total.widestGap, t.widestGap);
    total.widestExpError = std::max(total.widestExpError, t.widestExpError);
  }
  std::printf("%" PRIu64 " floats checked, %" PRIu64 " flagged for Sigmoid, %" PRIu64
              " unflagged results differ from Sigmoid's float\n",
              total.checked, total.flagged, total.wrong);
  std::printf("within |x| <= %.0f: %" PRIu64 " flagged, d and d' at most %" PRIu64
              " doubles apart (margin %lld); Exp within %.3g (2^%.2f) of the exponential\n",
              sigmoidkernel::Limit, total.flaggedInRange, total.widestGap,
              sigmoidkernel::MidpointMargin, total.widestExpError, std::log2(total.widestExpError));
  std::printf("flagged inputs in range whose quick float would have been wrong: %" PRIu64 "\n",
              total.flaggedDiffer);
  if (total.wrong != 0) {
    std::printf("first wrong input: float bits %08" PRIx64 "\n", total.firstWrong);
    return 1;
  }
  return 0;
}
