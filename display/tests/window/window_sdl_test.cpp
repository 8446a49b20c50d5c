// The desktop window, run under SDL's off-screen driver: the picture it shows,
// the keys it passes on, closing it, an exit while it shows. Then on a virtual
// X display, with another program acting on the window: any size it is given,
// a storm of sizes, and its destruction. Built only with SDL2.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "display/tests/environment.h"
#include "display/tests/virtual_display.h"
#include "display/window.h"
#include "term/device.h"
#include "term/tests/pipe_terminal.h"
// Last: the window system's headers define names such as None.
#include <SDL_syswm.h>

namespace {

constexpr int Width = display::Framebuffer::Width;
constexpr int Height = display::Framebuffer::Height;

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
  display::window::Present(View(pixels));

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
  display::window::Present(View(black));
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
  PushKeyDown(SDLK_RIGHT);  // as the terminal's arrow: code 0, then its scan code
  PushKeyDown(SDLK_UP);
  display::window::Pump();
  EXPECT_EQ(QueuedKeys(),
            (std::vector<int>{'1', 'a', 'b', 8, 132, 0, 9, 27, 127, 13, ' ', 13, 0, 77, 0, 72}));
}

TEST_F(WindowTest, ClosingTheWindowOnlyHidesThePlot) {
  std::vector<uint8_t> pixels(size_t(Width) * Height, 4);
  std::vector<uint8_t> rgb(pixels.size() * 3);
  display::window::Present(View(pixels));
  ASSERT_TRUE(display::window::ReadBack(rgb.data()));

  PushWindowClose();
  PushText("7");
  display::window::Pump();
  EXPECT_TRUE(display::window::IsOpen());
  EXPECT_FALSE(display::window::ReadBack(rgb.data()));
  display::window::Present(View(pixels));  // does nothing now
  display::window::Pump();
  EXPECT_EQ(QueuedKeys(), std::vector<int>{'7'});

  display::window::Close();
  display::window::Close();
  EXPECT_FALSE(display::window::IsOpen());
  display::window::Present(View(pixels));
  display::window::Pump();
}

TEST_F(WindowTest, OpensOnceAndAgainAfterClose) {
  EXPECT_TRUE(OpenOffscreen());
  display::window::Close();
  EXPECT_FALSE(display::window::IsOpen());
  ASSERT_TRUE(OpenOffscreen("no-such-driver,offscreen"));
  std::vector<uint8_t> pixels(size_t(Width) * Height, 9);
  std::vector<uint8_t> rgb(pixels.size() * 3);
  display::window::Present(View(pixels));
  ASSERT_TRUE(display::window::ReadBack(rgb.data()));
  EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{85, 85, 255}));
}

// A library that calls exit() while the plot is in the window (as Xlib does
// when its display is lost): the exit handlers close the window through the

// With the picture in the window the caption goes under the terminal's
// notice, its swatches in the ANSI colours, and the status line into the
// window's title as well.
TEST_F(WindowTest, TheCaptionUnderTheNoticeAndInTheTitle) {
  display::Reset();
  display::Force("window");
  display::Describe(1, 2);
  std::vector<uint8_t> pixels(size_t(Width) * Height, 0);
  display::Start(View(pixels));
  EXPECT_EQ(display::window::Title(), "Musternetz");
  display::TellSlowMotion({.seconds = 30, .keysSteer = true});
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

// presenter, which is still there, and the program ends with that status.
TEST(WindowExit, AnExitWhileThePlotShowsEndsWithItsStatus) {
  PipeTerminal device;
  std::vector<uint8_t> pixels(size_t(Width) * Height, 2);
  EXPECT_EXIT(
      {
        if (!OpenOffscreen()) _exit(99);
        display::Force("window");
        display::Start(View(pixels));
        std::exit(3);
      },
      testing::ExitedWithCode(3), "");
  display::Reset();
}

using testing_display::VirtualDisplay;

// The sizes the window is held to: the picture once to eight times.
constexpr int MaxWidth = Width * 8, MaxHeight = Height * 8;

// Reads a window's pixels as the X server has them, over a connection of
// its own, through the Xlib that SDL loaded.
class ServerPixels {
 public:
  explicit ServerPixels(const std::string& display) {
    library_ = dlopen("libX11.so.6", RTLD_LAZY);
    if (library_ == nullptr) return;
    open_ = reinterpret_cast<decltype(open_)>(dlsym(library_, "XOpenDisplay"));
    close_ = reinterpret_cast<decltype(close_)>(dlsym(library_, "XCloseDisplay"));
    get_ = reinterpret_cast<decltype(get_)>(dlsym(library_, "XGetImage"));
    if (open_ && close_ && get_) display_ = open_(display.c_str());
  }
  ~ServerPixels() {
    if (display_ != nullptr) close_(display_);
    if (library_ != nullptr) dlclose(library_);
  }
  ServerPixels(const ServerPixels&) = delete;
  ServerPixels& operator=(const ServerPixels&) = delete;

  // The window's width x height pixels as RGB, row after row; empty when
  // they cannot be read (the window must lie on the screen).
  std::vector<uint8_t> Read(const std::string& window, int width, int height) {
    std::vector<uint8_t> rgb;
    if (display_ == nullptr) return rgb;
    XImage* image =
        get_(display_, std::stoul(window), 0, 0, unsigned(width), unsigned(height), ~0ul, ZPixmap);
    if (image == nullptr) return rgb;
    if (image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
        image->blue_mask == 0xff) {
      rgb.resize(size_t(width) * height * 3);
      for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(image->data + size_t(y) * image->bytes_per_line);
        for (int x = 0; x < width; ++x) {
          uint8_t* to = &rgb[(size_t(y) * width + x) * 3];
          to[0] = uint8_t(row[x] >> 16);
          to[1] = uint8_t(row[x] >> 8);
          to[2] = uint8_t(row[x]);
        }
      }
    }
    image->f.destroy_image(image);
    return rgb;
  }

 private:
  void* library_ = nullptr;
  Display* (*open_)(const char*) = nullptr;
  int (*close_)(Display*) = nullptr;
  XImage* (*get_)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
  Display* display_ = nullptr;
};

