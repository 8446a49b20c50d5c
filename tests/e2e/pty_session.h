// Runs the program in a pseudo-terminal for end-to-end tests: type bytes,
// read what it writes, answer the terminal queries it sends the way a real
// terminal would, and wait for its exit. Every wait has a timeout, and typing
// gives up on a program that reads none of it, so a test never hangs on a
// program that stops answering.
//
//   e2e::PtySession s;                      // starts MN_PROGRAM_PATH, 80 x 25
//   ASSERT_TRUE(s.WaitFor("(1.. 10)? "));    // output so far contains it
//   s.Send("4\r");
//   s.Send("\x03");                          // Ctrl-C
//   EXPECT_EQ(s.WaitExit(), 128 + SIGINT);
//   EXPECT_TRUE(s.Modes().c_lflag & ECHO);
//
// Most tests begin on the way to the plot: ToTheEditor answers the dialogue,
// TrainToTheWait then trains up to the wait after training.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// What the automatic responder answers. An empty reply means that query is
// left unanswered, like a terminal that does not know it.
struct TerminalReplies {
  // Primary device attributes, asked with "ESC [ c" (or "ESC [ 0 c"). The
  // default is a VT220-like terminal without sixel graphics; a sixel terminal
  // lists attribute 4, e.g. "\x1b[?63;1;2;4;6;9;15;16;22;28c".
  std::string deviceAttributes = "\x1b[?62;22c";
  // Secondary device attributes, asked with "ESC [ > c"; kitty answers
  // "\x1b[>1;4000;29c". Empty: no answer.
  std::string secondaryAttributes;
  // Kitty graphics query ("ESC _ G ... a=q ... ESC \"), sent back as given.
  // Kitty itself answers a query with i=31 by "\x1b_Gi=31;OK\x1b\\".
  std::string kitty;
  // Size in pixels, asked with "ESC [ 14 t" and answered "ESC [ 4 ; h ; w t".
  // 0: no answer.
  int pixelWidth = 0, pixelHeight = 0;
  // The default colours, asked with "ESC ] 10 ; ?" and "ESC ] 11 ; ?" and
  // answered "ESC ] 10 ; <colour> ESC \" (or BEL with colourBell), e.g.
  // "rgb:0000/0000/0000". Empty: no answer.
  std::string foreground, background;
  bool colourBell = false;
  // The largest sixel picture, asked with XTSMGRAPHICS "ESC [ ? 2 ; 1 ; 0 S":
  // answered, as xterm does, with the window's pixel size at that moment
  // ("ESC [ ? 2 ; 0 ; w ; h S"). False: no answer.
  bool sixelGeometry = false;
};

struct SessionOptions {
  std::string program = MN_PROGRAM_PATH;
  std::vector<std::string> arguments;  // after argv[0]
  int columns = 80, rows = 25;
  int pixelWidth = 0, pixelHeight = 0;  // the pty's own window size in pixels
  // The child gets a clean environment: TERM=xterm-256color, LANG=C.UTF-8,
  // PATH, HOME and the sanitizer options from ours, then these "NAME=value"
  // entries (which replace earlier ones of the same name). DISPLAY and the
  // like are not passed on.
  std::vector<std::string> environment;
  // Answer terminal queries found in the output.
  bool autoRespond = true;
  TerminalReplies replies;
  // Standard input from a pipe instead of the pty (output stays on the pty);
  // CloseInput() then gives the program an end of input.
  bool inputFromPipe = false;
  // Standard input, or output, closed when the program starts (`<&-`, `>&-`).
  bool inputClosed = false, outputClosed = false;
  // Signals the child starts with ignored, as nohup does with SIGHUP. Every
  // other signal starts with its default action.
  std::vector<int> ignoredSignals;
  // Runs the program under a shell with job control, so that SIGTSTP stops
  // it as at a user's prompt (a program alone in its session would not
  // stop). Each time the program stops, the shell writes "stopped=148\r\n"
  // and waits for ContinueJob(); then fg writes the job's command line and
  // continues it. The session ends with the program's status. ProgramPid()
  // is the program's process.
  bool jobControl = false;
  // Typing gives up, with an exception that fails the test, once the
  // program has taken no byte of it for this long.
  int stalledInputMs = 20000;
};

