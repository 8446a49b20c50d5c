// The page's canvas as a back end (browser build only): a 640 x 480
// <canvas> that covers the page's terminal while graphics mode lasts. The
// terminal stays under it with the keyboard focus, so keys reach the program
// as before. The page's side is web/page.js, reached as Module.page.
//
// A page shows nothing while the program runs: frames appear only when the
// program gives the browser its turn. The presenter pumps at the display
// rate while the picture changes, and each pump yields (an Asyncify sleep,
// which costs a few milliseconds, so it is never done per epoch).
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "display/backends.h"

namespace display {

namespace {

static_assert(sizeof(Rgb) == 3, "the page reads the palette as 16 RGB triples");

EM_JS(void, PageShowPlot, (const uint8_t* palette),
      { Module.page.showPlot(HEAPU8.slice(palette, palette + 48)); });
// Draws rows top..bottom, columns left..right (inclusive) of the framebuffer
// at pixels; the rest of the canvas stays as it is.
EM_JS(void, PageDrawPlot, (const uint8_t* pixels, int top, int bottom, int left, int right), {
  Module.page.drawPlot(HEAPU8.subarray(pixels, pixels + 640 * 480), top, bottom, left, right);
});
EM_JS(void, PageHidePlot, (), { Module.page.hidePlot(); });

constexpr auto YieldInterval = std::chrono::milliseconds(33);

// The framebuffer as the canvas shows it; empty before the first frame.
std::vector<uint8_t>& Shown() {
  static std::vector<uint8_t> shown;
  return shown;
}

void Begin(const TerminalFacts&) {
  Shown().clear();
  PageShowPlot(&Palette[0].r);
}

// Only the rectangle that holds every changed pixel is drawn: while
// training runs, that is a few columns.
void Present(Framebuffer frame, std::string&) {
  std::vector<uint8_t>& shown = Shown();
  const uint8_t* now = frame.All().data();
  int top = 0, bottom = Framebuffer::Height - 1, left = 0, right = Framebuffer::Width - 1;
  if (!shown.empty()) {
    top = Framebuffer::Height;
    bottom = -1;
    left = Framebuffer::Width;
    right = -1;
    for (int y = 0; y < Framebuffer::Height; ++y) {
      const uint8_t* was = shown.data() + size_t(y) * Framebuffer::Width;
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
  }
  shown.assign(now, now + Framebuffer::Size);
  PageDrawPlot(now, top, bottom, left, right);
}

void Remove(std::string&) {
  PageHidePlot();
}

// The browser's turn: it shows the frame drawn last and takes the keys typed.
void Yield() {
  emscripten_sleep(0);
}

}  // namespace

const BackendOps CanvasOps{
    .backend = Backend::Canvas,
    .begin = Begin,
    .present = Present,
    .remove = Remove,
    .pump = Yield,
    .pumpInterval = YieldInterval,
};

}  // namespace display
