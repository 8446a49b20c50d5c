// The caption's texts and where they go. Every line is built for the width
// it has: a part that does not fit is left out, the least important first,
// and what is left alone is cut, so that no line ever wraps.
#include "display/caption.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace display {

namespace {

constexpr std::string_view Dot = " \xc2\xb7 ";  // " · "

// The text cut to at most `width` columns, at a character's boundary: after
// a whole word where one fits (so that no number is cut short), or else
// within the first.
std::string Cut(std::string_view text, int width) {
  size_t end = 0;
  for (int seen = 0; end < text.size(); ++end) {
    if ((uint8_t(text[end]) & 0xC0) != 0x80 && seen++ == width) break;
  }
  if (end < text.size() && text[end] != ' ') {
    const size_t space = text.substr(0, end).rfind(' ');
    if (space != std::string_view::npos) end = space;
  }
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

std::vector<LinePart> SplitAt(std::string_view text, std::string_view separator, bool lastFirst) {
  std::vector<LinePart> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back({std::string(text.substr(0, at)), 0});
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + separator.size());
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    parts[i].rank = int(lastFirst ? parts.size() - i : i + 1);
  }
  return parts;
}

// "×2", "×1/4"; nothing at the chosen pace.
std::string Speed(int exponent, bool plain) {
  if (exponent == 0) return "";
  const std::string times = plain ? "x" : "\xc3\x97";
  const int power = 1 << std::min(std::abs(exponent), 30);
  return times + (exponent > 0 ? "" : "1/") + std::to_string(power);
}

// How the legend's entries are written: a prefix before the first, each
// entry a swatch, a text and the unit's number, with blanks between them.
struct Form {
  std::string_view prefix;
  int swatchColumns;
  std::string_view between;  // after the swatch, before the number
  int gap;                   // blanks between two entries
};
constexpr Form Labelled{"Output-Units: ", 2, " ", 2};
constexpr Form Wide{"", 2, " ", 2};
constexpr Form Compact{"", 1, "", 1};

// The legend flowed into `height` rows of `width` columns from row, column
// on: entries left to right, a new row when the next does not fit.
struct Flowed {
  std::vector<CaptionText> lines;
  std::vector<CaptionSwatch> swatches;
  int units = 0;          // the entries placed
  int widestColumns = 0;  // of the widest line
};
Flowed Flow(const Form& form, int units, int row, int column, int width, int height) {
  Flowed flowed;
  std::string line(form.prefix);
  int x = Columns(form.prefix), onLine = 0;
  auto endLine = [&] {
    flowed.lines.push_back({row + int(flowed.lines.size()), column, line});
    flowed.widestColumns = std::max(flowed.widestColumns, x);
  };
  for (int k = 1; k <= units; ++k) {
    const std::string number = std::to_string(k);
    const int entry = form.swatchColumns + Columns(form.between) + int(number.size());
    int gap = onLine > 0 ? form.gap : 0;
    if (x + gap + entry > width) {
      if (onLine == 0 || int(flowed.lines.size()) + 1 >= height || entry > width) break;
      endLine();
      line.clear();
      x = onLine = gap = 0;
    }
    line.append(size_t(gap), ' ');
    x += gap;
    // Output unit k is plotted in palette colour k.
    flowed.swatches.push_back(
        {row + int(flowed.lines.size()), column + x, k & 15, form.swatchColumns});
    line.append(size_t(form.swatchColumns), ' ');
    line += form.between;
    line += number;
    x += entry;
    ++onLine;
    flowed.units = k;
  }
  if (onLine > 0) endLine();
  return flowed;
}

void Take(Flowed&& flowed, CaptionLayout& layout) {
  layout.legend = std::move(flowed.lines);
  layout.swatches = std::move(flowed.swatches);
}

}  // namespace

