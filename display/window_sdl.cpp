// The desktop window, drawn with SDL2: one 640 x 480 streaming texture,
// scaled by whole numbers to fill the window, and the window's keys fed into
// the terminal's key queue.
//
// Another program may do anything to the window: make it any size, destroy
// it, kill its connection, end the display server. The window is held to
// the sizes the picture is drawn at, and drawn again at most at the display
// rate; Xlib, which ends the program by default on a lost connection and on
// every protocol error, gets handlers that note the failure instead, and
// from then on the window reports itself lost (Lost) and SDL is not asked
// to draw again.
//
// The program does not link SDL: SDL and the libraries it brings (audio,
// input, codecs) are loaded when the window is first wanted, so that a run
// without a window does not pay for them. Without SDL at run time the window
// cannot open, and the plot goes to character cells.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
// X before Wayland (a Wayland desktop runs X programs too): under X the
// software renderer draws into the window with no OpenGL behind it, while
// under Wayland SDL makes the window's surface through OpenGL, which on a
// machine without a GPU driver runs in software (some 30 threads, 100 MB).
constexpr const char* DesktopDrivers = "x11,wayland,cocoa,windows";

constexpr int Width = Framebuffer::Width;
constexpr int Height = Framebuffer::Height;
// The window is held to the picture once to this many times each way: what
// it is drawn into is as large as the window (5120 x 3840 takes 75 MB), and
// X takes no window larger than 32767 pixels.
constexpr int MaxScale = 8;
constexpr int MaxWidth = Width * MaxScale;
constexpr int MaxHeight = Height * MaxScale;
// Drawn again after a resize or an exposure at most this often, at the last
// size: a storm of resizes costs one picture per interval.
constexpr auto RedrawInterval = std::chrono::milliseconds(33);

using Clock = std::chrono::steady_clock;

struct State {
  bool sdlStarted = false;  // between a successful Open and Close
  // SDL's video is tied to a connection that broke: SDL is never called
  // again, and no window opens any more in this process.
  bool abandoned = false;
  int inSdl = 0;  // calls into SDL under way (an exit() may come from one)
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  // What the wait for a key waits on: the display's connection and a timer
  // for a redraw held back by the display rate (an epoll descriptor).
  int waitFd = -1, timerFd = -1;
  bool redrawDue = false;
  Clock::time_point lastDrawn{};
};
State state;

// Marks a call into SDL for its lifetime.
class InSdl {
 public:
  InSdl() { ++state.inSdl; }
  ~InSdl() { --state.inSdl; }
  InSdl(const InSdl&) = delete;
  InSdl& operator=(const InSdl&) = delete;
};

// ---- SDL, loaded at run time -------------------------------------------------

// Every SDL function the window calls, without the prefix.
// clang-format off
#define MN_SDL_FUNCTIONS(X) \
  X(CreateRenderer) X(CreateTexture) X(CreateWindow) X(DestroyRenderer) X(DestroyTexture)   \
  X(DestroyWindow) X(EventState) X(GetCurrentVideoDriver) X(GetRendererOutputSize)          \
  X(GetWindowSize) X(GetWindowTitle) X(GetWindowWMInfo) X(HasEvents) X(HideWindow)         \
  X(InitSubSystem)                                                                          \
  X(LockTexture) X(LogSetOutputFunction) X(PeepEvents) X(PumpEvents) X(Quit) X(RenderClear) \
  X(RenderCopy) X(RenderPresent) X(RenderReadPixels) X(RenderSetIntegerScale)               \
  X(RenderSetLogicalSize) X(SetHint) X(SetHintWithPriority) X(SetRenderDrawColor)           \
  X(SetWindowMaximumSize) X(SetWindowMinimumSize) X(SetWindowSize) X(SetWindowTitle)        \
  X(ShowWindow)                                                                             \
  X(StartTextInput) X(UnlockTexture)
// clang-format on

// The functions as the loaded library has them, with the headers' types.
struct Sdl {
#define MN_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
  MN_SDL_FUNCTIONS(MN_SDL_POINTER)
#undef MN_SDL_POINTER
};
Sdl sdl;

