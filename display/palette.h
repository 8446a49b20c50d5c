// The VGA default palette: the colours of the framebuffer's indices 0..15,
// the one table every back end draws with and the page takes its colours
// from (palette.cpp).
#pragma once

#include <cstdint>

namespace display {

struct Rgb {
  uint8_t r, g, b;
};
extern const Rgb Palette[16];

// ANSI SGR foreground parameter for palette colour c (30..37, 90..97): the
// nearest of the 16 colours a terminal shows in character cells.
int AnsiForeground(uint8_t c);

}  // namespace display
