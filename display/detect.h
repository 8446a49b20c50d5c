// Asking the terminal what it can show, and what was learnt of it
// (detect.cpp).
#pragma once

#include "display/display.h"
#include "display/picture_fit.h"

namespace display {

// What the presenter learnt of the terminal when it chose the back end.
struct TerminalFacts {
  bool linuxConsole = false;  // half blocks instead of braille
  // A cell's pixels as the terminal told them (to "ESC [16t", or its
  // window's pixel size to "ESC [14t" divided by the cells); 0 unknown.
  CellSize cell;
  // The largest sixel picture it takes (XTSMGRAPHICS); 0 unknown.
  PictureSize graphicsLimit{0, 0};
  // kitty itself, as its secondary device attributes (1;4000;...) tell: it
  // is not asked the sixel geometry, which it would log as a parse error,
  // and it edits a placed picture in place (its animation frames), where
  // another terminal with the graphics protocol may not: those get whole
  // pictures.
  bool kitty = false;
};

inline constexpr int ReplyTimeoutMs = 1000;

// Asks in two rounds, each in one write and each read until the primary
// device attributes reply or the timeout: who the terminal is (a multiplexer
// or a silent terminal is asked nothing more), then what it can show (no
// kitty query on the Linux console; the window's pixel size only when the
// device gives none; no sixel geometry for kitty). Keys typed meanwhile
// stay queued. Returns "kitty", "sixel" or "cells" (no pixels, or inside tmux or
// screen) and fills in `terminal`: the cell size, the graphics limit, and
// whether it is kitty.
std::string_view AskTerminal(TerminalFacts& terminal);
// After the window changed: asks again what the picture's size depends on,
// the cell size and the largest sixel picture (which a terminal may bound by
// its window; not asked of kitty), and keeps what it told before where it
// tells nothing now.
void AskAgain(TerminalFacts& terminal);

}  // namespace display
