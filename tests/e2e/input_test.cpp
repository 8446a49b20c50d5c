// What arrives on the program's input as a terminal (or a hostile one)
// sends it: replies that are long, late, repeated, split or huge, a stop in
// the middle of asking the terminal, and an Escape typed fast among keys.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/e2e/pty_session.h"
#include "tests/e2e/screen.h"
#include "tests/e2e/texts.h"

namespace e2e {
namespace {

const std::string DeviceAttributesQuery = "\x1b[c";
const std::string SixelPicture = "\x1bP";  // only a sixel picture is a device control string

// The four example letters on the 5 x 8 grid, four outputs, ten hidden
// units, 20 epochs: keys that edit (the digits 2, 4, 5, 6, 8) change them.
const std::string LetterSetup = "4\r5\r8\r4\r10\r20\r1\r0.5\r";

// As some terminals answer: longer than many a decoder expects, and sixel.
constexpr std::string_view LongAttributes =
    "\x1b[?65;1;2;3;4;6;9;15;16;17;18;21;22;28;29;42;44;45;46;52;56;57;58;59;60;61c";
static_assert(LongAttributes.size() == 75);

std::string Printed(std::string_view bytes, size_t last = 300) {
  return testing::PrintToString(
      std::string(bytes.size() > last ? bytes.substr(bytes.size() - last) : bytes));
}

// Feeds what came since the last call into the screen and gives its text.
std::string Drawn(PtySession& s, Screen& screen) {
  s.ReadQuiet(200);
  screen.Feed(s.TakeOutput());
  return screen.Text();
}

SessionOptions SixelTerminal(std::string deviceAttributes) {
  SessionOptions o;
  o.replies.deviceAttributes = std::move(deviceAttributes);
  o.pixelWidth = 1280;
  o.pixelHeight = 800;
  return o;
}

// ---- Asking the terminal ---------------------------------------------------

// A long reply is one reply: it chooses sixel, and none of its bytes becomes
// a key (its digits would edit the pattern, its Escape would end the wait).
TEST(Replies, ALongDeviceAttributesReplyChoosesSixelAndIsNoKeys) {
  PtySession s(SixelTerminal(std::string(LongAttributes)));
  Screen screen;
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  s.Send(LetterSetup);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  const std::string firstEditor = Drawn(s, screen);

  s.Send("e");
  ASSERT_TRUE(s.WaitFor(Bells, Patience)) << "training did not reach the wait";
  EXPECT_NE(s.Output().find(SixelPicture), std::string::npos) << "no sixel picture";
  s.ReadQuiet(500);
  const std::string afterBells = s.Output().substr(s.Output().find(Bells) + Bells.size());
  // Only the line that tells what to do: no reply's byte ended the wait.
  EXPECT_EQ(afterBells, "\x1b[0m\x1b[25;1H" + WaitLine)
      << "the wait did not wait: " << Printed(afterBells);

  s.TakeOutput();
  screen = Screen();
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  EXPECT_EQ(Drawn(s, screen), firstEditor) << "the patterns were edited";
}

// The replies a terminal sends, whole or (the last) in two pieces 300 ms
// apart as over a slow connection.
struct Reply {
  const char* name;
  std::string first, second;
};
const Reply Replies[] = {
    {"device attributes", "\x1b[?62;22c", ""},
    {"long device attributes", std::string(LongAttributes), ""},
    {"secondary device attributes", "\x1b[>41;390;0c", ""},
    {"kitty graphics", "\x1b_Gi=31;OK\x1b\\", ""},
    {"window size in pixels", "\x1b[4;800;1280t", ""},
    {"device attributes in two pieces", "\x1b[?62;", "22c"},
};

void SendReply(PtySession& s, const Reply& r) {
  s.Send(r.first);
  if (!r.second.empty()) {
    s.ReadQuiet(300, 300);
    s.Send(r.second);
  }
}

// Replies that come when nobody asks: again (a terminal that answers twice,
// a paste) or late (after detection gave up on a slow terminal). At the wait
// they end nothing and echo nothing; in the editor they change nothing; and
// keys still work afterwards.
void SendUnaskedForReplies(bool answeredInTime) {
  SessionOptions o;
  o.autoRespond = answeredInTime;
  PtySession s(o);
  Screen screen;
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  s.Send(TinySetup);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("e");
  ASSERT_TRUE(s.WaitFor(Bells, Patience));  // unanswered: after the detection gave up
  Drawn(s, screen);
  for (const Reply& r : Replies) {
    SCOPED_TRACE(std::string("at the wait: ") + r.name);
    SendReply(s, r);
    s.ReadQuiet(200);
    ASSERT_TRUE(s.Output().empty()) << Printed(s.Output());
  }

  s.Send("\r");
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  const std::string drawn = Drawn(s, screen);
  for (const Reply& r : Replies) {
    SCOPED_TRACE(std::string("in the editor: ") + r.name);
    SendReply(s, r);
    EXPECT_EQ(Drawn(s, screen), drawn);
  }
  s.Send("5");  // sets the grid's one cell
  ASSERT_TRUE(s.WaitFor(Editor, Patience)) << "no key works after the replies";
  EXPECT_NE(Drawn(s, screen), drawn);
  s.Send("e");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

TEST(Replies, RepeatedRepliesAreNoKeys) {
  SendUnaskedForReplies(true);
}

TEST(Replies, LateRepliesAreNoKeys) {
  SendUnaskedForReplies(false);
}

// A flood of reply-shaped input is consumed, not kept.
TEST(Replies, MegabytesOfRepliesKeepMemoryFlat) {
  SessionOptions o;
  // Freed memory that the address sanitizer holds back is not the program's.
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.environment = {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=0"};
  PtySession s(o);
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  s.Send(TinySetup);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("e");
  ASSERT_TRUE(s.WaitFor(Bells, Patience));
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.ReadQuiet();
  s.TakeOutput();
  const long before = ProcStatusNumber(s.Pid(), "VmRSS");
  ASSERT_GT(before, 0);

  const std::string reply = "\x1b[?62;22c";
  std::string flood;
  for (size_t i = 0; i < 38 * 1000 * 1000 / reply.size(); ++i) flood += reply;
  s.Send(flood);
  s.Send("5");  // read after the whole flood
  ASSERT_TRUE(s.WaitFor(Editor, 60000)) << "no answer to the key after the flood";
  const long after = ProcStatusNumber(s.Pid(), "VmRSS");
  EXPECT_LE(after - before, 8 * 1024) << "resident kB before " << before << ", after " << after;
  s.Send("e");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

// Ctrl-Z while the program waits for the terminal's answers: the answer is
// on its way (it comes 50 ms after the stop signal), or comes after a stop
// longer than the give-up time. It is taken as the answer all the same, and
// never shown (in the shell's modes the pty would echo it).
void StopDuringDetection(int answerAfterSignalMs, int stoppedMs, int answerAfterContinueMs) {
  const bool answerBeforeStop = answerAfterSignalMs >= 0;
  SessionOptions o = SixelTerminal("");
  o.autoRespond = false;
  o.jobControl = true;
  PtySession s(o);
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  s.Send(TinySetup);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("e");
  ASSERT_TRUE(s.WaitFor(DeviceAttributesQuery, Patience));
  ASSERT_TRUE(s.SignalProgram(SIGTSTP));
  if (answerBeforeStop) {
    s.ReadQuiet(answerAfterSignalMs, answerAfterSignalMs);
    s.Send(SixelAttributes);
  }
  ASSERT_TRUE(s.WaitFor("stopped=148\r\n", Patience)) << Printed(s.Output());
  s.ReadQuiet(stoppedMs, stoppedMs);
  ASSERT_TRUE(s.ContinueJob());
  const pid_t program = s.ProgramPid();
  for (int waited = 0; waited < Patience && ProcStatus(program, "State").starts_with("T");
       waited += 10) {
    s.ReadQuiet(10, 10);
  }
  ASSERT_FALSE(ProcStatus(program, "State").starts_with("T")) << "fg did not continue it";
  if (!answerBeforeStop) {
    s.ReadQuiet(answerAfterContinueMs, answerAfterContinueMs);
    s.Send(SixelAttributes);
  }
  ASSERT_TRUE(s.WaitFor(Bells, Patience)) << Printed(s.Output());
  EXPECT_NE(s.Output().find(SixelPicture), std::string::npos) << "no sixel picture";
  EXPECT_EQ(s.Output().find(SixelAttributes.substr(2)), std::string::npos)
      << "the answer was echoed: " << Printed(s.Output(), 2000);
}

TEST(Replies, AStopWhileTheAnswerIsOnItsWayTakesIt) {
  StopDuringDetection(50, 0, 0);
}

// The give-up time is 1 s: stopped for 2 s, the answer 300 ms after fg.
TEST(Replies, StoppedTimeDoesNotCountAgainstTheGiveUpTime) {
  StopDuringDetection(-1, 2000, 300);
}

// ---- Escape among keys -----------------------------------------------------

// Escape, then bytes that begin a sequence but do not go on as one: every
// byte is the key it was, typed in one go as fast as a paste.
TEST(Keys, EscapeTypedFastInTheEditorLosesNoKey) {
  PtySession s;
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  s.Send(TinySetup);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.ReadQuiet();
  s.TakeOutput();
  s.Send("\x1b[1\re");
  // ESC, [, 1 and Enter are no command: the editor redraws for each; then e
  // ends the editing and training asks the terminal.
  ASSERT_TRUE(s.WaitFor(DeviceAttributesQuery, Patience)) << Printed(s.Output());
  const std::string beforeTraining = s.Output().substr(0, s.Output().find(DeviceAttributesQuery));
  int redraws = 0;
  for (size_t at = beforeTraining.find(Editor); at != std::string::npos;
       at = beforeTraining.find(Editor, at + 1)) {
    ++redraws;
  }
  EXPECT_EQ(redraws, 4);
}

// The answer reader: Escape ends an answer (as any key that is not printable
// does), "[" is printable. So "2" is the first answer, "[3" the second (not a
// number, so the question comes again), then 4 and 5; "A" starts the fourth.
TEST(Keys, EscapeTypedFastInTheDialogueLosesNoKey) {
  PtySession s;
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  s.Send("2\x1b[3\r4\r5\rA");
  const std::string expected =
      Q1 + "2\r\n" + Q2 + "[3\r\n" + Q2 + "4\r\n" + Q3 + "5\r\n" + Q4 + "A";
  ASSERT_TRUE(s.WaitFor(expected, Patience)) << Printed(s.Output());
  s.ReadQuiet();
  EXPECT_TRUE(s.Output().ends_with(expected)) << Printed(s.Output());
}

}  // namespace
}  // namespace e2e
