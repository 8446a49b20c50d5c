// The browser device: the terminal is an xterm.js widget in the page. The
// program's bytes go to it, the bytes it reports as typed come back through
// the key decoder into the key queue, and a wait for a key waits on a promise
// that the page keeps (Asyncify unwinds the program while it waits). The
// page's side is web/page.js, reached as Module.page.
//
// Built only with Emscripten, in place of terminal.cpp and ways_out.cpp: a
// page has no descriptors, signals, stops or window changes. What every
// device shares is in device.cpp; this port only answers it.
#include <emscripten.h>

#include <cstdlib>

#include "term/device_port.h"

// The program's bytes, copied out of the wasm heap at once: the terminal
// parses them later, and a growing heap replaces the buffer they are in.
// 1 when the terminal is so far behind that the program is to wait.
EM_JS(int, PageWrite, (const char* data, size_t size),
      { return Module.page.write(HEAPU8.slice(data, data + size)) ? 1 : 0; });

// Waits, the browser running meanwhile, until the terminal has caught up.
EM_ASYNC_JS(void, PageDrain, (), { await Module.page.drained(); });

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

// A page has no descriptors.
void KeepStandardDescriptors() {}

namespace port {

// The page's terminal is always there and in front; it is opened once per
// run. Bytes typed before the run began (the page's type-ahead) stay with
// the page until taken.
void Open(int, int) {}

// The end of the run: the page says that the run has ended.
void Close() {
  PageEnded();
}

// The program never outruns the page's terminal: xterm.js drops what it
// cannot take.
void Write(std::string_view bytes) {
  if (!bytes.empty() && PageWrite(bytes.data(), bytes.size()) != 0) PageDrain();
}

// The page has no wait source besides its keys, and its input never ends.
// Keys not taken stay with the page.
Polled Read(int timeoutMs, int, bool input, std::span<char> into, bool) {
  const int capacity = int(into.size());
  if (input) {
    if (int n = PageTake(into.data(), capacity); n > 0) return {.bytes = size_t(n)};
  }
  if (timeoutMs == 0) return {};
  PageWait(timeoutMs);
  if (!input) return {};
  const int n = PageTake(into.data(), capacity);
  return {.bytes = n > 0 ? size_t(n) : 0};
}

// The page's terminal has 80 x 25 cells whatever the page's size: its font
// follows the page instead.
WindowSize Size() {
  return WindowSize{};
}

// A person at a terminal, always in front.
DeviceFacts Facts() {
  return {
      .inputIsTerminal = true, .outputIsTerminal = true, .foreground = true, .outputInFront = true};
}

// The page's keys and its terminal are one.
bool RepliesApart() {
  return false;
}

// The page asks its terminal nothing.
Question OpeningQuestion() {
  return {};
}

// A page is never stopped, continued or resized under the program, and no
// way out leaves anything behind in the page's terminal.
bool TakeResized() {
  return false;
}
bool TakeResumed() {
  return false;
}
void DeferStops(bool) {}
bool StopPending() {
  return false;
}
unsigned Interruptions() {
  return 0;
}
bool StopNow(unsigned) {
  return false;
}
void SetExitBytes(std::string_view) {}
// (Never called: the page's input does not end.) The exit closes the device.
void EndAbnormally(int status) {
  std::exit(status);
}

}  // namespace port
}  // namespace term
