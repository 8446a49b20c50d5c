// The device under the console operations: where output bytes go and keys
// come from. The terminal (terminal.cpp) is one such device; a browser page
// can be another. Everything the console operations and the display back ends
// need of a device is here, nothing of descriptors or signals.
#pragma once

#include <cstdint>
#include <string_view>

namespace term {

// Writes bytes exactly as given (UTF-8 text, escape sequences, image data),
// all of them, in one piece. A stop or a way out in the middle of the bytes
// discards the rest: what comes after a continue is drawn afresh.
void WriteRaw(std::string_view bytes);

// The next key as a code page 437 code; blocks, without waking up while
// nothing arrives. When no key can ever arrive again (end of input), the run
// ends: the device restored, exit status 1.
uint8_t NextKey();
// Sleeps up to ms, and less when a key, a resize, a continue or a stop comes
// meanwhile; what is typed joins the queue and waits for the next read. For
// a caller that paces its work and handles what woke it. An end of input
// ends the run only at the read that finds the queue empty, so keys typed
// ahead are still read.
void Pause(int ms);
// Appends a key (code page 437) to the queue, as if typed.
void PushKey(uint8_t code);
// Feeds input bytes (UTF-8, key sequences) through the key decoder into the
// queue, as if typed.
void FeedInput(std::string_view bytes);

// Window size in cells and, where the device reports it, in pixels (0 when
// unknown).
struct WindowSize {
  int columns = 80, rows = 25, pixelWidth = 0, pixelHeight = 0;
};
WindowSize GetWindowSize();

// What the display asks of the console and the device, set once when the
// display starts showing the picture.
struct DisplayHooks {
  // TextMode calls it before it clears the screen: the picture goes.
  void (*textMode)() = nullptr;
  // Runs before every wait for a key (the picture is brought up to date
  // there) and whenever the wait source is ready.
  void (*idle)() = nullptr;
  // Runs on every way out that is not a signal (a window is closed there).
  void (*exit)() = nullptr;
  // With deferStops, Ctrl-Z waits for the main flow (a desktop window cannot
  // be touched from a signal handler): hide runs before the stop, show after
  // the continue.
  bool deferStops = false;
  void (*hide)() = nullptr;
  void (*show)() = nullptr;
  // Waited on together with the keyboard, when not -1 (a desktop window's
  // connection to its display).
  int waitFd = -1;
  // With a wait source that cannot be waited on: wake this often (ms) to
  // call idle; 0 for never.
  int pollMs = 0;
};
void SetDisplayHooks(const DisplayHooks& hooks);
const DisplayHooks& GetDisplayHooks();

// Called while the program waits for a key when the window has changed its
// size or the program has continued after a stop: whoever owns the screen
// (the editor, the plot) draws it again whole. nullptr: nobody.
void SetRedrawHook(void (*redraw)());

// Carries out a stop that Ctrl-Z asked for while stops wait for the main
// flow: the display's hide hook, the stop, the show hook. Cheap when none is
// pending.
void CarryOutPendingStop();

// True once after the program has continued from a stop (Ctrl-Z, then fg):
// what was on the screen must be drawn again.
bool TakeResumed();
// True once after the window has changed its size.
bool TakeResized();

// Bytes that remove the picture, written on every abnormal way out and on a
// stop (after the sequence that closes whatever a cut frame left open).
void SetExitSequence(std::string_view bytes);

}  // namespace term
