// What every device shares: the queue of keys, the owner of the screen and
// the wait for a key. The whole story of a resize, a continue and a stop is
// here; what a device does with bytes, waits and signals is behind its port
// (device_port.h).
#include <algorithm>
#include <cstdlib>
#include <string>

#include "term/device_port.h"

namespace term {
namespace {

// While the program pauses, input is read only while the queue has room (a
// paste of megabytes waits in the terminal).
constexpr size_t MaxQueuedWhilePausing = 1 << 16;

struct Device {
  bool open = false;
  bool pausing = false;
  bool inputEnded = false;  // seen while pausing
  KeyQueue keys;
  Showing shown;
  std::string exitBytes;  // what shown.exitBytes points to
  // Redraws: held back until the display rate allows, for the size drawn.
  bool resizeDue = false, continueDue = false;
  WindowSize drawnSize;
  int64_t lastRedrawMs = 0;
  bool redrawn = false;  // lastRedrawMs counts
  int64_t (*now)() = KeyQueue::NowMs;
};
Device dev;

// Milliseconds until a held-back redraw is due (0: now); -1 when none is.
int RedrawMsLeft() {
  if (!(dev.resizeDue || dev.continueDue) || dev.shown.redraw == nullptr) return -1;
  if (!dev.redrawn) return 0;
  const int64_t left = dev.lastRedrawMs + RedrawIntervalMs - dev.now();
  return left > 0 ? int(left) : 0;
}

// The shorter of a wait (-1: without end) and the time until a redraw is due.
int UntilRedraw(int waitMs) {
  const int redraw = RedrawMsLeft();
  return redraw < 0 ? waitMs : waitMs < 0 ? redraw : std::min(waitMs, redraw);
}

// The owner's close, once.
void CloseOwner() {
  if (void (*close)(void*) = dev.shown.close) {
    dev.shown.close = nullptr;
    close(dev.shown.owner);
  }
}

}  // namespace

KeyQueue& Keys() {
  return dev.keys;
}

bool OwnerDefersStops() {
  return dev.shown.deferStops;
}

void CarryOutPendingStop() {
  if (!port::StopPending()) return;
  const unsigned interruptions = port::Interruptions();
  if (dev.shown.hide != nullptr) dev.shown.hide(dev.shown.owner);
  port::StopNow(interruptions);
  if (dev.shown.show != nullptr) dev.shown.show(dev.shown.owner);
}

void EndOfInput() {
  CloseOwner();
  port::EndAbnormally(1);
}

void InputEnded() {
  if (!dev.pausing) EndOfInput();
  dev.inputEnded = true;
}

void Open(int inFd, int outFd) {
  if (dev.open) Close();
  dev.keys.Reset();
  dev.inputEnded = false;
  dev.shown = Showing{};
  dev.exitBytes.clear();
  dev.resizeDue = dev.continueDue = dev.redrawn = false;
  dev.open = true;
  port::Open(inFd, outFd);
  static bool atexitRegistered = false;
  if (!atexitRegistered) {
    atexitRegistered = true;
    std::atexit(Close);
  }
}

void Close() {
  if (!dev.open) return;
  CloseOwner();
  port::Close();
  dev.open = false;
}

void WriteRaw(std::string_view bytes) {
  port::Write(bytes);
}

uint8_t NextKey() {
  CarryOutPendingStop();  // also when type-ahead keeps the queue full
  while (dev.keys.Empty()) {
    if (dev.inputEnded) EndOfInput();  // seen while pausing: every key typed ahead is read
    Turn();
    if (int left = dev.keys.HeldMsLeft(); left >= 0) {
      // A cut sequence: wait for its rest. It is given up only when nothing
      // more has come by its time: what is waiting already (read late, after
      // training or a stop) goes on it first.
      if (port::Read(UntilRedraw(left), dev.shown.waitFd)) continue;
      if (dev.keys.HeldMsLeft() == 0 && !port::Read(0, -1)) dev.keys.Expire();
      continue;
    }
    if (dev.shown.idle != nullptr) dev.shown.idle(dev.shown.owner);
    if (!dev.keys.Empty()) break;  // the owner fed keys typed into its window
    int wait = dev.shown.waitFd < 0 && dev.shown.pollMs > 0 ? dev.shown.pollMs : -1;
    port::Read(UntilRedraw(wait), dev.shown.waitFd);
  }
  return dev.keys.Pop();
}

void Pause(int ms) {
  const bool input = !dev.inputEnded && dev.keys.Size() < MaxQueuedWhilePausing;
  dev.pausing = true;
  port::Read(UntilRedraw(std::max(ms, 0)), -1, nullptr, 0, input);
  dev.pausing = false;
}

void PushKey(uint8_t code) {
  dev.keys.Push(code);
}

void FeedInput(std::string_view bytes) {
  dev.keys.Feed(bytes);
}

WindowSize GetWindowSize() {
  return port::Size();
}

void Show(const Showing& showing) {
  dev.shown = showing;
  dev.exitBytes = showing.exitBytes;
  dev.shown.exitBytes = dev.exitBytes;
  port::SetExitBytes(dev.exitBytes);
  port::DeferStops(showing.deferStops);
  port::TakeScreenChange();
  // The owner draws itself whole for the size now; its first redraw need
  // not wait for the display rate.
  dev.resizeDue = dev.continueDue = dev.redrawn = false;
  dev.drawnSize = port::Size();
}

void End() {
  if (dev.shown.end == nullptr) return;
  // The exit bytes stay in force while the picture goes: a way out meanwhile
  // removes it all the same.
  const Showing ending = dev.shown;
  dev.shown.end = nullptr;
  ending.end(ending.owner);
  dev.shown = Showing{};
  dev.exitBytes.clear();
  port::SetExitBytes("");
  port::DeferStops(false);
}

bool Turn() {
  CarryOutPendingStop();
  const port::ScreenChange change = port::TakeScreenChange();
  dev.resizeDue = dev.resizeDue || change.resized;
  dev.continueDue = dev.continueDue || change.resumed;
  if (RedrawMsLeft() != 0) return false;
  const WindowSize size = port::Size();
  const bool redraw = dev.continueDue || size != dev.drawnSize;
  dev.resizeDue = dev.continueDue = false;
  if (!redraw) return false;
  dev.drawnSize = size;
  dev.lastRedrawMs = dev.now();
  dev.redrawn = true;
  dev.shown.redraw(dev.shown.owner);
  return true;
}

void UseRedrawClock(int64_t (*nowMs)()) {
  dev.now = nowMs != nullptr ? nowMs : KeyQueue::NowMs;
}

}  // namespace term
