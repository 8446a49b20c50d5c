// The terminal device: the descriptors, the reads, the key queue and the
// window size. Raw mode and the ways out are in ways_out.cpp, the decoding of
// input bytes in key_decoder.cpp and the queue of keys in key_queue.cpp.
#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "console/key_queue.h"
#include "console/ways_out.h"

namespace term {
namespace {

// While the terminal is asked, type-ahead beyond this many keys stops the
// reading: nobody types that much in a second, and the queue stays bounded.
constexpr size_t MaxQueuedWhileAsking = 1 << 16;
// How long Ctrl-Z waits for replies on their way before it stops the program.
constexpr int StopDrainMs = 200;

struct Device {
  int inFd = 0, outFd = 1;
  bool open = false;
  bool inTty = false, outTty = false;
  KeyQueue keys;
  DisplayHooks hooks;
  void (*redraw)() = nullptr;
};
Device dev;

int64_t NowMs() {
  return KeyQueue::NowMs();
}

[[noreturn]] void EndOfInput() {
  if (void (*hook)() = dev.hooks.exit) {
    dev.hooks.exit = nullptr;
    hook();
  }
  ways_out::EndAbnormally(1);
}

// Waits up to timeoutMs (-1: without end) for input, or for the display's
// wait source, and decodes what came. False when nothing was read (timeout,
// a signal, the wait source). End of input ends the run.
bool ReadInput(int timeoutMs, std::vector<std::string>* replies = nullptr) {
  pollfd p[3] = {
      {dev.inFd, POLLIN, 0}, {ways_out::WakeFd(), POLLIN, 0}, {dev.hooks.waitFd, POLLIN, 0}};
  int ready = poll(p, dev.hooks.waitFd >= 0 ? 3 : 2, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR || errno == EAGAIN) return false;
    EndOfInput();
  }
  if (p[1].revents != 0) ways_out::DrainWake();
  if (ready == 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return false;
  char buf[4096];
  ssize_t n = read(dev.inFd, buf, sizeof buf);
  if (n == 0) EndOfInput();
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return false;
    EndOfInput();
  }
  dev.keys.Feed(std::string_view(buf, size_t(n)), replies, MaxReplies);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: this one.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

void Open(int inFd, int outFd) {
  if (dev.open) Close();
  dev.inFd = inFd;
  dev.outFd = outFd;
  dev.inTty = isatty(inFd);
  dev.outTty = isatty(outFd);
  dev.keys.Reset();
  dev.hooks = DisplayHooks{};
  dev.redraw = nullptr;
  dev.open = true;
  int modeFd = dev.inTty ? inFd : dev.outTty ? outFd : -1;
  termios saved{}, raw{};
  if (modeFd >= 0 && tcgetattr(modeFd, &saved) == 0) {
    raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);  // ISIG stays
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
  } else {
    modeFd = -1;
  }
  ways_out::Install(modeFd, saved, raw, outFd, dev.outTty);
  static bool atexitRegistered = false;
  if (!atexitRegistered) {
    atexitRegistered = true;
    std::atexit(Close);
  }
}

void Close() {
  if (!dev.open) return;
  if (void (*hook)() = dev.hooks.exit) {
    dev.hooks.exit = nullptr;
    hook();
  }
  ways_out::Uninstall();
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

void WriteRaw(std::string_view bytes) {
  ways_out::WriteAll(dev.outFd, bytes.data(), bytes.size());
}

uint8_t NextKey() {
  CarryOutPendingStop();  // also when type-ahead keeps the queue full
  while (dev.keys.Empty()) {
    CarryOutPendingStop();
    // Both flags are taken: a resize and a continue need one drawing.
    bool resized = ways_out::TakeResized();
    if ((ways_out::TakeResumed() || resized) && dev.redraw != nullptr) dev.redraw();
    if (int left = dev.keys.HeldMsLeft(); left >= 0) {
      // A cut sequence: wait for its rest, then give it up.
      if (!ReadInput(left) && dev.keys.HeldMsLeft() == 0) dev.keys.Expire();
      continue;
    }
    if (dev.hooks.idle != nullptr) dev.hooks.idle();
    if (!dev.keys.Empty()) break;  // the display fed keys typed into its window
    int wait = dev.hooks.waitFd < 0 && dev.hooks.pollMs > 0 ? dev.hooks.pollMs : -1;
    ReadInput(wait);
  }
  return dev.keys.Pop();
}

void PushKey(uint8_t code) {
  dev.keys.Push(code);
}

void FeedInput(std::string_view bytes) {
  dev.keys.Feed(bytes);
}

std::vector<std::string> Ask(std::string_view queries, int timeoutMs,
                             bool (*done)(std::string_view reply)) {
  std::vector<std::string> replies;
  dev.keys.WantReplies(true);
  ways_out::DeferStops(true);
  // A stop asked for before the asking is carried out first.
  if (ways_out::StopPending()) CarryOutPendingStop();
  WriteRaw(queries);
  int64_t left = timeoutMs;  // running time: a stop does not count
  int64_t stopAt = -1;       // a pending stop is carried out then
  size_t checked = 0;
  while (left > 0 && dev.keys.Size() < MaxQueuedWhileAsking) {
    bool finished = false;
    for (; checked < replies.size(); ++checked) finished = finished || done(replies[checked]);
    if (finished) break;
    int64_t now = NowMs();
    if (ways_out::StopPending() && stopAt < 0) stopAt = now + StopDrainMs;
    if (stopAt >= 0 && now >= stopAt) {
      CarryOutPendingStop();
      stopAt = -1;
      continue;
    }
    int64_t wait = std::max<int64_t>(stopAt >= 0 ? std::min(left, stopAt - now) : left, 0);
    ReadInput(int(wait), &replies);
    // A wait never takes longer than asked but for a stop (a second Ctrl-Z,
    // SIGSTOP): that time does not count.
    left -= std::min(NowMs() - now, wait);
  }
  dev.keys.WantReplies(false);
  ways_out::DeferStops(dev.hooks.deferStops);
  CarryOutPendingStop();
  return replies;
}

void SetDisplayHooks(const DisplayHooks& hooks) {
  dev.hooks = hooks;
  ways_out::DeferStops(hooks.deferStops);
  if (!hooks.deferStops) CarryOutPendingStop();
}

const DisplayHooks& GetDisplayHooks() {
  return dev.hooks;
}

void SetRedrawHook(void (*redraw)()) {
  dev.redraw = redraw;
}

void CarryOutPendingStop() {
  if (!ways_out::StopPending()) return;
  const unsigned cuts = ways_out::Cuts();
  if (dev.hooks.hide != nullptr) dev.hooks.hide();
  ways_out::StopNow(cuts);
  if (dev.hooks.show != nullptr) dev.hooks.show();
}

bool TakeResumed() {
  return ways_out::TakeResumed();
}

bool TakeResized() {
  return ways_out::TakeResized();
}

void SetExitSequence(std::string_view bytes) {
  ways_out::SetExitSequence(bytes);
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
