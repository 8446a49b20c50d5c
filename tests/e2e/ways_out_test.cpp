// Every way out of the program gives the terminal back as it was: the modes,
// and on the screen no open image string, synchronized update, colour, hidden
// cursor or picture. Also when the terminal has stopped reading, and when the
// way out (or a stop) cuts a frame in the middle.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.h"
#include "tests/e2e/texts.h"

namespace e2e {
namespace {

// What removes the picture, each after a string terminator of its own: a
// picture that is screen content (sixel, character cells) ...
const std::string ClearPicture = "\x1b\\\x1b[2J\x1b[H";
// ... and a kitty picture, with the caption's swatches.
const std::string KittyDelete =
    "\x1b\\\x1b_Ga=d,d=I,i=6480,q=2\x1b\\\x1b_Ga=d,d=I,i=6481,q=2\x1b\\";

struct Backend {
  const char* name;
  TerminalReplies replies;
  int pixelWidth, pixelHeight;  // the pty's window size in pixels
  std::string shown;            // in the output once the picture is there
  std::string removal;          // what a way out writes after the closing sequence
};

TerminalReplies Replies(std::string deviceAttributes, std::string kitty = "") {
  TerminalReplies r;
  r.deviceAttributes = std::move(deviceAttributes);
  r.kitty = std::move(kitty);
  return r;
}

const Backend Cells{"character cells", Replies("\x1b[?62;22c"), 0, 0, "\x1b[?2026h", ClearPicture};
const Backend Sixel{"sixel", Replies(SixelAttributes), 1280, 800, "\x1bP", ClearPicture};
const Backend Kitty{"kitty",    Replies("\x1b[?62;22c", "\x1b_Gi=31;OK\x1b\\"), 1280, 800, "a=T,",
                    KittyDelete};

// A sanitizer's own handlers would report these signals and exit 1.
std::string SanitizerLeavesSignalsAlone() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
         ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}

SessionOptions On(const Backend& b) {
  SessionOptions o;
  o.replies = b.replies;
  o.pixelWidth = b.pixelWidth;
  o.pixelHeight = b.pixelHeight;
  o.environment = {SanitizerLeavesSignalsAlone()};
  return o;
}

struct NamedSignal {
  int sig;
  std::string name;
};

// Every signal whose default action ends the process and that a program can
// catch; those marked (core) dump core by default (the session allows no
// core file, and the status is 128 + the signal either way).
std::vector<NamedSignal> EndingSignals() {
  std::vector<NamedSignal> all;
  for (int sig : {SIGHUP,
                  SIGINT,
                  SIGQUIT /* core */,
                  SIGILL /* core */,
                  SIGTRAP /* core */,
                  SIGABRT /* core */,
                  SIGBUS /* core */,
                  SIGFPE /* core */,
                  SIGUSR1,
                  SIGSEGV /* core */,
                  SIGUSR2,
                  SIGPIPE,
                  SIGALRM,
                  SIGTERM,
                  SIGSTKFLT,
                  SIGXCPU /* core */,
                  SIGXFSZ /* core */,
                  SIGVTALRM,
                  SIGPROF,
                  SIGIO,
                  SIGPWR,
                  SIGSYS /* core */}) {
    all.push_back({sig, std::string("SIG") + sigabbrev_np(sig)});
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    all.push_back({sig, "SIGRTMIN+" + std::to_string(sig - SIGRTMIN)});
  }
  return all;
}

void ExpectInitialModes(const PtySession& s) {
  EXPECT_EQ(ModeDifference(s.Modes(), s.InitialModes()), "");
}

// The last bytes of the output, printed readably.
std::string Tail(const std::string& out, size_t n = 120) {
  return testing::PrintToString(out.size() > n ? out.substr(out.size() - n) : out);
}

TEST(WaysOut, EverySignalAtTheFirstQuestion) {
  for (const NamedSignal& sig : EndingSignals()) {
    SCOPED_TRACE(sig.name);
    PtySession s(On(Cells));
    ASSERT_TRUE(s.WaitFor(Q1, Patience));
    ASSERT_FALSE(s.Modes().c_lflag & (ECHO | ICANON));  // raw while it asks
    s.Signal(sig.sig);
    EXPECT_EQ(s.WaitExit(Patience), 128 + sig.sig);
    ExpectInitialModes(s);
    EXPECT_TRUE(s.Output().ends_with(Q1 + Closing + ColoursBack)) << Tail(s.Output());
  }
}

// At the wait after training, with the plot on the screen; the back ends take
// turns, so that each removal is seen with many signals.
TEST(WaysOut, EverySignalAtTheWaitWithThePlot) {
  const Backend* backends[] = {&Cells, &Sixel, &Kitty};
  int turn = 0;
  for (const NamedSignal& sig : EndingSignals()) {
    const Backend& b = *backends[turn++ % 3];
    SCOPED_TRACE(sig.name + " with " + b.name);
    PtySession s(On(b));
    ASSERT_TRUE(ToTheEditor(s, TinySetup));
    ASSERT_TRUE(TrainToTheWait(s));
    ASSERT_NE(s.Output().find(b.shown), std::string::npos) << "no picture";
    s.Signal(sig.sig);
    EXPECT_EQ(s.WaitExit(Patience), 128 + sig.sig);
    ExpectInitialModes(s);
    EXPECT_TRUE(s.Output().ends_with(Closing + b.removal + ColoursBack)) << Tail(s.Output());
  }
}

// As nohup or a shell's background job leaves them: ignored signals stay
// ignored, and the others still restore.
TEST(WaysOut, SignalsIgnoredAtTheStartStayIgnored) {
  SessionOptions o;
  o.ignoredSignals = {SIGHUP, SIGUSR1, SIGTERM};
  PtySession s(o);
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  for (int sig : o.ignoredSignals) s.Signal(sig);
  s.Send("4\r");
  ASSERT_TRUE(s.WaitFor("4\r\n" + Q2, Patience)) << testing::PrintToString(s.Output());
  EXPECT_TRUE(s.Running());
  s.Send("\x03");
  EXPECT_EQ(s.WaitExit(Patience), 128 + SIGINT);
  ExpectInitialModes(s);
  EXPECT_TRUE(s.Output().ends_with(Closing + ColoursBack)) << Tail(s.Output());
}

// The normal end leaves the screen as the second editor left it, in its
// yellow: when e ends it, the program writes nothing more than what gives the
// terminal its default colours back.
// Started in the background, the program leaves the modes of the terminal
// its shell is using alone; brought to the foreground, it enters raw mode
// and works.
TEST(WaysOut, ABackgroundJobLeavesTheModesAlone) {
  SessionOptions o;
  o.program = "/bin/sh";
  // The shell brings the job to the foreground once the test types a line.
  o.arguments = {"-c", std::string("set -m; '") + MN_PROGRAM_PATH + "' & read go; fg"};
  PtySession s(o);
  // The first question is written after the terminal's modes were set up.
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  EXPECT_EQ(ModeDifference(s.Modes(), s.InitialModes()), "") << "raw mode from the background";
  s.Send("\n");
  for (int waited = 0; (s.Modes().c_lflag & ECHO) != 0 && waited < Patience; waited += 50) {
    s.ReadQuiet(50, 100);
  }
  EXPECT_FALSE(s.Modes().c_lflag & (ECHO | ICANON)) << "not raw in the foreground";
  s.Send("4\r");
  EXPECT_TRUE(s.WaitFor(Q2, Patience));
  s.Send("\x03");
  s.WaitExit(Patience);
  EXPECT_EQ(ModeDifference(s.Modes(), s.InitialModes()), "");
}

TEST(WaysOut, TheNormalEndKeepsTheColours) {
  PtySession s;
  ASSERT_TRUE(ToTheEditor(s, TinySetup));
  ASSERT_TRUE(TrainToTheWait(s));
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.ReadQuiet();
  ASSERT_TRUE(s.TakeOutput().ends_with("\x1b[1;33;40m"));  // the editor's frame ends in yellow
  s.Send("e");
  EXPECT_EQ(s.WaitExit(Patience), 0);
  EXPECT_EQ(s.Output(), ColoursBack);
  ExpectInitialModes(s);
}

// Once TextMode has taken the plot away, a way out has no picture left to
// remove: in the second editor the normal end writes nothing but the default
// colours given back, and a signal only the closing sequence and the colours,
// also after a kitty picture.
TEST(WaysOut, AfterThePlotNoWayOutRemovesAPictureAgain) {
  for (int sig : {0, SIGTERM}) {
    SCOPED_TRACE(sig);
    PtySession s(On(Kitty));
    ASSERT_TRUE(ToTheEditor(s, TinySetup));
    ASSERT_TRUE(TrainToTheWait(s));
    ASSERT_NE(s.Output().find(Kitty.shown), std::string::npos) << "no picture";
    s.Send("\r");
    ASSERT_TRUE(s.WaitFor(Editor, Patience));
    s.ReadQuiet();
    s.TakeOutput();
    if (sig == 0) {
      s.Send("e");
      EXPECT_EQ(s.WaitExit(Patience), 0);
      EXPECT_EQ(s.Output(), ColoursBack);
    } else {
      s.Signal(sig);
      EXPECT_EQ(s.WaitExit(Patience), 128 + sig);
      EXPECT_EQ(s.Output(), Closing + ColoursBack);
    }
    ExpectInitialModes(s);
  }
}

TEST(WaysOut, EndOfInputEndsWithStatusOneAndTheClosingSequence) {
  SessionOptions o;
  o.inputFromPipe = true;
  PtySession s(o);
  s.Send("4\r");
  ASSERT_TRUE(s.WaitFor(Q2, Patience));
  s.CloseInput();
  EXPECT_EQ(s.WaitExit(Patience), 1);
  EXPECT_TRUE(s.Output().ends_with(Q2 + Closing)) << Tail(s.Output());
  ExpectInitialModes(s);  // the output side was a terminal in raw mode
}

// Waits until the program sleeps in a write to the pty that nobody reads.
bool WaitUntilBlocked(PtySession& s, pid_t program) {
  for (int waited = 0; waited < Patience; waited += 10) {
    if (BlockedWritingOutput(program)) return true;
    if (!s.Running()) return false;
    s.ReadQuiet(10, 10);  // only waits while reading is paused
  }
  return false;
}

testing::AssertionResult Failure(const char* what, const PtySession& s) {
  return testing::AssertionFailure() << what << "; output ends " << Tail(s.Output());
}

testing::AssertionResult Blocked(PtySession& s) {
  if (!WaitUntilBlocked(s, s.ProgramPid())) return Failure("the output never blocked", s);
  return testing::AssertionSuccess();
}

// Answers the dialogue and leaves the first editor; the test answers the
// device attributes query itself, once the pty's buffer is full (but for a
// little room, with leaveRoom).
testing::AssertionResult BlockAtTheAnswer(PtySession& s, const std::string& setup,
                                          const std::string& answer, bool leaveRoom) {
  if (auto edited = ToTheEditor(s, setup); !edited) return edited;
  s.Send("e");
  if (!s.WaitFor("\x1b[c", Patience)) return Failure("no device attributes query", s);
  s.PauseReading();
  s.FillOutputBuffer(leaveRoom);
  s.Send(answer);
  return Blocked(s);
}

// Ten patterns on 8 x 8, ten outputs, twenty hidden units, 32000 epochs
// with a protocol every 50: a hundred traces growing for a while, in sixel
// frames of 2 to 6 KB.
testing::AssertionResult BlockInTheSixelPlot(PtySession& s, bool leaveRoom) {
  return BlockAtTheAnswer(s, "10\r8\r8\r10\r20\r32000\r50\r1\r", SixelAttributes, leaveRoom);
}

// The first frame of character cells writes every cell, some 12 KB here.
testing::AssertionResult BlockInTheCellPlot(PtySession& s, bool leaveRoom) {
  return BlockAtTheAnswer(s, TinySetup, "\x1b[?62;22c", leaveRoom);
}

// The editor redraws for every key typed.
testing::AssertionResult BlockInTheEditor(PtySession& s, bool leaveRoom) {
  if (auto edited = ToTheEditor(s, TinySetup); !edited) return edited;
  s.ReadQuiet();
  s.PauseReading();
  s.FillOutputBuffer(leaveRoom);
  s.Send(std::string(200, '4'));  // no move at the left edge: only redraws
  return Blocked(s);
}

// Ways to leave the program with its output blocked on a terminal that has
// stopped reading.
struct Stall {
  const char* name;
  int columns, rows, pixelWidth, pixelHeight;
  const std::string& removal;  // what takes the picture away
  testing::AssertionResult (*block)(PtySession&, bool leaveRoom);
};

const std::string NoPicture;
const Stall SixelPlot{
    "the sixel plot while training", 80, 25, 1280, 800, ClearPicture, BlockInTheSixelPlot};
const Stall CellPlot{
    "the first frame of character cells", 200, 60, 0, 0, ClearPicture, BlockInTheCellPlot};
const Stall EditorRedraws{"the editor redrawing", 80, 25, 0, 0, NoPicture, BlockInTheEditor};

SessionOptions On(const Stall& stall) {
  SessionOptions o;
  o.replies.deviceAttributes = "";  // the test answers
  o.columns = stall.columns;
  o.rows = stall.rows;
  o.pixelWidth = stall.pixelWidth;
  o.pixelHeight = stall.pixelHeight;
  return o;
}

// A terminal that reads nothing (flow control, a hung connection): a way out
// does not wait for it.
TEST(WaysOut, SigtermEndsTheProgramOnATerminalThatStoppedReading) {
  for (const Stall* stall : {&SixelPlot, &CellPlot, &EditorRedraws}) {
    SCOPED_TRACE(stall->name);
    PtySession s(On(*stall));
    // Not a byte of room: a write that waits for the terminal never ends.
    const testing::AssertionResult blocked = stall->block(s, false);
    EXPECT_TRUE(blocked);
    if (!blocked) continue;
    s.Signal(SIGTERM);
    // Generous for a busy machine; a program that waits for the terminal
    // never ends at all.
    EXPECT_EQ(s.WaitExit(5000), 128 + SIGTERM);
    ExpectInitialModes(s);
  }
}

// Output stopped for real (flow control on the pty): a way out gives up on
// the terminal after a moment. The bound is far above that moment, for a
// busy machine, and well below ten times it.
TEST(WaysOut, AWayOutGivesUpOnAStoppedTerminalWithinAMoment) {
  PtySession s;
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  s.ReadQuiet();
  s.StopOutput(true);
  const auto signalled = std::chrono::steady_clock::now();
  s.Signal(SIGTERM);
  const std::optional<int> status = s.WaitExit(Patience);
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - signalled)
                          .count();
  s.StopOutput(false);
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_LT(tookMs, 700) << "the way out waited for the stopped terminal";
  s.ReadQuiet();
  EXPECT_EQ(s.Output().find(Closing), std::string::npos) << "the output was not stopped";
  ExpectInitialModes(s);
}

