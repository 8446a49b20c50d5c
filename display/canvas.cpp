// The page's canvas as a back end (browser build only): a 640 x 480
// <canvas> that covers the page's terminal while graphics mode lasts. The
// terminal stays under it with the keyboard focus, so keys reach the program
// as before. The page's side is web/page.js, reached as Module.page.
//
// A page shows nothing while the program runs: frames appear only when the
// program gives the browser its turn. The presenter pumps at the display
// rate, and a pump after a frame was drawn yields (one without, only every
// QuietYieldInterval): Asyncify unwinds the program, the browser runs what
// is due (a frame to show, keys typed), and a message the page posts to
// itself resumes it. A message, not a timer: browsers hold timers back to
// at least 4 ms, a message is taken as soon as the browser is through with
// what was due. Even so a yield costs the unwinding and rewinding, so it is
// never done per epoch.
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "display/backend.h"
#include "display/palette.h"

namespace display {

namespace {

// The canvas's pixels as the page puts them into it: RGBA, row after row.
// Coloured here, so that the page only copies them: a loop over the pixels
// in the page's script runs unoptimised for its first frames, and in a long
// training run those are nearly all the frames there are.
constexpr size_t RgbaSize = Framebuffer::Size * 4;

// Shows the canvas with all of the pixels at rgba; indices holds the same
// pixels as palette indices (the framebuffer as shown), for the picture the
// page pools where it shows the canvas smaller.
EM_JS(void, PageShowPlot, (const uint8_t* rgba, const uint8_t* indices), {
  Module.page.showPlot(new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 480 * 4),
                       HEAPU8.subarray(indices, indices + 640 * 480));
});
// Puts rows top..bottom, columns left..right (inclusive) of the pixels at
// rgba (and indices) into the canvas; the rest of the canvas stays as it is.
EM_JS(void, PageDrawPlot,
      (const uint8_t* rgba, const uint8_t* indices, int top, int bottom, int left, int right), {
        Module.page.drawPlot(new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 480 * 4),
                             HEAPU8.subarray(indices, indices + 640 * 480), top, bottom, left,
                             right);
      });
EM_JS(void, PageHidePlot, (), { Module.page.hidePlot(); });
// Tells the page what the picture shows, for its legend.
EM_JS(void, PageLegend, (int patterns, int units), { Module.page.legend(patterns, units); });
// Tells the page how far training is, for its line under the terminal.
EM_JS(void, PageProgress, (int epoch, int lastEpoch), { Module.page.progress(epoch, lastEpoch); });
// Tells the page the slow motion's state, for its steering buttons; running
// 0: it is over.
EM_JS(void, PageSlowMotion,
      (int running, int seconds, int speedExponent, int paused, int toTheEnd, int keysSteer),
      { Module.page.slowMotion(running, seconds, speedExponent, paused, toTheEnd, keysSteer); });
// Gives the browser its turn and resumes when it is through.
EM_ASYNC_JS(void, PageYield, (), { await Module.page.yieldTurn(); });

constexpr auto YieldInterval = std::chrono::milliseconds(33);
// While nothing new is drawn (at full speed, once the plot is complete) the
// browser gets its turn this often, for the line under the terminal and the
// page's controls: each turn costs the unwinding and a frame of the
// browser's.
constexpr auto QuietYieldInterval = std::chrono::milliseconds(100);

struct Picture {
  std::vector<uint8_t> shown;  // the framebuffer as the canvas shows it
  std::vector<uint8_t> rgba;   // the same in the canvas's colours
  bool drawn = false;          // drawn since the browser's last turn
  std::chrono::steady_clock::time_point lastTurn{};
};
Picture& PagePicture() {
  static Picture picture;
  return picture;
}

void Colour(uint8_t index, uint8_t* rgba) {
  const Rgb& c = Palette[index & 15];
  rgba[0] = c.r;
  rgba[1] = c.g;
  rgba[2] = c.b;
  rgba[3] = 255;
}