// How many pixels of a window of width x height differ from the picture
// enlarged by the largest whole factor that fits, centred on black; the
// first few are reported.
int WrongPixels(const std::vector<uint8_t>& rgb, int width, int height,
                const std::vector<uint8_t>& picture) {
  const int scale = std::min(width / Width, height / Height);
  const int left = (width - Width * scale) / 2, top = (height - Height * scale) / 2;
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      display::Rgb want{0, 0, 0};
      const int px = x - left, py = y - top;
      if (px >= 0 && py >= 0 && px < Width * scale && py < Height * scale) {
        want = display::Palette[picture[size_t(py / scale) * Width + size_t(px / scale)]];
      }
      const uint8_t* got = &rgb[(size_t(y) * width + x) * 3];
      if (got[0] != want.r || got[1] != want.g || got[2] != want.b) {
        if (++wrong <= 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") of " << width << " x " << height
                        << " is " << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
        }
      }
    }
  }
  return wrong;
}

// The window on a virtual X display as large as the largest window, SDL's
// x11 driver (with an environment that asks SDL for its GL renderer), and a
// picture in the window with every colour in it.
class WindowOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x_.Missing().empty()) GTEST_SKIP() << "no virtual X display: " << x_.Missing();
    env_.Set("DISPLAY", x_.Name().c_str());
    env_.Set("WAYLAND_DISPLAY", nullptr);
    // A GL renderer would draw at any size the server has for the window.
    env_.Set("SDL_RENDER_DRIVER", "opengl");
    picture_.resize(size_t(Width) * Height);
    for (int y = 0; y < Height; ++y) {
      for (int x = 0; x < Width; ++x) picture_[size_t(y) * Width + x] = uint8_t((x / 7 + y) % 16);
    }
    OpenWindow();
  }
  void TearDown() override {
    display::Reset();
    display::window::Close();
  }

  void OpenWindow() {
    ASSERT_TRUE(display::window::OpenWithDrivers("x11"));
    id_ = x_.FindWindow("Musternetz");
    ASSERT_FALSE(id_.empty());
    display::window::Present(View(picture_));
  }

  // Handles the window's events, as the program does between frames, for
  // `ms` or (with `tool`) until that program ends.
  static void PumpFor(int ms, pid_t tool = -1) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (tool > 0 ? !testing_display::Reap(tool, false)
                    : std::chrono::steady_clock::now() < end) {
      display::window::Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The size the window settles at: the same for half a second.
  std::optional<std::pair<int, int>> SettledSize() {
    std::optional<std::pair<int, int>> size, before;
    for (int i = 0; i < 100; ++i) {
      PumpFor(100);
      before = std::exchange(size, x_.WindowSize(id_));
      if (size && size == before && i >= 4) break;
    }
    PumpFor(100);  // a redraw held back by the display rate comes now
    return size;
  }

  VirtualDisplay x_{"5120x3840x24"};
  Environment env_;
  std::vector<uint8_t> picture_;
  std::string id_;
};

