// Raw mode, the signal handlers and the closing sequence. What a handler
// touches is plain data set before the handlers are installed, and every
// handler calls only async-signal-safe functions.
#include "term/ways_out.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "term/device_port.h"

namespace term::ways_out {
namespace {

// How long a way out or a stop waits for a terminal that reads nothing.
constexpr int GiveUpMs = 100;

int outFd = -1;        // where the closing bytes and the exit sequence go
bool closing = false;  // output is a terminal: the closing sequence goes too
int modeFd = -1;       // the terminal whose modes we change; -1 on pipes
termios savedModes, rawModes;
volatile sig_atomic_t rawActive = 0;  // the terminal is in raw mode now
volatile sig_atomic_t wantRaw = 0;    // the program runs and wants it raw

constexpr size_t ExitSequenceCapacity = 4096;
char exitSequence[ExitSequenceCapacity];
volatile sig_atomic_t exitSequenceLength = 0;

// The default colours, ours and the terminal's, filled by UseColours with
// every signal blocked before wantColours is raised: a handler writes ours
// only while wantColours is up, and theirs only while coloursInForce is,
// which only ours being written raises.
char ourColours[ColoursCapacity], theirColours[ColoursCapacity];
size_t ourColoursLength = 0, theirColoursLength = 0;
volatile sig_atomic_t coloursInForce = 0;  // ours are on the screen: a way out gives back
volatile sig_atomic_t wantColours = 0;     // the program runs with its own colours

volatile sig_atomic_t interruptions = 0;
volatile sig_atomic_t stopsDeferred = 0;
// Flags the handlers set and the main flow takes: lock-free atomics, so that
// taking one is a single exchange no signal can fall into.
std::atomic<int> stopPending = 0;
// Set when the program continues after a stop: what was on the screen may be
// gone (the exit sequence removed the picture, the shell wrote its lines).
std::atomic<int> resumed = 0;
std::atomic<int> resized = 0;
static_assert(std::atomic<int>::is_always_lock_free);

// The fatal handlers run on a stack of their own, so that a stack overflow
// restores the terminal too.
alignas(16) char alternateStack[1 << 17];
stack_t previousStack;
// The self-pipe: the handlers write a byte, the waits poll the read end.
int wakePipe[2] = {-1, -1};

struct sigaction previousActions[NSIG];
bool installed[NSIG];

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes without ever blocking, giving up at the deadline. The descriptor is
// non-blocking only meanwhile: its flags are shared with the shell.
void WriteWithin(int fd, const char* data, size_t size, int64_t deadline) {
  int flags = fcntl(fd, F_GETFL);
  bool change = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (change) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int64_t left = deadline - MonotonicMs();
      if (left <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, int(left));
    } else {
      break;  // the terminal is gone
    }
  }
  if (change) fcntl(fd, F_SETFL, flags);
}

// Async-signal-safe (write, fcntl, poll): the terminal's own colours back,
// when ours are in force.
void GiveColoursBack(int64_t deadline) {
  if (!coloursInForce || outFd < 0) return;
  coloursInForce = 0;
  WriteWithin(outFd, theirColours, theirColoursLength, deadline);
}

// Async-signal-safe (tcgetpgrp, getpgrp, write): ours again, unless they are
// in force already or the program is in the background (then the continue
// into the foreground brings them).
void ColoursAgain() {
  if (!wantColours || coloursInForce || outFd < 0) return;
  pid_t foreground = tcgetpgrp(outFd);
  if (foreground > 0 && foreground != getpgrp()) return;
  coloursInForce = 1;
  WriteWithin(outFd, ourColours, ourColoursLength, MonotonicMs() + GiveUpMs);
}

// Async-signal-safe: what a cut frame left open is closed, the picture goes,
// the colours and the modes come back. The exit sequence stays for later
// ways out.
void LeaveScreen() {
  interruptions = interruptions + 1;
  if (outFd >= 0) {
    int64_t deadline = MonotonicMs() + GiveUpMs;
    if (closing) WriteWithin(outFd, Closing.data(), Closing.size(), deadline);
    if (exitSequenceLength > 0) {
      WriteWithin(outFd, exitSequence, size_t(exitSequenceLength), deadline);
    }
    GiveColoursBack(deadline);
  }
  if (rawActive) {
    tcsetattr(modeFd, TCSANOW, &savedModes);
    rawActive = 0;
  }
}

