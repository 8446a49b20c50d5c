// The back end of the browser build: the page's canvas, always; there is no
// terminal behind the page to ask.
#include "display/backend.h"

namespace display {

// Defined in its own file.
extern const BackendOps CanvasOps;

namespace {
constexpr const BackendOps* PageBackends[] = {&CanvasOps};
}  // namespace

const std::span<const BackendOps* const> AllBackends = PageBackends;

TerminalFacts KnownTerminal() {
  return TerminalFacts{};
}

const BackendOps* ChooseBackend(TerminalFacts&) {
  return PageBackends[0];
}

}  // namespace display
