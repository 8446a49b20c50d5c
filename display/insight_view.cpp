// The inside view's cells: the room beside and under the picture, the four
// sections flowed into it, and the cells that changed written to the
// terminal. Every cell is clipped to the room, so nothing is written past
// the window and nothing wraps.
#include "display/insight_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "display/palette.h"
#include "term/cp437.h"

namespace display {

namespace {

// Palette colours of the view's parts.
constexpr uint8_t Text = 7, Heading = 15, Faint = 8, Positive = 9, Negative = 12, Curve = 14;
// The squares in character cells, by level: a dot below the smallest step.
constexpr char32_t Shades[5] = {U'\u00b7', U'\u2591', U'\u2592', U'\u2593', U'\u2588'};
constexpr int Gap = 2;  // blank columns between units, parts and sections

// ---- Numbers, as the program writes them: a decimal comma -----------------

std::string WithComma(std::string text) {
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

// A value with `decimals` decimals ("-0,05", "0,93"); never "-0,00".
std::string Decimal(double value, int decimals) {
  if (!std::isfinite(value) || std::fabs(value) >= 1e6) return value < 0 ? "-?" : "?";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  if (s[0] == '-' && s.find_first_of("123456789") == std::string::npos) s.erase(0, 1);
  return WithComma(s);
}

// A step of a scale ("2,0", "0,25", "0,0125").
std::string StepText(double step) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", step);
  std::string s = text;
  if (s.find('.') == std::string::npos) s += ".0";
  return WithComma(s);
}

// ---- The scale of the squares ---------------------------------------------

// The largest of 1, 2 and 5 times a power of ten that is at most the
// largest magnitude (0.1 to 1000): the largest weights get the largest
// square, and every step below it is half the one above.
double TopStep(std::span<const float> weights) {
  double largest = 0;
  for (float w : weights) {
    if (std::isfinite(w)) largest = std::max(largest, double(std::fabs(w)));
  }
  if (largest <= 0.1) return 0.1;
  if (largest >= 1000) return 1000;
  const double decade = std::pow(10.0, std::floor(std::log10(largest)));
  const double mantissa = largest / decade;
  return (mantissa >= 5 ? 5 : mantissa >= 2 ? 2 : 1) * decade;
}

int Level(float weight, double top) {
  const double a = std::fabs(double(weight));
  if (std::isnan(a)) return 0;
  return a >= top ? 4 : a >= top / 2 ? 3 : a >= top / 4 ? 2 : a >= top / 8 ? 1 : 0;
}

// ---- Painting cells, clipped to the room ----------------------------------

class Painter {
 public:
  Painter(InsightView& view, std::span<const CellRect> room) : view_(view), room_(room) {}

  void Put(int row, int column, char32_t glyph, uint8_t colour, uint8_t square = 0) {
    const bool inside = std::any_of(room_.begin(), room_.end(), [&](const CellRect& r) {
      return row >= r.row && row < r.row + r.rows && column >= r.column &&
             column < r.column + r.columns;
    });
    if (!inside) return;
    if (int(view_.rows.size()) < row) view_.rows.resize(size_t(row));
    std::vector<ViewCell>& cells = view_.rows[size_t(row - 1)];
    if (int(cells.size()) < column) cells.resize(size_t(column));
    cells[size_t(column - 1)] = {glyph, colour, square};
  }
  // UTF-8 text from row, column on; returns the columns it took.
  int Text(int row, int column, std::string_view text, uint8_t colour) {
    int taken = 0;
    for (size_t i = 0; i < text.size(); ++taken) {
      const uint8_t b = uint8_t(text[i]);
      const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      char32_t c = length == 1 ? b : b & (0x7F >> length);
      for (int k = 1; k < length && i + size_t(k) < text.size(); ++k) {
        c = c << 6 | (uint8_t(text[i + size_t(k)]) & 0x3F);
      }
      i += size_t(length);
      Put(row, column + taken, c, colour);
    }
    return taken;
  }
  // A weight's square in its two cells.
  void Square(int row, int column, int level, uint8_t colour) {
    if (level <= 0) {
      Put(row, column, Shades[0], Faint, SquareLevel);
      Put(row, column + 1, U' ', Faint, SquareRightHalf);
      return;
    }
    Put(row, column, Shades[level], colour, uint8_t(SquareLevel + level));
    Put(row, column + 1, Shades[level], colour, SquareRightHalf);
  }

