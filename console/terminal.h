// The terminal device: standard input and output, raw mode while the program
// runs, and the queue of keys that keeps type-ahead. Everything here also
// works on pipes (without termios). The functions every device has are in
// device.h; these are the terminal's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/device.h"

namespace term {

// Opens /dev/null in place of a closed standard input, output or error, so
// that no descriptor the program opens later takes its place (a closed input
// then ends the run as an end of input does). Called first thing in main.
void KeepStandardDescriptors();

// Takes the two descriptors; on a terminal enters raw mode and installs the
// handlers that restore it on every way out. Called once by the program run.
void Open(int inFd = 0, int outFd = 1);
// Restores the terminal as it was found (also runs the exit hook and the exit
// sequence). The normal end of a run: colours stay as the program left them.
void Close();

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
