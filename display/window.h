// A desktop window that shows the 640 x 480 framebuffer when the terminal
// cannot show pixels. Keys typed into it reach the key queue as if typed in
// the terminal.
#pragma once

#include <cstdint>
#include <string>

#include "display/framebuffer.h"

namespace display::window {

// Opens the window titled "Musternetz" when a real desktop display is there;
// false (and nothing printed) otherwise, or when built without SDL2.
bool Open();
// Open with the given comma-separated SDL video drivers instead of the real
// desktop ones (tests use "offscreen").
bool OpenWithDrivers(const char* drivers);
// True from a successful Open until Close, also after the user closed the
// window (the plot then stays hidden).
bool IsOpen();
// True from when the window or its display went away until Close: another
// program destroyed the window or cut its connection, or the display server
// ended. Nothing is drawn from then on; Close lets go of what is left
// (without a word to a display that is gone). After a lost display no window
// opens again in this process.
bool Lost();
// Uploads the framebuffer and presents it.
void Present(Framebuffer frame);
// Sets the window's title (UTF-8).
void SetTitle(const char* title);
// For tests: the window's title, empty when no window is there.
std::string Title();
// Handles pending window events: keys go to the key queue; closing the
// window only hides the plot; a window resized is held to the sizes the
// picture is drawn at (once to eight times 640 x 480) and drawn again at most
// about 30 times a second, at its last size.
void Pump();
// A descriptor to wait on for the window's events and for a redraw held
// back by the display rate; -1 when there is none that can be waited on.
int ConnectionFd();
// Takes the window off the screen (unmapped, not minimised: there may be no
// window manager) while the program is stopped, and puts it back with its
// picture.
void Hide();
void Unhide();
// Closes the window (TextMode, every way out).
void Close();

// For tests: draws the last uploaded frame again, without presenting it, and
// reads the picture back at 640 x 480 as RGB bytes (Framebuffer::Size * 3).
// False when no window is shown.
bool ReadBack(uint8_t* rgb);

}  // namespace display::window
