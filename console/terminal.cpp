// The terminal device: raw mode entered once and restored on every way out,
// code page 437 <-> UTF-8 on the wire, and the key queue with its decoder.
#include "console/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace term {
namespace {

// ---------------------------------------------------------------------------
// Code page 437, codes 128..255, as Unicode.

constexpr char16_t HighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Unicode -> code page 437; 0 for characters the code page lacks.
uint8_t FromUnicode(char32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  for (int i = 0; i < 128; ++i) {
    if (HighHalf[i] == c) return static_cast<uint8_t>(128 + i);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// State. What the signal handlers touch is plain data set up before the
// handlers are installed; everything else is reset by Open.

struct Device {
  int inFd = 0, outFd = 1;
  bool open = false;
  bool inTty = false, outTty = false;
  std::deque<uint8_t> keys;
  std::string pending;  // input bytes not yet decoded: an incomplete sequence
  std::chrono::steady_clock::time_point pendingSince;
  std::vector<std::string> replies;
  void (*idleHook)() = nullptr;
  void (*exitHook)() = nullptr;
};
Device dev;

// Read by the signal handlers.
int sigOutFd = 1;
int modeFd = -1;  // the terminal whose modes we change; -1 on pipes
termios savedModes, rawModes;
volatile sig_atomic_t rawActive = 0;
constexpr size_t ExitSequenceCapacity = 4096;
char exitSequence[ExitSequenceCapacity];
volatile sig_atomic_t exitSequenceLength = 0;
// Set when the program continues after a stop: what was on the screen may be
// gone (the exit sequence removed the picture, the shell wrote its lines).
volatile sig_atomic_t resumed = 0;

constexpr int FatalSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
                                SIGSEGV, SIGBUS,  SIGFPE, SIGILL,  SIGABRT};
constexpr int SignalSlots = NSIG;
struct sigaction previousActions[SignalSlots];
bool handlersInstalled = false;

// Writes every byte; retries on EINTR and waits out EAGAIN. Async-signal-safe.
void WriteFd(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;  // the console is gone; nothing we could tell anyone
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Async-signal-safe: the stored exit sequence, then the saved modes.
void RestoreTerminal() {
  int saved = errno;
  if (exitSequenceLength > 0) {
    WriteFd(sigOutFd, exitSequence, static_cast<size_t>(exitSequenceLength));
    exitSequenceLength = 0;
  }
  if (rawActive) {
    tcsetattr(modeFd, TCSADRAIN, &savedModes);
    rawActive = 0;
  }
  errno = saved;
}

void EnterRaw() {
  if (modeFd >= 0 && tcsetattr(modeFd, TCSADRAIN, &rawModes) == 0) rawActive = 1;
}

// Outside the signal handlers, the modes and the flag that tells the handlers
// whether to restore them change together: no signal in between may see one
// without the other.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// A fatal signal: restore the terminal, then let the signal do what it did
// before we were here (normally: end the process).
void OnFatalSignal(int sig, siginfo_t* info, void*) {
  RestoreTerminal();
  sigaction(sig, &previousActions[sig], nullptr);
  if (previousActions[sig].sa_handler == SIG_IGN) signal(sig, SIG_DFL);
  // A fault raised by the hardware recurs when the handler returns, now with
  // the previous action; anything sent by kill or raise is sent again.
  bool hardwareFault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) &&
                       info != nullptr && info->si_code > 0;
  if (!hardwareFault) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
  }
}

// Ctrl-Z: give the shell a sane terminal, stop; on continuing, raw again.
void OnStop(int) {
  int saved = errno;
  bool wasRaw = rawActive;
  // The picture goes while the program is stopped; it is kept for later ways out.
  if (exitSequenceLength > 0) {
    WriteFd(sigOutFd, exitSequence, static_cast<size_t>(exitSequenceLength));
  }
  if (rawActive) {
    tcsetattr(modeFd, TCSADRAIN, &savedModes);
    rawActive = 0;
  }
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  if (wasRaw) EnterRaw();
  resumed = 1;
  errno = saved;
}

void OnContinue(int) {
  // Also after a stop we did not see (SIGSTOP): the modes may have changed.
  int saved = errno;
  if (rawActive) tcsetattr(modeFd, TCSADRAIN, &rawModes);
  resumed = 1;
  errno = saved;
}

void InstallHandlers() {
  for (int sig : FatalSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    previousActions[sig] = old;
    // A signal ignored when we started (nohup, a background job) stays ignored.
    if (old.sa_handler == SIG_IGN && sig != SIGSEGV && sig != SIGBUS && sig != SIGFPE &&
        sig != SIGILL && sig != SIGABRT) {
      continue;
    }
    struct sigaction sa {};
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO;
    sigfillset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  for (int sig : {SIGTSTP, SIGCONT}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    previousActions[sig] = old;
    if (sig == SIGTSTP && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = sig == SIGTSTP ? OnStop : OnContinue;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  handlersInstalled = true;
}

void RemoveHandlers() {
  if (!handlersInstalled) return;
  for (int sig : FatalSignals) sigaction(sig, &previousActions[sig], nullptr);
  sigaction(SIGTSTP, &previousActions[SIGTSTP], nullptr);
  sigaction(SIGCONT, &previousActions[SIGCONT], nullptr);
  handlersInstalled = false;
}

void CloseAtExit() {
  Close();
}

// ---------------------------------------------------------------------------
// Input decoding.

// The rest of a sequence cut by the end of one read gets this long to come.
constexpr auto PendingWait = std::chrono::milliseconds(100);
constexpr size_t LongestReply = 4096;

// PC scan codes of the keys that have no character: such a key arrives as
// code 0 followed by its scan code.
uint8_t ScanCodeOfFinal(char final) {
  switch (final) {
    case 'A':
      return 72;  // up
    case 'B':
      return 80;  // down
    case 'C':
      return 77;  // right
    case 'D':
      return 75;  // left
    case 'H':
      return 71;  // home
    case 'F':
      return 79;  // end
    case 'P':
      return 59;  // F1
    case 'Q':
      return 60;
    case 'R':
      return 61;
    case 'S':
      return 62;  // F4
    default:
      return 0;
  }
}

uint8_t ScanCodeOfTilde(int n) {
  switch (n) {
    case 1:
    case 7:
      return 71;  // home
    case 2:
      return 82;  // insert
    case 3:
      return 83;  // delete
    case 4:
    case 8:
      return 79;  // end
    case 5:
      return 73;  // page up
    case 6:
      return 81;  // page down
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(59 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<uint8_t>(64 + n - 17);
    default:
      return 0;
  }
}

enum class Parse { Done, Incomplete };

// Decodes one unit at the start of `in` into keys or a reply and says how
// many bytes it took. Incomplete: the unit may go on in bytes not read yet.
Parse DecodeOne(std::string_view in, size_t& used, std::deque<uint8_t>& keys,
                std::vector<std::string>& replies) {
  unsigned char b = static_cast<unsigned char>(in[0]);
  if (b == 0x1b) {
    if (in.size() < 2) return Parse::Incomplete;
    char kind = in[1];
    if (kind == '_') {  // APC string, e.g. a kitty graphics reply
      size_t end = in.find("\x1b\\", 2);
      if (end == std::string_view::npos) {
        if (in.size() > LongestReply) {  // not a reply after all
          keys.push_back(27);
          used = 1;
          return Parse::Done;
        }
        return Parse::Incomplete;
      }
      used = end + 2;
      replies.emplace_back(in.substr(0, used));
      return Parse::Done;
    }
    if (kind == '[' || kind == 'O') {
      size_t end = 2;
      while (end < in.size() && end < 64 &&
             !(static_cast<unsigned char>(in[end]) >= 0x40 &&
               static_cast<unsigned char>(in[end]) <= 0x7e)) {
        ++end;
      }
      if (end >= in.size()) return Parse::Incomplete;
      if (end >= 64) {  // no sequence: the bytes are keys
        keys.push_back(27);
        used = 1;
        return Parse::Done;
      }
      used = end + 1;
      std::string_view params = in.substr(2, end - 2);
      char final = in[end];
      uint8_t scan = 0;
      if (final == '~') {
        int n = 0;
        for (char c : params) {
          if (c < '0' || c > '9') break;
          n = n * 10 + (c - '0');
        }
        scan = ScanCodeOfTilde(n);
      } else if (params.empty() || params.starts_with("1;")) {
        scan = ScanCodeOfFinal(final);
      }
      if (scan != 0) {
        keys.push_back(0);
        keys.push_back(scan);
      } else if (kind == '[') {
        // Not a key: a reply (device attributes, size report, ...).
        replies.emplace_back(in.substr(0, used));
      }
      return Parse::Done;
    }
    keys.push_back(27);  // Escape, or Alt with a key: the next byte follows on its own
    used = 1;
    return Parse::Done;
  }
  if (b < 0x80) {
    keys.push_back(b);
    used = 1;
    return Parse::Done;
  }
  // UTF-8. Lead bytes C2..F4; overlong forms, surrogates and code points
  // beyond U+10FFFF are not valid. Every invalid byte is one key 0.
  size_t length = b >= 0xC2 && b <= 0xDF   ? 2
                  : b >= 0xE0 && b <= 0xEF ? 3
                  : b >= 0xF0 && b <= 0xF4 ? 4
                                           : 0;
  if (length == 0) {
    keys.push_back(0);
    used = 1;
    return Parse::Done;
  }
  char32_t c = b & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if (k >= in.size()) return Parse::Incomplete;
    unsigned char cont = static_cast<unsigned char>(in[k]);
    unsigned char low = 0x80, high = 0xBF;
    if (k == 1 && b == 0xE0) low = 0xA0;
    if (k == 1 && b == 0xED) high = 0x9F;
    if (k == 1 && b == 0xF0) low = 0x90;
    if (k == 1 && b == 0xF4) high = 0x8F;
    if (cont < low || cont > high) {
      keys.push_back(0);
      used = 1;
      return Parse::Done;
    }
    c = (c << 6) | (cont & 0x3F);
  }
  keys.push_back(FromUnicode(c));
  used = length;
  return Parse::Done;
}

// Decodes dev.pending as far as it goes. With flush, an incomplete unit at
// the end is given up: its first byte becomes a key (0 for a cut UTF-8
// character) and decoding goes on after it.
void Decode(bool flush) {
  std::string_view in = dev.pending;
  size_t pos = 0;
  while (pos < in.size()) {
    size_t used = 0;
    if (DecodeOne(in.substr(pos), used, dev.keys, dev.replies) == Parse::Incomplete) {
      if (!flush) break;
      unsigned char b = static_cast<unsigned char>(in[pos]);
      dev.keys.push_back(b < 0x80 ? b : 0);
      used = 1;
    }
    pos += used;
  }
  dev.pending.erase(0, pos);
  dev.pendingSince = std::chrono::steady_clock::now();
}

[[noreturn]] void EndOfInput() {
  if (void (*hook)() = dev.exitHook) {
    dev.exitHook = nullptr;
    hook();
  }
  SignalsBlocked blocked;
  RestoreTerminal();
  _exit(1);
}

// Waits up to timeoutMs (-1: forever) for input and decodes what came.
// Returns false on timeout. End of input ends the run.
bool ReadInput(int timeoutMs) {
  pollfd p{dev.inFd, POLLIN, 0};
  int ready = poll(&p, 1, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR) return false;
    EndOfInput();
  }
  if (ready == 0) return false;
  char buf[4096];
  ssize_t n = read(dev.inFd, buf, sizeof buf);
  if (n == 0) EndOfInput();
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return false;
    EndOfInput();
  }
  bool wasEmpty = dev.pending.empty();
  auto since = dev.pendingSince;
  dev.pending.append(buf, static_cast<size_t>(n));
  Decode(false);
  // A sequence still incomplete keeps the time it began.
  if (!wasEmpty && !dev.pending.empty()) dev.pendingSince = since;
  return true;
}

// Milliseconds left for an incomplete sequence to be completed.
int PendingMsLeft() {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(dev.pendingSince + PendingWait -
                                                           std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------

void Open(int inFd, int outFd) {
  if (dev.open) Close();
  dev = Device{};
  dev.inFd = inFd;
  dev.outFd = outFd;
  dev.inTty = isatty(inFd);
  dev.outTty = isatty(outFd);
  dev.open = true;
  sigOutFd = outFd;
  exitSequenceLength = 0;
  rawActive = 0;
  modeFd = dev.inTty ? inFd : dev.outTty ? outFd : -1;
  if (modeFd >= 0 && tcgetattr(modeFd, &savedModes) == 0) {
    rawModes = savedModes;
    rawModes.c_iflag &=
        ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    rawModes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    rawModes.c_cflag |= CS8;
    rawModes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);  // ISIG stays
    rawModes.c_cc[VMIN] = 1;
    rawModes.c_cc[VTIME] = 0;
  } else {
    modeFd = -1;
  }
  SignalsBlocked blocked;
  InstallHandlers();
  EnterRaw();
  static bool atexitRegistered = false;
  if (!atexitRegistered) {
    atexitRegistered = true;
    std::atexit(CloseAtExit);
  }
}

void Close() {
  if (!dev.open) return;
  if (void (*hook)() = dev.exitHook) {
    dev.exitHook = nullptr;
    hook();
  }
  SignalsBlocked blocked;
  RestoreTerminal();
  RemoveHandlers();
  dev.open = false;
}

bool InputIsTerminal() {
  return dev.inTty;
}
bool OutputIsTerminal() {
  return dev.outTty;
}
bool InForeground() {
  return isatty(dev.inFd) && isatty(dev.outFd) && tcgetpgrp(dev.outFd) == getpgrp();
}
int InputFd() {
  return dev.inFd;
}
int OutputFd() {
  return dev.outFd;
}

void WriteCp437(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      AppendUtf8(out, HighHalf[c - 0x80]);
    }
  }
  WriteFd(dev.outFd, out.data(), out.size());
}

void WriteRaw(std::string_view bytes) {
  WriteFd(dev.outFd, bytes.data(), bytes.size());
}

uint8_t NextKey() {
  while (dev.keys.empty()) {
    if (!dev.pending.empty()) {
      // A cut sequence: wait for its rest, but take what has arrived before
      // giving up (CollectReplies may have stopped in the middle of a reply).
      ReadInput(PendingMsLeft());
      if (!dev.pending.empty() && PendingMsLeft() == 0) Decode(true);
      continue;
    }
    if (dev.idleHook == nullptr) {
      ReadInput(-1);
      continue;
    }
    dev.idleHook();
    ReadInput(16);
  }
  uint8_t key = dev.keys.front();
  dev.keys.pop_front();
  return key;
}

void PushKey(uint8_t code) {
  dev.keys.push_back(code);
}

void FeedInput(std::string_view bytes) {
  dev.pending.append(bytes);
  Decode(false);
}

std::vector<std::string> CollectReplies(int timeoutMs, bool (*done)(std::string_view reply)) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::string> seen;
  while (true) {
    bool finished = false;
    for (std::string& r : dev.replies) {
      if (done != nullptr && done(r)) finished = true;
      seen.push_back(std::move(r));
    }
    dev.replies.clear();
    if (finished) break;
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    ReadInput(static_cast<int>(left.count()));
  }
  return seen;
}

bool TakeResumed() {
  if (!resumed) return false;
  resumed = 0;
  return true;
}

void SetIdleHook(void (*hook)()) {
  dev.idleHook = hook;
}

void SetExitSequence(std::string_view bytes) {
  size_t n = std::min(bytes.size(), ExitSequenceCapacity);
  exitSequenceLength = 0;  // a signal meanwhile sees no half-written sequence
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(exitSequence, bytes.data(), n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  exitSequenceLength = static_cast<sig_atomic_t>(n);
}

void SetExitHook(void (*hook)()) {
  dev.exitHook = hook;
}

WindowSize GetWindowSize() {
  WindowSize size;
  winsize ws{};
  if (ioctl(dev.outFd, TIOCGWINSZ, &ws) != 0 && ioctl(dev.inFd, TIOCGWINSZ, &ws) != 0) return size;
  if (ws.ws_col > 0 && ws.ws_row > 0) {
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
  }
  if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
    size.pixelWidth = ws.ws_xpixel;
    size.pixelHeight = ws.ws_ypixel;
  }
  return size;
}

}  // namespace term
