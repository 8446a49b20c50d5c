// The desktop window, run under SDL's off-screen driver: the picture it shows,
// the keys it passes on, closing it, and failing quietly without a display.
#include "display/window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "display/display.h"
#include "term/device.h"
#include "term/tests/pipe_terminal.h"

#ifdef MN_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

constexpr int Width = display::Framebuffer::Width;
constexpr int Height = display::Framebuffer::Height;

#ifdef MN_HAVE_SDL2

display::Framebuffer View(const std::vector<uint8_t>& pixels) {
  return display::Framebuffer(display::Framebuffer::Pixels(pixels.data(), pixels.size()));
}

// SDL's software renderer: its GL renderer would load Mesa, whose leaks on
// unloading fail the sanitizer runs.
bool OpenOffscreen(const char* drivers = "offscreen") {
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  return display::window::OpenWithDrivers(drivers);
}

// Opens the window under the off-screen driver, with the terminal device on
// a pipe so that keys can be read back from its queue.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OpenOffscreen()); }
  void TearDown() override { display::window::Close(); }
  // Every key queued so far, up to a marker pushed behind them.
  static std::vector<int> QueuedKeys() {
    constexpr uint8_t Marker = 255;
    term::PushKey(Marker);
    std::vector<int> keys;
    for (uint8_t k; (k = term::NextKey()) != Marker;) keys.push_back(k);
    return keys;
  }
  PipeTerminal device_;
};

void PushText(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
  ASSERT_EQ(SDL_PushEvent(&e), 1) << utf8;
}

void PushKeyDown(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  ASSERT_EQ(SDL_PushEvent(&e), 1) << key;
}

void PushWindowClose() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

TEST_F(WindowTest, ShowsEveryPixelInItsPaletteColour) {
  // The VGA default colours, written out independently of the palette table.
  const uint8_t vga[16][3] = {
      {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
      {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
      {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
      {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
  };
  // Every colour in every row, shifted row by row so that a wrong row
  // stride or a transposed picture shows.
  std::vector<uint8_t> pixels(size_t(Width) * Height);
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) pixels[size_t(y) * Width + x] = uint8_t((x / 3 + y) % 16);
  }
  display::window::Show(View(pixels));

  std::vector<uint8_t> rgb(pixels.size() * 3);
  ASSERT_TRUE(display::window::ReadBack(rgb.data()));
  int wrong = 0;
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      const uint8_t* want = vga[pixels[size_t(y) * Width + x]];
      const uint8_t* got = &rgb[(size_t(y) * Width + x) * 3];
      if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
        if (++wrong <= 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(got[0]) << ","
                        << int(got[1]) << "," << int(got[2]) << ", want colour "
                        << int(pixels[size_t(y) * Width + x]);
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);

  // A later frame replaces the whole picture.
  std::vector<uint8_t> black(pixels.size(), 0);
  black[size_t(479) * Width + 639] = 15;
  display::window::Show(View(black));
  ASSERT_TRUE(display::window::ReadBack(rgb.data()));
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[(size_t(Width) * 1 + 1) * 3 + 2], 0);
  EXPECT_EQ(rgb[(size_t(479) * Width + 639) * 3], 255);
}

TEST_F(WindowTest, KeysReachTheQueueInTheOrderTyped) {
  PushText("1");
  PushKeyDown(SDLK_1);  // the key behind a text event adds nothing
  PushText("ab");
  PushKeyDown(SDLK_BACKSPACE);
  PushText("\xC3\xA4");      // a-umlaut
  PushText("\xE2\x82\xAC");  // the euro sign, which code page 437 lacks
  PushKeyDown(SDLK_TAB);
  PushKeyDown(SDLK_ESCAPE);
  PushKeyDown(SDLK_DELETE);
  PushKeyDown(SDLK_LSHIFT);  // no key for the terminal
  PushKeyDown(SDLK_KP_ENTER);
  PushText(" ");
  PushKeyDown(SDLK_RETURN);
  display::window::Pump();
  EXPECT_EQ(QueuedKeys(), (std::vector<int>{'1', 'a', 'b', 8, 132, 0, 9, 27, 127, 13, ' ', 13}));
}

TEST_F(WindowTest, ClosingTheWindowOnlyHidesThePlot) {
  std::vector<uint8_t> pixels(size_t(Width) * Height, 4);
  std::vector<uint8_t> rgb(pixels.size() * 3);
  display::window::Show(View(pixels));
  ASSERT_TRUE(display::window::ReadBack(rgb.data()));

  PushWindowClose();
  PushText("7");
  display::window::Pump();
  EXPECT_TRUE(display::window::IsOpen());
  EXPECT_FALSE(display::window::ReadBack(rgb.data()));
  display::window::Show(View(pixels));  // does nothing now
  display::window::Pump();
  EXPECT_EQ(QueuedKeys(), std::vector<int>{'7'});

  display::window::Close();
  display::window::Close();
  EXPECT_FALSE(display::window::IsOpen());
  display::window::Show(View(pixels));
  display::window::Pump();
}

TEST_F(WindowTest, OpensOnceAndAgainAfterClose) {
  EXPECT_TRUE(OpenOffscreen());
  display::window::Close();
  EXPECT_FALSE(display::window::IsOpen());
  ASSERT_TRUE(OpenOffscreen("no-such-driver,offscreen"));
  std::vector<uint8_t> pixels(size_t(Width) * Height, 9);
  std::vector<uint8_t> rgb(pixels.size() * 3);
  display::window::Show(View(pixels));
  ASSERT_TRUE(display::window::ReadBack(rgb.data()));
  EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{85, 85, 255}));
}

// With the picture in the window the caption goes under the terminal's
// notice, its swatches in the ANSI colours, and the status line into the
// window's title as well.
TEST_F(WindowTest, TheCaptionUnderTheNoticeAndInTheTitle) {
  display::Reset();
  display::Force(display::Backend::Window);
  display::Describe(1, 2);
  std::vector<uint8_t> pixels(size_t(Width) * Height, 0);
  display::Start(View(pixels));
  EXPECT_EQ(display::window::Title(), "Musternetz");
  display::TellSlowMotion({.seconds = 30});
  EXPECT_EQ(display::window::Title(),
            "Musternetz · Zeitlupe 30 s · Leertaste: Pause · +/-: Tempo · Enter: zum Ende");
  display::ShowWaitLine("Training beendet; weiter mit Enter.");
  EXPECT_EQ(display::window::Title(), "Musternetz · Training beendet; weiter mit Enter.");
  const std::string out = device_.Output();
  EXPECT_NE(out.find("\x1b[2;15H\x1b[34m\xe2\x96\x88\xe2\x96\x88\x1b[0m"), std::string::npos)
      << "unit 1's swatch on the row under the notice, in blue";
  EXPECT_TRUE(out.ends_with("\x1b[3;1HTraining beendet; weiter mit Enter. \x1b[K\x1b[?25h"));
  display::Reset();
}

#else

TEST(WindowTest, NeedsSdl) {
  GTEST_SKIP() << "built without SDL2";
}

#endif

// Sets or removes environment variables for its lifetime.
class Environment {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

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
