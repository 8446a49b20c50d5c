// The terminal device's own: standard input and output, raw mode while the
// program runs, and asking the terminal. Everything here also works on pipes
// (without termios). What every device has is in device.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/device.h"

namespace term {

bool InputIsTerminal();
bool OutputIsTerminal();
// Both descriptors are terminals and the process is in the terminal's
// foreground process group.
bool InForeground();
int InputFd();
int OutputFd();

// Asks the terminal: writes the queries, then reads input until a reply for
// which done() is true has arrived or timeoutMs of running time have passed
// (a stop meanwhile pauses the clock; Ctrl-Z waits a moment for the replies
// on their way, so that none is echoed). Keys typed meanwhile stay queued.
// Returns the replies that arrived (at most MaxReplies); replies that arrive
// at any other time are dropped.
inline constexpr size_t MaxReplies = 64;
std::vector<std::string> Ask(std::string_view queries, int timeoutMs,
                             bool (*done)(std::string_view reply));

}  // namespace term