const std::string FrameStart = "\x1b[?2026h";
const std::string FrameEnd = "\x1b[?2026l";

// True when the output ends inside a frame: after its start (or a piece of
// it) and before its end.
bool EndsInsideAFrame(std::string_view out) {
  for (size_t k = 1; k < FrameStart.size(); ++k) {
    if (out.ends_with(std::string_view(FrameStart).substr(0, k))) return true;
  }
  size_t start = out.rfind(FrameStart);
  return start != std::string_view::npos && out.find(FrameEnd, start) == std::string_view::npos;
}

// A way out in the middle of a frame: once the terminal reads again, what
// the cut frame opened (an image string, synchronized update, a colour) is
// closed and the picture removed.
TEST(WaysOut, SigtermInTheMiddleOfAFrameClosesIt) {
  for (const Stall* stall : {&SixelPlot, &CellPlot}) {
    SCOPED_TRACE(stall->name);
    PtySession s(On(*stall));
    // Less room than a frame takes: it blocks in its middle.
    const testing::AssertionResult blocked = stall->block(s, true);
    EXPECT_TRUE(blocked);
    if (!blocked) continue;
    s.Signal(SIGTERM);
    s.ResumeReading();
    EXPECT_EQ(s.WaitExit(Patience), 128 + SIGTERM);
    const std::string& out = s.Output();
    const std::string end = Closing + stall->removal + ColoursBack;
    EXPECT_TRUE(out.ends_with(end)) << Tail(out);
    if (out.ends_with(end)) {
      EXPECT_TRUE(EndsInsideAFrame(std::string_view(out).substr(0, out.size() - end.size())))
          << "no frame was cut: " << Tail(out, 300);
    }
    ExpectInitialModes(s);
  }
}

