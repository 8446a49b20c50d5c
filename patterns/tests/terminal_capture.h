// Points the terminal device at a key pipe and a temporary output file, so a
// test can queue keys and read back the exact bytes the program wrote.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/terminal.h"

class TerminalCapture {
 public:
  // The device is opened once per test program; every capture reads what
  // was written after it began.
  TerminalCapture() : out_(Output()) { offset_ = lseek(fileno(out_), 0, SEEK_END); }

  // Everything written since the capture began (or since the last Take).
  std::string Take() {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = pread(fileno(out_), buffer, sizeof buffer, offset_)) > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
      offset_ += n;
    }
    return bytes;
  }

  // Queues keys as if typed (code page 437 codes).
  static void Type(const std::string& keys) {
    for (char k : keys) term::PushKey(static_cast<uint8_t>(k));
  }

 private:
  static FILE* Output() {
    static FILE* out = [] {
      FILE* file = std::tmpfile();
      int keys[2];
      if (file == nullptr || pipe(keys) != 0) std::abort();
      // No key ever arrives through the pipe: a test that runs out of queued
      // keys ends the program instead of hanging.
      close(keys[1]);
      term::Open(keys[0], fileno(file));
      return file;
    }();
    return out;
  }

  FILE* out_;
  off_t offset_;
};
