// The port under the device: what one device does with bytes, waits and
// signals. device.cpp (the key queue, the owner of the screen, the one wait)
// drives it; a port only answers: it writes what it is handed and returns
// what it read, and never calls back into the device. The terminal defines
// it in terminal.cpp (bytes, waits, size) and ways_out.cpp (signals), the
// page in browser_device.cpp; CMake builds one of the two. Inside term/ only.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "term/device.h"

namespace term::port {

// Takes the descriptors (the page has none) and readies the device; Close
// gives it back as it was found.
void Open(int inFd, int outFd);
void Close();
void Write(std::string_view bytes);

// What one wait brought.
struct Polled {
  size_t bytes = 0;          // input bytes read into the buffer
  bool ended = false;        // the input has ended: no key can ever come again
  bool sourceReady = false;  // the wait source is ready
};
// Waits up to timeoutMs (0: not at all, -1: without end) for input (unless
// `input` is false: then it is left unread), for the wait source (waitFd, -1
// none) or for a signal, and reads what input there is into `into`.
// With `replies`, it reads the terminal that answers the device's questions
// (the input, or /dev/tty where the input is a file or a pipe).
Polled Read(int timeoutMs, int waitFd, bool input, std::span<char> into, bool replies = false);
// True when the terminal's replies come on a descriptor of their own (not the
// input): the device decodes them apart from the keys.
bool RepliesApart();
WindowSize Size();
DeviceFacts Facts();

// What the device asks its terminal when it opens (the colours to give back
// on the way out): no queries when there is nobody to ask.
struct Question {
  std::string_view queries;
  int timeoutMs = 0;
  bool (*done)(std::string_view reply) = nullptr;
  void (*answered)(std::span<const std::string> replies) = nullptr;
};
Question OpeningQuestion();

// ---- The signals' side (the page is never stopped, continued or resized) ----

// Each taken once: a SIGWINCH came (the size may be the same); the program
// continued after a stop.
bool TakeResized();
bool TakeResumed();
// While stops are deferred, Ctrl-Z only marks one as pending.
void DeferStops(bool defer);
bool StopPending();
// Counts stops and ways out; StopNow(counted) carries out the pending stop
// unless one has happened since (a second Ctrl-Z stops in its handler); true
// when it stopped.
unsigned Interruptions();
bool StopNow(unsigned interruptionsBefore);
// What a way out or a stop writes from now on.
void SetExitBytes(std::string_view bytes);
// The end of a run that cannot go on: a way out's bytes, then the exit.
[[noreturn]] void EndAbnormally(int status);

}  // namespace term::port
