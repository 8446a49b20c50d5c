#include "display/palette.h"

namespace display {

const Rgb Palette[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

int AnsiForeground(uint8_t c) {
  // VGA order (blue, green, cyan, red, ...) to ANSI order (red, green, yellow, blue, ...).
  static constexpr int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  c &= 15;
  return c < 8 ? 30 + Ansi[c] : 90 + Ansi[c - 8];
}

}  // namespace display
