// The ways out of the program and the stops: raw mode entered and left in one
// place, the signal handlers, the sequence that closes what a cut frame left
// open, and a writer that never waits long for a terminal that reads nothing.
// Used by the terminal device only. The signals' side of the port (stops,
// continues, resizes, the exit bytes, the abnormal end) is defined here too:
// see device_port.h. While stops are deferred, Ctrl-Z only marks a stop as
// pending (the terminal is being asked and its replies are on their way, or
// a desktop window must be hidden first); a second Ctrl-Z while one is
// pending stops at once, so that a main flow that cannot look stops all the
// same. A writer that sees the count of interruptions change in the middle
// of its bytes drops the rest.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string_view>

namespace term::ways_out {

// Written on every abnormal way out and on every stop, before the picture is
// removed: ends a picture string left open, ends a synchronized update, resets
// the colours and shows the cursor.
inline constexpr std::string_view Closing = "\x1b\\\x1b[?2026l\x1b[0m\x1b[?25h";

// Written whenever the program takes the terminal (at the start and after a
// continue), when the screen is a terminal: mouse reports (X10 and button,
// motion, UTF-8, SGR, urxvt forms) and focus reports that an earlier program
// may have left on go off, so that a click or a change of focus sends
// nothing. Nothing turns them on again on the way out: a shell has no use
// for them.
inline constexpr std::string_view ReportsOff =
    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1004l\x1b[?1005l\x1b[?1006l\x1b[?1015l";

// Takes the terminal whose modes change (-1 on pipes) with the modes to keep
// and the raw modes, and the descriptor of the screen (the closing sequence
// goes there only when it is a terminal); installs the handlers and enters
// raw mode.
void Install(int modeFd, const termios& saved, const termios& raw, int screenFd,
             bool screenIsTerminal);
// The normal end: the exit sequence, the saved modes, the handlers removed.
void Uninstall();

// The default colours while the program runs: `ours` is written now (in the
// foreground) and after every continue into the foreground, `theirs` gives
// the terminal's own back on every way out, the normal end included, and on
// every stop. Each at most ColoursCapacity bytes (longer ones are not used).
inline constexpr size_t ColoursCapacity = 128;
void UseColours(std::string_view ours, std::string_view theirs);

// Writes every byte to fd, waiting as long as it takes, unless a stop comes
// in between (then the rest is dropped).
void WriteAll(int fd, const char* data, size_t size);

// Readable once a continue, a resize or a deferred stop has come: a wait
// that polls it with the keyboard cannot sleep through a signal that came
// just before it began. Drain empties it.
int WakeFd();
void DrainWake();

}  // namespace term::ways_out
