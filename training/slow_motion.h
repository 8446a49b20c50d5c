// The slow motion: the plot's visible columns spread evenly over the chosen
// seconds, and, where a person at the terminal can steer it, keys that pause
// it, step it, speed it up or slow it down, or cut it short. Only when the
// frames appear changes: the arithmetic and every pixel are those of a run at
// full speed.
#pragma once

#include <cstdint>

#include "display/display.h"

class SlowMotion {
 public:
  // Spreads `columns` visible columns over `seconds` (0: no slow motion, as
  // fast as the arithmetic allows), and tells the display, so that the
  // picture makes room for its caption from the start.
  SlowMotion(int seconds, int columns, bool steer);
  // It begins: its clock starts, and with `steer` keys typed from now on
  // steer it; those typed before stay type-ahead for after it.
  void Begin();
  // Before visible column `column` is drawn: waits until its time has come
  // (the first at once, the last at the end), steered meanwhile.
  void BeforeColumn(uint16_t column);
  // The slow motion is over (its last column is drawn, or it was cut short):
  // what was typed ahead of it is the next thing read.
  void Finish();

  // The steering keys (code page 437): what each does to a slow motion
  // before `column`. True when the column is to be drawn now (a step while
  // paused; to the end).
  bool Steer(uint8_t key, uint16_t column);
  const display::SlowMotionState& State() const { return state_; }

  static constexpr int SlowestExponent = -3;  // an eighth of the chosen pace
  static constexpr int FastestExponent = 6;   // 64 times

 private:
  // Brings the slow motion's own clock up to now: it runs at the chosen
  // pace times the speed, stands still while paused, and skips a stop.
  void Advance();
  double DueMs(uint16_t column) const;
  double Speed() const;

  int columns_;
  bool steer_;
  bool finished_ = false;
  display::SlowMotionState state_;
  double atMs_ = 0;  // how far the slow motion is, in its own milliseconds
  int64_t lastMs_;   // the device's clock when atMs_ was brought up to date
  unsigned continues_;
};