// The output with complete escape sequences and strings taken out: what a
// terminal would show as text (or take as the data of a cut image string).
std::string OutsideSequences(std::string_view out) {
  std::string text;
  for (size_t i = 0; i < out.size();) {
    if (out[i] != '\x1b' || i + 1 >= out.size()) {
      text += out[i++];
    } else if (out[i + 1] == '[') {
      size_t end = i + 2;
      while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7e)) ++end;
      i = end + 1;
    } else if (out[i + 1] == 'P' || out[i + 1] == '_' || out[i + 1] == ']') {
      size_t end = out.find("\x1b\\", i + 2);
      i = end == std::string_view::npos ? out.size() : end + 2;
    } else {
      i += 2;  // ESC 7, ESC 8, ESC \ ...
    }
  }
  return text;
}

// Ctrl-Z in the middle of a frame: the closing sequence comes at the stop,
// and after fg the program begins a fresh frame instead of sending the rest
// of the cut one (which the terminal would now show as text).
void StopInTheMiddleOfAFrame(const Stall& stall) {
  SessionOptions o = On(stall);
  o.jobControl = true;
  PtySession s(o);
  // Less room than a frame takes: it blocks in its middle.
  ASSERT_TRUE(stall.block(s, true));
  ASSERT_TRUE(s.SignalProgram(SIGTSTP));  // as Ctrl-Z, but without the pty's flush of its output
  s.ResumeReading();
  ASSERT_TRUE(s.WaitFor("stopped=148\r\n", Patience)) << Tail(s.Output());
  const std::string atStop = s.Output().substr(0, s.Output().find("stopped=148"));
  const std::string end = Closing + stall.removal + ColoursBack;
  EXPECT_TRUE(atStop.ends_with(end)) << Tail(atStop);
  if (atStop.ends_with(end)) {
    EXPECT_TRUE(EndsInsideAFrame(std::string_view(atStop).substr(0, atStop.size() - end.size())))
        << "no frame was cut: " << Tail(atStop, 300);
  }
  ExpectInitialModes(s);

  s.TakeOutput();
  ASSERT_TRUE(s.ContinueJob());
  // fg writes the job's command line; then the program goes on.
  ASSERT_TRUE(s.WaitFor("\r\n", Patience));
  const size_t goesOn = s.Output().find("\r\n") + 2;
  ASSERT_TRUE(s.WaitFor(FrameStart, Patience))
      << "no frame after fg: " << testing::PrintToString(s.Output().substr(0, 300));
  const std::string beforeFrame =
      s.Output().substr(goesOn, s.Output().find(FrameStart, goesOn) - goesOn);
  EXPECT_TRUE(OutsideSequences(beforeFrame).empty())
      << "after fg, before the next frame: " << Tail(beforeFrame, 300);
}

