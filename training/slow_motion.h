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
  // picture makes room for its caption from the start. Seconds asked for
  // from beside the run (Request) before it count instead.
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

  // From beside the run (the page's Zeitlupe control, at any time): the
  // slow motion's seconds from the current column on, 0 for none (the rest
  // at full speed). The column reached stays where it is: the rest runs at
  // the new pace, and one that was off (or cut short) starts at that
  // column. The last request counts; the slow motion running takes it
  // before each column (and while it waits, where requests are looked for),
  // else the next one to begin.
  static void Request(int seconds);
  // Where requests come at any time (the page), the slow motion also wakes
  // every RequestTakenMs while it waits, to take them at once; elsewhere it
  // sleeps undisturbed between its columns.
  static void LookForRequestsWhileWaiting(bool look);

  static constexpr int SlowestExponent = -3;  // an eighth of the chosen pace
  static constexpr int FastestExponent = 6;   // 64 times
  // How soon a request is taken while the slow motion waits.
  static constexpr int RequestTakenMs = 50;

 private:
  // Paces the columns from `column` on (drawn at once), and takes the keys
  // to steer it; Stop lets go of them and tells that it is over.
  void Start(uint16_t column);
  void Stop();
  // A request made since: taken before column `column`.
  void TakeRequest(uint16_t column);
  // Brings the slow motion's own clock up to now: it runs at the chosen
  // pace times the speed, stands still while paused, and skips a stop.
  void Advance();
  double DueMs(uint16_t column) const;
  double Speed() const;

  int columns_;
  bool steer_;           // keys may steer it
  bool pacing_ = false;  // it paces the columns now
  bool over_ = false;    // the last column is drawn: nothing more to pace
  display::SlowMotionState state_;
  double atMs_ = 0;  // how far the slow motion is, in its own milliseconds
  int64_t lastMs_;   // the device's clock when atMs_ was brought up to date
  unsigned continues_;
};
