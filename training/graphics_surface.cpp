// The graphics surface: the framebuffer itself and the three operations the
// protocol plot needs. Plot runs for every point of every protocol epoch, so
// it only stores; showing the pixels is the display's business.
#include "training/graphics_surface.h"

#include <cstring>

#include "display/display.h"

GraphicsSurface graphicsSurface;

// The display switches to the 640 x 480 picture, every pixel colour 0.
void GraphMode() {
  std::memset(graphicsSurface.pixel, 0, sizeof graphicsSurface.pixel);
  display::Start(display::Framebuffer(graphicsSurface.pixel));
}

void Plot(int16_t x, int16_t y, int16_t colour) {
  // Compared as unsigned, so that negative coordinates count as too large.
  const auto ux = static_cast<uint16_t>(x);
  const auto uy = static_cast<uint16_t>(y);
  if (ux >= graphicsSurface.width || uy >= graphicsSurface.height) return;
  graphicsSurface.pixel[uy][ux] = static_cast<uint8_t>(colour & 15);
}

void EnterGraphics() {
  graphicsSurface.width = ScreenWidth;
  graphicsSurface.height = ScreenHeight;
  GraphMode();
}
