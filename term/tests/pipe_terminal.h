// The terminal device for tests: it reads a pipe the test types into and
// writes a temporary file the test reads back (a file never fills up, however
// much a test writes, and nothing needs to drain it).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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
  }
  // No more input: a read past what was typed is the end of input.
  void EndInput() {
    if (inWrite_ >= 0) close(inWrite_);
    inWrite_ = -1;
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
};
