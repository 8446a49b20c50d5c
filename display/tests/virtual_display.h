// A virtual X display (Xvfb) for the desktop window's tests, and xdotool to
// act on its windows as another program would: resize them, kill their
// client, destroy them. Either may be missing on a machine; Missing() says
// which, so that a test can skip with the reason.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testing_display {

// True when an executable of that name is on PATH.
inline bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A program started with DISPLAY set to `display` and standard input and
// error on /dev/null; its standard output goes to outFd (-1: /dev/null).
// Everything the child needs is made before the fork, so that a test may
// start one from any thread. -1 when it could not start.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& display,
                   int outFd = -1) {
  if (argv.empty()) return -1;
  std::vector<std::string> env{"DISPLAY=" + display};
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("DISPLAY=")) env.emplace_back(*e);
  }
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(null, STDIN_FILENO);
    dup2(outFd >= 0 ? outFd : null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (null >= 0) close(null);
  return pid;
}

// The exit status of a child (128 + the signal that ended it); nullopt while
// it runs, when waiting without blocking.
inline std::optional<int> Reap(pid_t pid, bool block) {
  int status = 0;
  const pid_t done = waitpid(pid, &status, block ? 0 : WNOHANG);
  if (done != pid) return block ? std::optional<int>(-1) : std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs a program as Spawn does and waits for it. Its exit status and at most
// 1 MB of its standard output; nullopt when it could not start or did not
// end within timeoutMs (it is killed then).
struct ToolResult {
  int status = -1;
  std::string out;
};
inline std::optional<ToolResult> RunTool(const std::vector<std::string>& argv,
                                         const std::string& display, int timeoutMs = 20000) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = Spawn(argv, display, fds[1]);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return std::nullopt;
  }
  ToolResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (bool open = true; open && std::chrono::steady_clock::now() < deadline;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) {
      open = false;
    } else if (result.out.size() < (1u << 20)) {
      result.out.append(buf, size_t(n));
    }
  }
  close(fds[0]);
  std::optional<int> status;
  while (!(status = Reap(pid, false))) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      Reap(pid, true);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.status = *status;
  return result;
}

// An Xvfb server of its own, with one screen of the given size ("1280x1024x24"),
// ended with the object.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const char* screen = "1280x1024x24") {
    for (const char* tool : {"Xvfb", "xdotool"}) {
      if (!OnPath(tool)) missing_ += std::string(missing_.empty() ? "" : ", ") + tool;
    }
    if (!missing_.empty()) {
      missing_ = "not installed: " + missing_;
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      missing_ = "no pipe for Xvfb";
      return;
    }
    const std::string fd = std::to_string(fds[1]);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // The server goes with the test, also when the test dies.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      close(fds[0]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number when it is ready.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      if (number.size() < 8) number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      missing_ = "Xvfb did not start";
      Kill();
      return;
    }
    name_ = ":" + number;
  }
  ~VirtualDisplay() { Kill(); }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // Why there is no display ("" when there is one).
  const std::string& Missing() const { return missing_; }
  // ":N", for DISPLAY.
  const std::string& Name() const { return name_; }

  // Ends the server at once, as when it is killed under a running program.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // xdotool with these arguments on this display; its output, or nullopt
  // when it failed.
  std::optional<std::string> Xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::optional<ToolResult> r = RunTool(argv, name_);
    if (!r || r->status != 0) return std::nullopt;
    return r->out;
  }

  // The first window titled exactly `title` that appears within timeoutMs;
  // empty when none does.
  std::string FindWindow(const std::string& title, int timeoutMs = 20000) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      // The title, alone or followed by the status line the window shows.
      if (std::optional<std::string> out = Xdotool({"search", "--name", "^" + title + "( |$)"})) {
        std::string id = out->substr(0, out->find('\n'));
        if (!id.empty()) return id;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  // The window's size as the server has it.
  std::optional<std::pair<int, int>> WindowSize(const std::string& id) const {
    std::optional<std::string> out = Xdotool({"getwindowgeometry", id});
    if (!out) return std::nullopt;
    const size_t at = out->find("Geometry: ");
    int w = 0, h = 0;
    if (at == std::string::npos || std::sscanf(out->c_str() + at, "Geometry: %dx%d", &w, &h) != 2) {
      return std::nullopt;
    }
    return std::pair{w, h};
  }

 private:
  pid_t pid_ = -1;
  std::string name_, missing_;
};

// xdotool's arguments for a storm of `count` resizes of window `id` to
// random sizes from 1 to 32767 each way, `pauseSeconds` apart, from a seeded
// generator.
inline std::vector<std::string> ResizeStorm(const std::string& id, int count, unsigned seed,
                                            const char* pauseSeconds) {
  std::vector<std::string> args;
  uint64_t state = seed * 6364136223846793005ull + 1442695040888963407ull;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return int((state >> 33) % 32767) + 1;
  };
  for (int i = 0; i < count; ++i) {
    const std::string w = std::to_string(next()), h = std::to_string(next());
    if (i > 0) args.insert(args.end(), {"sleep", pauseSeconds});
    args.insert(args.end(), {"windowsize", id, w, h});
  }
  return args;
}

}  // namespace testing_display