 private:
  InsightView& view_;
  std::span<const CellRect> room_;
};

// ---- The parts of a scale, flowed into lines --------------------------------

// A sample square and what it stands for ("██ ≥ 2,0").
struct ScalePart {
  int level;
  uint8_t colour;
  std::string text;
  int columns;  // what the part may take: the same for every scale
};

// The columns a scale needs at least: its widest part. A section shows its
// squares only where it can say their scale.
int ScaleLeast(const std::vector<ScalePart>& parts) {
  int least = 0;
  for (const ScalePart& part : parts) least = std::max(least, part.columns);
  return least;
}

// Lines break where parts of their widest would not fit, so that a scale
// that changes keeps its lines.
int ScaleLines(const std::vector<ScalePart>& parts, int width) {
  int lines = 0, x = 0;
  for (const ScalePart& part : parts) {
    if (part.columns > width) continue;
    if (lines == 0 || x + Gap + part.columns > width) {
      ++lines;
      x = part.columns;
    } else {
      x += Gap + part.columns;
    }
  }
  return lines;
}

int ScaleWidth(const std::vector<ScalePart>& parts, int width) {
  int widest = 0, x = 0;
  bool first = true;
  for (const ScalePart& part : parts) {
    if (part.columns > width) continue;
    if (first || x + Gap + part.columns > width) {
      x = part.columns;
      first = false;
    } else {
      x += Gap + part.columns;
    }
    widest = std::max(widest, x);
  }
  return widest;
}

void DrawScale(Painter& paint, const std::vector<ScalePart>& parts, int row, int column,
               int width) {
  int x = 0, line = -1, drawnX = 0;
  for (const ScalePart& part : parts) {
    if (part.columns > width) continue;
    if (line < 0 || x + Gap + part.columns > width) {
      ++line;
      x = part.columns;
      drawnX = 0;
    } else {
      x += Gap + part.columns;
      drawnX += Gap;
    }
    int at = column + drawnX;
    if (part.level >= 0) {
      paint.Square(row + line, at, part.level, part.colour);
      at += 3;
    }
    drawnX = at - column + paint.Text(row + line, at, part.text, Text);
  }
}

// Magnitudes from the largest step down: "██ ≥ 2,0  ▓▓ ≥ 1,0 ...".
std::vector<ScalePart> Steps(double top) {
  std::vector<ScalePart> parts;
  for (int level = 4; level >= 1; --level) {
    const double step = top / double(1 << (4 - level));
    // Room for the widest step text ("0,0125"), whatever the scale.
    parts.push_back({level, Text, "\u2265 " + StepText(step), 3 + 2 + 6});
  }
  return parts;
}

// ---- Sections -------------------------------------------------------------

// A section laid out at a width: the rows and columns it takes there (0
// rows: it cannot be laid out that narrow), and how it is drawn.
struct Laid {
  int rows = 0, columns = 0;
  std::function<void(Painter&, int row, int column)> draw;
};
using Section = std::function<Laid(int width)>;

std::string HeadingAt(std::string_view text, int width) {
  return FitLine({{std::string(text), 1}}, width);
}

// Flowing sections into the room, rectangle by rectangle, each from the top
// down in columns of sections side by side.
class Flow {
 public:
  Flow(std::span<const CellRect> room, Painter& paint) : paint_(paint) {
    for (const CellRect& r : room) {
      if (!r.Empty()) places_.push_back({r, r.column, r.row, 0});
    }
  }

  // Places the section in the first place where it fits: under the last
  // one in a column, or in a new column beside them. False where it fits
  // nowhere.
  bool Place(const Section& section) {
    for (Place_& p : places_) {
      if (TryAt(p, section, p.column, p.row)) return true;
      if (p.widest > 0 && TryAt(p, section, p.column + p.widest + Gap, p.rect.row)) return true;
    }
    return false;
  }

  // Where a section that fills what it finds may go next: the rows and
  // columns free from row, column on.
  struct Free {
    int row, column, rows, columns;
  };
  // Offers fill the free room in each place in turn, under the last
  // section of its column or in a new column beside it, again and again
  // while it takes some. fill sets the rows and columns it took (0 rows:
  // none) and returns true when it needs no more.
  using Filler = std::function<bool(const Free& free, int& rows, int& columns)>;
  void Fill(const Filler& fill) {
    for (Place_& p : places_) {
      for (;;) {
        bool done = false;
        const bool took =
            FillAt(p, p.row, p.column, fill, done) ||
            (p.widest > 0 && FillAt(p, p.rect.row, p.column + p.widest + Gap, fill, done));
        if (done) return;
        if (!took) break;
      }
    }
  }

