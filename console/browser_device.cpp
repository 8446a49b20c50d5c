// The browser device: the terminal is an xterm.js widget in the page. The
// program's bytes go to it, the bytes it reports as typed come back through
// the key decoder into the key queue, and a wait for a key waits on a promise
// that the page keeps (Asyncify unwinds the program while it waits). The
// page's side is web/page.js, reached as Module.page.
//
// Built only with Emscripten, in place of terminal.cpp and ways_out.cpp: a
// page has no descriptors, signals, stops or window changes.
#include <emscripten.h>

#include "console/key_queue.h"
#include "console/terminal.h"

// The program's bytes, copied out of the wasm heap at once: the terminal
// parses them later, and a growing heap replaces the buffer they are in.
EM_JS(void, PageWrite, (const char* data, size_t size),
      { Module.page.write(HEAPU8.slice(data, data + size)); });

// Moves up to `capacity` bytes typed so far into buffer; returns how many.
EM_JS(int, PageTake, (char* buffer, int capacity), {
  const bytes = Module.page.take(capacity);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});

// Waits until something is typed or timeoutMs have passed (-1: without end).
EM_ASYNC_JS(void, PageWait, (int timeoutMs), { await Module.page.wait(timeoutMs); });

EM_JS(void, PageEnded, (), { Module.page.ended(); });

namespace term {
namespace {

struct Device {
  bool open = false;
  KeyQueue keys;
  DisplayHooks hooks;
  void (*redraw)() = nullptr;
};
Device dev;

// Decodes what the page has received; false when nothing had come.
bool TakeInput() {
  char buffer[4096];
  int n = PageTake(buffer, int(sizeof buffer));
  if (n <= 0) return false;
  dev.keys.Feed(std::string_view(buffer, size_t(n)));
  return true;
}

}  // namespace

// A page has no descriptors.
void KeepStandardDescriptors() {}

// The page's terminal is always there and in front; it is opened once per
// run. Bytes typed before the run began (the page's type-ahead) stay queued.
void Open(int, int) {
  dev.keys.Reset();
  dev.hooks = DisplayHooks{};
  dev.redraw = nullptr;
  dev.open = true;
}

// The end of the run: the display lets go of the picture, the page says that
// the run has ended.
void Close() {
  if (!dev.open) return;
  if (void (*hook)() = dev.hooks.exit) {
    dev.hooks.exit = nullptr;
    hook();
  }
  dev.open = false;
  PageEnded();
}

void WriteRaw(std::string_view bytes) {
  if (!bytes.empty()) PageWrite(bytes.data(), bytes.size());
}

uint8_t NextKey() {
  while (dev.keys.Empty()) {
    if (TakeInput()) continue;
    if (int left = dev.keys.HeldMsLeft(); left >= 0) {
      // A cut sequence (Escape alone so far): wait for its rest, then give
      // it up as the keys it was.
      if (left > 0) {
        PageWait(left);
      } else {
        dev.keys.Expire();
      }
      continue;
    }
    if (dev.hooks.idle != nullptr) dev.hooks.idle();
    if (!dev.keys.Empty()) break;
    PageWait(-1);
  }
  return dev.keys.Pop();
}

void PushKey(uint8_t code) {
  dev.keys.Push(code);
}

void FeedInput(std::string_view bytes) {
  dev.keys.Feed(bytes);
}

// The page's terminal has 80 x 25 cells whatever the page's size: its font
// follows the page instead.
WindowSize GetWindowSize() {
  return WindowSize{};
}

void SetDisplayHooks(const DisplayHooks& hooks) {
  dev.hooks = hooks;
}

const DisplayHooks& GetDisplayHooks() {
  return dev.hooks;
}

void SetRedrawHook(void (*redraw)()) {
  dev.redraw = redraw;
}

// A page is never stopped, continued or resized under the program.
void CarryOutPendingStop() {}
bool TakeResumed() {
  return false;
}
bool TakeResized() {
  return false;
}
// No way out leaves anything behind in the page's terminal.
void SetExitSequence(std::string_view) {}

}  // namespace term
