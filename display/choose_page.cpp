// The back end of the browser build: the page's canvas, always; there is no
// terminal behind the page to ask.
#include "display/backend.h"

namespace display {

namespace {
constexpr const BackendOps* PageBackends[] = {&CanvasOps};
}  // namespace

const std::span<const BackendOps* const> AllBackends = PageBackends;

TerminalFacts KnownTerminal() {
  return TerminalFacts{};
}

const BackendOps* ChooseBackend(TerminalFacts&) {
  return &CanvasOps;
}

}  // namespace display
