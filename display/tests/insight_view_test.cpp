// The inside view's cells: a small snapshot with known weights laid out in
// full (which cell gets which glyph and colour, the scales, the numbers,
// the curve's dots), the sections that give way in a small room, the room
// beside the picture and its caption, nothing ever outside it, and the
// terminal sent only the cells that changed.
#include "display/insight_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/palette.h"
#include "display/tests/decoders.h"
#include "display/tests/insight_snapshots.h"
#include "term/cp437.h"

namespace display {
namespace {

using testing_display::Largest;
using testing_display::Small;

// Palette colours the view uses: positive and negative hidden weights, the
// curve.
constexpr int Blue = 9, Red = 12, Yellow = 14;

std::string Utf8(char32_t c) {
  std::string s;
  cp437::AppendUtf8(s, c);
  return s;
}

// The view's rows 1..rows as text, blanks for cells not the view's,
// trailing blanks dropped.
std::string Printed(const InsightView& view, int rows, int columns) {
  std::string text;
  for (int r = 1; r <= rows; ++r) {
    std::string line;
    for (int c = 1; c <= columns; ++c) {
      const char32_t g = view.At(r, c).glyph;
      line += Utf8(g == 0 ? U' ' : g);
    }
    text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
  }
  return text;
}

bool Shows(const InsightView& view, int rows, int columns, std::string_view text) {
  return Printed(view, rows, columns).find(text) != std::string::npos;
}

TEST(InsightView, ShowsEachSectionOfTheSnapshot) {
  const Small small;
  const std::vector<CellRect> room{{1, 1, 30, 44}};
  const InsightView view = LayOutInsight(small.in, room);
  // Squares: a dot below the smallest step, ░ ▒ ▓ █ from 0,25 to 2,0.
  EXPECT_EQ(Printed(view, 27, 44),
            "Hidden-Units: Gewichte vom Raster\n"
            "██ ≥ 2,0  ▓▓ ≥ 1,0  ▒▒ ≥ 0,5\n"
            "░░ ≥ 0,25  ██ +  ██ -  Zahl: Bias\n"
            "H1 -0,05    H2 1,25\n"
            "██▓▓        ░░░░\n"
            "▒▒·         · ██\n"
            "\n"
            "Output-Units: Gewichte von den Hidden-Units\n"
            "██ ≥ 2,0  ▓▓ ≥ 1,0  ▒▒ ≥ 0,5\n"
            "░░ ≥ 0,25  Farbe: Output-Unit  Zahl: Bias\n"
            "O1 0,50    +▓▓-·\n"
            "O2 -1,00   -██+▒▒\n"
            "\n"
            "Fehlersumme je Protokoll-Epoche\n"
            "     1 ⠁        ⡀\n"
            "\n"
            "\n"
            "                         ⠁        ⡀\n"
            "\n"
            "  0,01                                     ⢀\n"
            "       0        Epoche, log. Skala         4\n"
            "\n"
            "Muster: Antwort / Ziel / Fehler\n"
            "M1  0,93/1,00 0,04/0,00  0,0031\n"
            "M2  0,10/0,00 0,88/1,00  0,0127\n"
            "                   Summe 0,0158\n"
            "\n");
  EXPECT_EQ(view.shown, InsightView::Shown::All);
  EXPECT_EQ(InsightNote(view.shown), "");

  struct Expected {
    int row, column, colour, square;
  };
  const Expected cells[] = {
      // Hidden unit 1: blue for positive weights, red for negative ones,
      // both cells of a square; the dot faint and no sign.
      {5, 1, Blue, SquareLevel + 4},
      {5, 2, Blue, SquareRightHalf},
      {5, 3, Red, SquareLevel + 3},
      {6, 1, Blue, SquareLevel + 2},
      {6, 3, 8, SquareLevel + 0},
      {6, 4, 8, SquareRightHalf},
      {6, 15, Red, SquareLevel + 4},  // hidden unit 2's -3.0
      // The scale's samples.
      {2, 1, 7, SquareLevel + 4},
      {3, 1, 7, SquareLevel + 1},
      {3, 12, Blue, SquareLevel + 4},
      {3, 18, Red, SquareLevel + 4},
      // Output unit 1 in its plot colour (palette 1), its sign too; unit 2
      // in palette 2.
      {11, 1, 1, 0},
      {11, 12, 1, 0},
      {11, 13, 1, SquareLevel + 3},
      {12, 1, 2, 0},
      {12, 12, 2, 0},
      {12, 13, 2, SquareLevel + 4},
      {12, 16, 2, SquareLevel + 2},
      // The curve in yellow; answers and targets in the units' colours.
      {15, 8, Yellow, 0},
      {24, 5, 1, 0},
      {24, 15, 2, 0},
  };
  for (const Expected& e : cells) {
    SCOPED_TRACE(testing::Message() << e.row << "," << e.column);
    EXPECT_EQ(view.At(e.row, e.column).colour, e.colour);
    EXPECT_EQ(view.At(e.row, e.column).square, e.square);
  }
}

// The chart's points where the braille test above has them, in half blocks
// on the Linux console: 60 x 12 dots, x = epoch * 59 / 4, y from the top
// decade (1) down to the bottom one (0,01).
TEST(InsightView, TheCurveInHalfBlocks) {
  const Small small;
  const std::vector<CellRect> room{{1, 1, 8, 67}};
  Insight curveOnly = small.in;
  curveOnly.hidden = 0;  // no weights, no patterns: the curve alone
  curveOnly.patterns = 0;
  const InsightView view = LayOutInsight(curveOnly, room, true);
  EXPECT_EQ(view.shown, InsightView::Shown::Part);
  const char32_t upper = U'\u2580', lower = U'\u2584';
  struct Dot {
    int chartRow, chartColumn;
    char32_t glyph;
  };
  std::vector<Dot> dots{
      {0, 0, upper}, {1, 14, upper}, {3, 29, upper}, {3, 44, lower}, {5, 59, lower}};
  int lit = 0;
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 60; ++c) {
      const char32_t g = view.At(2 + r, 8 + c).glyph;
      if (g != U' ') ++lit;
      for (const Dot& d : dots) {
        if (d.chartRow == r && d.chartColumn == c) {
          EXPECT_EQ(g, d.glyph) << r << "," << c;
        }
      }
    }
  }
  EXPECT_EQ(lit, 5) << "one cell for each point";
  EXPECT_TRUE(Shows(view, 8, 67, "     1 \xe2\x96\x80"));
  EXPECT_TRUE(Shows(view, 8, 67, "  0,01 "));