// Loads SDL and looks up its functions, once: true when all are there. SDL
// stays loaded for the rest of the process (a window may open again, and
// what an abandoned SDL holds stays as it is).
bool LoadSdl() {
  static const bool loaded = [] {
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return false;
    bool all = true;
#define MN_SDL_FIND(name)                                                        \
  sdl.name = reinterpret_cast<decltype(sdl.name)>(dlsym(library, "SDL_" #name)); \
  all = all && sdl.name != nullptr;
    MN_SDL_FUNCTIONS(MN_SDL_FIND)
#undef MN_SDL_FIND
    if (!all) {
      sdl = Sdl{};
      dlclose(library);
    }
    return all;
  }();
  return loaded;
}

// ---- Xlib's failures ---------------------------------------------------------

// What Xlib reported about the window and its connection.
struct XFailures {
  bool connectionLost = false;  // the display server is gone, or cut us off
  bool windowGone = false;      // another program destroyed the window
};
XFailures failures;

#if defined(SDL_VIDEO_DRIVER_X11)

// Xlib as SDL loaded it (the program does not link it): the functions that
// set its handlers, looked up in the library already in the process.
struct Xlib {
  void* library = nullptr;
  XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
  XIOErrorHandler (*setIOErrorHandler)(XIOErrorHandler) = nullptr;
  // Xlib 1.7 and later: what runs after the I/O error handler, exit() by
  // default; one that returns lets the program live on.
  void (*setIOErrorExitHandler)(Display*, XIOErrorExitHandler, void*) = nullptr;
  int (*sync)(Display*, Bool) = nullptr;
  Display* display = nullptr;  // the window's connection
  Window window = 0;           // the window on it; 0 once the program let go of it
};
Xlib xlib;

// A protocol error: it ends nothing. One about the window means that another
// program destroyed it.
int OnXError(Display* display, XErrorEvent* error) {
  if (display == xlib.display && xlib.window != 0 && error->resourceid == xlib.window &&
      (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    failures.windowGone = true;
  }
  return 0;
}

// The connection broke (the server ended, or killed this client). Both
// handlers return, and Xlib returns from the call that found it; after
// that Xlib does nothing more on the connection.
int OnXIOError(Display*) {
  failures.connectionLost = true;
  return 0;
}
void OnXIOErrorExit(Display*, void*) {
  failures.connectionLost = true;
}

template <typename F>
bool Find(F& function, const char* name) {
  function = reinterpret_cast<F>(dlsym(xlib.library, name));
  return function != nullptr;
}

// Puts the handlers in place, once SDL's x11 driver has loaded Xlib. Where
// Xlib cannot return from a lost connection, its own handler stays: the
// program then ends, through the exit handlers.
void WatchX() {
  xlib = Xlib{};
  xlib.library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (xlib.library == nullptr) return;
  if (!Find(xlib.setErrorHandler, "XSetErrorHandler") || !Find(xlib.sync, "XSync")) {
    dlclose(xlib.library);
    xlib = Xlib{};
    return;
  }
  xlib.setErrorHandler(OnXError);
  if (Find(xlib.setIOErrorExitHandler, "XSetIOErrorExitHandler") &&
      Find(xlib.setIOErrorHandler, "XSetIOErrorHandler")) {
    xlib.setIOErrorHandler(OnXIOError);
  } else {
    xlib.setIOErrorExitHandler = nullptr;
  }
}

// The window's connection, known once the window is there.
void WatchWindow(Display* display, Window window) {
  if (xlib.library == nullptr) return;
  xlib.display = display;
  xlib.window = window;
  if (xlib.setIOErrorExitHandler) xlib.setIOErrorExitHandler(display, OnXIOErrorExit, nullptr);
}

// Every error about what was sent so far comes in now, while the handlers
// are in place (SDL puts Xlib's own back when it quits).
void SyncX() {
  if (xlib.display != nullptr && !failures.connectionLost) xlib.sync(xlib.display, False);
}

// After SDL has quit: Xlib's own handlers again.
void UnwatchX() {
  if (xlib.library == nullptr) return;
  xlib.setErrorHandler(nullptr);
  if (xlib.setIOErrorHandler) xlib.setIOErrorHandler(nullptr);
  dlclose(xlib.library);
  xlib = Xlib{};
}

// Another program destroyed the window: it says so on the connection.
void NoteEvent(const SDL_SysWMmsg* msg) {
  if (msg != nullptr && msg->subsystem == SDL_SYSWM_X11 &&
      msg->msg.x11.event.type == DestroyNotify && xlib.window != 0 &&
      msg->msg.x11.event.xdestroywindow.window == xlib.window) {
    failures.windowGone = true;
  }
}

#else

void WatchX() {}
void SyncX() {}
void UnwatchX() {}
void NoteEvent(const SDL_SysWMmsg*) {}

#endif

bool WindowLost() {
  return failures.connectionLost || failures.windowGone;
}

// SDL may be asked to draw: it is up, and neither the window nor its
// connection is lost.
bool Usable() {
  return state.sdlStarted && !WindowLost();
}

// ---- What the wait waits on ----------------------------------------------------

void CloseWaitSource() {
  for (int* fd : {&state.waitFd, &state.timerFd}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// The connection's descriptor and the timer, in one descriptor to wait on.
void MakeWaitSource(int connection) {
  CloseWaitSource();
  if (connection < 0) return;
  state.waitFd = epoll_create1(EPOLL_CLOEXEC);
  state.timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  epoll_event in{};
  in.events = EPOLLIN;
  bool made = state.waitFd >= 0 && state.timerFd >= 0;
  in.data.fd = connection;
  made = made && epoll_ctl(state.waitFd, EPOLL_CTL_ADD, connection, &in) == 0;
  in.data.fd = state.timerFd;
  made = made && epoll_ctl(state.waitFd, EPOLL_CTL_ADD, state.timerFd, &in) == 0;
  if (!made) CloseWaitSource();
}

// Wakes the wait after `delay` (at least a millisecond).
void WakeAfter(Clock::duration delay) {
  if (state.timerFd < 0) return;
  const auto ns = std::max<int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count(), 1000000);
  itimerspec when{};
  when.it_value.tv_sec = time_t(ns / 1000000000);
  when.it_value.tv_nsec = long(ns % 1000000000);
  timerfd_settime(state.timerFd, 0, &when, nullptr);
}

// Takes the timer's expiry, if it came, so that the wait sleeps again.
void TakeWakeUp() {
  uint64_t expirations = 0;
  if (state.timerFd >= 0) {
    const ssize_t n = read(state.timerFd, &expirations, sizeof expirations);
    static_cast<void>(n);
  }
}

// ---- The window ----------------------------------------------------------------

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
#if defined(SDL_VIDEO_DRIVER_X11)
  xlib.window = 0;  // its end is the program's own doing
#endif
  if (state.texture) sdl.DestroyTexture(state.texture);
  if (state.renderer) sdl.DestroyRenderer(state.renderer);
  if (state.window) sdl.DestroyWindow(state.window);
  state.texture = nullptr;
  state.renderer = nullptr;
  state.window = nullptr;
}

// Lets go of everything without calling SDL: what it holds may be tied to a
// connection that broke, or an SDL call is under way (an exit() from inside
// it). The process keeps SDL as it is.
void Abandon() {
  CloseWaitSource();
  state = State{.abandoned = true, .inSdl = state.inSdl};
  failures = XFailures{};
}

// Closes the window and quits SDL, unless the connection turns out broken.
void Quit() {
  InSdl inSdl;
  DestroyWindow();
  SyncX();
  if (failures.connectionLost) {
    Abandon();
    return;
  }
  sdl.Quit();
  UnwatchX();
  CloseWaitSource();
  state = State{.inSdl = state.inSdl};
  failures = XFailures{};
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
    sdl.SetHintWithPriority(SDL_HINT_VIDEODRIVER, name.c_str(), SDL_HINT_OVERRIDE);
    if (sdl.InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  }
  return false;
}

#if defined(SDL_VIDEO_DRIVER_WAYLAND)
// The descriptor of a Wayland connection, from the client library SDL
// loaded (the program does not link it); -1 without it.
int WaylandDescriptor(wl_display* display) {
  void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return -1;
  auto descriptor = reinterpret_cast<int (*)(wl_display*)>(dlsym(library, "wl_display_get_fd"));
  const int fd = descriptor != nullptr ? descriptor(display) : -1;
  dlclose(library);
  return fd;
}
#endif

// The window's connection to its display, when SDL tells it.
void WatchConnection() {
  int connection = -1;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl.GetWindowWMInfo(state.window, &info)) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
      WatchWindow(info.info.x11.display, info.info.x11.window);
      // A macro that reads the descriptor out of Xlib's display record.
      connection = ConnectionNumber(info.info.x11.display);
    }
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    if (info.subsystem == SDL_SYSWM_WAYLAND) connection = WaylandDescriptor(info.info.wl.display);
#endif
  }
  MakeWaitSource(connection);
}