int Columns(std::string_view text) {
  return int(
      std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

std::string FitLine(const std::vector<LinePart>& parts, int width, std::string_view separator) {
  std::vector<const LinePart*> kept;
  for (const LinePart& part : parts) {
    if (!part.text.empty()) kept.push_back(&part);
  }
  auto joined = [&] {
    std::string line;
    for (const LinePart* part : kept) {
      if (!line.empty()) line += separator;
      line += part->text;
    }
    return line;
  };
  std::string line = joined();
  while (kept.size() > 1 && Columns(line) > width) {
    kept.erase(std::max_element(kept.begin(), kept.end(), [](const LinePart* a, const LinePart* b) {
      return a->rank < b->rank;
    }));
    line = joined();
  }
  if (kept.size() == 1 && Columns(line) > width && !kept[0]->brief.empty() &&
      Columns(kept[0]->brief) <= width) {
    line = kept[0]->brief;
  }
  line = Cut(line, std::max(0, width));
  if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') line[0] = char(line[0] - 'a' + 'A');
  return line;
}

std::string FitNotice(std::string_view text, int width) {
  return FitLine(SplitAt(text, "; ", false), width, "; ");
}

namespace {

// What the status line is made of: its parts and their separator, and
// whether the blank where the answer is typed follows it (at the wait).
struct StatusParts {
  std::vector<LinePart> parts;
  std::string_view separator = Dot;
  bool blank = false;
};

StatusParts PartsWithoutNote(const StatusFacts& facts) {
  if (!facts.waitLine.empty()) return {SplitAt(facts.waitLine, "; ", true), "; ", true};
  // Counted as the dialogue asks for them: epoch e of 0..lastEpoch.
  LinePart epoch;
  if (facts.lastEpoch >= 0) {
    const std::string done = std::to_string(std::max(0, facts.epoch));
    const std::string last = std::to_string(facts.lastEpoch);
    epoch = {"Epoche " + done + " von " + last, 1, done + "/" + last};
  }
  if (!facts.slowMotion) return facts.insight ? StatusParts{{epoch}} : StatusParts{};
  const SlowMotionState& slow = *facts.slowMotion;
  if (slow.toTheEnd) return {{epoch, {"ohne Zeitlupe zum Ende", 2}}};
  if (slow.paused) {
    epoch.rank = 2;
    return {{{"Angehalten", 1},
             epoch,
             {"Leertaste: weiter", 3},
             {"6: Schritt", 4},
             {"+/-: Tempo", 6},
             {"Enter: zum Ende", 5}}};
  }
  std::string pace = "Zeitlupe " + std::to_string(slow.seconds) + " s";
  if (const std::string speed = Speed(slow.speedExponent, facts.plainGlyphs); !speed.empty()) {
    pace += " " + speed;
  }
  // Where nobody steers (the keys come from a file), no key is offered.
  if (!slow.keysSteer) return {{epoch, {pace, 2}}};
  return {{epoch, {pace, 4}, {"Leertaste: Pause", 2}, {"+/-: Tempo", 5}, {"Enter: zum Ende", 3}}};
}

StatusParts PartsOf(const StatusFacts& facts) {
  StatusParts status = PartsWithoutNote(facts);
  if (facts.insightNote.empty()) return status;
  int rank = 0;
  for (const LinePart& part : status.parts) rank = std::max(rank, part.rank);
  LinePart note{std::string(facts.insightNote), rank + 1};
  // At the wait the answer is typed after the line's last part.
  status.parts.insert(status.blank ? status.parts.begin() : status.parts.end(), std::move(note));
  return status;
}

}  // namespace

std::string StatusLine(const StatusFacts& facts, int width) {
  const StatusParts status = PartsOf(facts);
  if (!status.blank) return FitLine(status.parts, width, status.separator);
  std::string line = FitLine(status.parts, width - 1, status.separator);
  return line.empty() ? line : line + " ";
}

StatusColumns StatusColumnsOf(const StatusFacts& facts) {
  const StatusParts status = PartsOf(facts);
  StatusColumns columns{Columns(StatusLine(facts, 1 << 16)), 0};
  int rank = 0;
  for (const LinePart& part : status.parts) {
    if (part.text.empty() || (rank != 0 && part.rank >= rank)) continue;
    rank = part.rank;
    columns.least = Columns(part.text) + (status.blank ? 1 : 0);
  }
  return columns;
}

CaptionLayout LayOutCaption(int columns, CellArea taken, int statusRow, int units,
                            StatusColumns status) {
  CaptionLayout layout;
  columns = std::max(1, columns);
  layout.statusRow = std::max(1, statusRow);
  auto done = [&] {
    layout.statusWidth = std::max(0, columns - layout.statusColumn);
    return layout;
  };
  if (units <= 0) return done();

  // Under what is taken, on a row of its own above the status line: the
  // widest form that shows every unit, or the units that fit.
  const int below = std::max(0, taken.rows) + 1;
  if (below < layout.statusRow) {
    for (const Form* form : {&Labelled, &Wide, &Compact}) {
      Flowed flowed = Flow(*form, units, below, 1, columns, 1);
      if (flowed.units == units || form == &Compact) {
        Take(std::move(flowed), layout);
        return done();
      }
    }
  }
  // Beside it, one blank column away, in the rows above the status line.
  const int right = std::max(0, taken.columns) + 2;
  if (right <= columns && layout.statusRow > 1) {
    for (const Form* form : {&Wide, &Compact}) {
      Flowed flowed = Flow(*form, units, 1, right, columns - right + 1, layout.statusRow - 1);
      if (flowed.units == units) {
        Take(std::move(flowed), layout);
        return done();
      }
    }
  }
  // On the status row, before the status line, two blanks away from it: the
  // whole line where it fits beside the legend, else its most important part.
  for (const int wanted : {status.full, status.least}) {
    for (const Form* form : {&Wide, &Compact}) {
      Flowed flowed = Flow(*form, units, layout.statusRow, 1, columns, 1);
      if (flowed.units == units && flowed.widestColumns + 2 + wanted <= columns - 1) {
        layout.statusColumn = flowed.widestColumns + 3;
        Take(std::move(flowed), layout);
        return done();
      }
    }
  }
  return done();
}

}  // namespace display
