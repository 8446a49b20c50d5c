// The slow motion's clock, its steering keys and the seconds asked for from
// beside the run.
#include "training/slow_motion.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "console/console.h"
#include "term/device.h"

namespace {

// What a PC keyboard's right arrow sends: code 0, then its scan code.
constexpr uint8_t ScanCodeRight = 77;

bool IsEnter(uint8_t key) {
  return key == 13 || key == 10 || key == LineEndChar;
}

// The seconds last asked for and not yet taken; -1: none.
std::atomic<int>& Requested() {
  static std::atomic<int> seconds{-1};
  return seconds;
}

int TakeRequested() {
  return Requested().exchange(-1);
}

std::atomic<bool>& LookingForRequests() {
  static std::atomic<bool> look{false};
  return look;
}

}  // namespace

void SlowMotion::Request(int seconds) {
  Requested().store(std::max(seconds, 0));
}

void SlowMotion::LookForRequestsWhileWaiting(bool look) {
  LookingForRequests().store(look);
}

SlowMotion::SlowMotion(int seconds, int columns, bool steer)
    : columns_(columns), steer_(steer), lastMs_(term::NowMs()), continues_(term::Continues()) {
  if (const int asked = TakeRequested(); asked >= 0) seconds = asked;
  state_.seconds = std::max(seconds, 0);
  state_.keysSteer = steer_ && state_.seconds > 0;
  if (state_.seconds > 0) display::TellSlowMotion(state_);
}

void SlowMotion::Begin() {
  lastMs_ = term::NowMs();
  continues_ = term::Continues();
  if (state_.seconds > 0) Start(0);
}

void SlowMotion::Start(uint16_t column) {
  pacing_ = true;
  state_.paused = false;
  state_.toTheEnd = false;
  state_.keysSteer = steer_;
  atMs_ = DueMs(column);
  lastMs_ = term::NowMs();
  continues_ = term::Continues();
  display::TellSlowMotion(state_);
  if (steer_) term::SetAsideTypeAhead();
}

void SlowMotion::Stop() {
  if (!pacing_) return;
  pacing_ = false;
  if (steer_) term::BringBackTypeAhead();
  display::EndSlowMotion();
}

double SlowMotion::Speed() const {
  return std::ldexp(1.0, state_.speedExponent);
}

double SlowMotion::DueMs(uint16_t column) const {
  if (columns_ <= 1) return 0;
  return 1000.0 * state_.seconds * column / (columns_ - 1);
}

void SlowMotion::Advance() {
  // The continues counted on both sides of the clock's reading: a stop just
  // before it, or while it is read, is seen.
  const unsigned before = term::Continues();
  const int64_t now = term::NowMs();
  const unsigned continues = term::Continues();
  if (continues != continues_ || before != continues) {
    continues_ = continues;  // stopped meanwhile: none of this time counts
    lastMs_ = term::NowMs();
    return;
  }
  if (!state_.paused) atMs_ += double(now - lastMs_) * Speed();
  lastMs_ = now;
}

void SlowMotion::TakeRequest(uint16_t column) {
  const int asked = TakeRequested();
  if (asked < 0) return;
  if (asked == 0) {
    state_.seconds = 0;
    Stop();
  } else if (!pacing_) {
    state_.seconds = asked;
    Start(column);
  } else if (asked != state_.seconds) {
    // The share of the columns passed stays: every due time scales alike.
    Advance();
    atMs_ *= double(asked) / state_.seconds;
    state_.seconds = asked;
    display::TellSlowMotion(state_);
  }
}

bool SlowMotion::Steer(uint8_t key, uint16_t column) {
  Advance();
  if (key == 0) {
    // A key without a character: its scan code follows at once.
    const term::Event next = term::Wait({.untilMs = term::NowMs(), .key = true});
    key = next.what == term::Happened::Key && next.key == ScanCodeRight ? uint8_t{'6'} : 0;
  }
  display::SlowMotionState before = state_;
  bool drawNow = false;
  switch (key) {
    case ' ':
      state_.paused = !state_.paused;
      break;
    case '6':
      // One column on: its time has come, and the slow motion stays paused.
      if (state_.paused) {
        atMs_ = std::max(atMs_, DueMs(column));
        drawNow = true;
      }
      break;
    case '+':
      state_.speedExponent = std::min(state_.speedExponent + 1, FastestExponent);
      break;
    case '-':
      state_.speedExponent = std::max(state_.speedExponent - 1, SlowestExponent);
      break;
    default:
      if (IsEnter(key)) {
        state_.toTheEnd = true;
        state_.paused = false;
        drawNow = true;
      }
      break;  // any other key: nothing
  }
  if (!(state_ == before)) display::TellSlowMotion(state_);
  if (state_.toTheEnd) Stop();
  return drawNow;
}

void SlowMotion::BeforeColumn(uint16_t column) {
  if (over_ || column >= columns_) return;
  TakeRequest(column);
  while (pacing_ && column > 0) {
    Advance();
    const double left = DueMs(column) - atMs_;
    if (!state_.paused && left <= 0) break;
    // A pause has no end of its own; a request may wake it now and then.
    int64_t until = state_.paused ? -1 : lastMs_ + int64_t(std::ceil(left / Speed()));
    if (LookingForRequests()) {
      const int64_t look = lastMs_ + RequestTakenMs;
      until = until < 0 ? look : std::min(until, look);
    }
    const term::Event event = display::WaitUntil(until, state_.keysSteer);
    if (event.what == term::Happened::Key && Steer(event.key, column)) break;
    TakeRequest(column);
  }
  if (column + 1 == columns_) Finish();
}

void SlowMotion::Finish() {
  over_ = true;
  Stop();
}
