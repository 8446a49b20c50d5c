// The desktop window under a virtual X display while the network learns in
// slow motion: the X server killed, the window's client killed, the window
// destroyed by another program, a giant resize and a storm of random ones.
// None of them takes the program down: it trains on, waits for Enter, and
// ends normally. Where the window is gone, the plot moves to the terminal
// with a line that says so. SDL is loaded only when the window is wanted;
// where it cannot be loaded, the plot is in character cells.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "display/tests/virtual_display.h"
#include "tests/e2e/pty_session.h"
#include "tests/e2e/screen.h"
#include "tests/e2e/texts.h"

namespace e2e {
namespace {

using testing_display::VirtualDisplay;

// The README's letters: 601 protocol epochs, spread over --zeitlupe seconds.
const std::string Letters = "4\r5\r8\r4\r6\r600\r1\r0.5\r";
const std::string WindowNotice =
    "Grafik im Fenster „Musternetz“; nach dem Training weiter mit Enter.";
const std::string LostLine =
    "Das Grafikfenster ist verloren; die Grafik erscheint jetzt im Terminal.";

// The sizes the window is held to: the picture once to eight times.
constexpr int MinWidth = 640, MinHeight = 480, MaxWidth = 5120, MaxHeight = 3840;

bool IsBraille(char32_t ch) {
  return ch > U'\u2800' && ch <= U'\u28ff';
}

struct Fault {
  const char* name;
  // What another program does to the window (its X id) or its display.
  std::function<void(VirtualDisplay&, const std::string&)> act;
  // The window is gone afterwards: the plot moves to the terminal.
  bool windowLost;
  // Where the window stays, the size the server ends with; {0, 0}: any the
  // program draws at (the program's own resize may come after the last one
  // of a storm, or just before it).
  std::pair<int, int> finalSize{0, 0};
};

void PrintTo(const Fault& fault, std::ostream* os) {
  *os << fault.name;
}

std::pair<int, int> Clamped(std::pair<int, int> size) {
  return {std::clamp(size.first, MinWidth, MaxWidth),
          std::clamp(size.second, MinHeight, MaxHeight)};
}

const Fault Faults[] = {
    {"XServerKilled", [](VirtualDisplay& x, const std::string&) { x.Kill(); }, true},
    {"WindowKilled",
     [](VirtualDisplay& x, const std::string& id) {
       ASSERT_TRUE(x.Xdotool({"windowkill", id}));
     },
     true},
    {"WindowDestroyed",
     [](VirtualDisplay& x, const std::string& id) {
       ASSERT_TRUE(x.Xdotool({"windowclose", id}));
     },
     true},
    {"GiantResize",
     [](VirtualDisplay& x, const std::string& id) {
       ASSERT_TRUE(x.Xdotool({"windowsize", id, "32767", "32767"}));
     },
     false, Clamped({32767, 32767})},
    {"RandomResizeStorm",
     [](VirtualDisplay& x, const std::string& id) {
       // Some 400 sizes in about five seconds, while the plot is drawn.
       ASSERT_TRUE(x.Xdotool(testing_display::ResizeStorm(id, 400, 27, "0.01")));
     },
     false},
};

class WindowFault : public testing::TestWithParam<Fault> {};

TEST_P(WindowFault, TheRunGoesOnAndEndsNormally) {
#ifndef MN_HAVE_SDL2
  GTEST_SKIP() << "built without SDL2: there is no window";
#endif
  const Fault& fault = GetParam();
  VirtualDisplay x;
  if (!x.Missing().empty()) GTEST_SKIP() << "no virtual X display: " << x.Missing();

  SessionOptions o;
  o.arguments = {"--zeitlupe=20"};
  o.environment = {"DISPLAY=" + x.Name(), "SDL_VIDEODRIVER=x11"};
  PtySession s(o);
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  s.Send(Letters);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("e");
  ASSERT_TRUE(s.WaitFor(WindowNotice, Patience)) << "the plot is not in the window";
  const std::string id = x.FindWindow("Musternetz");
  ASSERT_FALSE(id.empty()) << "no window titled Musternetz";
  s.ReadQuiet(300, 1000);
  const size_t before = s.Output().size();

  fault.act(x, id);
  s.ReadQuiet(1000, 3000);
  ASSERT_TRUE(s.Running()) << "the program ended with status " << s.WaitExit(0).value_or(-1);
  ASSERT_EQ(s.Output().find(Bells, before), std::string::npos)
      << "training ended before the fault was done; the run is too short";

  if (fault.windowLost) {
    ASSERT_TRUE(s.WaitFor(LostLine, Patience)) << "no line says the window is gone";
    s.ReadQuiet(300, 2000);
    Screen screen;
    screen.Feed(s.Output());
    EXPECT_EQ(screen.Row(24), LostLine);
    int braille = 0;
    for (int r = 0; r < 24; ++r) {
      for (int c = 0; c < 80; ++c) braille += IsBraille(screen.At(r, c).ch);
    }
    EXPECT_GT(braille, 100) << "no plot in the terminal:\n" << screen.Text();
  } else {
    // The window stays, held to a size the program draws (the pixels there
    // are checked in the window's own tests).
    EXPECT_EQ(s.Output().find(LostLine), std::string::npos);
    // The size it settles at: the same for a quarter of a second.
    std::pair<int, int> size{0, 0};
    for (int i = 0, same = 0; i < 100 && same < 5; ++i) {
      s.ReadQuiet(50, 100);
      const std::pair<int, int> now = x.WindowSize(id).value_or(std::pair{0, 0});
      same = now == size ? same + 1 : 0;
      size = now;
    }
    if (fault.finalSize.first != 0) {
      EXPECT_EQ(size, fault.finalSize);
    }
    EXPECT_EQ(size, Clamped(size)) << "the window is left at a size the program cannot draw";
  }

  ASSERT_TRUE(s.WaitFor(Bells, Patience)) << "training did not end";
  if (fault.windowLost) {
    s.ReadQuiet(300, 2000);
    Screen screen;
    screen.Feed(s.Output());
    EXPECT_EQ(screen.Row(24) + " ", WaitLine);
  }
  // The failure is told in the program's own words only: Xlib's messages
  // would land on the screen.
  for (const char* xlib : {"X connection", "XIO", "X Error"}) {
    EXPECT_EQ(s.Output().find(xlib), std::string::npos) << xlib;
  }
  s.TakeOutput();
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor(Editor, Patience)) << "Enter did not end the wait";
  s.Send("e");
  EXPECT_EQ(s.WaitExit(Patience), 0);
  EXPECT_EQ(ModeDifference(s.Modes(), s.InitialModes()), "") << "the terminal is not restored";
}

INSTANTIATE_TEST_SUITE_P(Faults, WindowFault, testing::ValuesIn(Faults),
                         [](const testing::TestParamInfo<Fault>& param) {
                           return std::string(param.param.name);
                         });

// The shared libraries the process has mapped, as /proc lists them.
std::string MappedFiles(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::ostringstream text;
  text << maps.rdbuf();
  return text.str();
}

TEST(WindowLibraries, SdlIsLoadedWhenTheWindowOpensAndNotBefore) {
#ifndef MN_HAVE_SDL2
  GTEST_SKIP() << "built without SDL2: there is no window";
#endif
  VirtualDisplay x;
  if (!x.Missing().empty()) GTEST_SKIP() << "no virtual X display: " << x.Missing();
  SessionOptions o;
  o.environment = {"DISPLAY=" + x.Name(), "SDL_VIDEODRIVER=x11"};
  PtySession s(o);
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  const std::string atStart = MappedFiles(s.Pid());
  ASSERT_NE(atStart.find("libc.so"), std::string::npos) << atStart;
  EXPECT_EQ(atStart.find("libSDL2"), std::string::npos) << "SDL is loaded before any window";
  EXPECT_EQ(atStart.find("libX11"), std::string::npos);
  s.Send(Letters);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("e");
  ASSERT_TRUE(s.WaitFor(WindowNotice, Patience)) << "the plot is not in the window";
  // At the wait after training, the window still shows the plot.
  ASSERT_TRUE(s.WaitFor(Bells, Patience));
  EXPECT_NE(MappedFiles(s.Pid()).find("libSDL2"), std::string::npos);
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("e");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

// A file where the loader looks first, in place of SDL.
struct NoSdl {
  const char* name;
  // Makes `path`; false when it cannot.
  bool (*make)(const std::string& path);
};

// The library as the process has it loaded (libc), under SDL's name: it
// loads, but has none of SDL's functions.
bool LinkToLibc(const std::string& path) {
  void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
  link_map* map = nullptr;
  const bool found = libc != nullptr && dlinfo(libc, RTLD_DI_LINKMAP, &map) == 0 &&
                     map != nullptr && map->l_name != nullptr && map->l_name[0] == '/';
  const bool made = found && symlink(map->l_name, path.c_str()) == 0;
  if (libc != nullptr) dlclose(libc);
  return made;
}

const NoSdl NoSdls[] = {
    {"NotALibrary",
     [](const std::string& path) { return static_cast<bool>(std::ofstream(path) << "no ELF"); }},
    {"WithoutSdlsFunctions", LinkToLibc},
};

void PrintTo(const NoSdl& what, std::ostream* os) {
  *os << what.name;
}

class WithoutSdl : public testing::TestWithParam<NoSdl> {};

TEST_P(WithoutSdl, ThePlotIsInCharacterCells) {
#ifndef MN_HAVE_SDL2
  GTEST_SKIP() << "built without SDL2: there is no window";
#endif
  VirtualDisplay x;
  if (!x.Missing().empty()) GTEST_SKIP() << "no virtual X display: " << x.Missing();
  std::string folder = (std::filesystem::temp_directory_path() / "mn-no-sdl-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  ASSERT_TRUE(GetParam().make(folder + "/libSDL2-2.0.so.0"));

  SessionOptions o;
  o.environment = {"DISPLAY=" + x.Name(), "SDL_VIDEODRIVER=x11", "LD_LIBRARY_PATH=" + folder};
  PtySession s(o);
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  s.Send(Letters);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("e");
  ASSERT_TRUE(s.WaitFor(Bells, Patience)) << "training did not end";
  s.ReadQuiet(300, 2000);
  EXPECT_EQ(s.Output().find(WindowNotice), std::string::npos);
  EXPECT_EQ(x.FindWindow("Musternetz", 500), "");
  Screen screen;
  screen.Feed(s.Output());
  int braille = 0;
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 80; ++c) braille += IsBraille(screen.At(r, c).ch);
  }
  EXPECT_GT(braille, 100) << "no plot in the terminal:\n" << screen.Text();
  // The wait line on the last row, after the legend of the units' colours.
  EXPECT_TRUE((screen.Row(24) + " ").ends_with(WaitLine)) << screen.Row(24);
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor(Editor, Patience)) << "Enter did not end the wait";
  s.Send("e");
  EXPECT_EQ(s.WaitExit(Patience), 0);
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Loader, WithoutSdl, testing::ValuesIn(NoSdls),
                         [](const testing::TestParamInfo<NoSdl>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace e2e
