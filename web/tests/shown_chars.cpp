// Every character the program can put on a terminal, as UTF-8 on standard
// output, for the test that the page's cut-down font has them all: code
// page 437 from the space up as the program writes it, then the character-
// cell plot in braille and in half blocks, each over a picture that holds
// every pattern of dots a cell can have.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "display/cells.h"
#include "display/framebuffer.h"
#include "term/cp437.h"

namespace {

// A picture whose first cells (dotsAcross x dotsDown pixels each, in a row)
// show every pattern of dots in turn, one pixel a dot.
std::vector<uint8_t> EveryPattern(int dotsAcross, int dotsDown) {
  std::vector<uint8_t> pixels(display::Framebuffer::Size, 0);
  const int dots = dotsAcross * dotsDown;
  for (int pattern = 0; pattern < (1 << dots); ++pattern) {
    for (int bit = 0; bit < dots; ++bit) {
      if ((pattern >> bit & 1) == 0) continue;
      const int x = pattern * dotsAcross + bit % dotsAcross, y = bit / dotsAcross;
      pixels[size_t(y) * display::Framebuffer::Width + x] = 15;
    }
  }
  return pixels;
}

// The cells drawn over a window with one cell per dot pair (as large as the
// plot's dots).
std::string Cells(bool halfBlocks) {
  const int across = halfBlocks ? 1 : 2, down = halfBlocks ? 2 : 4;
  const std::vector<uint8_t> pixels = EveryPattern(across, down);
  display::CellCanvas canvas(halfBlocks);
  std::string out;
  canvas.Encode(display::Framebuffer(display::Framebuffer::Pixels(pixels.data(), pixels.size())),
                display::Framebuffer::Width / across, display::Framebuffer::Height / down + 1, out);
  return out;
}

}  // namespace

int main() {
  std::string text;
  for (int code = 0x20; code <= 0xFF; ++code) {
    if (code == 0x7F) continue;
    cp437::AppendAsUtf8(text, std::string(1, static_cast<char>(code)));
  }
  text += '\n';
  text += Cells(false);
  text += '\n';
  text += Cells(true);
  text += '\n';
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
