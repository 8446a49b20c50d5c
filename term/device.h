// The device under the console operations: where output bytes go, where keys
// come from, who owns what is on the screen, and the one wait through which
// everything that waits goes. The terminal (terminal.cpp) is one such device,
// the page's terminal (browser_device.cpp) another; both share the rest
// (device.cpp). Nothing here knows descriptors or signals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace term {

// Opens /dev/null in place of a closed standard input, output or error, so
// that no descriptor the program opens later takes its place (a closed input
// then ends the run as an end of input does). Called first thing in main;
// the page has no descriptors.
void KeepStandardDescriptors();

// Opens the device on two descriptors (the terminal; the page ignores them);
// on a terminal enters raw mode, installs the handlers that restore it on
// every way out and asks the terminal for the colours to give back. Called
// once by the program run.
void Open(int inFd = 0, int outFd = 1);
// The normal end of a run: the owner of the screen lets go of what it opened
// (close), a way out's bytes are written, the device is as it was found.
// Colours stay as the program left them.
void Close();

// Writes bytes exactly as given (UTF-8 text, escape sequences, image data),
// all of them, in one piece. A stop or a way out in the middle of the bytes
// discards the rest: what comes after a continue is drawn afresh.
void WriteRaw(std::string_view bytes);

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

// What the device is: whether a person at a terminal is there to be asked
// and to see pictures, and what kind of terminal it is.
struct DeviceFacts {
  bool inputIsTerminal = false, outputIsTerminal = false;
  // Both are terminals and the program is in the terminal's foreground.
  bool foreground = false;
  // The Linux virtual console (half blocks instead of braille, no graphics
  // queries).
  bool linuxConsole = false;
  // The output is a terminal and the program is in its foreground.
  bool outputInFront = false;
  // And it can be asked: through the input, or, where the input is a file or
  // a pipe, through /dev/tty.
  bool askable = false;
};
DeviceFacts Facts();

// ---- The one wait -----------------------------------------------------------
//
// Everything that waits (a key, an answer, a terminal's replies, the pauses
// between bells, the slow motion's pace, the frames of a picture) waits
// here: one wait returns the next thing that happened. On the way, every
// wait but the asking carries out a stop that waited for the main flow and
// redraws the owner of the screen when the window has changed or the
// program has continued.

// The device's clock, in milliseconds: monotonic, the one deadlines are on.
int64_t NowMs();

enum class Happened {
  Key,        // a key was typed (the event's key, taken off the queue)
  Reply,      // a reply to the question asked arrived (kept in `replies`)
  Deadline,   // the time waited for has come
  Redrawn,    // the owner was drawn again: the window changed or the program continued
  Continued,  // the program was stopped and has continued (redrawn as the display rate allows)
  Woken,      // anything else: input that made no key yet, the owner's wait source
};
struct Event {
  Happened what = Happened::Woken;
  uint8_t key = 0;
};

struct WaitFor {
  // The deadline on NowMs(); -1 for none.
  int64_t untilMs = -1;
  // A typed key ends the wait (and is taken); otherwise keys typed meanwhile
  // join the queue for later, and an end of input is noted for the next wait
  // for a key that finds the queue empty.
  bool key = false;
  // Asking the terminal: its replies go here (at most `most`), and nothing
  // else happens on the way (no redraw, no stop: the asker decides).
  std::vector<std::string>* replies = nullptr;
  size_t most = 0;
};
// Waits for the next thing that happens. With `key`, an end of input while
// the queue is empty ends the run (the device restored, exit status 1); a
// wait for a key without a deadline first lets the owner bring its picture
// up to date, one with a deadline is paced by its caller.
Event Wait(const WaitFor& what);

// The next key as a code page 437 code: waits for it, without waking while
// nothing arrives.
uint8_t NextKey();

// How many times the program has continued after a stop so far: a loop that
// paces itself by the clock sees that time has passed that it must not count.
unsigned Continues();

