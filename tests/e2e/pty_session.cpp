/*
 * Runs a program on a pseudo-terminal of its own and plays the terminal for it: types bytes,
 * collects what it prints and answers its queries. The constructor forks the child; after that its
 * output comes in through ReadUpTo, which appends it to output_, where WaitFor searches, and to
 * scan_, from which Respond removes what it has dealt with. No thread reads in the background, so
 * queries are answered only while a method that reads is running. status_ is set once the child's
 * exit has been collected, and the methods check it before they signal or wait for the pid. The
 * free functions at the end lead a session through its usual dialogue and look up processes in
 * /proc.
 */
#include "tests/e2e/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/e2e/texts.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll would take a negative timeout as waiting for ever. Fractions are cut
// off, so a deadline 0.6 ms away already counts as 0.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Gives up, with an exception, once stalledMs pass without the reader taking a
// byte.
void WriteAll(int fd, std::string_view bytes, int stalledMs) {
  auto stalledAt = Clock::now() + std::chrono::milliseconds(stalledMs);
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        if (MsLeft(stalledAt) == 0) {
          throw std::runtime_error("the program took none of the last " +
                                   std::to_string(bytes.size()) + " bytes typed for " +
                                   std::to_string(stalledMs) + " ms");
        }
        // Waits for room in slices of at most 100 ms, so that the loop comes back to check the
        // stall deadline.
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;  // the program is gone; the test sees that in its output
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    // Each accepted piece restarts the clock: a long input may take longer than stalledMs in all,
    // as long as it keeps moving.
    stalledAt = Clock::now() + std::chrono::milliseconds(stalledMs);
  }
}

// 'text' for /bin/sh, with every ' inside closed, escaped and reopened.
std::string ShellQuoted(const std::string& text) {
  // So it's becomes 'it'\''s', one word to the shell.
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Built from nothing rather than copied, so that the test runner's own terminal and locale
// settings don't change what the program prints. Only the names listed here are passed on, and
// only where they are set.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8"};
  for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  for (const std::string& entry : extra) {
    // The name keeps its '=', so that an entry for TERM replaces TERM=... but leaves a
    // TERMINFO=... alone.
    std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
    env.push_back(entry);
  }
  return env;
}

}  // namespace

