// Built without SDL2: there is no desktop window, and the plot falls back to
// character cells.
#include "display/window.h"

namespace display::window {

bool Open() {
  return false;
}
bool OpenWithDrivers(const char*) {
  return false;
}
bool IsOpen() {
  return false;
}
bool Lost() {
  return false;
}
void Present(Framebuffer) {}
void SetTitle(const char*) {}
std::string Title() {
  return {};
}
void Pump() {}
void Hide() {}
void Unhide() {}
int ConnectionFd() {
  return -1;
}
void Close() {}
bool ReadBack(uint8_t*) {
  return false;
}

}  // namespace display::window