class PtySession {
 public:
  explicit PtySession(SessionOptions options = {});
  ~PtySession();  // kills the program if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types bytes (to the pty, or to the input pipe with inputFromPipe). Throws
  // std::runtime_error, which fails the test, when the program takes no byte
  // of them for stalledInputMs.
  void Send(std::string_view bytes);
  // With inputFromPipe: closes the pipe (end of input).
  void CloseInput();
  // Sends a signal to the session's process.
  void Signal(int sig);
  // Changes the pty's window size, as a terminal window that is resized
  // does: the program's process group gets SIGWINCH.
  void Resize(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);
  // Sends a signal to ProgramPid(); false when there is none.
  bool SignalProgram(int sig);

  // Stops reading the pty: the program's output fills the pty's buffer (some
  // 20 KB) and its next write blocks, as on a terminal that reads nothing.
  // Meanwhile WaitFor and ReadQuiet only wait, and WaitExit reads nothing.
  void PauseReading() { reading_ = false; }
  void ResumeReading() { reading_ = true; }
  // With reading paused, while the program does not write (a write in
  // progress keeps every other writer out): fills the pty's buffer up with
  // filler (zero bytes, written to the pty's program side), so that the
  // program's next write blocks at once; with leaveRoom, then reads back
  // just enough for the pty to take bytes again: some, at most about 2 KB
  // (it hands out room in pieces), so that a bigger write blocks in its
  // middle. The filler lands in Output() like the program's output.
  void FillOutputBuffer(bool leaveRoom);
  // Suspends (or resumes) output on the pty itself, as flow control does
  // (tcflow TCOOFF): from then on every write of the program waits, however
  // little it writes.
  void StopOutput(bool stopped);
  // With jobControl: lets the shell continue the stopped program (fg).
  // False when the shell did not get there within timeoutMs.
  bool ContinueJob(int timeoutMs = 20000);

  // Reads until the output received so far contains `text`; false on timeout.
  bool WaitFor(std::string_view text, int timeoutMs = 5000);
  // Reads until no byte has arrived for quietMs (or timeoutMs has passed).
  void ReadQuiet(int quietMs = 200, int timeoutMs = 5000);
  // Every byte the program has written so far (queries included).
  const std::string& Output() const { return output_; }
  // Returns the output received so far and starts collecting afresh.
  std::string TakeOutput();

  // Waits for the program to end, reading its output meanwhile. Returns the
  // exit status, or 128 + the signal number when a signal ended it; nullopt
  // on timeout. After the first success it returns the same value again.
  std::optional<int> WaitExit(int timeoutMs = 5000);
  bool Running();

  // The pty's current modes (echo, canonical mode, ...), also after the end.
  termios Modes() const;
  // The modes the pty had before the program started.
  const termios& InitialModes() const { return initialModes_; }
  pid_t Pid() const { return pid_; }
  // The process that runs MN_PROGRAM_PATH: the session's own, or one its
  // program (a shell) started; -1 when none appears within timeoutMs.
  pid_t ProgramPid(int timeoutMs = 5000);

 private:
  // One read with a timeout; false when nothing arrived (or the pty closed)
  // or reading is paused.
  bool ReadSome(int timeoutMs);
  // One read of at most `most` bytes, paused or not; how many came.
  size_t ReadUpTo(size_t most, int timeoutMs);
  void Respond();

  SessionOptions options_;
  int master_ = -1;
  int inputPipe_ = -1;
  int filler_ = -1;  // the pty's program side, for FillOutputBuffer and StopOutput
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_;
  std::string scan_;  // output not yet searched for queries
  termios initialModes_{};
  bool reading_ = true;
  std::string jobDirectory_, jobFifo_;  // with jobControl: where fg's go-ahead comes
};

// The way to where most tests begin, each step within Patience (texts.h),
// and on failure which step did not come and how the output ends: the
// dialogue answered with `setup` up to the first editor ...
testing::AssertionResult ToTheEditor(PtySession& s, std::string_view setup);
// ... then from the editor, e, and training up to its wait (the bells).
testing::AssertionResult TrainToTheWait(PtySession& s);

// What "NAME:\t..." in /proc/<pid>/status says ("S (sleeping)", "1234 kB");
// empty when the process or the line is not there.
std::string ProcStatus(pid_t pid, std::string_view name);
// The number at the start of that line (voluntary_ctxt_switches, VmRSS in
// kB); -1 when there is none.
long ProcStatusNumber(pid_t pid, std::string_view name);
// True while the process sleeps in a write to its standard output, e.g. on a
// pty that nobody reads.
bool BlockedWritingOutput(pid_t pid);
// The processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid);

// Empty when the modes equal; else the fields that differ, for a message.
std::string ModeDifference(const termios& a, const termios& b);

}  // namespace e2e