// The window size is given to openpty, so it holds before the child runs and its first size query
// already finds it.
PtySession::PtySession(SessionOptions options) : options_(std::move(options)) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options_.columns);
  size.ws_row = static_cast<unsigned short>(options_.rows);
  size.ws_xpixel = static_cast<unsigned short>(options_.pixelWidth);
  size.ws_ypixel = static_cast<unsigned short>(options_.pixelHeight);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Read before the child exists: these are the modes the program will find, for comparing with
  // those it leaves behind.
  tcgetattr(master_, &initialModes_);
  int pipeFds[2] = {-1, -1};
  if (options_.inputFromPipe && pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");

  // Everything the child needs is prepared before fork: after it, the child
  // only calls async-signal-safe functions.
  std::vector<std::string> env = ChildEnvironment(options_.environment);
  // execve wants plain pointers ended by a null one. They point into the strings of env, which
  // must not be changed from here on.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {options_.program};
  args.insert(args.end(), options_.arguments.begin(), options_.arguments.end());
  if (options_.jobControl) {
    char directory[] = "/tmp/musternetz-e2e-XXXXXX";
    if (mkdtemp(directory) == nullptr) throw std::runtime_error("mkdtemp failed");
    jobDirectory_ = directory;
    jobFifo_ = jobDirectory_ + "/go";
    if (mkfifo(jobFifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // set -m puts the program in a process group of its own, so that stopping it leaves the shell
    // running. Status 148 is 128 + 20, a job stopped by SIGTSTP: the shell then prints
    // stopped=148, blocks reading the FIFO until ContinueJob writes a line, and resumes the job
    // with fg. Any other status ends the loop and becomes the shell's own exit status, which
    // WaitExit reports.
    std::string command = "set -m;";
    for (const std::string& a : args) command += " " + ShellQuoted(a);
    command += "; s=$?; while [ $s -eq 148 ]; do echo stopped=$s; read go < " +
               ShellQuoted(jobFifo_) + "; fg; s=$?; done; exit $s";
    args = {"/bin/sh", "-c", command};
  }
  // Filled only now, as job control may have replaced args with the shell's command line.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(master_);
    // Starts a new session with the pty as its controlling terminal and puts it on descriptors 0,
    // 1 and 2. The redirections below must come after it, or it would overwrite them.
    if (login_tty(slave) != 0) _exit(126);
    if (options_.inputFromPipe) {
      dup2(pipeFds[0], 0);
      close(pipeFds[0]);
      // The child must not keep the write end: with a copy of it open, it would never see the end
      // of its input after CloseInput.
      close(pipeFds[1]);
    }
    if (options_.inputClosed) close(0);
    if (options_.outputClosed) close(1);
    rlimit noCore{0, 0};  // a test that ends the program with a crash signal leaves no core file
    setrlimit(RLIMIT_CORE, &noCore);
    // Default signal dispositions, whatever the test runner had, but for
    // those the test wants ignored.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    // An ignored signal stays ignored across execve, and so does the signal mask, hence both are
    // reset here. The calls for signals that can't be changed, such as SIGKILL, just fail.
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &action, nullptr);
    action.sa_handler = SIG_IGN;
    for (int sig : options_.ignoredSignals) sigaction(sig, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    // Reached only if execve failed. _exit skips the exit handlers and stdio buffers inherited
    // from the test runner, which would otherwise run or be written twice.
    _exit(127);
  }
  // With the parent's copy closed, only the program's side keeps the pty open, so reads can tell
  // when the last process has let go of it.
  close(slave);
  if (options_.inputFromPipe) {
    close(pipeFds[0]);
    inputPipe_ = pipeFds[1];
  }
  // Non-blocking, so that WriteAll gets EAGAIN and can time out when the program doesn't read,
  // instead of hanging the test.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
  // The children are looked up before the shell is killed: once it is dead they get another parent
  // and ChildrenOf no longer finds them. The waitpid then collects the child, so that no zombie
  // stays behind.
  if (pid_ > 0 && !status_) {
    // A program that a shell started goes too.
    for (pid_t child : ChildrenOf(pid_)) kill(child, SIGKILL);
    kill(pid_, SIGKILL);
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  if (inputPipe_ >= 0) close(inputPipe_);
  if (filler_ >= 0) close(filler_);
  if (master_ >= 0) close(master_);
  if (!jobFifo_.empty()) {
    unlink(jobFifo_.c_str());
    rmdir(jobDirectory_.c_str());
  }
}

void PtySession::Send(std::string_view bytes) {
  WriteAll(options_.inputFromPipe ? inputPipe_ : master_, bytes, options_.stalledInputMs);
}

// The program reads the end of its input once it has used up what is in the pipe. The -1 keeps the
// destructor from closing the descriptor a second time.
void PtySession::CloseInput() {
  if (inputPipe_ >= 0) close(inputPipe_);
  inputPipe_ = -1;
}

// The kernel tells the terminal's foreground process group of a changed size with SIGWINCH;
// nothing else has to be sent.
void PtySession::Resize(int columns, int rows, int pixelWidth, int pixelHeight) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_xpixel = static_cast<unsigned short>(pixelWidth);
  size.ws_ypixel = static_cast<unsigned short>(pixelHeight);
  ioctl(master_, TIOCSWINSZ, &size);
}

// Goes to the direct child, which under job control is the shell; SignalProgram reaches the
// program itself.
void PtySession::Signal(int sig) {
  if (pid_ > 0 && !status_) kill(pid_, sig);
}

bool PtySession::SignalProgram(int sig) {
  pid_t program = ProgramPid();
  return program > 0 && Running() && kill(program, sig) == 0;
}

// True if bytes came. While reading_ is off the time is only slept away, so the pty fills up and
// the program can be caught blocked in a write.
bool PtySession::ReadSome(int timeoutMs) {
  if (!reading_) {
    poll(nullptr, 0, timeoutMs);
    return false;
  }
  return ReadUpTo(65536, timeoutMs) > 0;
}

size_t PtySession::ReadUpTo(size_t most, int timeoutMs) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return 0;
  char buf[65536];
  ssize_t n = read(master_, buf, std::min(most, sizeof buf));
  if (n <= 0) {
    // EIO: no process has the pty open any more. Don't spin on it.
    if (n < 0 && errno != EAGAIN && errno != EINTR && timeoutMs > 0) {
      poll(nullptr, 0, std::min(timeoutMs, 10));
    }
    return 0;
  }
  // Two copies, because they are used up separately: TakeOutput may empty output_ while scan_
  // still holds the first half of a query.
  output_.append(buf, static_cast<size_t>(n));
  scan_.append(buf, static_cast<size_t>(n));
  if (options_.autoRespond) Respond();
  return static_cast<size_t>(n);
}

