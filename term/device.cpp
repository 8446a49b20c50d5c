// What every device shares: the queue of keys, the owner of the screen and
// the one wait. The whole story of a resize, a continue and a stop is here,
// and every decision about them; what a device does with bytes, waits and
// signals is behind its port (device_port.h), which only answers.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <string>

#include "term/device_port.h"
#include "term/key_queue.h"

namespace term {
namespace {

// While nobody takes keys (a pause, the terminal being asked), input is read
// only while the queue has room: a paste of megabytes waits in the terminal,
// and nobody types that much in a second.
constexpr size_t MaxQueuedWhilePausing = 1 << 16;
constexpr size_t MaxQueuedWhileAsking = 1 << 16;
// How long Ctrl-Z waits for replies on their way before it stops the program.
constexpr int StopDrainMs = 200;
// At most this much input is read at a time.
constexpr size_t ReadChunk = 4096;

struct Device {
  bool open = false;
  bool inputEnded = false;  // seen while no key was wanted
  KeyQueue keys;
  KeyQueue answers;                // replies read apart from the keys (/dev/tty)
  std::deque<uint8_t> typedAhead;  // set aside while keys steer
  unsigned continues = 0;
  ScreenOwner owner;
  std::string exitBytes;  // what owner.exitBytes points to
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
  if (!(dev.resizeDue || dev.continueDue) || dev.owner.redraw == nullptr) return -1;
  if (!dev.redrawn) return 0;
  const int64_t left = dev.lastRedrawMs + RedrawIntervalMs - dev.now();
  return left > 0 ? int(left) : 0;
}

// The shorter of two waits (-1: without end).
int Shorter(int a, int b) {
  return a < 0 ? b : b < 0 ? a : std::min(a, b);
}

// The owner's close, once.
void CloseOwner() {
  if (void (*close)(void*) = dev.owner.close) {
    dev.owner.close = nullptr;
    close(dev.owner.context);
  }
}

// No key can ever arrive again: the owner's close, then the run ends with
// status 1.
[[noreturn]] void EndOfInput() {
  CloseOwner();
  port::EndAbnormally(1);
}

// Carries out a stop that Ctrl-Z asked for while stops wait: the owner's
// beforeStop, the stop, its afterContinue. Cheap when none is pending.
void CarryOutPendingStop() {
  if (!port::StopPending()) return;
  const unsigned interruptions = port::Interruptions();
  if (dev.owner.beforeStop != nullptr) dev.owner.beforeStop(dev.owner.context);
  port::StopNow(interruptions);
  if (dev.owner.afterContinue != nullptr) dev.owner.afterContinue(dev.owner.context);
}

// What catching up did.
struct CaughtUp {
  bool continued = false, redrew = false;
};

// A pending stop carried out, the screen's changes taken, and the owner
// redrawn when that is due.
CaughtUp Catch() {
  CarryOutPendingStop();
  CaughtUp caught;
  caught.continued = port::TakeResumed();
  if (caught.continued) ++dev.continues;
  dev.resizeDue = port::TakeResized() || dev.resizeDue;
  dev.continueDue = dev.continueDue || caught.continued;
  if (RedrawMsLeft() != 0) return caught;
  const WindowSize size = port::Size();
  const bool redraw = dev.continueDue || size != dev.drawnSize;
  dev.resizeDue = dev.continueDue = false;
  if (!redraw) return caught;
  dev.drawnSize = size;
  dev.lastRedrawMs = dev.now();
  dev.redrawn = true;
  dev.owner.redraw(dev.owner.context);
  caught.redrew = true;
  return caught;
}

// One read from the port, its input fed to the key queue (replies, while
// asked for, to `replies`). An end of input ends the run when a key or a
// reply is waited for, and is noted for the next wait for a key otherwise.
port::Polled ReadInput(int timeoutMs, int waitFd, bool input, bool endsNow,
                       std::vector<std::string>* replies = nullptr, size_t most = 0) {
  std::array<char, ReadChunk> buffer;
  const port::Polled polled = port::Read(timeoutMs, waitFd, input, buffer);
  if (polled.bytes > 0) dev.keys.Feed(std::string_view(buffer.data(), polled.bytes), replies, most);
  if (polled.ended) {
    if (endsNow) EndOfInput();
    dev.inputEnded = true;
  }
  return polled;
}

Event KeyEvent() {
  return Event{.what = Happened::Key, .key = dev.keys.Pop()};
}

// The time left until `untilMs` (0 when it has come), -1 for no deadline.
int MsUntil(int64_t untilMs) {
  if (untilMs < 0) return -1;
  return int(std::clamp<int64_t>(untilMs - NowMs(), 0, 1 << 30));
}

Event TimeOrWoken(int64_t untilMs) {
  if (untilMs >= 0 && NowMs() >= untilMs) return Event{.what = Happened::Deadline};
  return Event{};
}

// Asking the terminal: input read into the queue and the replies, and
// nothing else. Replies that come apart from the keys are decoded apart, and
// what else is typed there is no key.
Event WaitForReplies(const WaitFor& what) {
  const size_t before = what.replies->size();
  if (port::RepliesApart()) {
    std::array<char, ReadChunk> buffer;
    const port::Polled polled = port::Read(MsUntil(what.untilMs), -1, true, buffer, true);
    if (polled.bytes > 0) {
      dev.answers.Feed(std::string_view(buffer.data(), polled.bytes), what.replies, what.most);
      dev.answers.TakeAll();
    }
  } else {
    ReadInput(MsUntil(what.untilMs), -1, true, true, what.replies, what.most);
  }
  if (what.replies->size() > before) return Event{.what = Happened::Reply};
  return TimeOrWoken(what.untilMs);
}

// Waiting for a key: a cut sequence waits for its rest; else the owner
// brings its picture up to date, and the wait sleeps until input, the
// owner's wait source, a signal, a redraw's time or the deadline.
Event WaitForKey(const WaitFor& what) {
  const int waitFd = dev.owner.waitFd;
  if (const int held = dev.keys.HeldMsLeft(); held >= 0) {
    // It is given up only when nothing more has come by its time: what is
    // waiting already (read late, after training or a stop) goes on it first.
    const int wait = Shorter(Shorter(held, RedrawMsLeft()), MsUntil(what.untilMs));
    if (ReadInput(wait, waitFd, true, true).bytes == 0 && dev.keys.HeldMsLeft() == 0 &&
        ReadInput(0, -1, true, true).bytes == 0) {
      dev.keys.Expire();
    }
    if (!dev.keys.Empty()) return KeyEvent();
    return TimeOrWoken(what.untilMs);
  }
  const bool paced = what.untilMs >= 0;
  if (!paced && dev.owner.beforeKeyWait != nullptr) dev.owner.beforeKeyWait(dev.owner.context);
  if (!dev.keys.Empty()) return KeyEvent();  // the owner fed keys typed into its window
  int wait = waitFd < 0 && dev.owner.pollMs > 0 ? dev.owner.pollMs : -1;
  wait = Shorter(Shorter(wait, RedrawMsLeft()), MsUntil(what.untilMs));
  const port::Polled polled = ReadInput(wait, waitFd, true, true);
  // A paced wait serves the owner's wait source itself (an unpaced one does
  // so before its next wait).
  if (paced && dev.owner.sourceReady != nullptr &&
      (polled.sourceReady || (waitFd < 0 && dev.owner.pollMs > 0))) {
    dev.owner.sourceReady(dev.owner.context);
  }
  if (!dev.keys.Empty()) return KeyEvent();
  return TimeOrWoken(what.untilMs);
}

// Waiting without taking keys (a pause, the slow motion's pace): what is
// typed joins the queue while it has room, the owner's wait source is
// served, and an end of input waits for the next wait for a key.
Event WaitWithoutKeys(const WaitFor& what) {
  const bool input = !dev.inputEnded && dev.keys.Size() < MaxQueuedWhilePausing;
  const int waitFd = dev.owner.waitFd;
  const bool polls = dev.owner.sourceReady != nullptr && waitFd < 0 && dev.owner.pollMs > 0;
  const int until = Shorter(MsUntil(what.untilMs), RedrawMsLeft());
  const int wait = polls ? Shorter(until, dev.owner.pollMs) : until;
  const port::Polled polled = ReadInput(wait, waitFd, input, false);
  if (dev.owner.sourceReady != nullptr && (polled.sourceReady || polls)) {
    dev.owner.sourceReady(dev.owner.context);
  }
  return TimeOrWoken(what.untilMs);
}

}  // namespace

int64_t NowMs() {
  return KeyQueue::NowMs();
}

void Open(int inFd, int outFd) {
  if (dev.open) Close();
  dev.keys.Reset();
  dev.answers.Reset();
  dev.typedAhead.clear();
  dev.continues = 0;
  dev.inputEnded = false;
  dev.owner = ScreenOwner{};
  dev.exitBytes.clear();
  dev.resizeDue = dev.continueDue = dev.redrawn = false;
  dev.open = true;
  port::Open(inFd, outFd);
  static bool atexitRegistered = false;
  if (!atexitRegistered) {
    atexitRegistered = true;
    std::atexit(Close);
  }
  if (const port::Question question = port::OpeningQuestion(); !question.queries.empty()) {
    question.answered(Ask(question.queries, question.timeoutMs, question.done));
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

void PushKey(uint8_t code) {
  dev.keys.Push(code);
}

void FeedInput(std::string_view bytes) {
  dev.keys.Feed(bytes);
}

WindowSize GetWindowSize() {
  return port::Size();
}

DeviceFacts Facts() {
  return port::Facts();
}

// ---- The one wait -------------------------------------------------------------

Event Wait(const WaitFor& what) {
  if (what.replies != nullptr) return WaitForReplies(what);
  if (what.key) {
    CarryOutPendingStop();  // also when type-ahead keeps the queue full
    if (!dev.keys.Empty()) return KeyEvent();
    if (dev.inputEnded) EndOfInput();  // seen meanwhile: every key typed ahead has been read
  }
  const CaughtUp caught = Catch();
  if (caught.continued) return Event{.what = Happened::Continued};
  if (caught.redrew) return Event{.what = Happened::Redrawn};
  return what.key ? WaitForKey(what) : WaitWithoutKeys(what);
}

uint8_t NextKey() {
  for (;;) {
    const Event event = Wait({.key = true});
    if (event.what == Happened::Key) return event.key;
  }
}

unsigned Continues() {
  // A continue that has come but was not taken yet counts already: a clock
  // read right after it must not take the stop's time for its own.
  if (port::TakeResumed()) {
    ++dev.continues;
    dev.continueDue = true;
  }
  return dev.continues;
}

void SetAsideTypeAhead() {
  // What has arrived already was typed before: it is read first.
  while (dev.keys.Size() < MaxQueuedWhilePausing && ReadInput(0, -1, true, false).bytes > 0) {
  }
  std::deque<uint8_t> keys = dev.keys.TakeAll();
  dev.typedAhead.insert(dev.typedAhead.end(), keys.begin(), keys.end());
}

void BringBackTypeAhead() {
  dev.keys.TakeAll();
  dev.keys.PutInFront(dev.typedAhead);
  dev.typedAhead.clear();
}

std::vector<std::string> Ask(std::string_view queries, int timeoutMs,
                             bool (*done)(std::string_view reply)) {
  std::vector<std::string> replies;
  dev.keys.WantReplies(true);
  dev.answers.WantReplies(true);
  port::DeferStops(true);
  // A stop asked for before the asking is carried out first.
  CarryOutPendingStop();
  WriteRaw(queries);
  int64_t left = timeoutMs;  // running time: a stop does not count
  int64_t stopAt = -1;       // a pending stop is carried out then
  size_t checked = 0;
  while (left > 0 && dev.keys.Size() < MaxQueuedWhileAsking) {
    bool finished = false;
    for (; checked < replies.size(); ++checked) finished = finished || done(replies[checked]);
    if (finished) break;
    const int64_t now = NowMs();
    if (port::StopPending() && stopAt < 0) stopAt = now + StopDrainMs;
    if (stopAt >= 0 && now >= stopAt) {
      CarryOutPendingStop();
      stopAt = -1;
      continue;
    }
    const int64_t wait = std::max<int64_t>(stopAt >= 0 ? std::min(left, stopAt - now) : left, 0);
    Wait({.untilMs = now + wait, .replies = &replies, .most = MaxReplies});
    // A wait never takes longer than asked but for a stop (a second Ctrl-Z,
    // SIGSTOP): that time does not count.
    left -= std::min(NowMs() - now, wait);
  }
  dev.keys.WantReplies(false);
  dev.answers.WantReplies(false);
  port::DeferStops(dev.owner.stopsWait);
  CarryOutPendingStop();
  return replies;
}

bool CatchUp() {
  return Catch().redrew;
}

void UseRedrawClock(int64_t (*nowMs)()) {
  dev.now = nowMs != nullptr ? nowMs : KeyQueue::NowMs;
}

// ---- Who owns the screen ------------------------------------------------------

void TakeScreen(const ScreenOwner& owner) {
  dev.owner = owner;
  dev.exitBytes = owner.exitBytes;
  dev.owner.exitBytes = dev.exitBytes;
  port::SetExitBytes(dev.exitBytes);
  port::DeferStops(owner.stopsWait);
  port::TakeResized();
  port::TakeResumed();
  // The owner draws itself whole for the size now; its first redraw need
  // not wait for the display rate.
  dev.resizeDue = dev.continueDue = dev.redrawn = false;
  dev.drawnSize = port::Size();
}

void TakeAwayPicture() {
  if (dev.owner.takeAway == nullptr) return;
  // The exit bytes stay in force while the picture goes: a way out meanwhile
  // removes it all the same.
  const ScreenOwner ending = dev.owner;
  dev.owner.takeAway = nullptr;
  ending.takeAway(ending.context);
  dev.owner = ScreenOwner{};
  dev.exitBytes.clear();
  port::SetExitBytes("");
  port::DeferStops(false);
}

}  // namespace term
