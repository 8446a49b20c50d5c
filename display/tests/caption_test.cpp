// The caption's texts and where they go: the status line in every state of
// the slow motion and at the wait, the legend under, beside or before the
// status line, and no line wider than the window at any width.
#include "display/caption.h"

#include <gtest/gtest.h>

namespace display {
namespace {

const std::string Block = "\xe2\x96\x88";  // where the test prints a swatch
// Each quotation mark is three bytes but one column, so this text is 67 columns wide in 71 bytes;
// the widths in the tests below count columns.
constexpr std::string_view Notice =
    "Grafik im Fenster \xe2\x80\x9eMusternetz\xe2\x80\x9c; nach dem Training weiter mit Enter.";

// The speed is a power of two: an exponent of 1 is expected as ×2, 6 as ×64 and -2 as ×1/4. The
// facts come back by value, so a test can change one field without touching another case.
StatusFacts Running(int speedExponent = 0) {
  StatusFacts facts;
  facts.slowMotion =
      SlowMotionState{.seconds = 20, .speedExponent = speedExponent, .keysSteer = true};
  facts.epoch = 1200;
  facts.lastEpoch = 32767;
  return facts;
}

TEST(StatusLine, SaysTheEpochThePaceAndTheKeys) {
  StatusFacts paused = Running();
  paused.slowMotion->paused = true;
  StatusFacts toTheEnd = Running();
  toTheEnd.slowMotion->toTheEnd = true;
  StatusFacts plain = Running(2);
  // Plain glyphs turn the multiplication sign into the letter x: the exponent 2 is expected as
  // "x4", not "×4".
  plain.plainGlyphs = true;
  StatusFacts beforeTheFirstEpoch = Running();
  // -1 means that there is no epoch to tell; the expected line then starts with the slow motion.
  beforeTheFirstEpoch.epoch = beforeTheFirstEpoch.lastEpoch = -1;
  StatusFacts atTheWait = Running();
  atTheWait.epoch = 32767;
  // The wait line takes the place of everything else: the slow motion and the epoch are still set
  // here, and neither is expected in the text.
  atTheWait.waitLine = "Training beendet; weiter mit Enter.";
  StatusFacts fromAFile = Running();
  fromAFile.slowMotion->keysSteer = false;
  // slowMotion stays unset, which alone makes the expected line empty, although both epochs are
  // given.
  StatusFacts noSlowMotion;
  noSlowMotion.epoch = 5;
  noSlowMotion.lastEpoch = 9;
  struct Case {
    const char* name;
    StatusFacts facts;
    int width;
    std::string line;
  };
  // Parts are dropped whole until the line fits. Running, the full line has 87 columns; at 79 the
  // tempo keys go, which leaves 74, and "×1/4" brings that to exactly 79. At 40 the epoch and the
  // pause key fill the width exactly. Paused, the step key ends at column 67, and the tempo keys
  // would need 80. The wait line ends in a blank that counts: 35 columns of text need 36, so a
  // width of 35 gets the 18-column instruction, and a width of 1 has no room for a letter and the
  // blank.
  const Case cases[] = {
      {"running", Running(), 200,
       "Epoche 1200 von 32767 · Zeitlupe 20 s · Leertaste: Pause · +/-: Tempo · Enter: zum Ende"},
      {"running, 80 columns", Running(), 79,
       "Epoche 1200 von 32767 · Zeitlupe 20 s · Leertaste: Pause · Enter: zum Ende"},
      {"twice as fast", Running(1), 79,
       "Epoche 1200 von 32767 · Zeitlupe 20 s ×2 · Leertaste: Pause · Enter: zum Ende"},
      {"a quarter", Running(-2), 79,
       "Epoche 1200 von 32767 · Zeitlupe 20 s ×1/4 · Leertaste: Pause · Enter: zum Ende"},
      {"64 times", Running(6), 200,
       "Epoche 1200 von 32767 · Zeitlupe 20 s ×64 · Leertaste: Pause · +/-: Tempo · Enter: zum "
       "Ende"},
      {"the Linux console", plain, 79,
       "Epoche 1200 von 32767 · Zeitlupe 20 s x4 · Leertaste: Pause · Enter: zum Ende"},
      {"narrow", Running(), 40, "Epoche 1200 von 32767 · Leertaste: Pause"},
      {"narrower than the epoch", Running(), 12, "1200/32767"},
      {"narrower still", Running(), 9, "Epoche"},
      {"a word cut", Running(), 3, "Epo"},
      {"no epoch yet", beforeTheFirstEpoch, 79,
       "Zeitlupe 20 s · Leertaste: Pause · +/-: Tempo · Enter: zum Ende"},
      {"paused", paused, 200,
       "Angehalten · Epoche 1200 von 32767 · Leertaste: weiter · 6: Schritt · +/-: Tempo · "
       "Enter: zum Ende"},
      {"paused, 80 columns", paused, 79,
       "Angehalten · Epoche 1200 von 32767 · Leertaste: weiter · 6: Schritt"},
      {"keys from a file steer nothing", fromAFile, 200, "Epoche 1200 von 32767 · Zeitlupe 20 s"},
      {"to the end", toTheEnd, 79, "Epoche 1200 von 32767 · ohne Zeitlupe zum Ende"},
      {"at the wait", atTheWait, 79, "Training beendet; weiter mit Enter. "},
      {"at the wait, 36 columns", atTheWait, 35, "Weiter mit Enter. "},
      {"at the wait, 3 columns", atTheWait, 2, "W "},
      {"at the wait, 2 columns", atTheWait, 1, ""},
      {"no slow motion", noSlowMotion, 79, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusLine(c.facts, c.width), c.line) << c.name;
  }
}

TEST(Notice, KeepsWhereThePictureIsLongest) {
  EXPECT_EQ(FitNotice(Notice, 80), Notice);
  // One column less than the whole text needs: everything from the semicolon on goes, not just the
  // last word.
  EXPECT_EQ(FitNotice(Notice, 66), "Grafik im Fenster \xe2\x80\x9eMusternetz\xe2\x80\x9c");
  EXPECT_EQ(FitNotice(Notice, 6), "Grafik");
}

// Flattens a layout into one string, so that a case compares legend, positions and status line at
// once. A legend row reads "row,column: text"; the one blank after the colon belongs to this
// format, and further blanks are the legend's own.
std::string Printed(const CaptionLayout& layout) {
  std::string text;
  for (const CaptionText& line : layout.legend) {
    std::string row = line.text;
    text += std::to_string(line.row) + "," + std::to_string(line.column) + ": ";
    for (const CaptionSwatch& s : layout.swatches) {
      // Checked before the rows are compared, so every swatch is held to the start column of every
      // legend row; the rows of a legend are expected to start at the same column.
      EXPECT_GE(s.column, line.column);
      if (s.row != line.row) continue;
      // Each swatch's cells are blank in the text.
      const size_t at = size_t(s.column - line.column);
      // A column offset serves as a byte offset here because the legend's text is ASCII.
      EXPECT_EQ(row.substr(at, size_t(s.columns)), std::string(size_t(s.columns), ' '));
    }
    text += row + "\n";
  }
  return text + "status " + std::to_string(layout.statusRow) + "," +
         std::to_string(layout.statusColumn) + " width " + std::to_string(layout.statusWidth);
}

TEST(Caption, TheLegendGoesWhereThePictureLeavesRoom) {
  struct Case {
    const char* name;
    int columns;
    CellArea taken;
    int statusRow, units;
    std::string printed;
  };
  // Beside a picture of 68 columns the legend starts at 70, one column left blank; two units take
  // 10 of the 11 columns left, and a third would need 16. Before the wait line, four wide units
  // take 22 columns and two blanks follow, so the status starts at 25. In 50 columns that would
  // leave only 25 for the status; narrow units take 11 and leave exactly 36. In 45 even narrow
  // units leave only 31, so the units stay wide and the short instruction gets 20. In 30 narrow
  // units leave 16, less than 18, and the legend is dropped.
  const Case cases[] = {
      {"under the picture",
       80,
       {40, 15},
       25,
       4,
       "16,1: Output-Units:    1     2     3     4\nstatus 25,1 width 79"},
      {"under it, ten units in 35 columns",
       35,
       {35, 10},
       25,
       10,
       "11,1:  1  2  3  4  5  6  7  8  9  10\nstatus 25,1 width 34"},
      {"under it, the units that fit",
       12,
       {12, 8},
       25,
       10,
       "9,1:  1  2  3  4\nstatus 25,1 width 11"},
      {"beside a picture that fills the rows",
       80,
       {68, 24},
       25,
       4,
       "1,70:    1     2\n2,70:    3     4\nstatus 25,1 width 79"},
      {"beside it, one to a row",
       80,
       {75, 24},
       25,
       3,
       "1,77:    1\n2,77:    2\n3,77:    3\nstatus 25,1 width 79"},
      {"before the wait line",
       80,
       {80, 24},
       25,
       4,
       "25,1:    1     2     3     4\nstatus 25,25 width 55"},
      {"before the wait line, narrower",
       50,
       {50, 24},
       25,
       4,
       "25,1:  1  2  3  4\nstatus 25,14 width 36"},
      {"before the wait line's instruction",
       45,
       {45, 24},
       25,
       4,
       "25,1:    1     2     3     4\nstatus 25,25 width 20"},
      {"no room at all", 30, {30, 24}, 25, 4, "status 25,1 width 29"},
      {"under the notice", 80, {80, 1}, 3, 2, "2,1: Output-Units:    1     2\nstatus 3,1 width 79"},
      {"no units", 80, {40, 15}, 25, 0, "status 25,1 width 79"},
  };
  for (const Case& c : cases) {
    // {36, 18} are the columns of the wait line and of its instruction alone, each with the
    // closing blank.
    EXPECT_EQ(Printed(LayOutCaption(c.columns, c.taken, c.statusRow, c.units, {36, 18})), c.printed)
        << c.name;
  }
  // A swatch for every unit placed, in the unit's palette colour.
  const CaptionLayout ten = LayOutCaption(80, {40, 15}, 25, 10, {36, 18});
  // Fatal, because the loop below indexes ten swatches.
  ASSERT_EQ(ten.swatches.size(), 10u);
  // Units and their colours count from 1, the vector from 0.
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(ten.swatches[size_t(k - 1)].colour, k);
}

// Every line the caption adds, in every state, at every width down to one
// column: none is wider than the window, and the status line leaves the
// cursor's column after it inside the row.
TEST(Caption, NoLineIsWiderThanTheWindow) {
  StatusFacts paused = Running(-3);
  paused.slowMotion->paused = true;
  StatusFacts atTheWait = Running();
  atTheWait.waitLine = "Training beendet; weiter mit Enter.";
  const StatusFacts states[] = {Running(), Running(6), paused, atTheWait};
  // The widths include neighbours on both sides of the limits: 36 for the wait line, 67 for the
  // notice and 80 for a common window.
  for (int columns : {1, 2, 3, 4, 5, 6, 7, 11, 17, 35, 36, 37, 66, 67, 68, 79, 80, 81, 133}) {
    SCOPED_TRACE(testing::Message() << columns << " columns");
    EXPECT_LE(Columns(FitNotice(Notice, columns)), columns);
    // The areas leave many rows below, room beside as well, only the status row, or nearly the
    // whole window. At one column, columns / 2 makes a picture of no width.
    for (const CellArea taken :
         {CellArea{columns, 1}, CellArea{columns / 2, 10}, CellArea{columns, 24}, CellArea{1, 1}}) {
      for (int units = 1; units <= 10; ++units) {
        for (const StatusFacts& facts : states) {
          // The status columns are measured from the same facts that StatusLine gets below, so the
          // layout and the text are checked as a pair.
          const CaptionLayout layout =
              LayOutCaption(columns, taken, 25, units, StatusColumnsOf(facts));
          for (const CaptionText& line : layout.legend) {
            // Start column - 1 + width is the last column used; a legend row may fill the window's
            // last column.
            EXPECT_LE(line.column - 1 + Columns(line.text), columns) << line.text;
            EXPECT_GE(line.column, 1);
          }
          for (const CaptionSwatch& swatch : layout.swatches) {
            EXPECT_LE(swatch.column - 1 + swatch.columns, columns);
          }
          const std::string status = StatusLine(facts, layout.statusWidth);
          // Strictly less, unlike the legend: the cursor rests after this text and needs a column
          // of its own. In a window of one column the status must therefore be empty.
          EXPECT_LT(layout.statusColumn - 1 + Columns(status), columns) << status;
        }
      }
    }
  }
}

}  // namespace
}  // namespace display