// Suspends or resumes output on the program's side of the pty. That side is opened on first use,
// with O_NOCTTY so that it can't become the test runner's controlling terminal, and stays open in
// filler_ until the destructor.
void PtySession::StopOutput(bool stopped) {
  if (filler_ < 0) filler_ = open(ptsname(master_), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  if (filler_ < 0 || tcflow(filler_, stopped ? TCOOFF : TCOON) != 0) {
    throw std::runtime_error("cannot stop the pty's output");
  }
}

// The filling is NUL bytes, which turn up in output_ once they are read.
void PtySession::FillOutputBuffer(bool leaveRoom) {
  if (filler_ < 0) filler_ = open(ptsname(master_), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  if (filler_ < 0) throw std::runtime_error("cannot open the pty's program side");
  // Big pieces first, then single bytes: the pty takes small writes into
  // room that a big one no longer finds. Full once a write is refused twice
  // in a row, a moment apart, as the pty passes data on in the background.
  const std::string zeros(512, '\0');
  for (size_t piece : {zeros.size(), size_t{1}}) {
    for (int refused = 0; refused < 2;) {
      if (write(filler_, zeros.data(), piece) > 0) {
        refused = 0;
      } else {
        ++refused;
        poll(nullptr, 0, 20);
      }
    }
  }
  // Then read back, a little at a time, until a byte fits again. The pty
  // hands on what waits behind the bytes read in the background; the room is
  // there once it has refilled what we read from.
  while (leaveRoom) {
    // Say 4000 bytes wait and 256 are read: the loop below gives the pty up to a second to get
    // from 3744 back to 4000 before the next byte is tried.
    int before = 0, now = 0;
    ioctl(master_, FIONREAD, &before);
    if (ReadUpTo(256, 1000) == 0) return;
    for (int waited = 0; waited < 1000 && ioctl(master_, FIONREAD, &now) == 0 && now < before;
         waited += 5) {
      poll(nullptr, 0, 5);
    }
    if (write(filler_, zeros.data(), 1) == 1) return;
  }
}

// Looks for complete queries in the output not yet searched and answers them;
// an incomplete sequence at the end waits for the next read.
void PtySession::Respond() {
  const TerminalReplies& r = options_.replies;
  size_t pos = 0;
  while ((pos = scan_.find('\x1b', pos)) != std::string::npos) {
    // A lone ESC at the end: its kind isn't known yet, so pos stays on it and it is kept.
    if (pos + 1 >= scan_.size()) break;
    char kind = scan_[pos + 1];
    size_t end;                                       // one past the sequence
    if (kind == '_' || kind == 'P' || kind == ']') {  // string up to ST (OSC also BEL)
      size_t st = scan_.find("\x1b\\", pos + 2);
      size_t bel = kind == ']' ? scan_.find('\x07', pos + 2) : std::string::npos;
      end = st == std::string::npos ? std::string::npos : st + 2;
      // Whichever terminator comes first ends the sequence; otherwise a BEL-ended OSC would
      // swallow everything up to some later ST.
      if (bel != std::string::npos && (end == std::string::npos || bel + 1 < end)) end = bel + 1;
      if (end == std::string::npos) break;
      std::string_view body(scan_.data() + pos + 2, end - pos - 2);
      if (kind == '_' && body.starts_with("G") && body.find("a=q") != std::string_view::npos &&
          !r.kitty.empty()) {
        WriteAll(master_, r.kitty, options_.stalledInputMs);
      }
      // The default colours: "10;?" and "11;?" before the terminator.
      const std::string_view asked = body.substr(0, body.find_first_of("\x1b\a"));
      const std::string terminator = r.colourBell ? "\a" : "\x1b\\";
      if (kind == ']' && asked == "10;?" && !r.foreground.empty()) {
        WriteAll(master_, "\x1b]10;" + r.foreground + terminator, options_.stalledInputMs);
      }
      if (kind == ']' && asked == "11;?" && !r.background.empty()) {
        WriteAll(master_, "\x1b]11;" + r.background + terminator, options_.stalledInputMs);
      }
    } else if (kind == '[') {
      // A control sequence runs up to its final byte, 0x40 to 0x7e: the c of ESC [ 0 c, the S of
      // ESC [ ? 2 ; 1 ; 0 S. An empty reply in the options means that the terminal stays silent on
      // that query.
      end = pos + 2;
      while (end < scan_.size() && !(scan_[end] >= 0x40 && scan_[end] <= 0x7e)) ++end;
      if (end >= scan_.size()) break;
      ++end;
      std::string_view seq(scan_.data() + pos, end - pos);
      if ((seq == "\x1b[c" || seq == "\x1b[0c") && !r.deviceAttributes.empty()) {
        WriteAll(master_, r.deviceAttributes, options_.stalledInputMs);
      } else if (seq == "\x1b[>c" && !r.secondaryAttributes.empty()) {
        WriteAll(master_, r.secondaryAttributes, options_.stalledInputMs);
      } else if (seq == "\x1b[?2;1;0S" && r.sixelGeometry) {
        // Asked of the pty now rather than taken from the options, so that the answer follows
        // every Resize.
        winsize now{};
        ioctl(master_, TIOCGWINSZ, &now);
        WriteAll(master_,
                 "\x1b[?2;0;" + std::to_string(now.ws_xpixel) + ";" +
                     std::to_string(now.ws_ypixel) + "S",
                 options_.stalledInputMs);
      } else if (seq == "\x1b[14t" && r.pixelWidth > 0 && r.pixelHeight > 0) {
        // The answer gives the height before the width.
        WriteAll(
            master_,
            "\x1b[4;" + std::to_string(r.pixelHeight) + ";" + std::to_string(r.pixelWidth) + "t",
            options_.stalledInputMs);
      }
    } else {
      end = pos + 2;
    }
    pos = end;
  }
  // pos is npos when no ESC is left, and all of the text goes. After a break it is the start of
  // the unfinished sequence, and only what lies before it goes: from "ab" and ESC [ the last two
  // bytes stay.
  scan_.erase(0, pos == std::string::npos ? scan_.size() : pos);
}

// Searches everything since the last TakeOutput and doesn't use it up, so a text that came earlier
// counts at once. To wait for a second appearance, call TakeOutput before causing it.
bool PtySession::WaitFor(std::string_view text, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (output_.find(text) == std::string::npos) {
    int left = MsLeft(deadline);
    if (left == 0) return false;
    ReadSome(left);
  }
  return true;
}

// Returns once quietMs pass without output, or at the overall timeout, without telling which.
// Every arrival starts a new quiet span. The inner loop is needed because ReadSome can come back
// empty before its time is up.
void PtySession::ReadQuiet(int quietMs, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (MsLeft(deadline) > 0) {
    auto quietUntil = Clock::now() + std::chrono::milliseconds(quietMs);
    bool got = false;
    while (!got && MsLeft(quietUntil) > 0 && MsLeft(deadline) > 0) {
      got = ReadSome(std::min(MsLeft(quietUntil), MsLeft(deadline)));
    }
    if (!got) return;
  }
}

std::string PtySession::TakeOutput() {
  std::string out;
  out.swap(output_);
  return out;
}

// Reads while it waits, since a program blocked on a full pty could never exit. Gives nullopt on
// timeout; the status is kept, so later calls return it again.
std::optional<int> PtySession::WaitExit(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!status_) {
    int st = 0;
    pid_t got = waitpid(pid_, &st, WNOHANG);
    if (got == pid_) {
      // Death by a signal is reported as a shell does it: SIGTERM, 15, gives 143.
      status_ = WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st);
      break;
    }
    int left = MsLeft(deadline);
    if (left == 0) return std::nullopt;
    ReadSome(std::min(left, 20));
  }
  while (reading_ && ReadSome(0)) {  // the last output, still buffered in the pty
  }
  return status_;
}