// The whole canvas in colour 0, which is what a framebuffer of zeros shows:
// the next present draws only what differs from that (at the start of
// training, nothing).
void Begin(const TerminalFacts&) {
  Picture& canvas = PagePicture();
  canvas.shown.assign(Framebuffer::Size, 0);
  canvas.rgba.resize(RgbaSize);
  for (size_t i = 0; i < Framebuffer::Size; ++i) Colour(0, &canvas.rgba[4 * i]);
  // The legend first: the page fits itself to the plot once, with it.
  if (const Description d = Described(); d.patterns > 0) PageLegend(d.patterns, d.units);
  PageShowPlot(canvas.rgba.data(), canvas.shown.data());
  canvas.drawn = true;
}

// Only the rectangle that holds every changed pixel is drawn: while
// training runs, that is a few columns.
void Present(Framebuffer frame, std::string&) {
  Picture& canvas = PagePicture();
  const uint8_t* now = frame.All().data();
  int top = Framebuffer::Height, bottom = -1, left = Framebuffer::Width, right = -1;
  for (int y = 0; y < Framebuffer::Height; ++y) {
    const uint8_t* was = canvas.shown.data() + size_t(y) * Framebuffer::Width;
    const uint8_t* row = now + size_t(y) * Framebuffer::Width;
    if (std::memcmp(was, row, Framebuffer::Width) == 0) continue;
    top = std::min(top, y);
    bottom = y;
    // x: columns of row y, from each end to its first change.
    int x = 0;
    while (was[x] == row[x]) ++x;
    left = std::min(left, x);
    x = Framebuffer::Width - 1;
    while (was[x] == row[x]) --x;
    right = std::max(right, x);
  }
  if (bottom < 0) return;
  for (int y = top; y <= bottom; ++y) {
    const size_t first = size_t(y) * Framebuffer::Width;
    // Rows outside top..bottom are as shown already.
    std::memcpy(&canvas.shown[first], now + first, Framebuffer::Width);
    for (int x = left; x <= right; ++x)
      Colour(now[first + size_t(x)], &canvas.rgba[4 * (first + size_t(x))]);
  }
  PageDrawPlot(canvas.rgba.data(), canvas.shown.data(), top, bottom, left, right);
  canvas.drawn = true;
}

void Remove(std::string&) {
  PageHidePlot();
}

// The browser's turn: it shows the frame drawn last and how far training
// is, and takes the keys typed.
void Yield() {
  Picture& canvas = PagePicture();
  const auto now = std::chrono::steady_clock::now();
  if (!canvas.drawn && now - canvas.lastTurn < QuietYieldInterval) return;
  if (const Progressed p = ProgressSoFar(); p.lastEpoch >= 0) PageProgress(p.epoch, p.lastEpoch);
  PageYield();
  canvas.drawn = false;
  canvas.lastTurn = std::chrono::steady_clock::now();
}

void TellSlowMotion(const SlowMotionState* state) {
  if (state == nullptr) {
    PageSlowMotion(0, 0, 0, 0, 0, 0);
    return;
  }
  PageSlowMotion(1, state->seconds, state->speedExponent, state->paused, state->toTheEnd,
                 state->keysSteer);
}

}  // namespace

extern const BackendOps CanvasOps{
    .name = "canvas",
    .chosen = [](std::string_view) { return true; },
    .begin = Begin,
    .present = Present,
    .remove = Remove,
    .pump = Yield,
    .pumpInterval = YieldInterval,
    .slowMotion = TellSlowMotion,
};

}  // namespace display

// How far training is, for the page's inside view: the last epoch trained
// since the picture was started (-1: none yet), as Progress said it.
extern "C" EMSCRIPTEN_KEEPALIVE int PageEpochTrained() {
  return display::ProgressSoFar().epoch;
}

// The page's colours, its terminal's and its legend's, are the palette's: it
// reads colour c (0..15) as 0xRRGGBB before the first run.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned PagePaletteColour(int c) {
  const display::Rgb& rgb = display::Palette[c & 15];
  return unsigned(rgb.r) << 16 | unsigned(rgb.g) << 8 | rgb.b;
}
