// What arrives on the program's input as a terminal (or a hostile one)
// sends it: replies that are long, late, repeated, split or huge, in 8-bit
// form or cut by a read, a stop in the middle of asking the terminal, mouse
// reports, strings, cancelled sequences and other terminals' keys, an Escape
// typed fast among keys, and a closed input.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "term/key_decoder.h"
#include "tests/e2e/pty_session.h"
#include "tests/e2e/screen.h"
#include "tests/e2e/texts.h"

namespace e2e {
namespace {

const std::string DeviceAttributesQuery = "\x1b[c";
const std::string SixelPicture = "\x1bP";  // only a sixel picture is a device control string
// How long the program holds a cut reply for its rest.
constexpr int ReplyHoldMs = int(term::KeyDecoder::ReplyHoldMs);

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

// Enter at the wait, and the second editor as a fresh screen shows it.
std::string SecondEditor(PtySession& s) {
  s.TakeOutput();
  s.Send("\r");
  if (!s.WaitFor(Editor, Patience)) {
    ADD_FAILURE() << "no second editor after Enter at the wait";
    return "";
  }
  Screen screen;
  return Drawn(s, screen);
}

SessionOptions SixelTerminal(std::string deviceAttributes) {
  SessionOptions o;
  o.replies.deviceAttributes = std::move(deviceAttributes);
  o.pixelWidth = 1280;
  o.pixelHeight = 800;
  return o;
}

// ---- Asking the terminal ---------------------------------------------------

// A reply that chooses sixel, and none of its bytes becomes a key (its
// digits would edit the pattern, its Escape would end the wait).
void ChoosesSixelAndIsNoKeys(std::string deviceAttributes) {
  PtySession s(SixelTerminal(std::move(deviceAttributes)));
  Screen screen;
  ASSERT_TRUE(ToTheEditor(s, LetterSetup));
  const std::string firstEditor = Drawn(s, screen);

  ASSERT_TRUE(TrainToTheWait(s));
  EXPECT_NE(s.Output().find(SixelPicture), std::string::npos) << "no sixel picture";
  s.ReadQuiet(500);
  const std::string afterBells = s.Output().substr(s.Output().find(Bells) + Bells.size());
  // Only the caption, which ends in the line that tells what to do, with the
  // cursor after it: no reply's byte ended the wait.
  EXPECT_TRUE(afterBells.ends_with("\x1b[25;1H" + WaitLine + "\x1b[K\x1b[?25h"))
      << "the wait did not wait: " << Printed(afterBells);
  EXPECT_EQ(afterBells.find("\x1b[2J"), std::string::npos) << Printed(afterBells);
  EXPECT_EQ(SecondEditor(s), firstEditor) << "the patterns were edited";
}

// A long reply is one reply.
TEST(Replies, ALongDeviceAttributesReplyChoosesSixelAndIsNoKeys) {
  ChoosesSixelAndIsNoKeys(std::string(LongAttributes));
}

// xterm as a VT340 with 8-bit controls (ESC SP G) answers with the one-byte
// CSI (captured).
TEST(Replies, AnEightBitDeviceAttributesReplyChoosesSixelAndIsNoKeys) {
  ChoosesSixelAndIsNoKeys("\x9b?63;1;2;4;6;9;15;16;22;28c");
}

// The reply to the last query of detection cut by a read right after ESC [
// of a reply that follows it: its rest comes 150 ms later, or is waiting
// already when the program next reads, long after its time (the program was
// stopped meanwhile). Either way the Escape does not end the wait, and no
// digit of it edits the second editor.
void ReplyCutAtTheEndOfDetection(bool readLate) {
  SessionOptions o;
  o.autoRespond = false;
  PtySession s(o);
  Screen screen;
  ASSERT_TRUE(ToTheEditor(s, TinySetup));
  const std::string firstEditor = Drawn(s, screen);
  s.Send("e");
  ASSERT_TRUE(s.WaitFor(DeviceAttributesQuery, Patience));
  s.Send("\x1b[?62;22c");  // who answers: a terminal that is asked on
  ASSERT_TRUE(s.WaitFor("\x1b[?2;1;0S", Patience)) << Printed(s.Output());
  s.ReadQuiet(50, 50);
  s.Send("\x1b[?62;22c\x1b[");
  const std::string rest = "?62;22c";
  if (readLate) {
    ASSERT_TRUE(s.WaitFor(Bells, Patience));
    ASSERT_TRUE(s.SignalProgram(SIGSTOP));
    s.Send(rest);
    s.ReadQuiet(ReplyHoldMs + 500, ReplyHoldMs + 500);
    ASSERT_TRUE(s.SignalProgram(SIGCONT));
  } else {
    s.ReadQuiet(150, 150);
    s.Send(rest);
  }
  ASSERT_TRUE(s.WaitFor(Bells, Patience));
  s.ReadQuiet(500);
  const std::string afterBells = s.Output().substr(s.Output().find(Bells));
  EXPECT_EQ(afterBells.find(Editor), std::string::npos) << "the wait ended by itself";
  EXPECT_EQ(SecondEditor(s), firstEditor) << "the second editor was edited";
}

TEST(Replies, AReplyCutAtTheEndOfDetectionWhoseRestComesLater) {
  ReplyCutAtTheEndOfDetection(false);
}

TEST(Replies, AReplyCutAtTheEndOfDetectionWhoseRestIsReadLate) {
  ReplyCutAtTheEndOfDetection(true);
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
  ASSERT_TRUE(ToTheEditor(s, TinySetup));
  ASSERT_TRUE(TrainToTheWait(s));  // unanswered: after the detection gave up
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
  ASSERT_TRUE(ToTheEditor(s, TinySetup));
  ASSERT_TRUE(TrainToTheWait(s));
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
  ASSERT_TRUE(ToTheEditor(s, TinySetup));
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

// ---- What is not keys --------------------------------------------------------

// In the first editor, with the cursor one row down (so that a stray 2, 4,
// 6 or 8 moves it, a 5 sets a cell, an l clears the pattern and an e starts
// training): none of these is a key, each as a terminal sends it. Each in a
// run of its own, and a key typed right after it still works.
TEST(NotKeys, MouseReportsStringsCancelsAndOtherTerminalsKeysDoNothingInTheEditor) {
  struct Case {
    const char* what;
    std::string bytes;
    int quietMs;  // how long nothing may happen afterwards
  };
  const Case cases[] = {
      {"xterm's mouse click, press and release (captured)", "\x1b[M e&\x1b[M#e&", 200},
      {"the same click reported in SGR form (captured)", "\x1b[<0;69;6M\x1b[<0;69;6m", 200},
      {"xterm's title report with UTF-8, and a CR", "\x1b]lFenster \xc3\xbc\r\x1b\\", 200},
      // (SUB is Ctrl-Z, which the terminal turns into a stop: the decoder's
      // tables test it.)
      {"CAN inside a reply", "\x1b[?63;1;6\x18", 200},
      {"a PM string", "\x1b^5\x1b\\", 200},
      {"F5 of the Linux console (terminfo linux kf5)", "\x1b[[E", 200},
      // Beyond the time a cut reply is held.
      {"Shift+End of rxvt (terminfo rxvt kEND)", "\x1b[8$", ReplyHoldMs + 500},
      {"Shift+Insert of rxvt (terminfo rxvt-unicode kIC)", "\x1b[2$", ReplyHoldMs + 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession s;
    Screen screen;
    ASSERT_TRUE(ToTheEditor(s, LetterSetup));
    EXPECT_TRUE(s.Output().starts_with(ReportsOff)) << "mouse reports not turned off first";
    s.Send("2");
    const std::string drawn = Drawn(s, screen);
    s.Send(c.bytes);
    s.ReadQuiet(c.quietMs, c.quietMs + 5000);
    const std::string out = s.TakeOutput();
    EXPECT_EQ(out.find(DeviceAttributesQuery), std::string::npos) << "training started";
    screen.Feed(out);
    EXPECT_EQ(screen.Text(), drawn);
    s.ReadQuiet(50, 50);
    s.Send("e");
    EXPECT_TRUE(s.WaitFor(DeviceAttributesQuery, Patience)) << "the e right after it was lost";
  }
}

// `musternetz <&-` and `<&- >&-`: the program's own descriptors do not take
// the place of standard input (or output); the run ends as at the end of
// input, with status 1 and the terminal's modes as they were.
TEST(NotKeys, AClosedStandardInputEndsTheRun) {
  for (bool outputClosed : {false, true}) {
    SCOPED_TRACE(outputClosed ? "<&- >&-" : "<&-");
    SessionOptions o;
    o.inputClosed = true;
    o.outputClosed = outputClosed;
    PtySession s(o);
    EXPECT_EQ(s.WaitExit(Patience), 1);
    if (!outputClosed) {
      EXPECT_TRUE(s.Output().ends_with(Q1 + Closing)) << Printed(s.Output());
    }
    EXPECT_EQ(ModeDifference(s.Modes(), s.InitialModes()), "");
  }
}

// ---- Escape among keys -----------------------------------------------------

// Escape, then bytes that begin a sequence but do not go on as one: every
// byte is the key it was, typed in one go as fast as a paste.
TEST(Keys, EscapeTypedFastInTheEditorLosesNoKey) {
  PtySession s;
  ASSERT_TRUE(ToTheEditor(s, TinySetup));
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