// Steering: the keys typed so far (also what has arrived but is not yet
// read) are set aside as type-ahead, so that waits for a key see only what
// is typed from now on. BringBackTypeAhead drops what was typed since and
// not taken, and puts the type-ahead back in front, in its order.
void SetAsideTypeAhead();
void BringBackTypeAhead();

// Asks the terminal: writes the queries, then waits for input until a reply
// for which done() is true has arrived or timeoutMs of running time have
// passed (a stop meanwhile pauses the clock; Ctrl-Z waits a moment for the
// replies on their way, so that none is echoed). Keys typed meanwhile stay
// queued. Returns the replies that arrived (at most MaxReplies); replies that
// arrive at any other time are dropped.
inline constexpr size_t MaxReplies = 64;
std::vector<std::string> Ask(std::string_view queries, int timeoutMs,
                             bool (*done)(std::string_view reply));

// For loops that compute instead of waiting (training): carries out a stop
// that waited for the main flow, and redraws the owner when the window has
// changed its size or the program has continued. True when it redrew.
//
// A resize redraws only when the size is not the one last drawn; a continue
// always redraws (the shell has written over the screen). Either way at most
// one redraw every RedrawIntervalMs, the display rate of the presenter: one
// that comes sooner is held back, and every wait wakes for it, so that the
// last state is always drawn.
bool CatchUp();
inline constexpr int RedrawIntervalMs = 33;
// For tests: the clock (milliseconds) that paces redraws; nullptr for the
// device's clock.
void UseRedrawClock(int64_t (*nowMs)());

// ---- Who owns the screen ----------------------------------------------------
//
// Whoever shows something (the editor, the plot) hands the device one record
// of how to treat it; the device alone decides when: a resize or a continue
// redraws it, a stop hides it first and shows it after, a way out writes its
// exit bytes, TextMode takes it away. Every call gets `context` back.
struct ScreenOwner {
  void* context = nullptr;
  // Draws the screen again whole, fitted to the window as it is now: after
  // the window has changed its size or the program has continued.
  void (*redraw)(void* context) = nullptr;
  // Runs before every wait for a key: a picture is brought up to date.
  void (*beforeKeyWait)(void* context) = nullptr;
  // Runs whenever the wait source is ready (or, without one that can be
  // waited on, every pollMs): the window's events are handled.
  void (*sourceReady)(void* context) = nullptr;
  // With stopsWait, Ctrl-Z waits for the main flow's next wait or catch-up
  // (a desktop window cannot be touched from a signal handler): beforeStop
  // runs before the stop, afterContinue after it.
  bool stopsWait = false;
  void (*beforeStop)(void* context) = nullptr;
  void (*afterContinue)(void* context) = nullptr;
  // Waited on together with the keyboard, when not -1 (a desktop window's
  // connection to its display).
  int waitFd = -1;
  // With a wait source that cannot be waited on: wake this often (ms) to run
  // sourceReady; 0 for never.
  int pollMs = 0;
  // Takes the picture off the screen (TextMode). An owner without it shows
  // text, which TextMode's clearing is part of: TextMode leaves it the owner.
  void (*takeAway)(void* context) = nullptr;
  // Lets go of what the owner opened (a desktop window), on every way out
  // that is not a signal.
  void (*close)(void* context) = nullptr;
  // Written on every abnormal way out and on a stop while this shows (after
  // the sequence that closes what a cut frame left open). The device keeps a
  // copy.
  std::string_view exitBytes = {};
};

// Hands the screen to owner; ScreenOwner{}: nobody owns it. Whatever changed
// before (a resize, a continue) is forgotten: an owner draws itself whole
// when it takes the screen.
void TakeScreen(const ScreenOwner& owner);
// What TextMode calls: the owner's takeAway, and then nobody owns the screen.
// Does nothing while the owner shows text (no takeAway) or nobody owns it.
void TakeAwayPicture();

}  // namespace term
