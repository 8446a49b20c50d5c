// The desktop window, drawn with SDL2: one 640 x 480 streaming texture,
// scaled by whole numbers to fill the window, and the window's keys fed into
// the terminal's key queue.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "display/display.h"
#include "display/window.h"
#include "term/device.h"
// Last: the window system's headers define names such as None.
#include <SDL_syswm.h>

namespace display::window {

namespace {

// The drivers that put a window on a screen somebody looks at. SDL would
// otherwise fall back to an off-screen driver on a machine without a display.
constexpr const char* DesktopDrivers = "wayland,x11,cocoa,windows";

constexpr int Width = Framebuffer::Width;
constexpr int Height = Framebuffer::Height;

struct State {
  bool sdlStarted = false;  // between a successful Open and Close
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
};
State state;

void DiscardLog(void*, int, SDL_LogPriority, const char*) {}

// Points standard error at /dev/null for its lifetime: the display libraries
// under SDL (Xlib, Wayland, Mesa) write their complaints there, and the
// terminal is in raw mode showing the program.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// Removes the window and what draws into it; SDL itself stays up until Close.
void DestroyWindow() {
  if (state.texture) SDL_DestroyTexture(state.texture);
  if (state.renderer) SDL_DestroyRenderer(state.renderer);
  if (state.window) SDL_DestroyWindow(state.window);
  state.texture = nullptr;
  state.renderer = nullptr;
  state.window = nullptr;
}

// Starts SDL's video with the first driver of the list that works. Trying
// them one by one also serves SDL versions that take a single name only.
bool StartVideo(std::string_view drivers) {
  while (!drivers.empty()) {
    size_t comma = drivers.find(',');
    std::string name(drivers.substr(0, comma));
    drivers.remove_prefix(comma == std::string_view::npos ? drivers.size() : comma + 1);
    if (name.empty()) continue;
    // Override: the environment must not swap in another driver.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, name.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  }
  return false;
}

bool CreateWindow() {
  state.window = SDL_CreateWindow("Musternetz", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  Width, Height, SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
  if (!state.window) return false;
  SDL_SetWindowMinimumSize(state.window, Width, Height);
  // No vsync: presenting must not hold training up until the next refresh.
  state.renderer = SDL_CreateRenderer(state.window, -1, 0);
  if (!state.renderer) state.renderer = SDL_CreateRenderer(state.window, -1, SDL_RENDERER_SOFTWARE);
  if (!state.renderer) return false;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_RenderSetLogicalSize(state.renderer, Width, Height);
  SDL_RenderSetIntegerScale(state.renderer, SDL_TRUE);
  state.texture = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, Width, Height);
  if (!state.texture) return false;
  // Black until the first frame arrives.
  SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
  SDL_RenderClear(state.renderer);
  SDL_RenderPresent(state.renderer);
  return true;
}

void Draw() {
  SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
  SDL_RenderClear(state.renderer);
  SDL_RenderCopy(state.renderer, state.texture, nullptr, nullptr);
}

// The keys that come without text, as a terminal sends them; 0 for others.
uint8_t KeyCode(SDL_Keycode key) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return 13;
    case SDLK_BACKSPACE:
      return 8;
    case SDLK_TAB:
      return 9;
    case SDLK_ESCAPE:
      return 27;
    case SDLK_DELETE:
      return 127;
    default:
      return 0;
  }
}

}  // namespace

bool Open() {
  return OpenWithDrivers(DesktopDrivers);
}

bool OpenWithDrivers(const char* drivers) {
  if (state.sdlStarted) return true;
  SDL_LogSetOutputFunction(DiscardLog, nullptr);
  // The terminal's own handlers deal with Ctrl-C and friends.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // A software renderer draws straight into the window's own surface, with
  // no GL context behind it (Mesa would be loaded for nothing).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  QuietStderr quiet;
  if (!StartVideo(drivers)) {
    SDL_Quit();
    return false;
  }
  if (!CreateWindow()) {
    DestroyWindow();
    SDL_Quit();
    return false;
  }
  SDL_StartTextInput();
  state.sdlStarted = true;
  return true;
}

