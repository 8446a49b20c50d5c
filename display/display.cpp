// The presenter: chooses the back end once, then shows the framebuffer at a
// display rate while it changes, always before the program waits for a key,
// draws it again whole after a resize or a continue, and removes the picture
// again. What each back end writes is in its own file.
#include "display/display.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "display/backends.h"

namespace display {

const Rgb Palette[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

namespace {

using Clock = PresenterClock;

constexpr auto FrameInterval = std::chrono::milliseconds(33);
// Presenting may take at most 1 part in (1 + this) of the time, so that a
// slow encoder lowers the frame rate instead of slowing training.
constexpr int IdlePerBusy = 40;

// No back end: the framebuffer alone, nothing shown.
constexpr BackendOps NothingShown{};

const BackendOps& OpsOf(Backend b) {
  for (const BackendOps* ops : AllBackends) {
    if (ops->backend == b) return *ops;
  }
  return NothingShown;
}

struct State {
  bool chosen = false;
  const BackendOps* ops = &NothingShown;
  TerminalFacts terminal;
  std::optional<Framebuffer> frame;
  bool showing = false;
  std::vector<uint8_t> shown;  // the framebuffer as last presented
  Clock::time_point nextFrame{}, nextPump{};
  Clock::time_point (*now)() = Clock::now;
  std::string out;
  FrameStats stats;
};

std::unique_ptr<State>& Holder() {
  static std::unique_ptr<State> state = std::make_unique<State>();
  return state;
}
State& S() {
  return *Holder();
}
const BackendOps& Ops() {
  return *S().ops;
}

Clock::time_point Now() {
  return S().now();
}

void Present(Clock::time_point now) {
  State& s = S();
  Framebuffer::Pixels pixels = s.frame->All();
  s.shown.assign(pixels.begin(), pixels.end());
  s.out.clear();
  Ops().present(*s.frame, s.out);
  if (!s.out.empty()) term::WriteRaw(s.out);
  auto done = Now();
  ++s.stats.frames;
  s.stats.busy += done - now;
  s.nextFrame = std::max(now + FrameInterval, done + (done - now) * IdlePerBusy);
}

bool Differs() {
  const State& s = S();
  return s.shown.empty() || std::memcmp(s.shown.data(), s.frame->All().data(), s.shown.size()) != 0;
}

void Pump(Clock::time_point now) {
  S().nextPump = now + Ops().pumpInterval;
  Ops().pump();
}

// Before the program blocks for a key, and while it waits.
void Idle() {
  Flush();
  if (S().showing && Ops().pump) Pump(Now());
}

void Choose() {
  State& s = S();
  s.chosen = true;
  s.terminal = KnownTerminal();
  const BackendOps* ops = ChooseBackend(s.terminal);
  s.ops = ops != nullptr ? ops : &NothingShown;
}

// A fresh picture on a blank screen, the cursor on the last row where the
// program's text (the answer at the wait) goes. A back end that shows the
// picture elsewhere says where at the top.
void Begin() {
  State& s = S();
  if (Ops().begin) Ops().begin(s.terminal);
  int rows = term::GetWindowSize().rows;
  std::string out = "\x1b[0m\x1b[2J";
  if (Ops().notice) out += "\x1b[H" + std::string(Ops().notice);
  out += "\x1b[" + std::to_string(rows > 0 ? rows : 1) + ";1H";
  term::WriteRaw(out);
}

// After a stop the picture was taken away and the shell has written on the
// screen; after a resize the picture no longer fits: the whole picture again,
// fitted to the window as it is now, on a blank screen.
void Redraw() {
  if (!S().showing) return;
  Begin();
  Present(Now());
}

// Both flags are taken: a resize and a continue need one drawing.
bool ScreenChanged() {
  bool resized = term::TakeResized();
  return term::TakeResumed() || resized;
}

}  // namespace

void Start(Framebuffer frame) {
  State& s = S();
  if (!s.chosen) Choose();
  s.frame = frame;
  if (Ops().open && !Ops().open()) s.ops = &OpsOf(Backend::Cells);
  term::DisplayHooks hooks;
  hooks.textMode = Stop;
  hooks.idle = Idle;
  hooks.exit = Ops().close;
  if (Ops().addHooks) Ops().addHooks(hooks);
  term::SetDisplayHooks(hooks);
  term::SetRedrawHook(Redraw);
  // A way out (or a stop) while the plot shows takes the picture with it.
  if (Ops().exitSequence) term::SetExitSequence(Ops().exitSequence());
  ScreenChanged();  // a stop or resize before the picture was there changes nothing
  // With the framebuffer alone there is nothing to present.
  s.showing = Ops().present != nullptr;
  s.shown.clear();
  if (s.showing) {
    Begin();
    Present(Now());
  }
}

void Changed() {
  State& s = S();
  if (!s.showing) return;
  term::CarryOutPendingStop();
  if (ScreenChanged()) {
    Redraw();
    return;
  }
  auto now = Now();
  if (now >= s.nextFrame) {
    if (Differs()) {
      Present(now);
    } else {
      s.nextFrame = now + FrameInterval;
    }
  }
  // The back end's turn comes after the frame, so that a frame presented is
  // seen at once where it shows only then (the page's canvas), and the time
  // the turn takes does not count as presenting.
  if (Ops().pump && now >= s.nextPump) Pump(now);
}

void Flush() {
  State& s = S();
  if (!s.showing) return;
  if (ScreenChanged()) {
    Redraw();
  } else if (Differs()) {
    Present(Now());
  }
}

void WaitUntil(std::chrono::steady_clock::time_point until) {
  using std::chrono::steady_clock;
  for (;;) {
    Changed();
    const auto now = steady_clock::now();
    if (now >= until) return;
    // Wake for a frame the display rate held back, and for the back end's
    // turn, or else at the end.
    auto wake = until;
    State& s = S();
    if (s.showing) {
      if (Ops().pump) wake = std::min(wake, s.nextPump);
      if (Differs()) wake = std::min(wake, s.nextFrame);
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    term::Pause(int(std::clamp<int64_t>(ms, 1, 60000)));
  }
}

void Stop() {
  State& s = S();
  if (!s.showing) return;
  s.showing = false;
  s.shown.clear();
  term::SetRedrawHook(nullptr);
  s.out.clear();
  Ops().remove(s.out);
  if (!s.out.empty()) term::WriteRaw(s.out);
}

Backend Current() {
  return Ops().backend;
}

void UseClock(PresenterClock::time_point (*now)()) {
  S().now = now;
}

FrameStats Stats() {
  return S().stats;
}

void Force(Backend b) {
  State& s = S();
  s.chosen = true;
  s.ops = &OpsOf(b);
  s.terminal = KnownTerminal();
}

void Reset() {
  if (Ops().close) Ops().close();
  if (Ops().present) term::SetExitSequence("");
  Holder() = std::make_unique<State>();
}

}  // namespace display
