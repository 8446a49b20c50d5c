// The example letters learned from end to end: set up, leave the editor,
// train with the plot on screen, end the wait, and ask the trained network.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.h"
#include "tests/e2e/screen.h"
#include "tests/e2e/texts.h"

namespace e2e {
namespace {

// 4 patterns on a 5 x 8 grid, 4 output units, 10 hidden units, epochs 0..500
// with a protocol every epoch, learning rate 0.5: the four letters A, B, F, R
// start with the teacher vectors 1000, 0100, 0010, 0001.
const std::string SetupKeys = "4\r5\r8\r4\r10\r500\r1\r0.5\r";
const std::string Square = "\xe2\x96\xa0";  // the mark of a unit that is on
const std::string Answers[] = {
    "Netz: " + Square + "___",
    "Netz: _" + Square + "__",
    "Netz: __" + Square + "_",
    "Netz: ___" + Square,
};
constexpr int AnswerRow = 17;  // below the editor of an 8-row grid
constexpr int LongRun = 30000;

bool IsBraille(char32_t ch) {
  return ch >= U'\u2800' && ch <= U'\u28ff';
}

TEST(Training, LearnsTheExampleLettersWithThePlotOnScreen) {
  PtySession s;
  Screen screen;
  ASSERT_TRUE(s.WaitFor("(1.. 10)? "));
  s.Send(SetupKeys);
  ASSERT_TRUE(s.WaitFor("Muster-Nr.: 1")) << testing::PrintToString(s.Output());
  s.ReadQuiet(100);
  screen.Feed(s.TakeOutput());

  s.Send("E");
  ASSERT_TRUE(s.WaitFor("\a\a\a", LongRun)) << "no bells after training";
  s.ReadQuiet(200);
  screen.Feed(s.TakeOutput());
  // The terminal answers like a plain VT220, so the plot is drawn in
  // character cells: a trace for each of the four units, in four colours.
  std::set<int> colours;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      if (IsBraille(screen.At(r, c).ch) && screen.At(r, c).ch != U'\u2800')
        colours.insert(screen.At(r, c).style.fg);
  EXPECT_GE(colours.size(), 4u) << screen.Text();

  s.Send("\r");  // ends the wait; the editor comes back on a cleared screen
  ASSERT_TRUE(s.WaitFor("Muster-Nr.: 1"));
  s.ReadQuiet(100);
  screen.Feed(s.TakeOutput());
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) ASSERT_FALSE(IsBraille(screen.At(r, c).ch)) << screen.Text();

  for (int p = 1; p <= 4; ++p) {
    SCOPED_TRACE(testing::Message() << "pattern " << p);
    s.Send("S");
    ASSERT_TRUE(s.WaitFor("Netz: "));
    ASSERT_TRUE(s.WaitFor("\x1b[1;1H"));  // the redraw after the answer
    s.ReadQuiet(50);
    screen.Feed(s.TakeOutput());
    EXPECT_EQ(screen.Row(3), "Muster-Nr.: " + std::to_string(p));
    EXPECT_EQ(screen.Row(AnswerRow), Answers[p - 1]);
    s.Send("+");
    ASSERT_TRUE(s.WaitFor("Muster-Nr.: "));
    s.ReadQuiet(50);
    screen.Feed(s.TakeOutput());
  }
  s.Send("E");
  EXPECT_EQ(s.WaitExit(), 0);
}

// Every key typed at once, before the program reads any: the editor, the wait
// and the second editor take them in order. Standard input is a pipe and the
// terminal answers no question, so the picture is in character cells; but
// for the training screen's frames the output depends on nothing but the
// keys.
std::string RunAhead() {
  SessionOptions options;
  options.inputFromPipe = true;
  PtySession s(options);
  s.Send(SetupKeys + "E" + "7\r" + "S+S+S+SE");
  s.CloseInput();
  EXPECT_EQ(s.WaitExit(LongRun), 0);
  return s.Output();
}

TEST(Training, SameKeysWriteTheSameBytes) {
  const std::string first = RunAhead();
  const std::string second = RunAhead();
  EXPECT_EQ(WithoutTraining(first), WithoutTraining(second));

  // The bells come once, followed by the wait line and the echo of the
  // answer at the wait.
  const size_t bells = first.find(Bells);
  ASSERT_NE(bells, std::string::npos);
  EXPECT_EQ(bells, first.rfind(Bells));
  EXPECT_NE(first.find(WaitLine + "\x1b[K\x1b[?25h7", bells), std::string::npos);
  std::vector<std::string> answers;
  for (size_t at = first.find("Netz: "); at != std::string::npos;
       at = first.find("Netz: ", at + 1)) {
    answers.push_back(first.substr(at, Answers[0].size()));
  }
  EXPECT_EQ(answers, std::vector<std::string>(std::begin(Answers), std::end(Answers)));
}

}  // namespace
}  // namespace e2e
