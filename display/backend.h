// What a back end is: the table of what the presenter asks of it, filled in
// the back end's own file, and the back ends of this build with the choice
// among them. Each back end (kitty.cpp, sixel.cpp, window_backend.cpp,
// cells.cpp, canvas.cpp) appends what it writes to a string; the presenter
// writes it in one go.
//
// In the sequences ESC is \x1b, or \033 where a digit follows: "\0337" and
// "\0338" save and restore the cursor (and its colours).
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "display/caption.h"
#include "display/detect.h"
#include "display/display.h"
#include "display/framebuffer.h"
#include "display/insight_view.h"

namespace display {

// What Describe said, {0, 0} when nothing.
struct Description {
  int patterns = 0, units = 0;
};
Description Described();

// What Progress said last since Start, {-1, -1} when nothing.
struct Progressed {
  int epoch = -1, lastEpoch = -1;
};
Progressed ProgressSoFar();

// The rows the picture leaves free at the bottom for the caption: the status
// line's, and in slow motion the legend's above it. A back end fits its
// picture above them.
int RowsBelowPicture();

// The columns a picture that fills the window (character cells) may take of
// `columns`: with the inside view in a window of at least ViewBesideCells
// columns, the left half, so that the view has the right half; else all.
inline constexpr int ViewBesideCells = 120;
int ColumnsForPicture(int columns);

// What the presenter asks of a back end: one table each, filled in the back
// end's own file. A back end leaves empty what it does not need. What
// present and remove append to out, the presenter writes in one go.
struct BackendOps {
  Backend name = "none";
  // Whether it is the one to show the picture, given what the terminal said
  // it shows ("kitty", "sixel", or "cells" for no pixels): the first of the
  // build's list that says so is chosen. Empty: never chosen.
  bool (*chosen)(std::string_view terminalShows) = nullptr;
  // Readies what the picture is shown on (the desktop window); false when
  // that cannot be had here.
  bool (*open)() = nullptr;
  // What a way out or a stop writes while the picture shows.
  std::string (*exitBytes)() = nullptr;
  // A picture elsewhere that a signal handler cannot touch (a desktop
  // window): Ctrl-Z waits for the main flow, which hides it before the stop
  // and shows it again after the continue.
  void (*hide)() = nullptr;
  void (*show)() = nullptr;
  // What a wait for a key waits on besides the keyboard (the window's events
  // arrive there); where it returns -1, the wait wakes every pumpInterval.
  int (*waitSource)() = nullptr;
  // Shown at the top of the terminal's blank screen when the picture is
  // elsewhere.
  const char* notice = nullptr;
  // A caption in the terminal: beside a picture there, with the status line
  // (and the wait after training) on the last row; under the notice when the
  // picture is elsewhere.
  bool caption = false;
  // The cells the picture covers from the top-left of the window as present
  // fits it now: the caption goes beside them.
  CellArea (*covers)() = nullptr;
  // Draws the legend's swatches (the cells under them are blank), in the
  // picture's colours where the terminal shows pixels; lastRow is the
  // window's last row.
  void (*swatches)(std::span<const CaptionSwatch> swatches, int lastRow,
                   std::string& out) = nullptr;
  // Told the whole status line whenever it changes, for a picture elsewhere
  // that shows it too (the window's title).
  void (*tell)(std::string_view status) = nullptr;
  // Before the picture is drawn again after a resize or a continue: asks the
  // terminal again what the picture's size depends on.
  void (*askAgain)(TerminalFacts& terminal) = nullptr;
  // A fresh picture, on start and whenever the screen is drawn again whole:
  // the next present shows all of it.
  void (*begin)(const TerminalFacts& terminal) = nullptr;
  // Shows the framebuffer. Empty: nothing is shown, the framebuffer alone.
  void (*present)(Framebuffer frame, std::string& out) = nullptr;
  // Takes the picture away (TextMode).
  void (*remove)(std::string& out) = nullptr;
  // Handles the back end's own events (the window's keys): every
  // pumpInterval while the picture changes, before every wait for a key and
  // while the program waits.
  void (*pump)() = nullptr;
  std::chrono::milliseconds pumpInterval{0};
  // Lets go of what open readied: on every way out that is not a signal, and
  // on Reset.
  void (*close)() = nullptr;
  // True when what open readied went away (the desktop window, or its
  // display): the presenter closes it and moves the picture to the terminal.
  bool (*lost)() = nullptr;
  // The inside view's weight squares in pixels: whether the terminal shows
  // them so now (otherwise they are character cells); drawing the squares
  // that changed at their cells (level -1: taking one away); and what takes
  // them all away, on a way out, on TextMode and before the screen is drawn
  // again whole (empty: they go with the screen's text).
  bool (*squaresInPixels)() = nullptr;
  void (*squares)(std::span<const ViewSquare> changed, std::string& out) = nullptr;
  std::string (*squaresGone)() = nullptr;
  // The slow motion as told (TellSlowMotion, and when the picture starts),
  // nullptr when it is over (EndSlowMotion): for steering it from beside the
  // picture.
  void (*slowMotion)(const SlowMotionState* state) = nullptr;
};

// A new back end is its own file with its table (its name and when it is
// chosen among the rest), and its entry in its build's list in
// choose_terminal.cpp or choose_page.cpp, whose file display/CMakeLists.txt
// names among the build's sources.

// ---- The back ends of this build, and the choice -------------------------
//
// Defined for a terminal in choose_terminal.cpp (it asks the terminal) and
// for the browser build in choose_page.cpp (the page's canvas); CMake picks
// the file.

extern const std::span<const BackendOps* const> AllBackends;
// What is known of the terminal without asking it.
TerminalFacts KnownTerminal();
// The back end the picture is shown with, chosen when graphics is first
// entered, with what was learnt of the terminal meanwhile; nullptr when
// nothing is shown (the framebuffer alone).
const BackendOps* ChooseBackend(TerminalFacts& terminal);

// Swatches where the terminal shows no pixels: blocks in the nearest of
// the 16 ANSI colours, the ones the character cells' plot uses (cells.cpp).
void AnsiSwatches(std::span<const CaptionSwatch> swatches, int lastRow, std::string& out);

// ---- Exit bytes ------------------------------------------------------------

// A way out (signal, end of input, Ctrl-Z) may cut a frame in the middle of
// an image string; the string terminator first ends it, and does nothing
// outside one.
inline constexpr std::string_view EndOfString = "\x1b\\";
// The exit bytes while a picture that is screen content (sixel, character
// cells) shows: the string ended, the screen cleared.
inline std::string ClearScreenOnExit() {
  return std::string(EndOfString) + "\x1b[2J\x1b[H";
}

}  // namespace display
