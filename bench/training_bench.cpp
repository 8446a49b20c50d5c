// What the network kernels cost: one pattern step (TrainPattern: present,
// then learn) and the whole largest run the dialogue allows (10 patterns,
// 8 x 8 grid, 20 hidden, 10 output units, 32767 epochs, protocol every epoch)
// through TrainNetwork, with the plain kernels and with the fast ones, on the
// start patterns and on dense ones. The run goes to the framebuffer alone and
// to the kitty back end writing to /dev/null. LargestRun/speedup runs both
// kernels back to back and reports their ratio; it also checks that both end
// with the same weights.
//
// TrainingWork/...: the largest run's 327,680 pattern steps alone, with 1 to
// 5 and 20 hidden units, by the fast kernels and by a naive double loop of
// the same rule compiled -O3 -march=native (bench/naive_rule.cpp), in turn
// in each repetition; naive_over_fast is their ratio, and the benchmark fails
// unless both end with the same bits in every weight.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/largest_run.h"
#include "bench/naive_rule.h"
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
double RunOnce(NullTerminal& terminal, display::Backend backend, Cells cells = Cells::Start) {
  SetUpLargestRun(1, 20, cells);
  display::Reset();
  display::Force(backend);
  terminal.PressEnter();
  const auto start = std::chrono::steady_clock::now();
  TrainNetwork();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  display::Reset();
  return elapsed.count();
}

void PatternStep(benchmark::State& state, Kernel kernel, Cells cells) {
  UseKernel(kernel);
  if (CurrentKernel() != kernel) {
    state.SkipWithError("the fast kernels need AVX2 and FMA");
    return;
  }
  SetUpLargestRun(1, 20, cells);
  int16_t p = 1;
  for (auto _ : state) {
    TrainPattern(netState, patterns, p);
    benchmark::ClobberMemory();
    p = p == 10 ? 1 : p + 1;
  }
  UseKernel(Kernel::Fast);
}

void LargestRun(benchmark::State& state, Kernel kernel, display::Backend backend, Cells cells) {
  UseKernel(kernel);
  if (CurrentKernel() != kernel) {
    state.SkipWithError("the fast kernels need AVX2 and FMA");
    return;
  }
  NullTerminal terminal;
  for (auto _ : state) state.SetIterationTime(RunOnce(terminal, backend, cells));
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

// The largest run's pattern steps, epochs 0..32767, by `step`; seconds.
double TrainingSeconds(void (*step)(NetState&, const PatternTable&, int16_t)) {
  const auto start = std::chrono::steady_clock::now();
  for (int e = 0; e <= netConfig.epochCount; ++e) {
    for (int16_t p = 1; p <= netConfig.patternCount; ++p) step(netState, patterns, p);
  }
  benchmark::ClobberMemory();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

void TrainingWork(benchmark::State& state, Cells cells, int16_t hidden) {
  UseKernel(Kernel::Fast);
  if (CurrentKernel() != Kernel::Fast) {
    state.SkipWithError("the fast kernels need AVX2 and FMA");
    return;
  }
  static NetState naiveEnd;
  for (auto _ : state) {
    SetUpLargestRun(1, hidden, cells);
    const double naiveSeconds = TrainingSeconds(NaiveTrainPattern);
    naiveEnd = netState;
    SetUpLargestRun(1, hidden, cells);
    const double fastSeconds = TrainingSeconds(TrainPattern);
    if (std::memcmp(&naiveEnd, &netState, sizeof netState) != 0) {
      state.SkipWithError("the naive loop and the fast kernels ended with different weights");
      break;
    }
    state.SetIterationTime(fastSeconds);
    state.counters["naive_s"] = naiveSeconds;
    state.counters["fast_s"] = fastSeconds;
    state.counters["naive_over_fast"] = naiveSeconds / fastSeconds;
  }
}

const bool registered = [] {
  for (Cells cells : {Cells::Start, Cells::Dense}) {
    for (Kernel kernel : {Kernel::Plain, Kernel::Fast}) {
      const std::string name = std::string("PatternStep/") + Name(kernel) + "/" + Name(cells);
      benchmark::RegisterBenchmark(name.c_str(), PatternStep, kernel, cells)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  const struct {
    const char* name;
    display::Backend backend;
  } outputs[] = {{"framebuffer_only", "none"}, {"kitty_to_dev_null", "kitty"}};
  for (const auto& output : outputs) {
    for (Kernel kernel : {Kernel::Plain, Kernel::Fast}) {
      const std::string name = std::string("LargestRun/") + Name(kernel) + "/" + output.name;
      benchmark::RegisterBenchmark(name.c_str(), LargestRun, kernel, output.backend, Cells::Start)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(1)
          ->Repetitions(3)
          ->ReportAggregatesOnly(true);
    }
  }
  benchmark::RegisterBenchmark("LargestRun/fast/framebuffer_only/dense_patterns", LargestRun,
                               Kernel::Fast, "none", Cells::Dense)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(3)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("LargestRun/speedup", Speedup)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(3);
  for (Cells cells : {Cells::Start, Cells::Dense}) {
    for (int16_t hidden : {1, 2, 3, 4, 5, 20}) {
      const std::string name =
          std::string("TrainingWork/") + Name(cells) + "/hidden:" + std::to_string(hidden);
      benchmark::RegisterBenchmark(name.c_str(), TrainingWork, cells, hidden)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(1)
          ->Repetitions(3)
          ->ReportAggregatesOnly(true);
    }
  }
  return true;
}();

}  // namespace
