// Shows the 640 x 480 framebuffer: in-terminal pixels (kitty graphics, DEC
// sixel), a desktop window, character cells, or nothing when standard output
// is not a terminal; in the browser build, the page's canvas. Chosen once,
// when graphics is first entered.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "display/framebuffer.h"
#include "display/palette.h"
#include "term/device.h"

namespace display {

// A back end, by the name its table gives it: "kitty", "sixel", "window",
// "cells", "canvas"; "none" for the framebuffer alone, nothing shown.
using Backend = std::string_view;

// What the picture will show, for a back end that can say so beside it (the
// page's legend, the caption's legend in a terminal): one strip per pattern,
// one colour per output unit. Given before Start; Reset forgets it.
void Describe(int patterns, int units);

// How far the training run is: epoch `epoch` of 0..lastEpoch done, for a back
// end that can say so beside the picture (the page's line under the
// terminal, at its turns; the caption's status line with the frames). Cheap:
// called after every epoch.
void Progress(int epoch, int lastEpoch);

// The slow motion as a caption beside the picture tells it: its seconds, its
// speed as a power of two of the chosen pace (-3: an eighth, 6: 64 times),
// whether it is paused, whether it has been cut short (the rest at full
// speed). Told by the training run when the slow motion begins, whenever a
// key steers it and when its seconds change during the run; never told
// without slow motion. Reset forgets it.
struct SlowMotionState {
  int seconds = 0;
  int speedExponent = 0;
  bool paused = false;
  bool toTheEnd = false;
  // Keys steer it (a person types at the terminal; not keys from a file).
  bool keysSteer = false;
  bool operator==(const SlowMotionState&) const = default;
};
void TellSlowMotion(const SlowMotionState& state);
// The slow motion is over (its last column drawn, cut short, or turned
// off): for a back end that steers it from beside the picture (the page's
// buttons). What was told last stays for the caption.
void EndSlowMotion();

// Starts showing the framebuffer (its pixels stay valid while it shows).
// Detects the back end on the first call; later calls reuse it.
void Start(Framebuffer frame);
// The framebuffer has changed: presents it when a frame is due (at most about
// 30 frames a second). Cheap when nothing is due.
void Changed();
// Presents now if anything changed since the last frame.
void Flush();
// Sleeps until `untilMs` on the device's clock (term::NowMs; -1: without
// end), showing what changes meanwhile at the display rate and drawing the
// picture again after a resize or a continue. With `keys` the first key typed
// ends it (and is returned); otherwise keys typed meanwhile wait in the
// queue. A continue after a stop ends it too, for a caller that paces itself
// by the clock.
term::Event WaitUntil(int64_t untilMs, bool keys = false);
// The wait after training: `text` as the caption's status line, on the last
// row under a picture in the terminal (under the notice at the top when the
// picture is elsewhere), shortened to the window's width, with the cursor
// after it for what is typed; drawn again with the picture after a resize or
// a continue, and gone with it. Without slow motion the caption's legend
// comes with it, where the picture as it is leaves room.
void ShowWaitLine(std::string_view text);
// Removes the picture (TextMode, and every way out).
void Stop();
Backend Current();

// For tests and benchmarks: use the back end named b from now on (one of
// this build's; any other name: none), without asking the terminal, writing
// to the terminal device's output.
void Force(Backend b);
// Forgets the chosen back end and all frame state, as at program start.
void Reset();

using PresenterClock = std::chrono::steady_clock;
// For tests: the clock that paces the frames, until Reset.
void UseClock(PresenterClock::time_point (*now)());
// For benchmarks: frames presented since Reset and the time they took.
struct FrameStats {
  int frames = 0;
  PresenterClock::duration busy{};
};
FrameStats Stats();

}  // namespace display
