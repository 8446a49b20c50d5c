// The back ends of a terminal, and the choice among them: the terminal is
// asked what it shows; a terminal without pixels gets the desktop window
// when there is a display, character cells otherwise.
#include "display/backend.h"
#include "display/detect.h"
#include "term/device.h"

namespace display {

namespace {
constexpr const BackendOps* TerminalBackends[] = {&KittyOps, &SixelOps, &WindowOps, &CellsOps};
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
  // /dev/tty is not there) shows character cells.
  if (!device.askable) return &CellsOps;
  switch (AskTerminal(terminal)) {
    case Backend::Kitty:
      return &KittyOps;
    case Backend::Sixel:
      return &SixelOps;
    default:
      return WindowOps.open() ? &WindowOps : &CellsOps;
  }
}

}  // namespace display
