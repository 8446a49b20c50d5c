// The native program's run for the page's tests: the keys come from
// standard input and the terminal bytes go to standard output, as for
// build/musternetz on pipes (no picture is shown there); at the end the
// framebuffer, 480 rows of 640 colour indices, is written to the file named
// by the one argument.
#include <cstdio>

#include "app/program.h"
#include "training/graphics_surface.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: native_run FRAMEBUFFER_FILE < keys > terminal_bytes\n");
    return 2;
  }
  RunProgram();
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) return 1;
  const size_t size = sizeof graphicsSurface.pixel;
  const bool written = std::fwrite(graphicsSurface.pixel, 1, size, file) == size;
  return std::fclose(file) == 0 && written ? 0 : 1;
}
