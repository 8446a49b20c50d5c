/*
 * Keeps a grid of styled cells and changes it as a byte stream of text and escape sequences is
 * played into it. Feed cuts the stream into units: characters go to Put, CSI sequences to Csi,
 * which hands colours on to Sgr, and the rest move the cursor or are skipped. They all share one
 * cursor, one current style and a pending-wrap flag, so the order of the bytes decides the result.
 * Row, Text and At only read the grid, and can be called between any two Feed calls.
 */
#include "tests/e2e/screen.h"

#include <algorithm>
#include <charconv>

#include "term/cp437.h"

namespace e2e {
namespace {

// Splits "1;33;40" into numbers; an empty field is 0.
std::vector<int> Params(std::string_view text) {
  // The result has at least one entry: "" gives {0} and "5;" gives {5, 0}. from_chars leaves value
  // untouched when it finds no number or one too large for int, so such a field is 0 too.
  std::vector<int> out;
  size_t start = 0;
  while (true) {
    size_t end = text.find_first_of(";:", start);
    std::string_view field =
        text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    int value = 0;
    std::from_chars(field.data(), field.data() + field.size(), value);
    out.push_back(value);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

Screen::Screen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<size_t>(columns * rows)) {}

const Cell& Screen::At(int row, int column) const {
  // Cells lie row after row. The index is not checked, so the caller keeps row and column inside
  // the grid.
  return cells_[static_cast<size_t>(row * columns_ + column)];
}

std::string Screen::Row(int r) const {
  std::string out;
  // Only the character counts as blank here: a trailing space with a coloured background is cut
  // from the text, though At still shows its style.
  int last = columns_;
  while (last > 0 && At(r, last - 1).ch == U' ') --last;
  for (int c = 0; c < last; ++c) cp437::AppendUtf8(out, At(r, c).ch);
  return out;
}

std::string Screen::Text() const {
  std::vector<std::string> lines;
  for (int r = 0; r < rows_; ++r) lines.push_back(Row(r));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

void Screen::Erase(int row, int from, int to) {
  for (int c = std::max(from, 0); c < std::min(to, columns_); ++c) {
    // Erased cells take the style in force now, so a background set before an erase fills the
    // cleared area.
    cells_[static_cast<size_t>(row * columns_ + c)] = Cell{U' ', style_};
  }
}

void Screen::LineFeed() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  // On the last row the cursor stays and the picture moves: the top row is dropped and a blank one
  // is added below, which keeps the size at columns_ * rows_.
  cells_.erase(cells_.begin(), cells_.begin() + columns_);
  cells_.resize(static_cast<size_t>(columns_ * rows_), Cell{U' ', style_});
}

void Screen::Put(char32_t ch) {
  if (wrapPending_) {
    column_ = 0;
    LineFeed();
    wrapPending_ = false;
  }
  cells_[static_cast<size_t>(row_ * columns_ + column_)] = Cell{ch, style_};
  if (column_ + 1 < columns_) {
    ++column_;
  } else {
    // The wrap waits for the next character. At 80 columns the 80th leaves the cursor in column
    // 79, and only the 81st moves it down; wrapping at once would scroll the screen as soon as its
    // bottom right cell is filled.
    wrapPending_ = true;
  }
}

void Screen::Sgr(std::string_view params) {
  std::vector<int> p = Params(params);
  for (size_t i = 0; i < p.size(); ++i) {
    int v = p[i];
    if (v == 0) {
      style_ = Style{};
    } else if (v == 1) {
      style_.bold = true;
    } else if (v == 22) {
      style_.bold = false;
    } else if (v >= 30 && v <= 37) {
      style_.fg = v - 30;
    } else if (v == 39) {
      style_.fg = -1;
    } else if (v >= 40 && v <= 47) {
      style_.bg = v - 40;
    } else if (v == 49) {
      style_.bg = -1;
    } else if (v >= 90 && v <= 97) {
      style_.fg = v - 90 + 8;
    } else if (v >= 100 && v <= 107) {
      style_.bg = v - 100 + 8;
    } else if (v == 38 || v == 48) {
      int colour = -1;
      if (i + 2 < p.size() && p[i + 1] == 5) {
        colour = p[i + 2];
        // Steps over the colour's own numbers, which would otherwise be read as codes: in "38;5;1"
        // the 1 is an index, not bold.
        i += 2;
      } else if (i + 4 < p.size() && p[i + 1] == 2) {
        // Rgb sets a bit above the 24 colour bits, so direct black, 0x1000000, differs from index
        // 0.
        colour = Rgb(p[i + 2], p[i + 3], p[i + 4]);
        i += 4;
      }
      (v == 38 ? style_.fg : style_.bg) = colour;
    }
  }
}

void Screen::Csi(std::string_view params, char final) {
  if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '=')) return;
  std::vector<int> p = Params(params);
  // A missing number and 0 both mean the fallback: "H" alone goes to 1;1, which is row 0, column 0
  // here.
  auto arg = [&](size_t i, int fallback) { return i < p.size() && p[i] != 0 ? p[i] : fallback; };
  wrapPending_ = false;
  switch (final) {
    case 'H':
    case 'f':
      row_ = std::clamp(arg(0, 1) - 1, 0, rows_ - 1);
      column_ = std::clamp(arg(1, 1) - 1, 0, columns_ - 1);
      break;
    case 'A':
      row_ = std::max(row_ - arg(0, 1), 0);
      break;
    case 'B':
      row_ = std::min(row_ + arg(0, 1), rows_ - 1);
      break;
    case 'C':
      column_ = std::min(column_ + arg(0, 1), columns_ - 1);
      break;
    case 'D':
      column_ = std::max(column_ - arg(0, 1), 0);
      break;
    case 'J': {
      int mode = p.empty() ? 0 : p[0];
      if (mode == 2 || mode == 3) {
        for (int r = 0; r < rows_; ++r) Erase(r, 0, columns_);
      } else if (mode == 0) {
        Erase(row_, column_, columns_);
        for (int r = row_ + 1; r < rows_; ++r) Erase(r, 0, columns_);
      } else if (mode == 1) {
        for (int r = 0; r < row_; ++r) Erase(r, 0, columns_);
        // The cursor's own cell is erased too, hence the + 1 on the exclusive end.
        Erase(row_, 0, column_ + 1);
      }
      break;
    }
    case 'K': {
      int mode = p.empty() ? 0 : p[0];
      if (mode == 0) Erase(row_, column_, columns_);
      if (mode == 1) Erase(row_, 0, column_ + 1);
      if (mode == 2) Erase(row_, 0, columns_);
      break;
    }
    case 'm':
      Sgr(params);
      break;
    default:
      break;
  }
}

void Screen::Feed(std::string_view bytes) {
  pending_.append(bytes);
  // This view points into pending_, which must not change until the loop is done. Each break below
  // leaves i at the start of an unfinished unit, so "\x1b[3" stays until a later call brings "1m".
  std::string_view in = pending_;
  size_t i = 0;
  while (i < in.size()) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    if (b == 0x1b) {
      if (i + 1 >= in.size()) break;
      char kind = in[i + 1];
      if (kind == '[') {
        size_t end = i + 2;
        while (end < in.size() && !(in[end] >= 0x40 && in[end] <= 0x7e)) ++end;
        if (end >= in.size()) break;
        Csi(in.substr(i + 2, end - i - 2), in[end]);
        i = end + 1;
      } else if (kind == '_' || kind == 'P' || kind == ']' || kind == '^' || kind == 'X') {
        size_t st = in.find("\x1b\\", i + 2);
        size_t bel = kind == ']' ? in.find('\x07', i + 2) : std::string_view::npos;
        size_t end = st == std::string_view::npos ? st : st + 2;
        if (bel != std::string_view::npos && (end == std::string_view::npos || bel + 1 < end)) {
          end = bel + 1;
        }
        if (end == std::string_view::npos) break;
        i = end;
      } else if (kind == '7') {  // save the cursor and its style
        saved_ = {row_, column_, style_};
        i += 2;
      } else if (kind == '8') {  // restore them
        row_ = saved_.row;
        column_ = saved_.column;
        style_ = saved_.style;
        wrapPending_ = false;
        i += 2;
      } else if (kind == '(' || kind == ')' || kind == '#') {  // charset selection: 3 bytes
        if (i + 2 >= in.size()) break;
        i += 3;
      } else {
        i += 2;
      }
      continue;
    }
    if (b < 0x20 || b == 0x7f) {
      if (b == '\r') {
        column_ = 0;
        wrapPending_ = false;
      } else if (b == '\n') {
        LineFeed();
        wrapPending_ = false;
      } else if (b == '\b') {
        if (column_ > 0 && !wrapPending_) --column_;
        wrapPending_ = false;
      }
      ++i;
      continue;
    }
    // UTF-8; a malformed byte shows as U+FFFD.
    int length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (length == 0) {
      Put(U'\uFFFD');
      ++i;
      continue;
    }
    if (i + static_cast<size_t>(length) > in.size()) break;
    // The mask keeps the lead byte's payload, 0x0F for three bytes: E2 94 80 gives 2, then 0x94,
    // then U+2500.
    char32_t c = length == 1 ? b : (b & (0x7F >> length));
    bool ok = true;
    for (int k = 1; k < length; ++k) {
      unsigned char cont = static_cast<unsigned char>(in[i + static_cast<size_t>(k)]);
      if ((cont & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cont & 0x3F);
    }
    if (!ok) {
      Put(U'\uFFFD');
      // Only the lead byte is dropped, so an ESC that cut the character short is still read as the
      // start of a sequence.
      ++i;
      continue;
    }
    Put(c);
    i += static_cast<size_t>(length);
  }
  pending_.erase(0, i);
}

}  // namespace e2e
