// The seam between the part every device shares (device.cpp: the key queue,
// the owner of the screen, the wait loop) and one device's own: the terminal
// (terminal.cpp, with ways_out.cpp) or the page's terminal
// (browser_device.cpp). CMake builds exactly one of the two. Inside console/
// only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "term/device.h"
#include "term/key_queue.h"

namespace term {

// What the shared part keeps: the queue of keys every device reads into.
KeyQueue& Keys();
// The owner's choice: whether Ctrl-Z waits for the main flow.
bool OwnerDefersStops();
// Carries out a stop that Ctrl-Z asked for while stops wait: the owner's
// hide, the stop, its show. Cheap when none is pending.
void CarryOutPendingStop();
// No key can ever arrive again: the owner's close, then the run ends with
// status 1.
[[noreturn]] void EndOfInput();
// What a device calls when its input has ended: the end of input, or, while
// the program pauses, a note that ends the run at the next wait for a key
// that finds the queue empty (so that every key typed ahead is read).
void InputEnded();

namespace port {

// Each device defines these.

// Takes the descriptors (the page has none) and readies the device; Close
// gives it back as it was found.
void Open(int inFd, int outFd);
void Close();
void Write(std::string_view bytes);
// Waits up to timeoutMs (0: not at all, -1: without end) for input, for the
// owner's wait source (waitFd, -1 none) or for a signal, and feeds the input
// that came into the key queue (replies, while wanted, into replies, at most
// `most`). True when input came. End of input calls InputEnded. With input
// false the input is left unread.
bool Read(int timeoutMs, int waitFd, std::vector<std::string>* replies = nullptr, size_t most = 0,
          bool input = true);
WindowSize Size();

// The signals' side: the page is never stopped, continued or resized.
// What has happened to the screen since the last call (each taken once): a
// SIGWINCH (the size may be the same), a continue after a stop.
struct ScreenChange {
  bool resized = false, resumed = false;
};
ScreenChange TakeScreenChange();
// While stops are deferred, Ctrl-Z only marks one as pending.
void DeferStops(bool defer);
bool StopPending();
// Counts stops and ways out; StopNow(counted) carries out the pending stop
// unless one has happened since (a second Ctrl-Z stops in its handler).
unsigned Interruptions();
void StopNow(unsigned interruptionsBefore);
// What a way out or a stop writes from now on.
void SetExitBytes(std::string_view bytes);
// The end of a run that cannot go on: a way out's bytes, then the exit.
[[noreturn]] void EndAbnormally(int status);

}  // namespace port
}  // namespace term