// Collects the exit status if there is one. waitpid hands it out only once, so it has to be stored
// here for WaitExit to find.
bool PtySession::Running() {
  if (status_) return false;
  int st = 0;
  if (waitpid(pid_, &st, WNOHANG) == pid_) {
    status_ = WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st);
    return false;
  }
  return true;
}

// On Linux the master descriptor reports the modes of the program's side.
termios PtySession::Modes() const {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}

bool PtySession::ContinueJob(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    // Fails (ENXIO) until the shell has opened its end.
    int fd = open(jobFifo_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      WriteAll(fd, "\n", options_.stalledInputMs);
      close(fd);
      return true;
    }
    if (MsLeft(deadline) == 0) return false;
    // Reading goes on meanwhile, so that the shell isn't held up printing its stopped= line before
    // it gets to the FIFO.
    ReadSome(10);
  }
}

// The child itself where the program was started directly. Otherwise pid_ is a shell or another
// program, and its direct children are searched until one runs the wanted executable. Looks at
// least once even with no time left; -1 if none is found.
pid_t PtySession::ProgramPid(int timeoutMs) {
  if (!options_.jobControl && options_.program == MN_PROGRAM_PATH) return pid_;
  std::error_code error;
  // The exe links in /proc hold resolved paths, so the path compared with them has its symbolic
  // links resolved too.
  const std::filesystem::path program =
      std::filesystem::canonical(options_.jobControl ? options_.program : MN_PROGRAM_PATH, error);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    for (pid_t child : ChildrenOf(pid_)) {
      auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error);
      if (!error && exe == program) return child;
    }
    ReadSome(10);
  } while (MsLeft(deadline) > 0);
  return -1;
}

