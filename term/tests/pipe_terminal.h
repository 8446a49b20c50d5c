// The terminal device for tests: it reads a pipe the test types into and
// writes a temporary file the test reads back (a file never fills up, however
// much a test writes, and nothing needs to drain it). A test that types all
// the answers a run needs runs it with RunOnWhatWasTyped, which ends with a
// failure, not a hang, when the run wants more or never ends.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "term/device.h"

class PipeTerminal {
 public:
  // Opens the device on the pipe and the file.
  PipeTerminal() {
    int fds[2];
    FILE* file = std::tmpfile();
    if (file == nullptr || pipe(fds) != 0) std::abort();
    inRead_ = fds[0];
    inWrite_ = fds[1];
    out_ = dup(fileno(file));
    std::fclose(file);
    if (out_ < 0) std::abort();
    term::Open(inRead_, out_);
  }
  ~PipeTerminal() {
    term::Close();
    for (int fd : {inRead_, inWrite_, out_}) {
      if (fd >= 0) close(fd);
    }
  }
  PipeTerminal(const PipeTerminal&) = delete;
  PipeTerminal& operator=(const PipeTerminal&) = delete;

  // Opens the device again on the same pipe and file (after term::Close, or
  // after something else was opened in between).
  void Reopen() { term::Open(inRead_, out_); }

  // Bytes the terminal sends the program: typed keys, replies.
  void Type(std::string_view bytes) {
    EXPECT_EQ(write(inWrite_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    typed_ += bytes.size();
  }
  // No more input: a read past what was typed is the end of input.
  void EndInput() {
    if (inWrite_ >= 0) close(inWrite_);
    inWrite_ = -1;
  }

  // Runs `body` on what was typed and nothing more, in a child process, and
  // returns what it returned. The input ends after the typed bytes, so a body
  // that reads past them meets the end of input, which ends its run (status
  // 1); one that neither ends nor reads is killed after timeoutMs. Either way
  // the test fails, saying which, and gets nothing back. Its output is the
  // device's, read with Output(); the result is copied back, so it is of a
  // trivially copyable type, and checks on it belong after the call.
  template <typename Body>
  auto RunOnWhatWasTyped(Body body, int timeoutMs = 10000) -> std::optional<decltype(body())> {
    using Result = decltype(body());
    static_assert(std::is_trivially_copyable_v<Result>);
    EndInput();
    int result[2];
    if (pipe(result) != 0) std::abort();
    const pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
      close(result[0]);
      // A run that writes without end ends at this size instead of filling the disk.
      const rlimit most{64 << 20, 64 << 20};
      setrlimit(RLIMIT_FSIZE, &most);
      const Result returned = body();
      const bool written = write(result[1], &returned, sizeof returned) == sizeof returned;
      _exit(written ? 0 : 3);
    }
    close(result[1]);
    // Read while the child runs: it ends once the result is written.
    char bytes[sizeof(Result)];
    size_t got = 0;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{result[0], POLLIN, 0};
      const int ready = left.count() > 0 ? poll(&p, 1, int(left.count())) : 0;
      if (ready < 0) continue;  // a signal came: wait on
      if (ready == 0) {
        timedOut = true;
        break;
      }
      const ssize_t n = read(result[0], bytes + got, sizeof bytes - got);
      if (n <= 0) break;  // the child has ended
      got += size_t(n);
    }
    if (timedOut) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    close(result[0]);
    if (timedOut) {
      ADD_FAILURE() << "the run did not end within " << timeoutMs << " ms";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
      ADD_FAILURE() << "the run read past the " << typed_ << " bytes typed";
    } else if (WIFSIGNALED(status)) {
      ADD_FAILURE() << "the run ended by signal " << WTERMSIG(status);
    } else if (WEXITSTATUS(status) != 0 || got != sizeof bytes) {
      ADD_FAILURE() << "the run ended with status " << WEXITSTATUS(status) << " and " << got
                    << " of " << sizeof bytes << " bytes of its result";
    } else {
      Result returned;
      std::memcpy(&returned, bytes, sizeof returned);
      return returned;
    }
    return std::nullopt;
  }

  // Everything written since the last call.
  std::string Output() {
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = pread(out_, buffer, sizeof buffer, read_)) > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
      read_ += n;
    }
    return bytes;
  }

 private:
  int inRead_ = -1, inWrite_ = -1, out_ = -1;
  off_t read_ = 0;
  size_t typed_ = 0;
};