bool IsOpen() {
  return state.sdlStarted;
}

void Show(Framebuffer frame) {
  if (!state.texture) return;
  void* target = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(state.texture, nullptr, &target, &pitch) != 0) return;
  uint32_t argb[16];
  for (int c = 0; c < 16; ++c) {
    argb[c] = 0xFF000000u | uint32_t(Palette[c].r) << 16 | uint32_t(Palette[c].g) << 8 |
              uint32_t(Palette[c].b);
  }
  for (int y = 0; y < Height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target) + y * pitch);
    auto from = frame.Row(y);
    for (int x = 0; x < Width; ++x) row[x] = argb[from[x] & 15];
  }
  SDL_UnlockTexture(state.texture);
  Draw();
  SDL_RenderPresent(state.renderer);
}

void SetTitle(const char* title) {
  if (state.window) SDL_SetWindowTitle(state.window, title);
}

std::string Title() {
  return state.window ? SDL_GetWindowTitle(state.window) : "";
}

void Pump() {
  if (!state.sdlStarted) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_TEXTINPUT:
        term::FeedInput(event.text.text);
        break;
      case SDL_KEYDOWN:
        if (uint8_t code = KeyCode(event.key.keysym.sym)) term::PushKey(code);
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            // Closing the window hides the plot; the run goes on in the terminal.
            DestroyWindow();
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Drawn again from the last picture: during the wait nothing else
            // would redraw it, scaled to the new size.
            if (state.texture) {
              Draw();
              SDL_RenderPresent(state.renderer);
            }
            break;
          default:
            break;
        }
        break;
      default:  // SDL_QUIT included: the program does not end with its window
        break;
    }
  }
}

void Hide() {
  if (!state.window) return;
  SDL_HideWindow(state.window);
  SDL_PumpEvents();  // the request goes out before the program stops
}

void Unhide() {
  if (!state.window) return;
  SDL_ShowWindow(state.window);
  if (state.texture) {
    Draw();
    SDL_RenderPresent(state.renderer);
  }
  SDL_PumpEvents();
}

bool IsShown() {
  return state.window != nullptr && (SDL_GetWindowFlags(state.window) & SDL_WINDOW_SHOWN) != 0;
}

int ConnectionFd() {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (state.window != nullptr && SDL_GetWindowWMInfo(state.window, &info) &&
      info.subsystem == SDL_SYSWM_X11) {
    // A macro that reads the descriptor out of Xlib's display record: SDL
    // loads Xlib itself, so the program needs no link with it.
    return ConnectionNumber(info.info.x11.display);
  }
#endif
  return -1;
}

void Close() {
  if (!state.sdlStarted) return;
  DestroyWindow();
  SDL_Quit();
  state.sdlStarted = false;
}

bool ReadBack(uint8_t* rgb) {
  if (!state.texture) return false;
  Draw();
  // The picture fills whole multiples of 640 x 480, centred in the output.
  int outW = 0, outH = 0;
  if (SDL_GetRendererOutputSize(state.renderer, &outW, &outH) != 0) return false;
  int scale = std::max(1, std::min(outW / Width, outH / Height));
  SDL_Rect area{(outW - Width * scale) / 2, (outH - Height * scale) / 2, Width * scale,
                Height * scale};
  if (area.x < 0 || area.y < 0) return false;
  std::vector<uint32_t> read(size_t(area.w) * area.h);
  if (SDL_RenderReadPixels(state.renderer, &area, SDL_PIXELFORMAT_ARGB8888, read.data(),
                           area.w * 4) != 0) {
    return false;
  }
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      uint32_t p = read[size_t(y * scale) * area.w + size_t(x * scale)];
      uint8_t* to = rgb + (size_t(y) * Width + x) * 3;
      to[0] = uint8_t(p >> 16);
      to[1] = uint8_t(p >> 8);
      to[2] = uint8_t(p);
    }
  }
  return true;
}

}  // namespace display::window
