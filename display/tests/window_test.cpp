// The desktop window without a display: failing quietly, in every build. The
// window itself is tested under SDL's off-screen driver (window/).
#include "display/window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "display/tests/environment.h"

namespace {

// Everything written to standard output and standard error while f runs.
template <typename F>
std::string Captured(F f) {
  std::fflush(stdout);
  std::fflush(stderr);
  char path[] = "/tmp/mn-window-XXXXXX";
  int file = mkstemp(path);
  unlink(path);
  int savedOut = dup(1), savedErr = dup(2);
  dup2(file, 1);
  dup2(file, 2);
  f();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  std::string text;
  char buf[512];
  lseek(file, 0, SEEK_SET);
  for (ssize_t n; (n = read(file, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(file);
  return text;
}

TEST(WindowWithoutDisplay, FailsWithoutPrintingAnything) {
  struct Case {
    const char* display;
    const char* runtimeDir;
  };
  // No display at all; a display nobody serves; and no runtime folder, about
  // which the Wayland client library complains on standard error.
  const Case cases[] = {{nullptr, "/tmp"}, {":9917", "/tmp"}, {nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display ? c.display : "no DISPLAY");
    Environment env;
    env.Set("DISPLAY", c.display);
    env.Set("WAYLAND_DISPLAY", nullptr);
    env.Set("XDG_RUNTIME_DIR", c.runtimeDir);
    env.Set("SDL_VIDEODRIVER", "offscreen");  // must not let SDL use it
    bool opened = true;
    std::string printed = Captured([&] { opened = display::window::Open(); });
    EXPECT_FALSE(opened);
    EXPECT_FALSE(display::window::IsOpen());
    EXPECT_EQ(printed, "");
    display::window::Close();
  }
}

}  // namespace
