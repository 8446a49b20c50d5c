// What the network kernels cost: one pattern step (PresentPattern, then
// LearnPattern) and the whole largest run the dialogue allows (10 patterns,
// 8 x 8 grid, 20 hidden, 10 output units, 32767 epochs, protocol every epoch)
// through TrainNetwork, with the plain kernels and with the fast ones. The
// run goes to the framebuffer alone and to the kitty back end writing to
// /dev/null. LargestRun/speedup runs both kernels back to back and reports
// their ratio; it also checks that both end with the same weights.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/largest_run.h"
#include "display/display.h"
#include "net/network.h"
#include "patterns/patterns.h"
#include "term/device.h"
#include "training/training.h"

namespace {

const char* Name(Kernel kernel) {
  return kernel == Kernel::Fast ? "fast" : "plain";
}

// One whole run; returns its wall time in seconds.
double RunOnce(NullTerminal& terminal, display::Backend backend) {
  SetUpLargestRun();
  display::Reset();
  display::Force(backend);
  terminal.PressEnter();
  const auto start = std::chrono::steady_clock::now();
  TrainNetwork();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  display::Reset();
  return elapsed.count();
}

void PatternStep(benchmark::State& state, Kernel kernel) {
  UseKernel(kernel);
  if (CurrentKernel() != kernel) {
    state.SkipWithError("the fast kernels need AVX2 and FMA");
    return;
  }
  SetUpLargestRun();
  int16_t p = 1;
  for (auto _ : state) {
    PresentPattern(netState, patterns, p);
    LearnPattern(netState);
    benchmark::ClobberMemory();
    p = p == 10 ? 1 : p + 1;
  }
  UseKernel(Kernel::Fast);
}

void LargestRun(benchmark::State& state, Kernel kernel, display::Backend backend) {
  UseKernel(kernel);
  if (CurrentKernel() != kernel) {
    state.SkipWithError("the fast kernels need AVX2 and FMA");
    return;
  }
  NullTerminal terminal;
  for (auto _ : state) state.SetIterationTime(RunOnce(terminal, backend));
  UseKernel(Kernel::Fast);
}

void Speedup(benchmark::State& state) {
  UseKernel(Kernel::Fast);
  if (CurrentKernel() != Kernel::Fast) {
    state.SkipWithError("the fast kernels need AVX2 and FMA");
    return;
  }
  NullTerminal terminal;
  static NetState plainEnd;
  for (auto _ : state) {
    UseKernel(Kernel::Plain);
    const double plainSeconds = RunOnce(terminal, "none");
    plainEnd = netState;
    UseKernel(Kernel::Fast);
    const double fastSeconds = RunOnce(terminal, "none");
    if (std::memcmp(&plainEnd, &netState, sizeof netState) != 0) {
      state.SkipWithError("plain and fast kernels ended with different weights");
      break;
    }
    state.SetIterationTime(fastSeconds);
    state.counters["plain_s"] = plainSeconds;
    state.counters["fast_s"] = fastSeconds;
    state.counters["speedup"] = plainSeconds / fastSeconds;
  }
}

const bool registered = [] {
  for (Kernel kernel : {Kernel::Plain, Kernel::Fast}) {
    benchmark::RegisterBenchmark((std::string("PatternStep/") + Name(kernel)).c_str(), PatternStep,
                                 kernel)
        ->Unit(benchmark::kMicrosecond);
  }
  const struct {
    const char* name;
    display::Backend backend;
  } outputs[] = {{"framebuffer_only", "none"}, {"kitty_to_dev_null", "kitty"}};
  for (const auto& output : outputs) {
    for (Kernel kernel : {Kernel::Plain, Kernel::Fast}) {
      const std::string name = std::string("LargestRun/") + Name(kernel) + "/" + output.name;
      benchmark::RegisterBenchmark(name.c_str(), LargestRun, kernel, output.backend)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(1)
          ->Repetitions(3)
          ->ReportAggregatesOnly(true);
    }
  }
  benchmark::RegisterBenchmark("LargestRun/speedup", Speedup)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(3);
  return true;
}();

}  // namespace
