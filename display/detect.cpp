// Asking the terminal what it can show. The answers come back on standard
// input among whatever the user types; the terminal device keeps the keys
// queued and hands the replies here.
#include "display/detect.h"

#include "term/device.h"
#include "term/key_decoder.h"

namespace display {

namespace {

constexpr std::string_view KittyQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr std::string_view KittyOk = "\x1b_Gi=31;OK\x1b\\";
constexpr std::string_view SecondaryAttributes = "\x1b[>c";
constexpr std::string_view CellInPixels = "\x1b[16t";
constexpr std::string_view SizeInPixels = "\x1b[14t";
// XTSMGRAPHICS: sixel, read. kitty, which shows no sixel, logs it as a parse
// error, so kitty is not asked it.
constexpr std::string_view GraphicsGeometry = "\x1b[?2;1;0S";
constexpr std::string_view PrimaryAttributes = "\x1b[c";

// The numbers of a reply "ESC [ <lead> n;n;... <final>" (saturated, never
// overflowing); empty when the reply is not of that form.
std::vector<unsigned> Parameters(std::string_view reply, std::string_view lead, char final) {
  if (reply.size() < lead.size() + 1 || !reply.starts_with(lead) || reply.back() != final) {
    return {};
  }
  return term::ParameterNumbers(reply.substr(lead.size(), reply.size() - lead.size() - 1));
}

// What a primary device attributes reply "ESC [ ? class ; feature ; ... c"
// tells: whether the reply is one, and whether sixel graphics (feature 4) is
// among its features.
struct PrimaryReply {
  bool answered = false, sixel = false;
};
PrimaryReply ReadPrimaryAttributes(std::string_view reply) {
  const std::vector<unsigned> numbers = Parameters(reply, "\x1b[?", 'c');
  PrimaryReply read{.answered = !numbers.empty()};
  // The first number is the terminal's class, the rest its features.
  for (size_t i = 1; i < numbers.size(); ++i) read.sixel = read.sixel || numbers[i] == 4;
  return read;
}

bool IsPrimaryAttributes(std::string_view reply) {
  return ReadPrimaryAttributes(reply).answered;
}

struct WindowFacts {
  bool kitty = false, sixel = false;
};

// Asks `first` (more queries, or nothing) together with what the picture's
// size depends on, the cell size and the largest sixel picture, and fills
// them in (0 where untold). The cell size and the graphics geometry are
// always asked: a window's pixel size may hold borders and the part of a row
// that does not fit, so dividing it by the cells can be off.
WindowFacts AskWindowFacts(std::string queries, TerminalFacts& terminal) {
  terminal.cell = {};
  terminal.graphicsLimit = {0, 0};
  WindowFacts facts;
  term::WindowSize size = term::GetWindowSize();
  queries += CellInPixels;
  const bool devicePixels = size.pixelWidth > 0 && size.pixelHeight > 0;
  if (!devicePixels) queries += SizeInPixels;  // for terminals that tell no cells
  if (!terminal.kitty) queries += GraphicsGeometry;
  queries += PrimaryAttributes;  // last: every terminal answers it, and in order

  CellSize fromGeometry, fromWindow;
  for (const std::string& reply : term::Ask(queries, ReplyTimeoutMs, IsPrimaryAttributes)) {
    if (reply == KittyOk) facts.kitty = true;
    facts.sixel = facts.sixel || ReadPrimaryAttributes(reply).sixel;
    // "ESC [ 6 ; h ; w t": a cell; "ESC [ 4 ; h ; w t": the window's text area.
    std::vector<unsigned> pixels = Parameters(reply, "\x1b[", 't');
    if (pixels.size() == 3 && pixels[1] > 0 && pixels[2] > 0) {
      if (pixels[0] == 6) terminal.cell = {int(pixels[2]), int(pixels[1])};
      if (pixels[0] == 4) {
        fromWindow = CellOf({size.columns, size.rows, int(pixels[2]), int(pixels[1])});
      }
    }
    // "ESC [ ? 2 ; 0 ; w ; h S": the largest sixel picture.
    std::vector<unsigned> geometry = Parameters(reply, "\x1b[?", 'S');
    if (geometry.size() == 4 && geometry[0] == 2 && geometry[1] == 0 && geometry[2] > 0 &&
        geometry[3] > 0) {
      terminal.graphicsLimit = {int(geometry[2]), int(geometry[3])};
      // A geometry that is the window's cells exactly (within its pixel size,
      // less than a cell short of it) tells the cell size too.
      int w = terminal.graphicsLimit.width, h = terminal.graphicsLimit.height;
      if (devicePixels && size.columns > 0 && size.rows > 0 && w % size.columns == 0 &&
          h % size.rows == 0 && w <= size.pixelWidth && h <= size.pixelHeight &&
          size.pixelWidth - w < w / size.columns && size.pixelHeight - h < h / size.rows) {
        fromGeometry = {w / size.columns, h / size.rows};
      }
    }
  }
  // What the terminal told best: its cells, its geometry, its window; or
  // the device's pixel size over the cells.
  for (CellSize c : {fromGeometry, fromWindow, CellOf(size)}) {
    if (terminal.cell.width <= 0 || terminal.cell.height <= 0) terminal.cell = c;
  }
  if (terminal.cell.width <= 0 || terminal.cell.height <= 0) terminal.cell = {};
  return facts;
}

}  // namespace

std::string_view AskTerminal(TerminalFacts& terminal) {
  terminal.cell = {};
  terminal.graphicsLimit = {0, 0};
  terminal.kitty = false;
  bool kitty = false, sixel = false, multiplexer = false, answered = false;
  auto readAttributes = [&](const std::string& reply) {
    const PrimaryReply primary = ReadPrimaryAttributes(reply);
    answered = answered || primary.answered;
    sixel = sixel || primary.sixel;
    std::vector<unsigned> secondary = Parameters(reply, "\x1b[>", 'c');
    if (!secondary.empty() && (secondary[0] == 84 || secondary[0] == 83)) multiplexer = true;
    if (secondary.size() >= 2 && secondary[0] == 1 && secondary[1] == 4000) terminal.kitty = true;
  };

  // First who answers. tmux and screen answer for themselves, not for the
  // terminal they run in, and tmux would take a graphics query for a window
  // title: they are asked nothing more. A terminal that answers nothing
  // within the time is not asked again.
  std::string first = std::string(SecondaryAttributes) + std::string(PrimaryAttributes);
  for (const std::string& reply : term::Ask(first, ReplyTimeoutMs, IsPrimaryAttributes)) {
    readAttributes(reply);
  }
  if (multiplexer || !answered) return "cells";

  // Then what it can show.
  std::string queries;
  if (!terminal.linuxConsole) queries += KittyQuery;
  const WindowFacts facts = AskWindowFacts(queries, terminal);
  kitty = facts.kitty;
  sixel = sixel || facts.sixel;
  return kitty ? "kitty" : sixel ? "sixel" : "cells";
}

void AskAgain(TerminalFacts& terminal) {
  const TerminalFacts before = terminal;
  AskWindowFacts("", terminal);
  // What it does not tell now stays as it was told before.
  if (terminal.cell.width <= 0 || terminal.cell.height <= 0) terminal.cell = before.cell;
  if (terminal.graphicsLimit.width <= 0) terminal.graphicsLimit = before.graphicsLimit;
}

}  // namespace display