namespace {

// On failure shows the last 300 bytes of output, with control characters escaped so that they
// don't act on the tester's terminal.
testing::AssertionResult Step(PtySession& s, std::string_view text, const char* what) {
  if (s.WaitFor(text, Patience)) return testing::AssertionSuccess();
  const std::string& out = s.Output();
  return testing::AssertionFailure()
         << what << " did not come; the output ends "
         << testing::PrintToString(out.size() > 300 ? out.substr(out.size() - 300) : out);
}

}  // namespace

// The setup is typed only once the first question is there; a step that fails is returned as it
// is, naming what did not come.
testing::AssertionResult ToTheEditor(PtySession& s, std::string_view setup) {
  if (auto asked = Step(s, Q1, "the first question"); !asked) return asked;
  s.Send(setup);
  return Step(s, Editor, "the editor");
}

// Expects the session at the editor. For a second training, call TakeOutput first, or the bells of
// the one before satisfy the wait at once.
testing::AssertionResult TrainToTheWait(PtySession& s) {
  s.Send("e");
  return Step(s, Bells, "the wait after training");
}

// The value of one line, such as "S (sleeping)" for State; empty if the process is gone or has no
// such line. The colon has to follow the name directly, so Sig doesn't match SigQ.
std::string ProcStatus(pid_t pid, std::string_view name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        line[name.size()] == ':') {
      size_t value = line.find_first_not_of(" \t", name.size() + 1);
      return value == std::string::npos ? std::string() : line.substr(value);
    }
  }
  return {};
}

// Reads the leading decimal number and leaves any unit: "1234 kB" gives 1234. -1 where the value
// is missing or doesn't start with a digit.
long ProcStatusNumber(pid_t pid, std::string_view name) {
  std::string value = ProcStatus(pid, name);
  if (value.empty() || value[0] < '0' || value[0] > '9') return -1;
  return std::stol(value);
}

bool BlockedWritingOutput(pid_t pid) {
  // "<number> <arguments...>" while in a system call; "running" otherwise.
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fd;
  if (!(in >> number >> fd)) return false;
  // The first argument of write and writev is the descriptor, given in hexadecimal: 0x1 is
  // standard output. State S, sleeping, tells a call that is waiting from one just passing
  // through.
  return (number == SYS_write || number == SYS_writev) && fd == "0x1" &&
         ProcStatus(pid, "State").starts_with("S");
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    // One line; read through the stream, which turns a process that has just
    // gone (a read error) into an empty line instead of an exception.
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // The last ')' ends the name whatever it contains: in "7 (a) b) S 3" the rest is " S 3", state
    // S and parent 3.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = -1;
    if (rest >> state >> parent && parent == pid) children.push_back(std::stoi(name));
  }
  return children;
}

// Empty when the flags and control characters agree, so a test can compare with "" and have the
// differences printed when it fails. Flags are written in hexadecimal, control characters in
// decimal; line speeds are not compared.
std::string ModeDifference(const termios& a, const termios& b) {
  std::ostringstream out;
  auto field = [&](const char* name, tcflag_t x, tcflag_t y) {
    if (x != y) out << name << " " << std::hex << x << " vs " << y << std::dec << "; ";
  };
  field("c_iflag", a.c_iflag, b.c_iflag);
  field("c_oflag", a.c_oflag, b.c_oflag);
  field("c_cflag", a.c_cflag, b.c_cflag);
  field("c_lflag", a.c_lflag, b.c_lflag);
  for (size_t i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) {
      out << "c_cc[" << i << "] " << int(a.c_cc[i]) << " vs " << int(b.c_cc[i]) << "; ";
    }
  }
  return out.str();
}

}  // namespace e2e