// Whatever size another program gives the window, it ends at one the
// picture is drawn at, and shows the picture there exactly: enlarged by whole
// pixels, centred, the rest black.
TEST_F(WindowOnX, AnySizeAndAnyStormEndWithThePictureExactAtTheFinalSize) {
  struct Case {
    const char* name;
    std::vector<std::string> xdotool;  // after the window's id
    std::pair<int, int> size;          // where the window ends; {0, 0}: any that fits
  };
  const Case cases[] = {
      {"the largest X window", {"32767", "32767"}, {MaxWidth, MaxHeight}},
      {"a tiny one", {"1", "1"}, {Width, Height}},
      {"too wide and too low", {"30000", "200"}, {MaxWidth, Height}},
      {"twice the picture and some", {"1500", "1100"}, {1500, 1100}},
      {"a storm of 300 random sizes", {}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    if (c.xdotool.empty()) {
      args = testing_display::ResizeStorm(id_, 300, 5, "0.005");
    } else {
      args = {"windowsize", id_, c.xdotool[0], c.xdotool[1]};
    }
    args.insert(args.begin(), "xdotool");
    const pid_t tool = testing_display::Spawn(args, x_.Name());
    ASSERT_GT(tool, 0);
    PumpFor(0, tool);
    ASSERT_TRUE(x_.Xdotool({"windowmove", id_, "0", "0"}));
    const std::optional<std::pair<int, int>> size = SettledSize();
    ASSERT_TRUE(size.has_value());
    if (c.size.first != 0) {
      EXPECT_EQ(*size, c.size);
    }
    auto [width, height] = *size;
    EXPECT_TRUE(width >= Width && width <= MaxWidth && height >= Height && height <= MaxHeight)
        << width << " x " << height;
    EXPECT_FALSE(display::window::Lost());
    ServerPixels server(x_.Name());
    const std::vector<uint8_t> rgb = server.Read(id_, width, height);
    ASSERT_EQ(rgb.size(), size_t(width) * height * 3) << "the window's pixels cannot be read";
    EXPECT_EQ(WrongPixels(rgb, width, height, picture_), 0);
  }
}

// Another program destroys the window: it is lost, nothing more is drawn,
// Close lets go of the rest, and a new window opens on the same display.
TEST_F(WindowOnX, ADestroyedWindowIsLostAndTheNextOneOpens) {
  ASSERT_TRUE(x_.Xdotool({"windowclose", id_}));
  for (int i = 0; i < 100 && !display::window::Lost(); ++i) PumpFor(20);
  ASSERT_TRUE(display::window::Lost());
  std::vector<uint8_t> rgb(picture_.size() * 3);
  EXPECT_FALSE(display::window::ReadBack(rgb.data()));
  display::window::Present(View(picture_));  // nothing to draw into
  display::window::Pump();
  display::window::Close();
  EXPECT_FALSE(display::window::IsOpen());
  EXPECT_FALSE(display::window::Lost());

  OpenWindow();
  PumpFor(200);
  ASSERT_TRUE(display::window::ReadBack(rgb.data()));
  ServerPixels server(x_.Name());
  EXPECT_EQ(WrongPixels(server.Read(id_, Width, Height), Width, Height, picture_), 0);
}

// The plot in the window while the network learns, or at the wait after
// training: when another program destroys the window, the picture moves to
// the terminal in character cells, under a line that says so.
TEST_F(WindowOnX, WhenTheWindowIsDestroyedThePlotMovesToTheTerminal) {
  struct Case {
    const char* name;
    const char* waitText;  // nullptr: still training
    std::string line;      // on the last row
  };
  const Case cases[] = {
      {"training", nullptr,
       "Das Grafikfenster ist verloren; die Grafik erscheint jetzt im Terminal. "},
      {"at the wait", "Training beendet; weiter mit Enter.",
       "Grafikfenster verloren. Training beendet; weiter mit Enter. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipeTerminal device;
    display::Reset();
    if (!display::window::IsOpen()) OpenWindow();
    display::Force("window");
    display::Start(View(picture_));
    if (c.waitText) display::ShowWaitLine(c.waitText);
    device.Output();
    ASSERT_TRUE(x_.Xdotool({"windowclose", x_.FindWindow("Musternetz")}));
    for (int i = 0; i < 100 && display::Current() == "window"; ++i) {
      display::WaitUntil(term::NowMs() + 20);
    }
    EXPECT_EQ(display::Current(), "cells") << "Cells is "
                                           << "cells";
    EXPECT_FALSE(display::window::IsOpen());
    const std::string out = device.Output();
    // A blank screen with the line on the last row, and the cells.
    EXPECT_NE(out.find("\x1b[25;1H" + c.line), std::string::npos) << out.substr(0, 200);
    EXPECT_NE(out.find("\xe2\xa3\xbf"), std::string::npos) << "no braille cells";  // all dots
    display::Stop();
  }
}

}  // namespace