bool CreateWindow() {
  state.window = sdl.CreateWindow("Musternetz", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  Width, Height, SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
  if (!state.window) return false;
  sdl.SetWindowMinimumSize(state.window, Width, Height);
  sdl.SetWindowMaximumSize(state.window, MaxWidth, MaxHeight);
  WatchConnection();
  // The software renderer draws into the window's own surface, which is
  // made at the size SDL has for the window (held to the sizes above), with
  // no GL context behind it: under X a GL driver draws at whatever size the
  // server has for the window at that moment, a giant one included. Where
  // the window has no surface of its own (Wayland), SDL makes one through
  // OpenGL. Override:
  // the environment must not swap in another renderer. Batched: otherwise
  // SDL draws (and makes the surface) as it takes a resize, at any size
  // another program gave the window. No vsync: presenting must not hold
  // training up until the next refresh.
  sdl.SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
  sdl.SetHintWithPriority(SDL_HINT_RENDER_BATCHING, "1", SDL_HINT_OVERRIDE);
  state.renderer = sdl.CreateRenderer(state.window, -1, 0);
  if (!state.renderer) return false;
  sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  sdl.RenderSetLogicalSize(state.renderer, Width, Height);
  sdl.RenderSetIntegerScale(state.renderer, SDL_TRUE);
  state.texture = sdl.CreateTexture(state.renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, Width, Height);
  if (!state.texture) return false;
  // Black until the first frame arrives.
  sdl.SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
  sdl.RenderClear(state.renderer);
  sdl.RenderPresent(state.renderer);
  return !WindowLost();
}

// Holds the window to the sizes the picture is drawn at. True when SDL has
// it at one of them: only then may anything be drawn, since SDL makes the
// surface drawn into as large as it has the window, and another program may
// have made the window any size.
bool Fit() {
  int w = 0, h = 0;
  sdl.GetWindowSize(state.window, &w, &h);
  const int fitW = std::clamp(w, Width, MaxWidth), fitH = std::clamp(h, Height, MaxHeight);
  if (fitW != w || fitH != h) {
    // SDL may take the size the server has meanwhile (another program's).
    sdl.SetWindowSize(state.window, fitW, fitH);
    sdl.GetWindowSize(state.window, &w, &h);
  }
  return !WindowLost() && w >= Width && w <= MaxWidth && h >= Height && h <= MaxHeight;
}

void Draw() {
  sdl.SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
  sdl.RenderClear(state.renderer);
  sdl.RenderCopy(state.renderer, state.texture, nullptr, nullptr);
}

// Draws the last picture and shows it, at a size that fits; otherwise keeps
// the redraw due.
void Present() {
  if (!state.texture) return;
  state.redrawDue = true;
  if (!Fit()) return;
  Draw();
  sdl.RenderPresent(state.renderer);
  state.redrawDue = false;
  state.lastDrawn = Clock::now();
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

// The arrow keys as a terminal sends them, for the key decoder to make the
// PC keyboard's codes of them as it does for the terminal's; nullptr for any
// other key.
const char* ArrowSequence(SDL_Keycode key) {
  switch (key) {
    case SDLK_UP:
      return "\x1b[A";
    case SDLK_DOWN:
      return "\x1b[B";
    case SDLK_RIGHT:
      return "\x1b[C";
    case SDLK_LEFT:
      return "\x1b[D";
    default:
      return nullptr;
  }
}

void Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_TEXTINPUT:
      term::FeedInput(event.text.text);
      break;
    case SDL_KEYDOWN:
      if (uint8_t code = KeyCode(event.key.keysym.sym)) term::PushKey(code);
      if (const char* arrow = ArrowSequence(event.key.keysym.sym)) term::FeedInput(arrow);
      break;
    case SDL_SYSWMEVENT:
      NoteEvent(event.syswm.msg);
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          // Closing the window hides the plot; the run goes on in the terminal.
          DestroyWindow();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // Drawn again from the last picture, scaled to the new size: during
          // the wait nothing else would redraw it.
          if (state.texture) state.redrawDue = true;
          break;
        default:
          break;
      }
      break;
    default:  // SDL_QUIT included: the program does not end with its window
      break;
  }
}

}  // namespace

