// The terminal's port: standard input and output (or pipes), raw mode while
// the program runs (ways_out.cpp, which also holds the signals' side), the
// window size, and the question asked at the start. It answers the device
// (device.cpp) and never calls it.
#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "term/colours.h"
#include "term/device_port.h"
#include "term/ways_out.h"

namespace term {
namespace {

// How long the start waits for a terminal that answers nothing.
constexpr int ColourReplyTimeoutMs = 1000;

struct Terminal {
  int inFd = 0, outFd = 1;
  bool inTty = false, outTty = false;
  // Where the terminal's replies come: the input when it is the terminal;
  // /dev/tty when the input is a file or a pipe and the output is that
  // terminal; -1 when there is none.
  int replyFd = -1;
  bool ownReplyFd = false;  // replyFd is /dev/tty, opened here
};
Terminal tty;

bool InForeground() {
  return isatty(tty.inFd) && isatty(tty.outFd) && tcgetpgrp(tty.outFd) == getpgrp();
}

// The terminal the output goes to, opened to read its replies when the input
// is not it: /dev/tty, when the output is this session's terminal; else
// nothing.
int OpenReplyTerminal() {
  if (tcgetsid(tty.outFd) != getsid(0)) return -1;
  return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

// The colours the terminal answered: ours from now on, theirs given back on
// the way out.
void UseAnsweredColours(std::span<const std::string> replies) {
  std::optional<std::string> foreground, background;
  for (const std::string& reply : replies) {
    if (!foreground) foreground = colours::Answered(reply, 10);
    if (!background) background = colours::Answered(reply, 11);
  }
  ways_out::UseColours(colours::Ours, colours::GiveBack(foreground, background));
}

}  // namespace

void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: this one.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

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
  tty.replyFd = tty.inTty ? inFd : -1;
  tty.ownReplyFd = false;
  if (!tty.inTty && tty.outTty) {
    tty.replyFd = OpenReplyTerminal();
    tty.ownReplyFd = tty.replyFd >= 0;
  }
}

// The PC's light grey on black from the first screen on, where the terminal
// can be asked what to give back.
Question OpeningQuestion() {
  if (!InForeground()) return {};
  return {.queries = colours::Query,
          .timeoutMs = ColourReplyTimeoutMs,
          .done = colours::EndsTheAnswers,
          .answered = UseAnsweredColours};
}

void Close() {
  ways_out::Uninstall();
  if (tty.ownReplyFd) close(tty.replyFd);
  tty.replyFd = -1;
  tty.ownReplyFd = false;
}

bool RepliesApart() {
  return tty.ownReplyFd;
}

void Write(std::string_view bytes) {
  ways_out::WriteAll(tty.outFd, bytes.data(), bytes.size());
}

Polled Read(int timeoutMs, int waitFd, bool input, std::span<char> into, bool replies) {
  const int from = replies && tty.ownReplyFd ? tty.replyFd : tty.inFd;
  // (poll passes over a negative descriptor.)
  pollfd p[3] = {
      {input ? from : -1, POLLIN, 0}, {ways_out::WakeFd(), POLLIN, 0}, {waitFd, POLLIN, 0}};
  const int ready = poll(p, waitFd >= 0 ? 3 : 2, timeoutMs);
  Polled polled;
  if (ready < 0) {
    // Anything but a signal: the input can no longer be waited on.
    polled.ended = errno != EINTR && errno != EAGAIN;
    return polled;
  }
  if (p[1].revents != 0) ways_out::DrainWake();
  polled.sourceReady = waitFd >= 0 && p[2].revents != 0;
  if (ready == 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return polled;
  const ssize_t n = read(from, into.data(), into.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return polled;
  // The reply terminal going away ends nothing: the keys come from the input.
  if (n <= 0 && from != tty.inFd) return polled;
  if (n <= 0) {
    polled.ended = true;
  } else {
    polled.bytes = size_t(n);
  }
  return polled;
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

DeviceFacts Facts() {
  char type = 0;
  const bool outputInFront = tty.outTty && tcgetpgrp(tty.outFd) == getpgrp();
  return {.inputIsTerminal = tty.inTty,
          .outputIsTerminal = tty.outTty,
          .foreground = InForeground(),
          .linuxConsole = ioctl(tty.outFd, KDGKBTYPE, &type) == 0,
          .outputInFront = outputInFront,
          .askable = outputInFront && tty.replyFd >= 0};
}

}  // namespace port
}  // namespace term