  // A point in each dot column, 1 and 0,01 in turn: each is joined to the
  // one before it, so every column after the first is lit from the top to
  // the bottom.
  std::vector<ErrorPoint> zigzag;
  for (int e = 0; e < 60; ++e) zigzag.push_back({e, e % 2 == 0 ? 1.0 : 0.01});
  curveOnly.curve = zigzag;
  curveOnly.lastEpoch = 59;
  const InsightView joined = LayOutInsight(curveOnly, room, true);
  EXPECT_EQ(joined.At(2, 8).glyph, upper);
  for (int r = 1; r < 6; ++r) EXPECT_EQ(joined.At(2 + r, 8).glyph, U' ') << r;
  for (int c = 1; c < 60; ++c) {
    for (int r = 0; r < 6; ++r) {
      EXPECT_EQ(joined.At(2 + r, 8 + c).glyph, U'\u2588') << r << "," << c;
    }
  }
  // Two points in one column light it between them, and nothing beside.
  const std::vector<ErrorPoint> twoInOne{{30, 1.0}, {30, 0.01}};
  curveOnly.curve = twoInOne;
  const InsightView column = LayOutInsight(curveOnly, room, true);
  for (int c = 0; c < 60; ++c) {
    for (int r = 0; r < 6; ++r) {
      EXPECT_EQ(column.At(2 + r, 8 + c).glyph, c == 30 ? U'\u2588' : U' ') << r << "," << c;
    }
  }
}

