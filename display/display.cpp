// The presenter: chooses the back end once, then shows the framebuffer at a
// display rate while it changes, always before the program waits for a key,
// and removes the picture again.
#include "display/display.h"

#include <chrono>
#include <cstring>
#include <optional>

#include "console/console.h"
#include "display/backends.h"
#include "display/window.h"

namespace display {

const Rgb Palette[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

namespace {

using Clock = PresenterClock;

constexpr auto FrameInterval = std::chrono::milliseconds(33);
constexpr auto PumpInterval = std::chrono::milliseconds(15);
// Presenting may take at most 1 part in (1 + this) of the time, so that a
// slow encoder lowers the frame rate instead of slowing training.
constexpr int IdlePerBusy = 40;

// A way out (signal, end of input, Ctrl-Z) may cut a frame in the middle of
// an image string; the string terminator first ends it, and does nothing
// outside one.
constexpr std::string_view EndOfString = "\x1b\\";
// Written on a way out while a sixel or character-cell picture is on the
// screen.
constexpr std::string_view ClearOnExit = "\x1b\\\x1b[2J\x1b[H";
// On the terminal while the plot is in the desktop window.
constexpr std::string_view WindowNotice =
    "Die Grafik erscheint im Fenster \"Musternetz\"; nach dem Training weiter mit Enter.";

struct State {
  bool chosen = false;
  Backend backend = Backend::None;
  bool halfBlocks = false;
  CellSize cell;              // a cell's pixels as the terminal told them; 0 unknown
  PictureSize graphicsLimit;  // the largest sixel picture the terminal takes; 0 unknown
  std::optional<Framebuffer> frame;
  bool showing = false;
  std::vector<uint8_t> shown;  // the framebuffer as last presented
  Clock::time_point nextFrame{}, nextPump{};
  Clock::time_point (*now)() = Clock::now;
  KittyEncoder kitty;
  SixelEncoder sixel;
  CellCanvas cells;
  std::string out;
  FrameStats stats;
};

std::unique_ptr<State>& Holder() {
  static std::unique_ptr<State> state = std::make_unique<State>();
  return state;
}
State& S() {
  return *Holder();
}

Clock::time_point Now() {
  return S().now();
}

// The window now, with its pixel size: as the device reports it, else from
// the cell size the terminal told (which a resize does not change), else, for
// sixel, from cells of an assumed size, so that the picture fits the rows
// and columns the window has.
term::WindowSize WindowSize() {
  term::WindowSize size = term::GetWindowSize();
  const State& s = S();
  if (size.pixelWidth <= 0 || size.pixelHeight <= 0) {
    CellSize cell = s.cell;
    if (cell.width <= 0 && s.backend == Backend::Sixel) cell = AssumedSixelCell;
    if (cell.width > 0 && cell.height > 0) {
      size.pixelWidth = size.columns * cell.width;
      size.pixelHeight = size.rows * cell.height;
    }
  }
  return size;
}

void Present(Clock::time_point now) {
  State& s = S();
  Framebuffer::Pixels pixels = s.frame->All();
  s.shown.assign(pixels.begin(), pixels.end());
  s.out.clear();
  switch (s.backend) {
    case Backend::Kitty:
      s.kitty.Encode(*s.frame, WindowSize(), s.out);
      break;
    case Backend::Sixel:
      s.sixel.Encode(*s.frame, WindowSize(), s.out, s.graphicsLimit);
      break;
    case Backend::Cells: {
      term::WindowSize size = term::GetWindowSize();
      s.cells.Encode(*s.frame, size.columns, size.rows, s.out);
      break;
    }
    case Backend::Window:
      window::Show(*s.frame);
      break;
    case Backend::None:
      break;
  }
  if (!s.out.empty()) term::WriteRaw(s.out);
  auto done = Now();
  ++s.stats.frames;
  s.stats.busy += done - now;
  s.nextFrame = std::max(now + FrameInterval, done + (done - now) * IdlePerBusy);
}

bool Differs() {
  const State& s = S();
  return s.shown.empty() || std::memcmp(s.shown.data(), s.frame->All().data(), s.shown.size()) != 0;
}

void Pump(Clock::time_point now) {
  State& s = S();
  s.nextPump = now + PumpInterval;
  if (window::IsOpen()) window::Pump();
}

// Before the program blocks for a key, and while it waits.
void Idle() {
  Flush();
  if (S().showing && S().backend == Backend::Window) Pump(Now());
}

void CloseWindow() {
  if (window::IsOpen()) window::Close();
}

void Choose() {
  State& s = S();
  s.chosen = true;
  if (!term::InForeground()) {
    s.backend = Backend::None;
    return;
  }
  s.halfBlocks = IsLinuxConsole(term::OutputFd());
  TerminalAnswer answer = AskTerminal(s.halfBlocks);
  s.cell = answer.cell;
  s.graphicsLimit = answer.graphicsLimit;
  s.backend = answer.backend;
  if (s.backend == Backend::Cells && window::Open()) s.backend = Backend::Window;
}

// A blank screen for the picture, the cursor on the last row where the
// program's text (the answer at the wait) goes. With the desktop window the
// terminal says where the picture is.
void BlankScreen() {
  int rows = term::GetWindowSize().rows;
  std::string out = "\x1b[0m\x1b[2J";
  if (S().backend == Backend::Window) out += "\x1b[H" + std::string(WindowNotice);
  out += "\x1b[" + std::to_string(rows > 0 ? rows : 1) + ";1H";
  term::WriteRaw(out);
}

// After a stop the picture was taken away and the shell has written on the
// screen; after a resize the picture no longer fits: the whole picture again,
// fitted to the window as it is now, on a blank screen.
void Redraw() {
  State& s = S();
  if (!s.showing) return;
  s.cells = CellCanvas(s.halfBlocks);
  BlankScreen();
  Present(Now());
}

// The window goes while the program is stopped and comes back after.
void HideWindow() {
  window::Hide();
}
void ShowWindow() {
  window::Unhide();
}

// Both flags are taken: a resize and a continue need one drawing.
bool ScreenChanged() {
  bool resized = term::TakeResized();
  return term::TakeResumed() || resized;
}

}  // namespace

void Start(Framebuffer frame) {
  State& s = S();
  if (!s.chosen) Choose();
  s.frame = frame;
  if (s.backend == Backend::Window && !window::IsOpen() && !window::Open()) {
    s.backend = Backend::Cells;
  }
  term::DisplayHooks hooks;
  hooks.textMode = Stop;
  hooks.idle = Idle;
  hooks.exit = CloseWindow;
  if (s.backend == Backend::Window) {
    // SDL may not be called from a signal handler: Ctrl-Z waits for the main
    // flow, which hides the window first.
    hooks.deferStops = true;
    hooks.hide = HideWindow;
    hooks.show = ShowWindow;
    // Waiting for a key also waits for the window's events; where its
    // connection cannot be waited on, the wait wakes at the pump rate.
    hooks.waitFd = window::ConnectionFd();
    if (hooks.waitFd < 0) hooks.pollMs = int(PumpInterval.count());
  }
  term::SetDisplayHooks(hooks);
  term::SetRedrawHook(Redraw);
  // A way out (or a stop) while the plot shows takes the picture with it:
  // kitty deletes its image; sixel and character-cell pictures are screen
  // content, so the screen is cleared (after TextMode there is nothing left
  // to take).
  if (s.backend == Backend::Kitty) term::SetExitSequence(std::string(EndOfString) + KittyDelete());
  if (s.backend == Backend::Sixel || s.backend == Backend::Cells) {
    term::SetExitSequence(ClearOnExit);
  }
  s.cells = CellCanvas(s.halfBlocks);
  ScreenChanged();  // a stop or resize before the picture was there changes nothing
  if (s.backend != Backend::None) BlankScreen();
  // With the framebuffer alone there is nothing to present.
  s.showing = s.backend != Backend::None;
  s.shown.clear();
  if (s.showing) Present(Now());
}

void Changed() {
  State& s = S();
  if (!s.showing) return;
  term::CarryOutPendingStop();
  if (ScreenChanged()) {
    Redraw();
    return;
  }
  auto now = Now();
  if (s.backend == Backend::Window && now >= s.nextPump) Pump(now);
  if (now < s.nextFrame) return;
  if (Differs()) {
    Present(now);
  } else {
    s.nextFrame = now + FrameInterval;
  }
}

void Flush() {
  State& s = S();
  if (!s.showing) return;
  if (ScreenChanged()) {
    Redraw();
  } else if (Differs()) {
    Present(Now());
  }
}

void Stop() {
  State& s = S();
  if (!s.showing) return;
  s.showing = false;
  s.shown.clear();
  term::SetRedrawHook(nullptr);
  if (s.backend == Backend::Sixel || s.backend == Backend::Cells) term::SetExitSequence("");
  switch (s.backend) {
    case Backend::Kitty:
      term::WriteRaw(KittyDelete());
      break;
    case Backend::Sixel: {
      // Erasing the text cells under the picture erases the picture.
      term::WindowSize size = WindowSize();
      PictureSize picture = FitAboveLastRow(size, S().graphicsLimit);
      int cellHeight = CellOf(size).height;
      int rows = cellHeight > 0 ? (picture.height + cellHeight - 1) / cellHeight : size.rows;
      term::WriteRaw("\0337\x1b[" + std::to_string(std::max(1, rows)) + ";" +
                     std::to_string(std::max(1, size.columns)) + "H\x1b[1J\0338");
      break;
    }
    case Backend::Cells:
      s.out.clear();
      s.cells.Clear(s.out);
      if (!s.out.empty()) term::WriteRaw(s.out);
      break;
    case Backend::Window: {
      CloseWindow();
      // No window left to wait for or to hide.
      term::DisplayHooks hooks = term::GetDisplayHooks();
      hooks.deferStops = false;
      hooks.hide = hooks.show = nullptr;
      hooks.waitFd = -1;
      hooks.pollMs = 0;
      term::SetDisplayHooks(hooks);
      break;
    }
    case Backend::None:
      break;
  }
}

Backend Current() {
  return S().backend;
}

void UseClock(PresenterClock::time_point (*now)()) {
  S().now = now;
}

FrameStats Stats() {
  return S().stats;
}

void Force(Backend b) {
  State& s = S();
  s.chosen = true;
  s.backend = b;
  s.halfBlocks = IsLinuxConsole(term::OutputFd());
}

void Reset() {
  if (S().backend == Backend::Window) CloseWindow();
  if (S().backend != Backend::None) term::SetExitSequence("");
  Holder() = std::make_unique<State>();
}

}  // namespace display
