// The whole program run on the example letters, once with the plain kernels
// and once with the vector kernels: every byte written, the plot left in the
// framebuffer and every weight and activation must come out the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "display/display.h"
#include "net/net_state.h"
#include "net/network.h"
#include "training/graphics_surface.h"

namespace {

// 4 patterns on a 5 x 8 grid, 4 outputs, 10 hidden units, epochs 0..500 with
// a protocol every epoch, learning rate 0.5. The first editor sends patterns 1
// and 2 before training and leaves; Enter ends the wait; the second editor
// sends each of the four letters and leaves.
const std::string Keys =
    "4\r5\r8\r4\r10\r500\r1\r0.5\r"
    "S+SE"
    "\r"
    "S+S+S+SE";

const std::string Square = "\xe2\x96\xa0";  // code page 437 0xFE on the wire
const std::string TrainedAnswers[] = {
    "Netz: " + Square + "___",
    "Netz: _" + Square + "__",
    "Netz: __" + Square + "_",
    "Netz: ___" + Square,
};

struct RunResult {
  std::string written;
  std::vector<uint8_t> pixels;
  NetState net;
};

// RunProgram opens the terminal on descriptors 0 and 1, so for the run they
// are a pipe typed ahead with every key and a pipe drained by a thread.
RunResult RunWholeProgram() {
  ResetDataModel();
  std::memset(&graphicsSurface, 0, sizeof graphicsSurface);

  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) std::abort();
  if (write(in[1], Keys.data(), Keys.size()) != static_cast<ssize_t>(Keys.size())) std::abort();
  // A read past the last key ends the process (end of input), never hangs.
  close(in[1]);

  RunResult run;
  std::thread drain([&run, fd = out[0]] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
      run.written.append(buffer, static_cast<size_t>(n));
  });

  std::fflush(stdout);
  const int savedIn = dup(0), savedOut = dup(1);
  dup2(in[0], 0);
  dup2(out[1], 1);
  close(in[0]);
  close(out[1]);

  display::Reset();
  display::Force("none");
  RunProgram();
  display::Reset();

  dup2(savedIn, 0);
  dup2(savedOut, 1);  // the last write end of the output pipe goes
  close(savedIn);
  close(savedOut);
  drain.join();
  close(out[0]);

  const uint8_t* first = &graphicsSurface.pixel[0][0];
  run.pixels.assign(first, first + sizeof graphicsSurface.pixel);
  run.net = netState;
  return run;
}

std::vector<std::string> Answers(const std::string& written) {
  std::vector<std::string> found;
  for (size_t at = written.find("Netz: "); at != std::string::npos;
       at = written.find("Netz: ", at + 1))
    found.push_back(written.substr(at, TrainedAnswers[0].size()));
  return found;
}

size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

TEST(KernelSameness, ExampleLettersRunWritesTheSameBytesWithEitherKernel) {
  // Whatever happens, later tests get the kernel chosen at start.
  struct Restore {
    Kernel initial = CurrentKernel();
    ~Restore() { UseKernel(initial); }
  } restore;
  UseKernel(Kernel::Fast);
  if (CurrentKernel() != Kernel::Fast) GTEST_SKIP() << "CPU without AVX2 and FMA";
  const RunResult fast = RunWholeProgram();
  UseKernel(Kernel::Plain);
  ASSERT_EQ(CurrentKernel(), Kernel::Plain);
  const RunResult plain = RunWholeProgram();

  // The plain run learned: after training every letter gets its own unit.
  const std::vector<std::string> answers = Answers(plain.written);
  ASSERT_EQ(answers.size(), 6u);
  EXPECT_NE(answers[0], TrainedAnswers[0]);  // sent before training
  EXPECT_EQ(std::vector<std::string>(answers.begin() + 2, answers.end()),
            std::vector<std::string>(std::begin(TrainedAnswers), std::end(TrainedAnswers)));
  EXPECT_NE(plain.written.find("\a\a\a"), std::string::npos);
  // The plot: each of the 501 protocol columns has points, none lies beyond
  // them, and all four units' colours are there.
  std::vector<bool> colourSeen(16);
  for (int x = 0; x < ScreenWidth; ++x) {
    bool lit = false;
    for (int y = 0; y < ScreenHeight; ++y) {
      const uint8_t c = plain.pixels[y * ScreenWidth + x];
      colourSeen[c] = true;
      lit = lit || c != 0;
    }
    ASSERT_EQ(lit, x <= 500) << "column " << x;
  }
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(colourSeen[k]) << "unit " << k;

  EXPECT_EQ(fast.written.size(), plain.written.size());
  EXPECT_TRUE(fast.written == plain.written)
      << "first difference at byte " << FirstDifference(fast.written, plain.written);
  EXPECT_TRUE(fast.pixels == plain.pixels);
  EXPECT_EQ(std::memcmp(fast.net.weightInHid, plain.net.weightInHid, sizeof plain.net.weightInHid),
            0);
  EXPECT_EQ(
      std::memcmp(fast.net.weightHidOut, plain.net.weightHidOut, sizeof plain.net.weightHidOut), 0);
  EXPECT_EQ(std::memcmp(fast.net.hiddenAct, plain.net.hiddenAct, sizeof plain.net.hiddenAct), 0);
  EXPECT_EQ(std::memcmp(fast.net.outputAct, plain.net.outputAct, sizeof plain.net.outputAct), 0);
}

}  // namespace