bool Open() {
  return OpenWithDrivers(DesktopDrivers);
}

bool OpenWithDrivers(const char* drivers) {
  if (state.sdlStarted) return true;
  if (state.abandoned || !LoadSdl()) return false;
  sdl.LogSetOutputFunction(DiscardLog, nullptr);
  // The terminal's own handlers deal with Ctrl-C and friends.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // The window's own surface, with no GL context behind it (Mesa would be
  // loaded for nothing).
  sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  QuietStderr quiet;
  if (!StartVideo(drivers)) {
    sdl.Quit();
    return false;
  }
  failures = XFailures{};
  if (std::string_view(sdl.GetCurrentVideoDriver()) == "x11") WatchX();
  // The window's connection says when another program destroys the window.
  sdl.EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  state.sdlStarted = true;
  if (!CreateWindow()) {
    Quit();
    return false;
  }
  sdl.StartTextInput();
  state.redrawDue = false;
  return true;
}

bool IsOpen() {
  return state.sdlStarted;
}

bool Lost() {
  return state.sdlStarted && WindowLost();
}

void Present(Framebuffer frame) {
  if (!Usable() || !state.texture) return;
  InSdl inSdl;
  void* target = nullptr;
  int pitch = 0;
  if (sdl.LockTexture(state.texture, nullptr, &target, &pitch) != 0) return;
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
  sdl.UnlockTexture(state.texture);
  Present();
}

