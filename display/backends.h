// The pieces behind display.h: asking the terminal what it can show, what
// the presenter asks of a back end, and the encoders that turn the
// framebuffer into kitty graphics, DEC sixel or character cells. Each
// encoder appends one whole frame to a string; the presenter writes it in
// one go.
//
// In the sequences ESC is \x1b, or \033 where a digit follows: "\0337" and
// "\0338" save and restore the cursor (and its colours).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal.h"
#include "display/display.h"
#include "display/framebuffer.h"

namespace display {

// ---- The presenter --------------------------------------------------------

using PresenterClock = std::chrono::steady_clock;
// For tests: the clock that paces the frames, until Reset.
void UseClock(PresenterClock::time_point (*now)());
// For benchmarks: frames presented since Reset and the time they took.
struct FrameStats {
  int frames = 0;
  PresenterClock::duration busy{};
};
FrameStats Stats();

// ---- Asking the terminal -------------------------------------------------

struct PictureSize {
  int width, height;
};
// The pixels of one character cell.
struct CellSize {
  int width = 0, height = 0;
};

// What the presenter learnt of the terminal when it chose the back end.
struct TerminalFacts {
  bool linuxConsole = false;  // half blocks instead of braille
  // A cell's pixels as the terminal told them (to "ESC [16t", or its
  // window's pixel size to "ESC [14t" divided by the cells); 0 unknown.
  CellSize cell;
  // The largest sixel picture it takes (XTSMGRAPHICS); 0 unknown.
  PictureSize graphicsLimit{0, 0};
};

inline constexpr int ReplyTimeoutMs = 1000;

// Asks in two rounds, each in one write and each read until the primary
// device attributes reply or the timeout: who the terminal is (a multiplexer
// or a silent terminal is asked nothing more), then what it can show (no
// kitty query on the Linux console; the window's pixel size only when the
// device gives none). Keys typed meanwhile stay queued. Returns Kitty, Sixel
// or Cells (no pixels, or inside tmux or screen) and fills in the cell size
// and the graphics limit of `terminal`.
Backend AskTerminal(TerminalFacts& terminal);
// True when fd is a Linux virtual console.
bool IsLinuxConsole(int fd);

// ---- The back ends -------------------------------------------------------

// What the presenter asks of a back end: one table each, filled in the back
// end's own file. A back end leaves empty what it does not need. What
// present and remove append to out, the presenter writes in one go.
struct BackendOps {
  Backend backend = Backend::None;
  // Readies what the picture is shown on (the desktop window); false when
  // that cannot be had here.
  bool (*open)() = nullptr;
  // What a way out or a stop writes while the picture shows.
  std::string (*exitBytes)() = nullptr;
  // A picture elsewhere that a signal handler cannot touch (a desktop
  // window): Ctrl-Z waits for the main flow, which hides it before the stop
  // and shows it again after the continue.
  void (*hide)() = nullptr;
  void (*show)() = nullptr;
  // What a wait for a key waits on besides the keyboard (the window's events
  // arrive there); where it returns -1, the wait wakes every pumpInterval.
  int (*waitSource)() = nullptr;
  // Shown at the top of the terminal's blank screen when the picture is
  // elsewhere.
  const char* notice = nullptr;
  // A fresh picture, on start and whenever the screen is drawn again whole:
  // the next present shows all of it.
  void (*begin)(const TerminalFacts& terminal) = nullptr;
  // Shows the framebuffer. Empty: nothing is shown, the framebuffer alone.
  void (*present)(Framebuffer frame, std::string& out) = nullptr;
  // Takes the picture away (TextMode).
  void (*remove)(std::string& out) = nullptr;
  // Handles the back end's own events (the window's keys): every
  // pumpInterval while the picture changes, before every wait for a key and
  // while the program waits.
  void (*pump)() = nullptr;
  std::chrono::milliseconds pumpInterval{0};
  // Lets go of what open readied: on every way out that is not a signal, and
  // on Reset.
  void (*close)() = nullptr;
};

// Every back end there is, each defined in its own file. A new one needs its
// file, its name here, in its build's list (AllBackends) and in Backend
// (display.h).
extern const BackendOps KittyOps, SixelOps, WindowOps, CellsOps, CanvasOps;

// ---- The back ends of this build, and the choice -------------------------
//
// Defined for a terminal in choose_terminal.cpp (it asks the terminal) and
// for the browser build in choose_page.cpp (the page's canvas); CMake picks
// the file.

extern const std::span<const BackendOps* const> AllBackends;
// What is known of the terminal without asking it.
TerminalFacts KnownTerminal();
// The back end the picture is shown with, chosen when graphics is first
// entered, with what was learnt of the terminal meanwhile; nullptr when
// nothing is shown (the framebuffer alone).
const BackendOps* ChooseBackend(TerminalFacts& terminal);

// A way out (signal, end of input, Ctrl-Z) may cut a frame in the middle of
// an image string; the string terminator first ends it, and does nothing
// outside one.
inline constexpr std::string_view EndOfString = "\x1b\\";
// The exit bytes while a picture that is screen content (sixel, character
// cells) shows: the string ended, the screen cleared.
inline std::string ClearScreenOnExit() {
  return std::string(EndOfString) + "\x1b[2J\x1b[H";
}

// ---- Kitty graphics ------------------------------------------------------

inline constexpr int KittyImageId = 6480;
inline constexpr int KittyPlacementId = 1;
inline constexpr int KittyChunk = 4096;  // base64 bytes per command

// "ESC _G a=d ... ESC \": deletes the picture and frees its data.
std::string KittyDelete();

class KittyEncoder {
 public:
  KittyEncoder();
  ~KittyEncoder();
  KittyEncoder(const KittyEncoder&) = delete;
  KittyEncoder& operator=(const KittyEncoder&) = delete;

