// What showing the plot costs: the largest training run (10 patterns on an
// 8 x 8 grid, 20 hidden and 10 output units, 32767 epochs) with the
// framebuffer alone and with each in-terminal back end writing to /dev/null;
// the bytes of single frames and of the slow motion's frames. (What a
// slow-motion run sends a terminal in all: bench/slow_motion_bytes.py.)
// Protocol every epoch fills the plot in its first 640 epochs; protocol every
// 51st epoch spreads the 640 columns over the whole run, so that pixels
// change, and frames go out, all the time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/largest_run.h"
#include "display/cells.h"
#include "display/display.h"
#include "display/kitty.h"
#include "display/sixel.h"
#include "net/network.h"
#include "patterns/patterns.h"
#include "term/device.h"
#include "training/graphics_surface.h"
#include "training/insight.h"
#include "training/training.h"

namespace {

// A terminal of 400 x 60 cells, a pseudo-terminal whose other side is read
// and thrown away: character cells leave 78 columns beside the plot there.
struct WideTerminal {
  int in[2] = {-1, -1};
  int master = -1, slave = -1;
  std::thread reader;
  WideTerminal() {
    winsize size{};
    size.ws_col = 400;
    size.ws_row = 60;
    if (pipe(in) != 0 || openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::abort();
    reader = std::thread([fd = master] {
      char bytes[1 << 16];
      while (read(fd, bytes, sizeof bytes) > 0) {
      }
    });
    term::Open(in[0], slave);
  }
  ~WideTerminal() {
    term::Close();
    close(slave);  // the reader sees the end
    reader.join();
    close(master);
    close(in[0]);
    close(in[1]);
  }
  WideTerminal(const WideTerminal&) = delete;
  WideTerminal& operator=(const WideTerminal&) = delete;
  void PressEnter() {
    if (write(in[1], "\r", 1) != 1) std::abort();
  }
};

template <typename Terminal>
void TrainIn(benchmark::State& state, display::Backend backend, int16_t interval, bool insight) {
  Terminal terminal;
  double frames = 0, busy = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SetUpLargestRun(interval);
    display::Reset();
    display::Force(backend);
    UseInsight(insight);
    terminal.PressEnter();
    state.ResumeTiming();
    TrainNetwork();
    state.PauseTiming();
    display::FrameStats stats = display::Stats();
    frames += stats.frames;
    busy += std::chrono::duration<double>(stats.busy).count();
    state.ResumeTiming();
  }
  // What presenting itself took, per run: frames and seconds.
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
  state.counters["present_s"] = benchmark::Counter(busy, benchmark::Counter::kAvgIterations);
  UseInsight(false);
  display::Reset();
}

void TrainWith(benchmark::State& state, display::Backend backend, int16_t interval, bool insight) {
  TrainIn<NullTerminal>(state, backend, interval, insight);
}

// One frame of the full plot of the largest run, encoded.
display::Framebuffer FullPlot() {
  static bool drawn = [] {
    NullTerminal terminal;
    SetUpLargestRun(1);
    display::Reset();
    display::Force("none");
    terminal.PressEnter();
    TrainNetwork();
    display::Reset();
    return true;
  }();
  static_cast<void>(drawn);
  return display::Framebuffer(graphicsSurface.pixel);
}

term::WindowSize Window80x25() {
  return term::WindowSize{};
}

void KittyFrame(benchmark::State& state) {
  display::Framebuffer frame = FullPlot();
  display::KittyEncoder encoder;
  std::string out;
  for (auto _ : state) {
    out.clear();
    encoder.Encode(frame, Window80x25(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(out.size());
}

void SixelFrame(benchmark::State& state) {
  display::Framebuffer frame = FullPlot();
  display::SixelEncoder encoder;
  term::WindowSize size = Window80x25();
  if (state.range(0) != 0) {  // a window too small for 640 x 480: scaled down
    size.pixelWidth = 640;
    size.pixelHeight = 400;
  }
  std::string out;
  for (auto _ : state) {
    out.clear();
    encoder.Encode(frame, size, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(out.size());
}

void CellsFrame(benchmark::State& state) {
  display::Framebuffer frame = FullPlot();
  std::string out;
  for (auto _ : state) {
    display::CellCanvas canvas;  // a fresh screen: every cell written
    out.clear();
    canvas.Encode(frame, 80, 25, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(out.size());
}

// The slow motion's frames: the full plot revealed four columns at a time,
// as the slow motion draws it, each frame encoded whole (as before frames
// carried what changed) or as what changed since the last. Arguments: the
// encoder (0 kitty, 1 sixel), whole (1) or what changed (0), and the
// window: 0 shows the picture 1:1, 1 enlarged twice, 2 shrunk to 384 x 288.
void SlowMotionFrames(benchmark::State& state) {
  const bool sixel = state.range(0) == 1, whole = state.range(1) == 1;
  const term::WindowSize windows[] = {
      {80, 25, 1280, 800}, {100, 40, 1600, 1280}, {80, 25, 480, 300}};
  const term::WindowSize size = windows[state.range(2)];
  const display::Framebuffer plot = FullPlot();
  std::vector<uint8_t> pixels(display::Framebuffer::Size, 0);
  const display::Framebuffer frame(display::Framebuffer::Pixels(pixels.data(), pixels.size()));
  double bytes = 0;
  int frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(pixels.begin(), pixels.end(), 0);
    display::KittyEncoder kitty;
    display::SixelEncoder sixelEncoder;
    state.ResumeTiming();
    std::string out;
    frames = 0;
    for (int column = 0; column <= display::Framebuffer::Width; column += 4) {
      for (int y = 0; y < display::Framebuffer::Height; ++y) {
        for (int x = std::max(0, column - 4); x < column; ++x) {
          pixels[size_t(y) * display::Framebuffer::Width + x] = plot.Row(y)[x];
        }
      }
      const size_t before = out.size();
      if (sixel && whole) sixelEncoder.Encode(frame, size, out);
      if (sixel && !whole) sixelEncoder.Update(frame, size, out);
      if (!sixel && whole) kitty.Encode(frame, size, out);
      if (!sixel && !whole) kitty.Update(frame, size, out);
      frames += out.size() > before;
    }
    bytes = double(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frames"] = frames;
  state.counters["bytes"] = bytes;
  state.counters["bytes_per_frame"] = bytes / std::max(1, frames);
}

BENCHMARK(SlowMotionFrames)
    ->ArgNames({"sixel", "whole", "window"})
    ->ArgsProduct({{0, 1}, {1, 0}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(KittyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(SixelFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(CellsFrame)->Unit(benchmark::kMicrosecond);

void Register(const char* name, display::Backend backend) {
  for (int16_t interval : {1, 51}) {
    std::string label =
        std::string("TrainNetwork/") + name + "/protocol_every_" + std::to_string(interval);
    benchmark::RegisterBenchmark(label.c_str(), TrainWith, backend, interval, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
}

// The inside view beside the picture (--einblick) against the same run
// without it, both with character cells in a window that has room for the
// view: its snapshots, its layout and what it writes, and the protocol
// record it reads.
void TrainWide(benchmark::State& state, bool insight) {
  TrainIn<WideTerminal>(state, "cells", 1, insight);
}

void RegisterInsight() {
  for (const bool insight : {false, true}) {
    std::string label = std::string("TrainNetwork/cells_400x60/einblick_") +
                        (insight ? "on" : "off") + "/protocol_every_1";
    benchmark::RegisterBenchmark(label.c_str(), TrainWide, insight)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
  }
}

const bool registered = [] {
  Register("framebuffer_only", "none");
  Register("kitty", "kitty");
  Register("sixel", "sixel");
  Register("cells", "cells");
  RegisterInsight();
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
