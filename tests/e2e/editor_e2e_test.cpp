// The pattern editor in a real run: answer the dialogue, edit, send, switch
// patterns, end the first editing phase and check the second one.
#include <gtest/gtest.h>

#include <regex>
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

// Waits until `text` appears in the output after position `from`.
bool WaitForAfter(PtySession& session, size_t from, const std::string& text) {
  for (int tries = 0; tries < 50; ++tries) {
    if (session.Output().find(text, from) != std::string::npos) return true;
    session.ReadQuiet(100, 200);
  }
  return session.Output().find(text, from) != std::string::npos;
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
  EXPECT_TRUE(std::regex_match(answer, std::regex("Netz: (■|_){4}"))) << answer;
  EXPECT_EQ(Rendered(s).At(17, 0).style, Magenta);

  // Up to pattern 10 (one "+" too many), back to 9: no stray digit, and the
  // answer line still shows the answer for pattern 1.
  s.Send("++++++++++-");
  s.ReadQuiet();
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
  s.Send("S");
  s.ReadQuiet();
  Screen resent = Rendered(s);
  EXPECT_TRUE(std::regex_match(resent.Row(17), std::regex("Netz: (■|_){4}"))) << resent.Row(17);
  EXPECT_EQ(resent.Row(18), "");

  // End the first phase. When training runs in between, it ends with three
  // bells and waits for Enter.
  const size_t mark = s.Output().size();
  s.Send("e");
  s.ReadQuiet(500);
  if (s.Output().find("\a\a\a", mark) != std::string::npos) s.Send("\r");
  ASSERT_TRUE(WaitForAfter(s, mark, " ---> ")) << s.Output().substr(mark);
  s.ReadQuiet();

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