 private:
  struct Place_ {
    CellRect rect;
    int column, row, widest;
  };

  bool FillAt(Place_& p, int row, int column, const Filler& fill, bool& done) {
    const Free free{row, column, p.rect.row + p.rect.rows - row,
                    p.rect.column + p.rect.columns - column};
    if (free.rows <= 0 || free.columns <= 0) return false;
    int rows = 0, columns = 0;
    done = fill(free, rows, columns);
    if (rows <= 0) return false;
    Take(p, row, column, rows, columns);
    return true;
  }

  bool TryAt(Place_& p, const Section& section, int column, int row) {
    const int width = p.rect.column + p.rect.columns - column;
    const int rows = p.rect.row + p.rect.rows - row;
    if (width <= 0 || rows <= 0) return false;
    const Laid laid = section(width);
    if (laid.rows <= 0 || laid.rows > rows || laid.columns > width) return false;
    laid.draw(paint_, row, column);
    Take(p, row, column, laid.rows, laid.columns);
    return true;
  }

  // A section at row, column of rows x columns: the next goes under it,
  // one blank row away.
  void Take(Place_& p, int row, int column, int rows, int columns) {
    if (column != p.column) {
      p.column = column;
      p.widest = 0;
    }
    p.row = row + rows + 1;
    p.widest = std::max(p.widest, columns);
  }

