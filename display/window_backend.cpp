// The desktop window as a back end, when the terminal shows no pixels but a
// display is there: the picture goes to the window (window.h), the terminal
// says where it is, Ctrl-Z hides the window, and waiting for a key also
// handles the window's events. When the window or its display goes away,
// the presenter moves the picture to the terminal.
#include <chrono>
#include <string>

#include "display/backend.h"
#include "display/window.h"

namespace display {

namespace {

// How often the window's events are handled while training runs, or while
// a wait for a key cannot wait on the window's connection.
constexpr auto PumpInterval = std::chrono::milliseconds(15);

// Written as it is, in UTF-8 (not through the code page): German quotation
// marks, which code page 437 lacks.
constexpr const char* Notice =
    "Grafik im Fenster „Musternetz“; nach dem Training weiter mit Enter.";

void Present(Framebuffer frame, std::string&) {
  window::Present(frame);
}

// The status line goes into the window's title too, for whoever looks at the
// window only (a class in front of a projector); set when it changes.
void Tell(std::string_view status) {
  while (!status.empty() && status.back() == ' ') status.remove_suffix(1);
  const std::string title =
      status.empty() ? "Musternetz" : "Musternetz \xc2\xb7 " + std::string(status);
  if (title != window::Title()) window::SetTitle(title.c_str());
}

void Pump() {
  if (window::IsOpen()) window::Pump();
}

void Close() {
  if (window::IsOpen()) window::Close();
}

// The window closes.
void Remove(std::string&) {
  Close();
}

}  // namespace

// SDL may not be called from a signal handler: Ctrl-Z hides the window from
// the main flow. Waiting for a key also waits for the window's events.
extern const BackendOps WindowOps{
    .name = "window",
    // Where the terminal shows no pixels of its own, and a display is there.
    .chosen = [](std::string_view shows) { return shows == "cells" && window::Open(); },
    .open = window::Open,
    .hide = window::Hide,
    .show = window::Unhide,
    .waitSource = window::ConnectionFd,
    .notice = Notice,
    .caption = true,
    .swatches = AnsiSwatches,
    .tell = Tell,
    .present = Present,
    .remove = Remove,
    .pump = Pump,
    .pumpInterval = PumpInterval,
    .close = Close,
    .lost = window::Lost,
};

}  // namespace display