  // Appends the commands that place the whole picture at the top-left of
  // the window, scaled down to fit above its last text row when needed:
  // here, when the window's pixel size is known, so that the terminal shows
  // it 1:1; otherwise by the terminal, into cells of an assumed size.
  void Encode(Framebuffer frame, const term::WindowSize& size, std::string& out);

 private:
  struct Deflater;
  std::unique_ptr<Deflater> deflater_;
  std::vector<uint8_t> scaled_;
  std::vector<uint8_t> rgb_;
  std::vector<uint8_t> packed_;
};

// ---- Fitting the picture into the window ---------------------------------

// 640 x 480 when that fits into room pixels, else the largest size of the
// same aspect that does (at least 1 x 1).
PictureSize FitPicture(int roomWidth, int roomHeight);
// The one rule for a cell's pixels: the window's pixel size divided by its
// columns and rows; 0 x 0 when the pixel size is not known.
CellSize CellOf(const term::WindowSize& size);
// The window with the pixel size of its whole cells, so that a picture fits
// the rows and columns it has. A cell is the smaller of what the terminal
// told when graphics began (a resize does not change it) and the device's
// pixel size now over its cells (which may include borders and a part row);
// with neither, the assumed one (when not 0).
term::WindowSize WithCellPixels(term::WindowSize size, CellSize told, CellSize assumed = {});
// The size the picture is drawn at in pixels: 640 x 480, or scaled down
// keeping the aspect so that it fits above the last text row of a window
// whose pixel size is known (and has more than one row), and within limit
// where that is known (not 0).
PictureSize FitAboveLastRow(const term::WindowSize& size, PictureSize limit = {0, 0});
// Shrinks the framebuffer to `to` (at most 640 x 480) into out, row by row.
// Each target pixel takes the highest colour of the pixels it covers, so it
// is lit when any of them is: a one-pixel trace survives.
void ScaleDown(Framebuffer frame, PictureSize to, std::vector<uint8_t>& out);

// ---- DEC sixel -----------------------------------------------------------

class SixelEncoder {
 public:
  // Appends a synchronized update that draws the picture at the top-left,
  // with the cursor saved and restored, no larger than limit (when not 0).
  void Encode(Framebuffer frame, const term::WindowSize& size, std::string& out,
              PictureSize limit = {0, 0});

 private:
  std::vector<uint8_t> scaled_;
  std::vector<uint8_t> bits_;  // per colour, per column: the six rows of a band
};

// ---- Character cells -----------------------------------------------------

// The plot drawn over the window in braille (2 x 4 dots a cell) or, on the
// Linux console, half blocks (1 x 2), leaving the last row for text. It
// takes at most one dot per pixel (320 x 120 braille cells, 640 x 240 half
// blocks), at the top-left of a larger window. Only cells that differ from
// what is on the screen are written.
class CellCanvas {
 public:
  explicit CellCanvas(bool halfBlocks = false) : halfBlocks_(halfBlocks) {}
  void Encode(Framebuffer pixels, int columns, int rows, std::string& out);
  // Blanks every cell this canvas drew.
  void Clear(std::string& out);

 private:
  struct Cell {
    uint32_t glyph;  // Unicode code point; 0 before the first frame
    uint8_t colour;
  };
  bool halfBlocks_;
  int roomColumns_ = 0, roomRows_ = 0;  // the window's, without its last row
  int columns_ = 0, rows_ = 0;          // the cells drawn
  std::vector<Cell> shown_;
  std::vector<uint8_t> dots_;
  std::vector<uint8_t> colours_;
  std::vector<uint32_t>
      counts_;  // one row of cells, per colour: lit pixels (a cell may cover them all)
};

// ANSI SGR foreground parameter for palette colour c (30..37, 90..97).
int AnsiForeground(uint8_t c);

}  // namespace display