// Where the room is short, the patterns' numbers go first, then the curve,
// the output weights and the hidden weights, of which as many units show as
// fit; a section that gives way leaves its room to a later one that fits
// there. The status line's note says what shows.
TEST(InsightView, GivesWayWhereTheRoomIsShort) {
  const Small small;
  struct Case {
    int rows, columns;
    std::vector<const char*> shown;  // headings, and hidden units by label
    InsightView::Shown whole;
  };
  const char* hidden = "Hidden-Units:";
  const char* outputs = "Output-Units";
  const char* curve = "Fehlersumme";
  const char* patterns = "Muster:";
  const Case cases[] = {
      {30, 44, {hidden, "H1", "H2", outputs, curve, patterns}, InsightView::Shown::All},
      {21, 44, {hidden, "H1", "H2", outputs, curve}, InsightView::Shown::Part},
      // The curve needs five rows, the patterns four.
      {17, 44, {hidden, "H1", "H2", outputs, patterns}, InsightView::Shown::Part},
      {12, 44, {hidden, "H1", "H2", outputs}, InsightView::Shown::Part},
      {6, 44, {hidden, "H1", "H2"}, InsightView::Shown::Part},
      {5, 44, {outputs}, InsightView::Shown::Part},
      // One unit across where 22 columns take two.
      {10, 21, {hidden, "H1"}, InsightView::Shown::Part},
      {10, 22, {hidden, "H1", "H2"}, InsightView::Shown::Part},
      {7, 12, {}, InsightView::Shown::None},
      {0, 0, {}, InsightView::Shown::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns);
    std::vector<CellRect> room;
    if (c.rows > 0) room.push_back({1, 1, c.rows, c.columns});
    const InsightView view = LayOutInsight(small.in, room);
    for (const char* part : {hidden, "H1", "H2", outputs, curve, patterns}) {
      const bool wanted = std::find(c.shown.begin(), c.shown.end(), part) != c.shown.end();
      EXPECT_EQ(Shows(view, c.rows, c.columns, part), wanted) << part;
    }
    EXPECT_EQ(view.shown, c.whole);
  }
  EXPECT_EQ(InsightNote(InsightView::Shown::Part), "Einblick: nicht alles passt");
  EXPECT_EQ(InsightNote(InsightView::Shown::None), "Einblick: Fenster zu klein");
}

