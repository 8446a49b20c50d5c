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

#include "display/backend.h"
#include "term/device.h"

namespace display {

namespace {

using Clock = PresenterClock;

constexpr auto FrameInterval = std::chrono::milliseconds(33);
// Presenting may take at most 1 part in (1 + this) of the time, so that a
// slow encoder lowers the frame rate instead of slowing training.
constexpr int IdlePerBusy = 40;

// No back end: the framebuffer alone, nothing shown.
constexpr BackendOps NothingShown{};

const BackendOps& TableOf(Backend b) {
  for (const BackendOps* ops : AllBackends) {
    if (ops->backend == b) return *ops;
  }
  return NothingShown;
}

struct Presenter {
  bool chosen = false;
  const BackendOps* table = &NothingShown;  // the chosen back end's
  TerminalFacts terminal;
  std::optional<Framebuffer> frame;
  bool ownsScreen = false;     // from Start until the picture ends
  bool showing = false;        // and a picture is shown meanwhile
  std::string exitBytes;       // what a way out writes meanwhile
  std::vector<uint8_t> shown;  // the framebuffer as last presented
  std::string waitLine;        // under the picture, from the wait after training on
  term::WindowSize askedAt;    // the window when the terminal was last asked
  Clock::time_point lastFrame{}, nextFrame{}, nextPump{};
  Clock::time_point (*now)() = Clock::now;
  std::string out;
  FrameStats stats;
  Progressed progress;
  std::optional<SlowMotionState> slowMotion;  // told only in slow motion
};

std::unique_ptr<Presenter>& PresenterSlot() {
  static std::unique_ptr<Presenter> state = std::make_unique<Presenter>();
  return state;
}
Presenter& ThePresenter() {
  return *PresenterSlot();
}
const BackendOps& ChosenTable() {
  return *ThePresenter().table;
}

Clock::time_point Now() {
  return ThePresenter().now();
}

void Present(Clock::time_point now) {
  Presenter& s = ThePresenter();
  Framebuffer::Pixels pixels = s.frame->All();
  s.shown.assign(pixels.begin(), pixels.end());
  s.out.clear();
  ChosenTable().present(*s.frame, s.out);
  if (!s.out.empty()) term::WriteRaw(s.out);
  auto done = Now();
  s.lastFrame = now;
  ++s.stats.frames;
  s.stats.busy += done - now;
  s.nextFrame = std::max(now + FrameInterval, done + (done - now) * IdlePerBusy);
}

bool Differs() {
  const Presenter& s = ThePresenter();
  return s.shown.empty() || std::memcmp(s.shown.data(), s.frame->All().data(), s.shown.size()) != 0;
}

void Pump(Clock::time_point now) {
  ThePresenter().nextPump = now + ChosenTable().pumpInterval;
  ChosenTable().pump();
}

void Choose() {
  Presenter& s = ThePresenter();
  s.chosen = true;
  s.terminal = KnownTerminal();
  const BackendOps* ops = ChooseBackend(s.terminal);
  s.table = ops != nullptr ? ops : &NothingShown;
}

// A fresh picture on a blank screen, the cursor on the last row where the
// program's text (the answer at the wait) goes. A back end that shows the
// picture elsewhere says where at the top.
void Begin() {
  Presenter& s = ThePresenter();
  if (ChosenTable().begin) ChosenTable().begin(s.terminal);
  int rows = term::GetWindowSize().rows;
  std::string out = "\x1b[0m\x1b[2J";
  if (ChosenTable().notice) out += "\x1b[H" + std::string(ChosenTable().notice);
  out += "\x1b[" + std::to_string(rows > 0 ? rows : 1) + ";1H";
  out += s.waitLine;
  term::WriteRaw(out);
}

// ---- What the presenter hands the device ----------------------------------
//
// The owner of the screen from Start until TextMode. The device calls these
// with the presenter's state as the owner.

Presenter& Owner(void* owner) {
  return *static_cast<Presenter*>(owner);
}

// After a stop the picture was taken away and the shell has written on the
// screen; after a resize the picture no longer fits: the whole picture again,
// fitted to the window as it is now, on a blank screen.
void Redraw(void* owner) {
  Presenter& s = Owner(owner);
  if (!s.showing) return;
  // A window that changed may change what the terminal tells (xterm bounds
  // its largest sixel picture by its window).
  const term::WindowSize size = term::GetWindowSize();
  if (ChosenTable().askAgain &&
      (size.columns != s.askedAt.columns || size.rows != s.askedAt.rows ||
       size.pixelWidth != s.askedAt.pixelWidth || size.pixelHeight != s.askedAt.pixelHeight)) {
    s.askedAt = size;
    ChosenTable().askAgain(s.terminal);
  }
  Begin();
  Present(Now());
}

// Before the program blocks for a key: the picture brought up to date, and
// the back end's events handled.
void BeforeKeyWait(void* owner) {
  Flush();
  if (Owner(owner).showing && ChosenTable().pump) Pump(Now());
}

// The back end's wait source is ready (the window's events have come).
void SourceReady(void* owner) {
  if (Owner(owner).showing && ChosenTable().pump) Pump(Now());
}

void Hide(void*) {
  ChosenTable().hide();
}

void Unhide(void*) {
  ChosenTable().show();
}

void Close(void*) {
  ChosenTable().close();
}

// TextMode: the picture goes.
void TakeAway(void* owner) {
  Presenter& s = Owner(owner);
  s.ownsScreen = false;
  s.waitLine.clear();
  if (!s.showing) return;
  s.showing = false;
  s.shown.clear();
  s.out.clear();
  ChosenTable().remove(s.out);
  if (!s.out.empty()) term::WriteRaw(s.out);
}

// The record, from the back end's table.
term::ScreenOwner OwnerOf(Presenter& s) {
  const BackendOps& ops = *s.table;
  term::ScreenOwner owner{
      .context = &s, .redraw = Redraw, .beforeKeyWait = BeforeKeyWait, .takeAway = TakeAway};
  if (ops.close) owner.close = Close;
  if (ops.hide) {
    owner.stopsWait = true;
    owner.beforeStop = Hide;
    owner.afterContinue = Unhide;
  }
  if (ops.waitSource) {
    // Where the source cannot be waited on, the waits wake at the pump rate.
    owner.sourceReady = SourceReady;
    owner.waitFd = ops.waitSource();
    if (owner.waitFd < 0) owner.pollMs = int(ops.pumpInterval.count());
  }
  s.exitBytes = ops.exitBytes ? ops.exitBytes() : std::string();
  owner.exitBytes = s.exitBytes;
  return owner;
}

}  // namespace

void Start(Framebuffer frame) {
  Presenter& s = ThePresenter();
  if (!s.chosen) Choose();
  s.frame = frame;
  s.progress = Progressed{};
  if (ChosenTable().open && !ChosenTable().open()) s.table = &TableOf(Backend::Cells);
  // A way out (or a stop) while the plot shows takes the picture with it; a
  // stop or resize before the picture was there changes nothing.
  term::TakeScreen(OwnerOf(s));
  s.ownsScreen = true;
  // With the framebuffer alone there is nothing to present.
  s.showing = ChosenTable().present != nullptr;
  s.shown.clear();
  s.waitLine.clear();
  s.askedAt = term::GetWindowSize();
  if (s.showing) {
    Begin();
    Present(Now());
  }
}

void Changed() {
  Presenter& s = ThePresenter();
  if (!s.showing) return;
  if (term::CatchUp()) return;  // drawn again whole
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
  if (ChosenTable().pump && now >= s.nextPump) Pump(now);
}

void Flush() {
  Presenter& s = ThePresenter();
  if (!s.showing) return;
  if (!term::CatchUp() && Differs()) Present(Now());
}

term::Event WaitUntil(int64_t untilMs, bool keys) {
  for (;;) {
    // While the program sleeps, presenting takes no time from training: the
    // display rate alone paces the frames.
    Presenter& s = ThePresenter();
    s.nextFrame = std::min(s.nextFrame, s.lastFrame + FrameInterval);
    Changed();
    const int64_t now = term::NowMs();
    if (untilMs >= 0 && now >= untilMs) return {.what = term::Happened::Deadline};
    // Wake for a frame the display rate held back, and for the turn of a back
    // end that has no events to wait on (the page's canvas), or else at the
    // end. A back end's events (the window's) wake the wait themselves.
    int64_t wake = untilMs;
    const auto wakeFor = [&](Clock::time_point at) {
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(at - Now()).count();
      const int64_t when = now + std::clamp<int64_t>(ms, 1, 60000);
      wake = wake < 0 ? when : std::min(wake, when);
    };
    if (s.showing) {
      if (ChosenTable().pump && !ChosenTable().waitSource) wakeFor(s.nextPump);
      if (Differs()) wakeFor(s.nextFrame);
    }
    if (wake >= 0) wake = std::min(wake, now + 60000);
    const term::Event event = term::Wait({.untilMs = wake, .key = keys});
    if (event.what == term::Happened::Key || event.what == term::Happened::Continued) return event;
  }
}

void ShowWaitLine(std::string_view text) {
  Presenter& s = ThePresenter();
  if (!s.showing || !ChosenTable().waitLineBelow) return;
  s.waitLine = std::string(text) + " ";
  const int rows = term::GetWindowSize().rows;
  term::WriteRaw("\x1b[0m\x1b[" + std::to_string(rows > 0 ? rows : 1) + ";1H" + s.waitLine);
}

void Stop() {
  if (ThePresenter().ownsScreen) term::TakeAwayPicture();
}

Backend Current() {
  return ChosenTable().backend;
}

void UseClock(PresenterClock::time_point (*now)()) {
  ThePresenter().now = now;
}

FrameStats Stats() {
  return ThePresenter().stats;
}

namespace {
Description& TheDescription() {
  static Description description;
  return description;
}
}  // namespace

void Describe(int patterns, int units) {
  TheDescription() = Description{patterns, units};
}

Description Described() {
  return TheDescription();
}

void TellSlowMotion(const SlowMotionState& state) {
  ThePresenter().slowMotion = state;
  if (ChosenTable().slowMotion) ChosenTable().slowMotion(&state);
}

void EndSlowMotion() {
  if (ChosenTable().slowMotion) ChosenTable().slowMotion(nullptr);
}

void Progress(int epoch, int lastEpoch) {
  ThePresenter().progress = Progressed{epoch, lastEpoch};
}

Progressed ProgressSoFar() {
  return ThePresenter().progress;
}

void Force(Backend b) {
  Presenter& s = ThePresenter();
  s.chosen = true;
  s.table = &TableOf(b);
  s.terminal = KnownTerminal();
}

void Reset() {
  if (ChosenTable().close) ChosenTable().close();
  if (ThePresenter().ownsScreen) term::TakeScreen(term::ScreenOwner{});
  PresenterSlot() = std::make_unique<Presenter>();
  TheDescription() = Description{};
}

}  // namespace display