TEST(WaysOut, StopInTheMiddleOfAFrameDropsItsRest) {
  for (const Stall* stall : {&SixelPlot, &CellPlot}) {
    SCOPED_TRACE(stall->name);
    StopInTheMiddleOfAFrame(*stall);
  }
}

// Stop after stop at the wait, each as soon as the picture is back: every
// stop takes the picture away with the closing sequence, and every fg brings
// it back. (A continue that comes just before the program goes to sleep must
// still wake it.)
TEST(WaysOut, EveryFgAtTheWaitBringsThePictureBack) {
  SessionOptions o = On(Kitty);
  o.jobControl = true;
  PtySession s(o);
  ASSERT_TRUE(ToTheEditor(s, TinySetup));
  ASSERT_TRUE(TrainToTheWait(s));
  ASSERT_NE(s.Output().find(Kitty.shown), std::string::npos) << "no picture";
  const pid_t program = s.ProgramPid();
  ASSERT_GT(program, 0);
  for (int stop = 1; stop <= 100; ++stop) {
    SCOPED_TRACE(testing::Message() << "stop " << stop);
    kill(program, SIGTSTP);  // at once: the program may not be asleep yet
    s.TakeOutput();
    ASSERT_TRUE(s.WaitFor("stopped=148\r\n", Patience)) << Tail(s.Output());
    const std::string atStop = s.Output().substr(0, s.Output().find("stopped=148"));
    ASSERT_TRUE(atStop.ends_with(Closing + Kitty.removal + ColoursBack)) << Tail(atStop);
    s.TakeOutput();
    ASSERT_TRUE(s.ContinueJob());
    ASSERT_TRUE(s.WaitFor(Kitty.shown, Patience)) << "the picture did not come back after fg";
  }
  s.Send("\r");  // ends the wait
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("e");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

}  // namespace
}  // namespace e2e
