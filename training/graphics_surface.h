// The graphics surface: an in-memory 640 x 480 framebuffer of colour indices
// 0..15 (the VGA default palette). It is the truth; the display back end shows
// a picture of it.
#pragma once

#include <cstdint>

#include "display/framebuffer.h"

// The size of the framebuffer the display shows.
inline constexpr int ScreenWidth = display::Framebuffer::Width;
inline constexpr int ScreenHeight = display::Framebuffer::Height;

struct GraphicsSurface {
  uint16_t width;  // bounds that Plot clips to, set by EnterGraphics
  uint16_t height;
  uint8_t pixel[ScreenHeight][ScreenWidth];
};
extern GraphicsSurface graphicsSurface;

void GraphMode();
void Plot(int16_t x, int16_t y, int16_t colour);
void EnterGraphics();