void SetTitle(const char* title) {
  if (Usable() && state.window) sdl.SetWindowTitle(state.window, title);
}

std::string Title() {
  return Usable() && state.window ? sdl.GetWindowTitle(state.window) : "";
}

void Pump() {
  if (!Usable()) return;
  InSdl inSdl;
  TakeWakeUp();
  // What has come so far, and nothing more: a storm of events that keeps
  // coming cannot hold the program here.
  sdl.PumpEvents();
  SDL_Event event;
  while (!WindowLost() &&
         sdl.PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    Handle(event);
  }
  if (WindowLost() || state.window == nullptr) return;
  if (state.redrawDue) {
    const auto due = state.lastDrawn + RedrawInterval;
    if (Clock::now() >= due) Present();
    // Held back, or at a size that does not fit yet: the wait wakes for it.
    if (state.redrawDue) WakeAfter(Clock::now() < due ? due - Clock::now() : RedrawInterval);
  }
  // What Xlib or Wayland read meanwhile (drawing waits for the server) is not on the
  // connection any more: the wait wakes for it at once.
  sdl.PumpEvents();
  if (sdl.HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) WakeAfter(Clock::duration(0));
}

void Hide() {
  if (!Usable() || !state.window) return;
  InSdl inSdl;
  sdl.HideWindow(state.window);
  sdl.PumpEvents();  // the request goes out before the program stops
}

void Unhide() {
  if (!Usable() || !state.window) return;
  InSdl inSdl;
  sdl.ShowWindow(state.window);
  Present();
  sdl.PumpEvents();
}

int ConnectionFd() {
  return state.window != nullptr ? state.waitFd : -1;
}

void Close() {
  if (!state.sdlStarted) return;
  // After a broken connection, or when an exit() comes from inside an SDL
  // call, nothing of SDL's may be called: the process ends with it as it is.
  if (failures.connectionLost || state.inSdl > 0) {
    Abandon();
    return;
  }
  Quit();
}

bool ReadBack(uint8_t* rgb) {
  if (!Usable() || !state.texture) return false;
  InSdl inSdl;
  if (!Fit()) return false;
  Draw();
  // The picture fills whole multiples of 640 x 480, centred in the output.
  int outW = 0, outH = 0;
  if (sdl.GetRendererOutputSize(state.renderer, &outW, &outH) != 0) return false;
  int scale = std::max(1, std::min(outW / Width, outH / Height));
  SDL_Rect area{(outW - Width * scale) / 2, (outH - Height * scale) / 2, Width * scale,
                Height * scale};
  if (area.x < 0 || area.y < 0) return false;
  std::vector<uint32_t> read(size_t(area.w) * area.h);
  if (sdl.RenderReadPixels(state.renderer, &area, SDL_PIXELFORMAT_ARGB8888, read.data(),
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
