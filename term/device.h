// The device under the console operations: where output bytes go, where keys
// come from, and who owns what is on the screen. The terminal (terminal.cpp)
// is one such device, the page's terminal (browser_device.cpp) another; both
// share the rest (device.cpp). Nothing here knows descriptors or signals.
#pragma once

#include <cstdint>
#include <string_view>

namespace term {

// Opens /dev/null in place of a closed standard input, output or error, so
// that no descriptor the program opens later takes its place (a closed input
// then ends the run as an end of input does). Called first thing in main;
// the page has no descriptors.
void KeepStandardDescriptors();

// Opens the device on two descriptors (the terminal; the page ignores them);
// on a terminal enters raw mode and installs the handlers that restore it on
// every way out. Called once by the program run.
void Open(int inFd = 0, int outFd = 1);
// The normal end of a run: the owner of the screen lets go of what it opened
// (close), a way out's bytes are written, the device is as it was found.
// Colours stay as the program left them.
void Close();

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
  bool operator==(const WindowSize&) const = default;
};
WindowSize GetWindowSize();

// ---- Who owns the screen ---------------------------------------------------
//
// Whoever shows something (the editor, the plot) hands the device one record
// of how to treat it; the device alone decides when: a resize or a continue
// redraws it, a stop hides it first and shows it after, a way out writes its
// exit bytes, TextMode ends it. Every call gets the owner back.
struct Showing {
  void* owner = nullptr;
  // Draws the screen again whole, fitted to the window as it is now: after
  // the window has changed its size or the program has continued.
  void (*redraw)(void* owner) = nullptr;
  // Runs before every wait for a key (a picture is brought up to date there)
  // and whenever the wait source is ready.
  void (*idle)(void* owner) = nullptr;
  // With deferStops, Ctrl-Z waits for a turn or a wait of the main flow (a
  // desktop window cannot be touched from a signal handler): hide runs before
  // the stop, show after the continue.
  bool deferStops = false;
  void (*hide)(void* owner) = nullptr;
  void (*show)(void* owner) = nullptr;
  // Waited on together with the keyboard, when not -1 (a desktop window's
  // connection to its display).
  int waitFd = -1;
  // With a wait source that cannot be waited on: wake this often (ms) to run
  // idle; 0 for never.
  int pollMs = 0;
  // Takes the picture off the screen (TextMode). An owner without it shows
  // text, which TextMode's clearing is part of: TextMode leaves it the owner.
  void (*end)(void* owner) = nullptr;
  // Lets go of what the owner opened (a desktop window), on every way out
  // that is not a signal.
  void (*close)(void* owner) = nullptr;
  // Written on every abnormal way out and on a stop while this shows (after
  // the sequence that closes what a cut frame left open). The device keeps a
  // copy.
  std::string_view exitBytes = {};
};

// Hands the screen to showing.owner; Showing{}: nobody owns it. Whatever
// changed before (a resize, a continue) is forgotten: an owner draws itself
// whole when it takes the screen.
void Show(const Showing& showing);
// What TextMode calls: the owner's end, and then nobody owns the screen. Does
// nothing while the owner shows text (no end) or nobody owns it.
void End();
// For loops that compute instead of waiting for a key: carries out a stop
// Ctrl-Z asked for while stops wait, and redraws the owner when the window has
// changed its size or the program has continued. True when it redrew.
//
// A resize redraws only when the size is not the one last drawn; a continue
// always redraws (the shell has written over the screen). Either way at most
// one redraw every RedrawIntervalMs, the display rate of the presenter: one
// that comes sooner is held back, and a wait for a key or a pause wakes for
// it, so that the last state is always drawn.
bool Turn();
inline constexpr int RedrawIntervalMs = 33;
// For tests: the clock (milliseconds) that paces redraws; nullptr for the
// steady clock.
void UseRedrawClock(int64_t (*nowMs)());

}  // namespace term
