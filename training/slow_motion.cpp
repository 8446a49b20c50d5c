// The slow motion's clock and its steering keys.
#include "training/slow_motion.h"

#include <algorithm>
#include <cmath>

#include "console/console.h"
#include "term/device.h"

namespace {

// What a PC keyboard's right arrow sends: code 0, then its scan code.
constexpr uint8_t ScanCodeRight = 77;

bool IsEnter(uint8_t key) {
  return key == 13 || key == 10 || key == LineEndChar;
}

}  // namespace

SlowMotion::SlowMotion(int seconds, int columns, bool steer)
    : columns_(columns),
      steer_(steer && seconds > 0),
      lastMs_(term::NowMs()),
      continues_(term::Continues()) {
  state_.seconds = seconds;
  state_.keysSteer = steer_;
  if (seconds > 0) display::TellSlowMotion(state_);
}

void SlowMotion::Begin() {
  lastMs_ = term::NowMs();
  continues_ = term::Continues();
  if (steer_) term::SetAsideTypeAhead();
}

double SlowMotion::Speed() const {
  return std::ldexp(1.0, state_.speedExponent);
}

double SlowMotion::DueMs(uint16_t column) const {
  return 1000.0 * state_.seconds * column / (columns_ - 1);
}

void SlowMotion::Advance() {
  const int64_t now = term::NowMs();
  const unsigned continues = term::Continues();
  if (continues != continues_) {
    continues_ = continues;  // stopped meanwhile: none of this time counts
  } else if (!state_.paused) {
    atMs_ += double(now - lastMs_) * Speed();
  }
  lastMs_ = now;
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
  if (state_.toTheEnd) Finish();
  return drawNow;
}

void SlowMotion::BeforeColumn(uint16_t column) {
  if (state_.seconds <= 0 || state_.toTheEnd || column == 0 || column >= columns_) return;
  for (;;) {
    Advance();
    const double left = DueMs(column) - atMs_;
    if (!state_.paused && left <= 0) break;
    const int64_t until = state_.paused ? -1 : lastMs_ + int64_t(std::ceil(left / Speed()));
    const term::Event event = display::WaitUntil(until, steer_);
    if (event.what == term::Happened::Key && Steer(event.key, column)) break;
  }
  if (column + 1 == columns_) Finish();
}

void SlowMotion::Finish() {
  if (finished_) return;
  finished_ = true;
  if (steer_) term::BringBackTypeAhead();
}
