// Times the training work of the largest run the dialogue allows (10
// patterns on an 8 x 8 grid with the start patterns, 20 hidden and 10 output
// units, epochs 0..32767, rate 0.5, the start weights) with the plain and
// the fast kernels, and checks that both end with the same weights. Built
// natively and for WebAssembly (make web-kernels-bench).
#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "net/kernels.h"
#include "net/network.h"
#include "patterns/patterns.h"

namespace {

void SetUp() {
  netConfig = NetConfig{10, 8, 8, 64, 10, 20, 32767, 1, 0.5f};
  std::memset(&netState, 0, sizeof netState);
  netState.inputAct[0] = 1.0f;
  netState.hiddenAct[0] = 1.0f;
  ResetRandom();
  InitWeights(netState);
  InitPatternTable();
}

// Epochs first..last: every pattern presented and learned, in the one call
// the training run makes for a pattern step. Called in chunks
// of epochs, so that no call runs long: WebAssembly engines without
// on-stack replacement keep a long-running call in their first tier. The
// call goes through a pointer, since the WebAssembly optimiser inlines a
// function with one caller, kernels and all, into that caller.
void Epochs(int first, int last) {
  for (int e = first; e <= last; ++e) {
    for (int16_t p = 1; p <= netConfig.patternCount; ++p) TrainPattern(netState, patterns, p);
  }
}

void (*volatile trainEpochs)(int, int) = Epochs;

double TrainSeconds(Kernel kernel) {
  SetUp();
  UseKernel(kernel);
  const auto start = std::chrono::steady_clock::now();
  constexpr int Chunk = 64;
  for (int e = 0; e <= netConfig.epochCount; e += Chunk) {
    trainEpochs(e, e + Chunk - 1 < netConfig.epochCount ? e + Chunk - 1 : netConfig.epochCount);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  // The plain kernels once, then the fast ones five times (the first runs of
  // a WebAssembly engine may still be in its first tier); the median of
  // those is what make bench reports.
  const double plainSeconds = TrainSeconds(Kernel::Plain);
  std::printf("plain kernels: %.3f s for 327,680 pattern steps\n", plainSeconds);
  const NetState plainNet = netState;
  constexpr int FastRuns = 5;
  std::array<double, FastRuns> fast{};
  const char* name = fast::Supported() ? "fast " : "plain";
  for (double& seconds : fast) {
    seconds = TrainSeconds(Kernel::Fast);
    std::printf("%s kernels: %.3f s for 327,680 pattern steps\n", name, seconds);
  }
  std::sort(fast.begin(), fast.end());
  std::printf("fast kernels, median of %d: %.3f s\n", FastRuns, fast[FastRuns / 2]);
  const bool same = std::memcmp(&plainNet, &netState, sizeof netState) == 0;
  // FNV-1a of the final state, to hold against the other build's.
  uint64_t hash = 0xcbf29ce484222325u;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&netState);
  for (size_t n = 0; n < sizeof netState; ++n) hash = (hash ^ bytes[n]) * 0x100000001b3u;
  std::printf("same weights with both kernels: %s; final state %016" PRIx64 "\n",
              same ? "yes" : "NO", hash);
  return same ? 0 : 1;
}
