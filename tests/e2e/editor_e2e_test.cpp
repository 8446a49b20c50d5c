// The pattern editor in a real run: answer the dialogue, edit, send, switch
// patterns, end the first editing phase and check the second one.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/pty_session.h"
#include "tests/e2e/screen.h"

namespace e2e {
namespace {

const Style Yellow{3, 0, true};
const Style Magenta{5, -1, true};
const Style Blue{4, -1, true};

const std::string Help1 = "Tastatur: 4, 6, 8, 2, 5; 'e' zum Beenden, '+ -' zum Musterwechseln,";
const std::string Help2 = "--------- 's' 'sendet' Muster zum Netz, 'l' löscht gesamtes Muster.";

// The screen as the program has drawn it so far.
Screen Rendered(const PtySession& session) {
  Screen screen;
  screen.Feed(session.Output());
  return screen;
}

// "Netz: " and one mark (■ or _) for each of `outputs` output units.
bool IsAnswerLine(std::string row, int outputs) {
  if (row.rfind("Netz: ", 0) != 0) return false;
  row.erase(0, 6);
  for (int k = 0; k < outputs; ++k) {
    if (row.rfind("_", 0) == 0) {
      row.erase(0, 1);
    } else if (row.rfind("■", 0) == 0) {
      row.erase(0, std::string("■").size());
    } else {
      return false;
    }
  }
  return row.empty();
}

// Occurrences of `text` in the output after position `from`.
int CountAfter(const PtySession& session, size_t from, std::string_view text) {
  int count = 0;
  for (size_t at = session.Output().find(text, from); at != std::string::npos;
       at = session.Output().find(text, at + 1)) {
    ++count;
  }
  return count;
}

// Waits until `text` has appeared `count` times after position `from`, then
// for the rest of that write.
bool WaitForCount(PtySession& session, size_t from, std::string_view text, int count) {
  for (int tries = 0; tries < 50 && CountAfter(session, from, text) < count; ++tries) {
    session.ReadQuiet(50, 200);
  }
  session.ReadQuiet();
  return CountAfter(session, from, text) >= count;
}

TEST(EditorRun, EditsSendsAndSwitchesPatterns) {
  PtySession s;
  // 10 patterns on the 5 x 8 letter grid, 4 outputs, 3 hidden units, one
  // epoch without protocol.
  ASSERT_TRUE(s.WaitFor("(1.. 10)? "));
  s.Send("10\r5\r8\r4\r3\r0\r0\r0.5\r");
  ASSERT_TRUE(s.WaitFor(" ---> ")) << s.Output();
  s.ReadQuiet();

  // The first drawing: the letter A with the cursor on the empty top-left cell.
  Screen first = Rendered(s);
  EXPECT_EQ(first.Text(), Help1 + "\n" + Help2 +
                              "\n\nMuster-Nr.: 1\n\n"
                              "╔═════╗\n"
                              "║₧    ║\n"
                              "║  █  ║\n"
                              "║ █ █ ║\n"
                              "║█   █║\n"
                              "║█████║\n"
                              "║█   █║\n"
                              "║█   █║\n"
                              "║█   █║\n"
                              "╚═════╝\n"
                              " ---> ■___");
  EXPECT_EQ(first.At(0, 0).style, Yellow);
  EXPECT_EQ(first.At(3, 0).style, Magenta);
  EXPECT_EQ(first.At(5, 0).style, Magenta);
  EXPECT_EQ(first.At(6, 1).style, Blue);
  EXPECT_EQ(first.At(7, 3).style, Yellow);
  EXPECT_EQ(first.At(15, 1).style, Magenta);
  EXPECT_EQ(first.At(15, 6).style, Yellow);
  EXPECT_EQ(first.CursorRow(), 16);
  EXPECT_EQ(first.CursorColumn(), 0);

  // Clear A, set the top-left cell, walk right past the grid's edge and down
  // past the teacher row (the column is clamped to the last mark), set
  // teacher 4, step back up and send.
  s.Send(
      "l5666666"
      "222222222"
      "58s");
  ASSERT_TRUE(s.WaitFor("Netz: ")) << s.Output();
  s.ReadQuiet();
  const std::string answer = Rendered(s).Row(17);
  EXPECT_TRUE(IsAnswerLine(answer, 4)) << answer;
  EXPECT_EQ(Rendered(s).At(17, 0).style, Magenta);

  // Up to pattern 10 (one "+" too many), back to 9: no stray digit, and the
  // answer line still shows the answer for pattern 1.
  size_t mark = s.Output().size();
  s.Send("++++++++++-");
  ASSERT_TRUE(WaitForCount(s, mark, " ---> ", 11)) << s.Output().substr(mark);
  Screen switched = Rendered(s);
  EXPECT_EQ(switched.Text(), Help1 + "\n" + Help2 +
                                 "\n\nMuster-Nr.: 9\n\n"
                                 "╔═════╗\n"
                                 "║     ║\n"
                                 "║     ║\n"
                                 "║     ║\n"
                                 "║     ║\n"
                                 "║     ║\n"
                                 "║     ║\n"
                                 "║     ║\n"
                                 "║   ₧ ║\n"
                                 "╚═════╝\n"
                                 " ---> ____\n\n" +
                                 answer);
  EXPECT_EQ(switched.At(13, 4).style, Blue);

  // A send from pattern 9 writes its answer over the old one, in place.
  mark = s.Output().size();
  s.Send("S");
  ASSERT_TRUE(WaitForCount(s, mark, "Netz: ", 1)) << s.Output().substr(mark);
  Screen resent = Rendered(s);
  EXPECT_TRUE(IsAnswerLine(resent.Row(17), 4)) << resent.Row(17);
  EXPECT_EQ(resent.Row(18), "");

  // End the first phase: training runs, ends with three bells and waits
  // for Enter; then the second phase opens.
  mark = s.Output().size();
  s.Send("e");
  ASSERT_TRUE(WaitForCount(s, mark, "\a\a\a", 1)) << s.Output().substr(mark);
  mark = s.Output().size();
  s.Send("\r");
  ASSERT_TRUE(WaitForCount(s, mark, " ---> ", 1)) << s.Output().substr(mark);

  // The second phase starts on pattern 1 with the cursor at the top-left
  // cell again, now shown as a blue set cell, on a cleared screen.
  Screen second = Rendered(s);
  EXPECT_EQ(second.Row(3), "Muster-Nr.: 1");
  EXPECT_EQ(second.Row(6), "║█    ║");
  EXPECT_EQ(second.At(6, 1).style, Blue);
  EXPECT_EQ(second.Row(15), " ---> ___■");
  EXPECT_EQ(second.Row(17), "");

  s.Send("E");
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
}  // namespace e2e
