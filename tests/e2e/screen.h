// A small model of a terminal screen for end-to-end tests: feed it the
// program's output (UTF-8 with escape sequences) and read back the rows as
// text and the colour each cell was written in.
//
// Handled: printable characters (with wrap at the right margin), CR, LF, BS,
// ESC 7 / ESC 8 (save and restore the cursor),
// CSI H/f (cursor position), A/B/C/D (cursor moves), J (0: to the end,
// 2: whole screen), K (0/1/2: erase in line), m (SGR: 0, 1, 22, 30-37, 39,
// 40-47, 49, 90-97, 100-107, 38;5;n, 48;5;n, 38;2;r;g;b, 48;2;r;g;b). Other
// CSI sequences, APC, DCS, OSC and SOS/PM strings (images, queries) and other
// control characters are ignored. Sequences split over several Feed calls are
// put together.
//
//   e2e::Screen screen;               // 80 x 25
//   screen.Feed(session.Output());
//   EXPECT_EQ(screen.Row(0), "Musternetz: ...");
//   EXPECT_EQ(screen.At(0, 0).fg, 5);  EXPECT_TRUE(screen.At(0, 0).bold);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// Colour index: -1 the terminal's default, 0..255 the indexed colours (8..15
// from 90-97 / 100-107), Rgb(r, g, b) a direct colour.
constexpr int Rgb(int r, int g, int b) {
  return 0x1000000 | (r << 16) | (g << 8) | b;
}

struct Style {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool operator==(const Style&) const = default;
};

struct Cell {
  char32_t ch = U' ';
  Style style;  // the style in force when the cell was last written or erased
};

class Screen {
 public:
  explicit Screen(int columns = 80, int rows = 25);

  void Feed(std::string_view bytes);

  // Row r (0-based) as UTF-8, trailing blanks removed.
  std::string Row(int r) const;
  // All rows joined by "\n", trailing blanks of each row and trailing empty
  // rows removed.
  std::string Text() const;
  const Cell& At(int row, int column) const;
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  const Style& CurrentStyle() const { return style_; }

 private:
  void Put(char32_t ch);
  void LineFeed();
  void Csi(std::string_view params, char final);
  void Sgr(std::string_view params);
  void Erase(int row, int from, int to);  // columns [from, to)

  int columns_, rows_;
  std::vector<Cell> cells_;
  int row_ = 0, column_ = 0;
  bool wrapPending_ = false;
  Style style_;
  std::string pending_;  // an incomplete sequence or UTF-8 character
  struct Saved {
    int row = 0, column = 0;
    Style style;
  } saved_;  // ESC 7 keeps the cursor here, ESC 8 brings it back
};

}  // namespace e2e
