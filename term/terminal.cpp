// The terminal device: the descriptors, the reads, the window size and the
// queries. Raw mode and the ways out are in ways_out.cpp, the decoding of
// input bytes in key_decoder.cpp, the queue of keys in key_queue.cpp, and what
// every device shares (the owner of the screen, the wait for a key) in
// device.cpp.
#include "term/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "term/colours.h"
#include "term/device_port.h"
#include "term/ways_out.h"

namespace term {
namespace {

// While the terminal is asked, type-ahead beyond this many keys stops the
// reading: nobody types that much in a second, and the queue stays bounded.
constexpr size_t MaxQueuedWhileAsking = 1 << 16;
// How long the start waits for a terminal that answers nothing.
constexpr int ColourReplyTimeoutMs = 1000;
// How long Ctrl-Z waits for replies on their way before it stops the program.
constexpr int StopDrainMs = 200;

struct Terminal {
  int inFd = 0, outFd = 1;
  bool inTty = false, outTty = false;
};
Terminal tty;

int64_t NowMs() {
  return KeyQueue::NowMs();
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

// ---- The port --------------------------------------------------------------

namespace port {

void Open(int inFd, int outFd) {
  tty.inFd = inFd;
  tty.outFd = outFd;
  tty.inTty = isatty(inFd);
  tty.outTty = isatty(outFd);
  int modeFd = tty.inTty ? inFd : tty.outTty ? outFd : -1;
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
  ways_out::Install(modeFd, saved, raw, outFd, tty.outTty);
  // The PC's light grey on black from the first screen on, where the
  // terminal can be asked what to give back.
  if (InForeground()) {
    std::optional<std::string> foreground, background;
    for (const std::string& reply :
         Ask(colours::Query, ColourReplyTimeoutMs, colours::EndsTheAnswers)) {
      if (!foreground) foreground = colours::Answered(reply, 10);
      if (!background) background = colours::Answered(reply, 11);
    }
    ways_out::UseColours(colours::Ours, colours::GiveBack(foreground, background));
  }
}

void Close() {
  ways_out::Uninstall();
}

void Write(std::string_view bytes) {
  ways_out::WriteAll(tty.outFd, bytes.data(), bytes.size());
}

// False when nothing was read (timeout, a signal, the wait source).
bool Read(int timeoutMs, int waitFd, std::vector<std::string>* replies, size_t most, bool input) {
  // (poll passes over a negative descriptor.)
  pollfd p[3] = {
      {input ? tty.inFd : -1, POLLIN, 0}, {ways_out::WakeFd(), POLLIN, 0}, {waitFd, POLLIN, 0}};
  int ready = poll(p, waitFd >= 0 ? 3 : 2, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR || errno == EAGAIN) return false;
    EndOfInput();
  }
  if (p[1].revents != 0) ways_out::DrainWake();
  if (ready == 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return false;
  char buf[4096];
  ssize_t n = read(tty.inFd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (n <= 0) {
    InputEnded();
    return false;
  }
  Keys().Feed(std::string_view(buf, size_t(n)), replies, most);
  return true;
}

WindowSize Size() {
  WindowSize size;
  winsize ws{};
  if (ioctl(tty.outFd, TIOCGWINSZ, &ws) != 0 && ioctl(tty.inFd, TIOCGWINSZ, &ws) != 0) return size;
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

ScreenChange TakeScreenChange() {
  const bool resized = ways_out::TakeResized();
  return {.resized = resized, .resumed = ways_out::TakeResumed()};
}

void DeferStops(bool defer) {
  ways_out::DeferStops(defer);
}

bool StopPending() {
  return ways_out::StopPending();
}

unsigned Interruptions() {
  return ways_out::Interruptions();
}

void StopNow(unsigned interruptionsBefore) {
  ways_out::StopNow(interruptionsBefore);
}

void SetExitBytes(std::string_view bytes) {
  ways_out::SetExitSequence(bytes);
}

void EndAbnormally(int status) {
  ways_out::EndAbnormally(status);
}

}  // namespace port

// ---- The terminal's own ----------------------------------------------------

bool InputIsTerminal() {
  return tty.inTty;
}
bool OutputIsTerminal() {
  return tty.outTty;
}
bool InForeground() {
  return isatty(tty.inFd) && isatty(tty.outFd) && tcgetpgrp(tty.outFd) == getpgrp();
}
int InputFd() {
  return tty.inFd;
}
int OutputFd() {
  return tty.outFd;
}

std::vector<std::string> Ask(std::string_view queries, int timeoutMs,
                             bool (*done)(std::string_view reply)) {
  std::vector<std::string> replies;
  KeyQueue& keys = Keys();
  keys.WantReplies(true);
  ways_out::DeferStops(true);
  // A stop asked for before the asking is carried out first.
  if (ways_out::StopPending()) CarryOutPendingStop();
  WriteRaw(queries);
  int64_t left = timeoutMs;  // running time: a stop does not count
  int64_t stopAt = -1;       // a pending stop is carried out then
  size_t checked = 0;
  while (left > 0 && keys.Size() < MaxQueuedWhileAsking) {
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
    port::Read(int(wait), -1, &replies, MaxReplies);
    // A wait never takes longer than asked but for a stop (a second Ctrl-Z,
    // SIGSTOP): that time does not count.
    left -= std::min(NowMs() - now, wait);
  }
  keys.WantReplies(false);
  ways_out::DeferStops(OwnerDefersStops());
  CarryOutPendingStop();
  return replies;
}

}  // namespace term