// The hidden units flow on from the room beside the picture into the room
// under it, without a heading again.
TEST(InsightView, HiddenUnitsGoOnInTheNextRoom) {
  const Largest largest;
  // Beside: room for the heading, two lines of scale and one row of units;
  // under it, five rows.
  const std::vector<CellRect> room{{1, 42, 15, 38}, {17, 1, 50, 79}};
  const InsightView view = LayOutInsight(largest.in, room);
  const std::string text = Printed(view, 70, 80);
  size_t count = 0;
  for (size_t at = 0; (at = text.find("Hidden-Units", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 1u);
  // Two units of 16 columns beside, four across under it.
  EXPECT_EQ(view.At(4, 42).glyph, U'H');
  EXPECT_EQ(view.At(4, 60).glyph, U'H');
  EXPECT_EQ(view.At(4, 61).glyph, U'2');
  EXPECT_EQ(view.At(17, 1).glyph, U'H');
  EXPECT_EQ(view.At(17, 2).glyph, U'3');
  EXPECT_EQ(view.At(17, 55).glyph, U'H');
  EXPECT_EQ(view.At(17, 56).glyph, U'6');
  EXPECT_EQ(view.At(26, 2).glyph, U'7');
  EXPECT_NE(text.find("H20 "), std::string::npos);
}

// The room: beside the picture one blank column away, above the legend
// where that is beside it, under the picture and its legend, never the
// status row nor the window's last column; under the status line where
// the picture is elsewhere.
TEST(InsightRoom, BesideAndUnderThePictureAndItsCaption) {
  struct Case {
    const char* name;
    int columns, rows;
    CellArea taken;
    bool elsewhere;
    std::vector<CellRect> room;
  };
  const Case cases[] = {
      // The legend on the row under the picture.
      {"kitty 80 x 25", 80, 25, {40, 15}, false, {{1, 42, 15, 38}, {18, 1, 7, 79}}},
      // The legend beside a picture that fills the rows, on one row.
      {"cells 400 x 40", 400, 40, {320, 39}, false, {{3, 322, 37, 78}}},
      // The legend on the status row: under the picture right away.
      {"cells 80 x 25", 80, 25, {80, 24}, false, {}},
      {"cells 80 x 60", 80, 60, {80, 24}, false, {{27, 1, 33, 79}}},
      {"window", 80, 25, {80, 1}, true, {{5, 1, 21, 79}}},
      {"a huge window",
       5000,
       3000,
       {320, 120},
       false,
       {{1, 322, 120, ViewMostColumns - 322}, {123, 1, ViewMostRows - 122, ViewMostColumns - 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int statusRow = c.elsewhere ? 3 : c.rows;
    const CaptionLayout caption = LayOutCaption(c.columns, c.taken, statusRow, 4, {36, 18});
    const std::vector<CellRect> room =
        InsightRoom(c.columns, c.rows, c.taken, caption, c.elsewhere);
    EXPECT_EQ(room, c.room);
  }
}

// Whatever the room and the snapshot, every cell of the view lies in the
// room; and the view is there whenever it says some of it shows.
TEST(InsightView, NeverOutsideItsRoom) {
  const Largest largest;
  const Small small;
  for (const Insight* in : {&largest.in, &small.in}) {
    for (int columns = 1; columns <= 200; columns += 7) {
      for (int rows = 1; rows <= 70; rows += 3) {
        for (const CellArea taken :
             {CellArea{columns / 2, rows / 2}, CellArea{columns, rows - 1}}) {
          const CaptionLayout caption = LayOutCaption(columns, taken, rows, in->outputs, {36, 18});
          const std::vector<CellRect> room = InsightRoom(columns, rows, taken, caption, false);
          for (const CellRect& r : room) {
            EXPECT_LE(r.column + r.columns - 1, columns - 1);
            EXPECT_LT(r.row + r.rows - 1, rows);
            EXPECT_TRUE(r.row > taken.rows || r.column > taken.columns + 1);
          }
          for (const bool halfBlocks : {false, true}) {
            const InsightView view = LayOutInsight(*in, room, halfBlocks);
            int cells = 0;
            for (int row = 1; row <= int(view.rows.size()); ++row) {
              for (int column = 1; column <= int(view.rows[size_t(row - 1)].size()); ++column) {
                if (view.At(row, column).glyph == 0) continue;
                ++cells;
                const bool inside = std::any_of(room.begin(), room.end(), [&](const CellRect& r) {
                  return row >= r.row && row < r.row + r.rows && column >= r.column &&
                         column < r.column + r.columns;
                });
                ASSERT_TRUE(inside) << row << "," << column << " in " << columns << " x " << rows;
              }
            }
            EXPECT_EQ(cells == 0, view.shown == InsightView::Shown::None)
                << columns << " x " << rows;
          }
        }
      }
    }
  }
}

// ---- On the screen ----------------------------------------------------------

using testing_display::Screen;

// What a screen shows in the view's cells, row by row (trailing blanks
// dropped), for comparing with Printed.
std::string OnScreen(const Screen& screen, int rows) {
  std::string text;
  for (int r = 0; r < rows; ++r) {
    const std::string row = screen.Row(r);
    text += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
  }
  return text;
}

// The first view is written whole, in the cells' colours; the same view
// again writes nothing; a new answer and a new sum write their cells
// alone, a few dozen bytes; a view that shrinks blanks what it left.
TEST(ViewOnScreen, WritesOnlyTheCellsThatChanged) {
  Small small;
  const std::vector<CellRect> room{{1, 1, 30, 44}};
  Screen screen(50, 30);
  ViewOnScreen shown;
  std::string out;
  const InsightView first = LayOutInsight(small.in, room);
  shown.Update(first, out);
  EXPECT_TRUE(out.starts_with("\0337\x1b[0m"));
  EXPECT_TRUE(out.ends_with("\x1b[0m\0338"));
  screen.Apply(out);
  EXPECT_EQ(OnScreen(screen, 30), Printed(first, 30, 50));
  EXPECT_EQ(screen.Colours(4)[0], AnsiForeground(Blue));  // hidden unit 1's first square
  EXPECT_EQ(screen.Colours(4)[2], AnsiForeground(Red));

  out.clear();
  shown.Update(first, out);
  EXPECT_EQ(out, "");

  small.in.answers[0] = 0.94f;
  small.in.totalError = 0.0161;
  const InsightView second = LayOutInsight(small.in, room);
  shown.Update(second, out);
  EXPECT_GT(out.size(), 0u);
  EXPECT_LT(out.size(), 60u) << "two numbers";
  screen.Apply(out);
  EXPECT_EQ(OnScreen(screen, 30), Printed(second, 30, 50));
  EXPECT_NE(OnScreen(screen, 30).find("M1  0,94/1,00"), std::string::npos);

  out.clear();
  const std::vector<CellRect> less{{1, 1, 12, 44}};
  const InsightView third = LayOutInsight(small.in, less);
  shown.Update(third, out);
  screen.Apply(out);
  EXPECT_EQ(OnScreen(screen, 30), Printed(third, 30, 50));

  // After the screen was cleared, all of it again.
  shown.Forget();
  out.clear();
  shown.Update(third, out);
  Screen cleared(50, 30);
  cleared.Apply(out);
  EXPECT_EQ(OnScreen(cleared, 30), Printed(third, 30, 50));
}

// With the squares in pixels their cells are written blank and each square
// is handed over once, then only where its level or colour changed.
TEST(ViewOnScreen, HandsOverTheSquaresThatChanged) {
  Small small;
  const std::vector<CellRect> room{{1, 1, 30, 44}};
  ViewOnScreen shown;
  std::string out;
  std::vector<ViewSquare> squares;
  shown.Update(LayOutInsight(small.in, room), out, &squares);
  Screen screen(50, 30);
  screen.Apply(out);
  EXPECT_EQ(screen.Row(4).substr(0, 16), std::string(16, ' '));  // hidden unit 1's first row
  EXPECT_EQ(screen.Row(3).substr(0, 8), "H1 -0,05");
  // 8 hidden, 4 output and 10 sample squares.
  EXPECT_EQ(squares.size(), 22u);
  EXPECT_NE(std::find(squares.begin(), squares.end(), ViewSquare{5, 1, Blue, 4}), squares.end());
  EXPECT_NE(std::find(squares.begin(), squares.end(), ViewSquare{6, 3, 8, 0}), squares.end());
  EXPECT_NE(std::find(squares.begin(), squares.end(), ViewSquare{12, 13, 2, 4}), squares.end());

  squares.clear();
  out.clear();
  small.in.hiddenWeights[2] = 1.9f;  // -1.2 becomes 1.9: blue, still ▓
  shown.Update(LayOutInsight(small.in, room), out, &squares);
  EXPECT_EQ(squares, (std::vector<ViewSquare>{{5, 3, Blue, 3}}));
  EXPECT_EQ(out, "");

  // Squares that go are handed over as gone.
  squares.clear();
  const std::vector<CellRect> less{{1, 1, 6, 44}};
  shown.Update(LayOutInsight(small.in, less), out, &squares);
  EXPECT_EQ(std::count_if(squares.begin(), squares.end(),
                          [](const ViewSquare& s) { return s.level == -1; }),
            8);
}

// The status line with the view shown: the epoch during training without
// slow motion, and the note, which goes first where the line is short;
// first at the wait, before what is typed.
TEST(InsightStatus, TheNoteGoesWithEveryStatusLine) {
  StatusFacts training;
  training.epoch = 12;
  training.lastEpoch = 600;
  training.insight = true;
  EXPECT_EQ(StatusLine(training, 79), "Epoche 12 von 600");
  training.insightNote = InsightNote(InsightView::Shown::Part);
  EXPECT_EQ(StatusLine(training, 79), "Epoche 12 von 600 \xc2\xb7 Einblick: nicht alles passt");
  EXPECT_EQ(StatusLine(training, 40), "Epoche 12 von 600");
  StatusFacts wait = training;
  wait.waitLine = "Training beendet; weiter mit Enter.";
  EXPECT_EQ(StatusLine(wait, 79),
            "Einblick: nicht alles passt; Training beendet; weiter mit Enter. ");
  EXPECT_EQ(StatusLine(wait, 50), "Training beendet; weiter mit Enter. ");
  StatusFacts slow = training;
  slow.slowMotion = SlowMotionState{.seconds = 10};
  EXPECT_EQ(StatusLine(slow, 200),
            "Epoche 12 von 600 \xc2\xb7 Zeitlupe 10 s \xc2\xb7 Einblick: nicht alles passt");
  // Without the view the line is what it was.
  training.insight = false;
  training.insightNote = "";
  EXPECT_EQ(StatusLine(training, 79), "");
}

}  // namespace
}  // namespace display
