// The desktop window as a back end, when the terminal shows no pixels but a
// display is there: the picture goes to the window (window.h), the terminal
// says where it is, Ctrl-Z hides the window, and waiting for a key also
// handles the window's events.
#include <chrono>
#include <string>

#include "display/backends.h"
#include "display/window.h"

namespace display {

namespace {

// How often the window's events are handled while training runs, or while
// a wait for a key cannot wait on the window's connection.
constexpr auto PumpInterval = std::chrono::milliseconds(15);

constexpr const char* Notice =
    "Grafik im Fenster \"Musternetz\"; nach dem Training weiter mit Enter.";

void AddHooks(term::DisplayHooks& hooks) {
  // SDL may not be called from a signal handler: Ctrl-Z waits for the main
  // flow, which hides the window first and shows it again after.
  hooks.deferStops = true;
  hooks.hide = window::Hide;
  hooks.show = window::Unhide;
  // Waiting for a key also waits for the window's events; where its
  // connection cannot be waited on, the wait wakes at the pump rate.
  hooks.waitFd = window::ConnectionFd();
  if (hooks.waitFd < 0) hooks.pollMs = int(PumpInterval.count());
}

void Present(Framebuffer frame, std::string&) {
  window::Show(frame);
}

void Pump() {
  if (window::IsOpen()) window::Pump();
}

void Close() {
  if (window::IsOpen()) window::Close();
}

// The window closes: no window is left to wait for or to hide.
void Remove(std::string&) {
  Close();
  term::DisplayHooks hooks = term::GetDisplayHooks();
  hooks.deferStops = false;
  hooks.hide = hooks.show = nullptr;
  hooks.waitFd = -1;
  hooks.pollMs = 0;
  term::SetDisplayHooks(hooks);
}

}  // namespace

const BackendOps WindowOps{
    .backend = Backend::Window,
    .open = window::Open,
    .addHooks = AddHooks,
    .notice = Notice,
    .present = Present,
    .remove = Remove,
    .pump = Pump,
    .pumpInterval = PumpInterval,
    .close = Close,
};

}  // namespace display