// Raw mode only in the foreground: a job in the background must not change
// the modes of the terminal its shell is using (it enters raw mode when it
// is continued in the foreground). Async-signal-safe.
void EnterRaw() {
  if (modeFd < 0) return;
  // (A terminal that is not the controlling one has no foreground to ask.)
  pid_t foreground = tcgetpgrp(modeFd);
  if (foreground > 0 && foreground != getpgrp()) return;
  if (tcsetattr(modeFd, TCSANOW, &rawModes) != 0) return;
  rawActive = 1;
  if (closing) WriteWithin(outFd, ReportsOff.data(), ReportsOff.size(), MonotonicMs() + GiveUpMs);
}

// Outside the handlers, the modes and the flag that tells the handlers
// whether to restore them change together: no signal may see one without the
// other.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGTTOU);  // a mode change from the background stops, as it should
    sigprocmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

void Wake() {
  if (wakePipe[1] < 0) return;
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(wakePipe[1], &byte, 1);  // full: a wake is there already
  errno = saved;
}

bool IsCrash(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT;
}

// Every signal whose default action ends the process.
bool EndsTheProcess(int sig) {
  switch (sig) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      return true;
  }
}

// A signal that ends the process: restore the terminal, then let the signal
// do what it did before we were here (normally: end the process, so that the
// exit status names it).
void OnFatalSignal(int sig, siginfo_t* info, void*) {
  // A crash signal we were told to ignore, sent by someone else: ignored.
  if (previousActions[sig].sa_handler == SIG_IGN && info != nullptr && info->si_code <= 0 &&
      info->si_pid != getpid()) {
    return;
  }
  LeaveScreen();
  sigaction(sig, &previousActions[sig], nullptr);
  if (previousActions[sig].sa_handler == SIG_IGN) signal(sig, SIG_DFL);
  // A fault raised by the processor recurs when the handler returns, now with
  // the previous action; anything sent by kill or raise is sent again.
  bool processorFault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) &&
                        info != nullptr && info->si_code > 0;
  if (!processorFault) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
  }
}

void OnStop(int);

// Every other signal waits while the stop is on its way: a way out in the
// middle of it would find the descriptor non-blocking or the modes half
// changed. No SA_RESTART: a blocked write or wait returns.
void CatchStops() {
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigfillset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
}

// Gives the shell a sane terminal and stops; on continuing, raw again.
// Async-signal-safe; also called by the main flow for a deferred stop.
void StopHere() {
  int saved = errno;
  LeaveScreen();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, &old);
  raise(SIGTSTP);
  // Continued.
  sigprocmask(SIG_SETMASK, &old, nullptr);
  CatchStops();
  if (wantRaw) EnterRaw();
  ColoursAgain();
  resumed = 1;
  Wake();
  errno = saved;
}

void OnStop(int) {
  if (stopsDeferred && stopPending.exchange(1) == 0) {
    Wake();
    return;
  }
  stopPending = 0;
  StopHere();
}

void OnContinue(int) {
  // Also after a stop we did not see (SIGSTOP), or a continue into the
  // foreground of a job that was in the background: raw again.
  int saved = errno;
  if (wantRaw) EnterRaw();
  ColoursAgain();
  resumed = 1;
  Wake();
  errno = saved;
}

void OnResize(int) {
  resized = 1;
  Wake();
}

void InstallHandlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    installed[sig] = false;
    if (!EndsTheProcess(sig) && sig != SIGTSTP && sig != SIGCONT && sig != SIGWINCH) continue;
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) continue;  // reserved by the C library
    // A signal ignored when we started (nohup, a background job) stays ignored.
    if (old.sa_handler == SIG_IGN && !IsCrash(sig)) continue;
    previousActions[sig] = old;
    struct sigaction sa {};
    if (EndsTheProcess(sig)) {
      sa.sa_sigaction = OnFatalSignal;
      sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigfillset(&sa.sa_mask);
    } else {
      sa.sa_handler = sig == SIGTSTP ? OnStop : sig == SIGCONT ? OnContinue : OnResize;
      // A way out in the middle of a stop or of the colours written on a
      // continue waits for them.
      if (sig == SIGTSTP || sig == SIGCONT) {
        sigfillset(&sa.sa_mask);
      } else {
        sigemptyset(&sa.sa_mask);
      }
    }
    installed[sig] = sigaction(sig, &sa, nullptr) == 0;
  }
}

void RemoveHandlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (installed[sig]) sigaction(sig, &previousActions[sig], nullptr);
    installed[sig] = false;
  }
}

}  // namespace

void Install(int terminalFd, const termios& saved, const termios& raw, int screenFd,
             bool screenIsTerminal) {
  SignalsBlocked blocked;
  modeFd = terminalFd;
  savedModes = saved;
  rawModes = raw;
  outFd = screenFd;
  closing = screenIsTerminal;
  exitSequenceLength = 0;
  wantColours = 0;
  coloursInForce = 0;
  stopsDeferred = 0;
  stopPending = 0;
  resumed = 0;
  resized = 0;
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe[0] = wakePipe[1] = -1;  // without it a wait may sleep until the next key
  }
  DrainWake();
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, &previousStack);
  InstallHandlers();
  wantRaw = modeFd >= 0;
  EnterRaw();
}

void Uninstall() {
  SignalsBlocked blocked;
  const int64_t deadline = MonotonicMs() + GiveUpMs;
  if (outFd >= 0 && exitSequenceLength > 0) {
    WriteWithin(outFd, exitSequence, size_t(exitSequenceLength), deadline);
  }
  GiveColoursBack(deadline);
  exitSequenceLength = 0;
  wantColours = 0;
  wantRaw = 0;
  if (rawActive) {
    tcsetattr(modeFd, TCSANOW, &savedModes);
    rawActive = 0;
  }
  RemoveHandlers();
  sigaltstack(&previousStack, nullptr);
  modeFd = outFd = -1;
}

void UseColours(std::string_view ours, std::string_view theirs) {
  if (ours.size() > ColoursCapacity || theirs.size() > ColoursCapacity) return;
  SignalsBlocked blocked;
  GiveColoursBack(MonotonicMs() + GiveUpMs);  // whatever was set before
  std::memcpy(ourColours, ours.data(), ours.size());
  ourColoursLength = ours.size();
  std::memcpy(theirColours, theirs.data(), theirs.size());
  theirColoursLength = theirs.size();
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the bytes are there before the flag
  wantColours = 1;
  ColoursAgain();
}

void WriteAll(int fd, const char* data, size_t size) {
  const unsigned start = port::Interruptions();
  while (size > 0) {
    if (port::Interruptions() != start)
      return;  // stopped mid-way: the rest would be drawn on a changed screen
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, -1);
        continue;
      }
      return;  // the console is gone; nothing we could tell anyone
    }
    data += n;
    size -= size_t(n);
  }
}

int WakeFd() {
  return wakePipe[0];
}

void DrainWake() {
  char bytes[64];
  if (wakePipe[0] >= 0) {
    while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
  }
}

}  // namespace term::ways_out

// ---- The port's signals' side (device_port.h) ----------------------------

namespace term::port {

using namespace ways_out;

void EndAbnormally(int status) {
  SignalsBlocked blocked;
  wantRaw = 0;
  LeaveScreen();
  _exit(status);
}

void SetExitBytes(std::string_view bytes) {
  size_t n = std::min(bytes.size(), ExitSequenceCapacity);
  exitSequenceLength = 0;  // a signal meanwhile sees no half-written sequence
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(exitSequence, bytes.data(), n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  exitSequenceLength = static_cast<sig_atomic_t>(n);
}

unsigned Interruptions() {
  return unsigned(interruptions);
}

void DeferStops(bool defer) {
  stopsDeferred = defer;
}

bool StopPending() {
  return stopPending;
}

bool StopNow(unsigned interruptionsBefore) {
  SignalsBlocked blocked;
  // A second Ctrl-Z may have stopped the program in the handler meanwhile.
  if (stopPending.exchange(0) == 0 || Interruptions() != interruptionsBefore) return false;
  StopHere();
  return true;
}

bool TakeResumed() {
  return resumed.exchange(0) != 0;
}

bool TakeResized() {
  return resized.exchange(0) != 0;
}

}  // namespace term::port