  Painter& paint_;
  std::vector<Place_> places_;
};

// Hidden unit j's label: "H3 -0,05", its bias as a number.
std::string HiddenLabel(const Insight& in, int j) {
  return "H" + std::to_string(j) + " " + Decimal(in.HiddenWeight(j, 0), 2);
}
std::string OutputLabel(const Insight& in, int k) {
  return "O" + std::to_string(k) + " " + Decimal(in.OutputWeight(k, 0), 2);
}

// The hidden units: the heading and the scale, then each unit's grid of
// squares under its label, as many side by side as the width takes, and
// on in the next places while any are left. How many were placed.
int PlaceHiddenUnits(const Insight& in, Flow& flow, Painter& paint) {
  const int hidden = in.hidden, gw = in.gridWidth, gh = in.gridHeight;
  if (hidden <= 0 || gw <= 0 || gh <= 0) return 0;
  std::vector<float> weights;
  for (int j = 1; j <= hidden; ++j) {
    for (int c = 1; c <= in.Cells(); ++c) weights.push_back(in.HiddenWeight(j, c));
  }
  const double top = TopStep(weights);
  std::vector<ScalePart> scale = Steps(top);
  scale.push_back({4, Positive, "+", 4});
  scale.push_back({4, Negative, "-", 4});
  scale.push_back({-1, Text, "Zahl: Bias", 10});
  int unitWidth = std::max(2 * gw, 10);
  for (int j = 1; j <= hidden; ++j) unitWidth = std::max(unitWidth, Columns(HiddenLabel(in, j)));
  const int unitRows = gh + 1;

  int placed = 0;
  flow.Fill([&](const Flow::Free& free, int& rows, int& columns) {
    const bool first = placed == 0;
    if (first && free.columns < ScaleLeast(scale)) return false;
    const std::string heading = HeadingAt("Hidden-Units: Gewichte vom Raster", free.columns);
    const int headRows = first ? 1 + ScaleLines(scale, free.columns) : 0;
    const int across = (free.columns + Gap) / (unitWidth + Gap);
    const int down = (free.rows - headRows) / unitRows;
    if (across <= 0 || down <= 0) return false;
    const int count = std::min(hidden - placed, across * down);
    const int row = free.row + headRows;
    for (int i = 0; i < count; ++i) {
      const int j = placed + i + 1;
      const int unitTop = row + i / across * unitRows;
      const int left = free.column + i % across * (unitWidth + Gap);
      paint.Text(unitTop, left, "H" + std::to_string(j), Heading);
      paint.Text(unitTop, left + 1 + int(std::to_string(j).size()) + 1,
                 Decimal(in.HiddenWeight(j, 0), 2), Text);
      for (int r = 0; r < gh; ++r) {
        for (int c = 0; c < gw; ++c) {
          const float w = in.HiddenWeight(j, r * gw + c + 1);
          paint.Square(unitTop + 1 + r, left + 2 * c, Level(w, top), w < 0 ? Negative : Positive);
        }
      }
    }
    if (first) {
      paint.Text(free.row, free.column, heading, Heading);
      DrawScale(paint, scale, free.row + 1, free.column, free.columns);
    }
    placed += count;
    rows = headRows + (count + across - 1) / across * unitRows;
    columns = std::min(count, across) * (unitWidth + Gap) - Gap;
    if (first) {
      columns = std::max({columns, Columns(heading), ScaleWidth(scale, free.columns)});
    }
    return placed == hidden;
  });
  return placed;
}

// Each output unit's weights from the hidden units in its plot colour, a
// sign and a square each, after its label; a row that does not fit goes on
// under itself.
Section OutputSection(const Insight& in) {
  return [&in](int width) -> Laid {
    const int hidden = in.hidden, outputs = in.outputs;
    if (outputs <= 0 || hidden <= 0) return {};
    std::vector<float> weights;
    for (int k = 1; k <= outputs; ++k) {
      for (int j = 1; j <= hidden; ++j) weights.push_back(in.OutputWeight(k, j));
    }
    const double top = TopStep(weights);
    std::vector<ScalePart> scale = Steps(top);
    scale.push_back({-1, Text, "Farbe: Output-Unit", 18});
    scale.push_back({-1, Text, "Zahl: Bias", 10});
    int label = 10;
    for (int k = 1; k <= outputs; ++k) label = std::max(label, Columns(OutputLabel(in, k)));
    const int across = (width - label - 1) / 3;
    if (across <= 0 || width < ScaleLeast(scale)) return {};
    const int lines = (hidden + across - 1) / across;
    const std::string heading = HeadingAt("Output-Units: Gewichte von den Hidden-Units", width);
    const int scaleLines = ScaleLines(scale, width);
    Laid laid;
    laid.rows = 1 + scaleLines + outputs * lines;
    laid.columns = std::max(
        {Columns(heading), ScaleWidth(scale, width), label + 1 + 3 * std::min(hidden, across)});
    laid.draw = [&in, heading, scale, top, label, across, lines, scaleLines, width](
                    Painter& paint, int row, int column) {
      paint.Text(row, column, heading, Heading);
      DrawScale(paint, scale, row + 1, column, width);
      for (int k = 1; k <= in.outputs; ++k) {
        const int at = row + 1 + scaleLines + (k - 1) * lines;
        const uint8_t colour = uint8_t(k & 15);
        paint.Text(at, column, "O" + std::to_string(k), colour);
        paint.Text(at, column + 2 + int(std::to_string(k).size()),
                   Decimal(in.OutputWeight(k, 0), 2), Text);
        for (int j = 1; j <= in.hidden; ++j) {
          const float w = in.OutputWeight(k, j);
          const int line = at + (j - 1) / across;
          const int x = column + label + 1 + (j - 1) % across * 3;
          paint.Put(line, x, w < 0 ? U'-' : U'+', colour);
          paint.Square(line, x + 1, Level(w, top), colour);
        }
      }
    };
    return laid;
  };
}

// The summed error at each protocol epoch, on a scale of whole decades,
// left to right over the run's epochs.
constexpr int CurveLabelColumns = 6;

std::string DecadeText(int k) {
  if (k >= 0 && k <= 4) return std::string("1") + std::string(size_t(k), '0');
  if (k < 0 && k >= -4) return "0," + std::string(size_t(-k - 1), '0') + "1";
  return "1e" + std::to_string(k);
}

Section CurveSection(const Insight& in, int chartRows, bool halfBlocks) {
  return [&in, chartRows, halfBlocks](int width) -> Laid {
    const int chartColumns = std::min(60, width - CurveLabelColumns - 1);
    if (chartColumns < 10) return {};
    const std::string heading = HeadingAt("Fehlersumme je Protokoll-Epoche", width);
    Laid laid;
    laid.rows = 1 + chartRows + 1;
    laid.columns = std::max(Columns(heading), CurveLabelColumns + 1 + chartColumns);
    laid.draw = [&in, heading, chartRows, chartColumns, halfBlocks](Painter& paint, int row,
                                                                    int column) {
      paint.Text(row, column, heading, Heading);
      const int chartLeft = column + CurveLabelColumns + 1;
      const int dotsAcross = halfBlocks ? 1 : 2, dotsDown = halfBlocks ? 2 : 4;
      const int dotColumns = chartColumns * dotsAcross, dotRows = chartRows * dotsDown;
      std::vector<uint8_t> dots(size_t(chartColumns) * chartRows, 0);

      // The decades that hold every positive value.
      double least = 0, most = 0;
      for (const ErrorPoint& point : in.curve) {
        if (!std::isfinite(point.error) || point.error <= 0) continue;
        least = least == 0 ? point.error : std::min(least, point.error);
        most = std::max(most, point.error);
      }
      const int lastEpoch =
          std::max({1, in.lastEpoch, in.curve.empty() ? 0 : in.curve.back().epoch});
      if (most > 0) {
        int bottom = int(std::floor(std::log10(least))), top = int(std::ceil(std::log10(most)));
        bottom = std::max(bottom, top - 12);
        if (top <= bottom) top = bottom + 1;
        const std::string topText = DecadeText(top), bottomText = DecadeText(bottom);
        paint.Text(row + 1, column + CurveLabelColumns - Columns(topText), topText, Text);
        paint.Text(row + chartRows, column + CurveLabelColumns - Columns(bottomText), bottomText,
                   Text);
        // Dot y of a value: the top decade at 0, the bottom one (and
        // anything at or below it) at the last row of dots.
        const auto dotY = [&](double error) {
          if (!(error > 0)) return dotRows - 1;
          if (!std::isfinite(error)) return 0;
          const double f = (std::log10(error) - bottom) / double(top - bottom);
          return std::clamp(int(std::lround((1 - f) * (dotRows - 1))), 0, dotRows - 1);
        };
        const auto set = [&](int x, int y) {
          const int cell = y / dotsDown * chartColumns + x / dotsAcross;
          const int sub = y % dotsDown;
          static constexpr uint8_t Braille[2][4] = {{0x01, 0x02, 0x04, 0x40},
                                                    {0x08, 0x10, 0x20, 0x80}};
          dots[size_t(cell)] |= halfBlocks ? uint8_t(1 << sub) : Braille[x % 2][sub];
        };
        // The points by dot column, in order. Each point is joined to the
        // one before it where they are in the same column or next to each
        // other: a column is lit from its largest error to its smallest,
        // and on to the last of the column before it.
        struct Column {
          double first = 0, last = 0, most = 0, least = 0;
          bool any = false;
        };
        std::vector<Column> columns(static_cast<size_t>(dotColumns));
        for (const ErrorPoint& point : in.curve) {
          const double e = point.error;
          if (std::isnan(e)) continue;
          const int x = int(std::clamp<int64_t>(
              int64_t(std::max(0, point.epoch)) * (dotColumns - 1) / lastEpoch, 0, dotColumns - 1));
          Column& c = columns[size_t(x)];
          if (!c.any) {
            c = {e, e, e, e, true};
          } else {
            c.last = e;
            c.most = std::max(c.most, e);
            c.least = std::min(c.least, e);
          }
        }
        for (int x = 0; x < dotColumns; ++x) {
          const Column& c = columns[size_t(x)];
          if (!c.any) continue;
          int from = dotY(c.most), to = dotY(c.least);
          if (x > 0 && columns[size_t(x - 1)].any) {
            const int before = dotY(columns[size_t(x - 1)].last);
            from = std::min(from, before);
            to = std::max(to, before);
          }
          for (int y = from; y <= to; ++y) set(x, y);
        }
      }
      for (int r = 0; r < chartRows; ++r) {
        for (int c = 0; c < chartColumns; ++c) {
          const uint8_t d = dots[size_t(r * chartColumns + c)];
          char32_t glyph = U' ';
          if (d != 0) {
            static constexpr char32_t Half[4] = {U' ', U'\u2580', U'\u2584', U'\u2588'};
            glyph = halfBlocks ? Half[d & 3] : char32_t(0x2800 + d);
          }
          paint.Put(row + 1 + r, chartLeft + c, glyph, Curve);
        }
      }
      // Under the chart: the first epoch and the last, and the scale.
      const int axis = row + 1 + chartRows;
      const std::string last = std::to_string(lastEpoch);
      paint.Text(axis, chartLeft, "0", Text);
      paint.Text(axis, chartLeft + chartColumns - Columns(last), last, Text);
      for (std::string_view said : {"Epoche, log. Skala", "log."}) {
        const int room = chartColumns - 2 - Columns(last) - 2;
        if (Columns(said) > room) continue;
        paint.Text(axis, chartLeft + 2 + (room - Columns(said)) / 2, said, Text);
        break;
      }
    };
    return laid;
  };
}

// Each pattern's answers and targets in the output units' colours, and its
// error; then their sum. A row that does not fit goes on under itself.
constexpr int ErrorColumns = 7;  // "12,3456"

Section PatternSection(const Insight& in) {
  return [&in](int width) -> Laid {
    const int patterns = in.patterns, outputs = in.outputs;
    if (patterns <= 0 || outputs <= 0) return {};
    const int label = 3 + 1;  // "M10 "
    const int across = (width - label - 1 - ErrorColumns + 1) / 10;
    if (across <= 0) return {};
    const int lines = (outputs + across - 1) / across;
    const std::string heading = HeadingAt("Muster: Antwort / Ziel / Fehler", width);
    const int errorAt = label + std::min(outputs, across) * 10;  // after the last answer's blank
    Laid laid;
    laid.rows = 1 + patterns * lines + 1;
    laid.columns = std::max(Columns(heading), errorAt + ErrorColumns);
    laid.draw = [&in, heading, across, lines, errorAt](Painter& paint, int row, int column) {
      paint.Text(row, column, heading, Heading);
      for (int p = 1; p <= in.patterns; ++p) {
        const int at = row + 1 + (p - 1) * lines;
        paint.Text(at, column, "M" + std::to_string(p), Heading);
        for (int k = 1; k <= in.outputs; ++k) {
          const int line = at + (k - 1) / across;
          const int x = column + 4 + (k - 1) % across * 10;
          paint.Text(line, x, Decimal(in.Answer(p, k), 2) + "/" + Decimal(in.Target(p, k), 2),
                     uint8_t(k & 15));
        }
        const std::string error = Decimal(in.Error(p), 4);
        paint.Text(at + lines - 1, column + errorAt + ErrorColumns - Columns(error), error, Text);
      }
      const std::string sum = Decimal(in.totalError, 4);
      const int at = row + 1 + in.patterns * lines;
      paint.Text(at, column + errorAt + ErrorColumns - Columns(sum) - 6, "Summe", Heading);
      paint.Text(at, column + errorAt + ErrorColumns - Columns(sum), sum, Text);
    };
    return laid;
  };
}

}  // namespace

std::vector<CellRect> InsightRoom(int columns, int rows, CellArea taken,
                                  const CaptionLayout& caption, bool pictureElsewhere) {
  columns = std::min(columns, ViewMostColumns);
  rows = std::min(rows, ViewMostRows);
  const int lastColumn = columns - 1;
  std::vector<CellRect> room;
  const auto add = [&](int top, int left, int bottom, int right) {
    if (bottom >= top && right >= left)
      room.push_back({top, left, bottom - top + 1, right - left + 1});
  };
  if (pictureElsewhere) {
    add(caption.statusRow + 2, 1, rows, lastColumn);
    return room;
  }
  const int bottom = std::min(rows, caption.statusRow - 1);
  int besideTop = 1, belowTop = std::max(0, taken.rows) + 1;
  for (const CaptionText& line : caption.legend) {
    if (line.row >= caption.statusRow) continue;  // before the status line
    if (line.row > taken.rows) {
      belowTop = std::max(belowTop, line.row + 2);
    } else {
      besideTop = std::max(besideTop, line.row + 2);
    }
  }
  add(besideTop, std::max(0, taken.columns) + 2, std::min(bottom, taken.rows), lastColumn);
  add(belowTop, 1, bottom, lastColumn);
  return room;
}

SquarePixels SquareIn(int level, int width, int height) {
  const int box = std::max(1, std::min(width, height));
  const int full = std::max(1, box - 2 * std::max(1, box / 8));
  const int side = level >= 4   ? full
                   : level == 3 ? (full * 3 + 2) / 4
                   : level == 2 ? (full + 1) / 2
                   : level == 1 ? std::max(2, (full + 2) / 4)
                                : std::max(2, full / 6);
  const int clipped = std::min(side, box);
  return {(width - clipped) / 2, (height - clipped) / 2, clipped};
}

ViewCell InsightView::At(int row, int column) const {
  if (row < 1 || row > int(rows.size())) return {};
  const std::vector<ViewCell>& cells = rows[size_t(row - 1)];
  if (column < 1 || column > int(cells.size())) return {};
  return cells[size_t(column - 1)];
}

InsightView LayOutInsight(const Insight& insight, std::span<const CellRect> room, bool halfBlocks) {
  InsightView view;
  Painter paint(view, room);
  Flow flow(room, paint);
  const int hidden = PlaceHiddenUnits(insight, flow, paint);
  int placed = hidden > 0 ? 1 : 0;
  bool whole = hidden == insight.hidden;
  // The rest in the order they give way: the output weights last, the
  // patterns' numbers first; the curve lower where it would not fit.
  const bool outputs = flow.Place(OutputSection(insight));
  const bool curve = flow.Place(CurveSection(insight, 6, halfBlocks)) ||
                     flow.Place(CurveSection(insight, 3, halfBlocks));
  const bool patterns = flow.Place(PatternSection(insight));
  for (const bool shown : {outputs, curve, patterns}) {
    placed += shown ? 1 : 0;
    whole = whole && shown;
  }
  view.shown = whole         ? InsightView::Shown::All
               : placed == 0 ? InsightView::Shown::None
                             : InsightView::Shown::Part;
  return view;
}

std::string_view InsightNote(InsightView::Shown shown) {
  switch (shown) {
    case InsightView::Shown::None:
      return "Einblick: Fenster zu klein";
    case InsightView::Shown::Part:
      return "Einblick: nicht alles passt";
    case InsightView::Shown::All:
      break;
  }
  return "";
}

// ---- Written to the terminal ----------------------------------------------

namespace {

// What a cell shows as text (glyph 0: nothing of the view): with pixels, a
// square's cells are blank.
ViewCell AsText(const ViewCell& cell, bool pixels) {
  if (cell.glyph == 0) return {};
  if (cell.glyph == U' ' || (pixels && cell.square != 0)) return {U' ', 0, 0};
  return {cell.glyph, cell.colour, 0};
}

}  // namespace

void ViewOnScreen::Update(const InsightView& view, std::string& out,
                          std::vector<ViewSquare>* squares) {
  const bool pixels = squares != nullptr;
  std::string frame;
  int atRow = -1, atColumn = -1, colour = -1;
  const size_t rows = std::max(view.rows.size(), shown_.rows.size());
  for (size_t r = 0; r < rows; ++r) {
    const int row = int(r) + 1;
    const size_t columns = std::max(r < view.rows.size() ? view.rows[r].size() : 0,
                                    r < shown_.rows.size() ? shown_.rows[r].size() : 0);
    for (size_t c = 0; c < columns; ++c) {
      const int column = int(c) + 1;
      const ViewCell now = view.At(row, column), was = shown_.At(row, column);
      if (pixels) {
        const bool isSquare = now.square >= SquareLevel && now.square < SquareRightHalf;
        const bool wasSquare = pixels_ && was.square >= SquareLevel && was.square < SquareRightHalf;
        if (isSquare && (!wasSquare || was.square != now.square || was.colour != now.colour)) {
          squares->push_back({row, column, now.colour, now.square - SquareLevel});
        } else if (!isSquare && wasSquare) {
          squares->push_back({row, column, 0, -1});
        }
      }
      ViewCell show = AsText(now, pixels);
      const ViewCell before = AsText(was, pixels_);
      if (show.glyph == 0) {
        // No longer the view's: blanked where the view wrote something.
        if (before.glyph == 0 || before.glyph == U' ') continue;
        show = {U' ', 0, 0};
      } else if (show == before) {
        continue;
      }
      if (row != atRow || column != atColumn) {
        frame += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
      }
      if (show.glyph != U' ' && show.colour != colour) {
        colour = show.colour;
        frame += "\x1b[" + std::to_string(AnsiForeground(show.colour)) + 'm';
      }
      cp437::AppendUtf8(frame, show.glyph);
      atRow = row;
      atColumn = column + 1;
    }
  }
  shown_ = view;
  pixels_ = pixels;
  if (frame.empty()) return;
  out += "\0337\x1b[0m";
  out += frame;
  out += "\x1b[0m\0338";
}

void ViewOnScreen::Forget() {
  shown_ = InsightView{};
}

}  // namespace display
