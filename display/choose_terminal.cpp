// The back ends of a terminal, and the choice among them: the terminal is
// asked what it shows, and the first of the list below that takes it shows
// the picture: its own pixels, else the desktop window when there is a
// display, else character cells.
#include "display/backend.h"
#include "display/detect.h"
#include "term/device.h"

namespace display {

// Each defined in its own file, with when it is chosen.
extern const BackendOps KittyOps, SixelOps, WindowOps, CellsOps;

namespace {
constexpr const BackendOps* TerminalBackends[] = {&KittyOps, &SixelOps, &WindowOps, &CellsOps};

const BackendOps* FirstChosen(std::string_view terminalShows) {
  for (const BackendOps* ops : TerminalBackends) {
    if (ops->chosen && ops->chosen(terminalShows)) return ops;
  }
  return nullptr;
}
}  // namespace

const std::span<const BackendOps* const> AllBackends = TerminalBackends;

TerminalFacts KnownTerminal() {
  TerminalFacts facts;
  facts.linuxConsole = term::Facts().linuxConsole;
  return facts;
}

const BackendOps* ChooseBackend(TerminalFacts& terminal) {
  const term::DeviceFacts device = term::Facts();
  if (!device.outputInFront) return nullptr;
  // A terminal that cannot be asked (the keys come from a file, and
  // /dev/tty is not there) shows what a terminal without pixels shows.
  return FirstChosen(device.askable ? AskTerminal(terminal) : "cells");
}

}  // namespace display
