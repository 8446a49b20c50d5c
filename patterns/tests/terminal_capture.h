// Points the terminal device at a key pipe and a temporary output file, so a
// test can queue keys and read back the exact bytes the program wrote.
#pragma once

#include <string>

#include "term/device.h"
#include "term/tests/pipe_terminal.h"

class TerminalCapture {
 public:
  // The device is opened once per test program; every capture reads what
  // was written after it began.
  TerminalCapture() { Device().Output(); }

  // Everything written since the capture began (or since the last Take).
  std::string Take() { return Device().Output(); }

  // Queues keys as if typed (code page 437 codes).
  static void Type(const std::string& keys) {
    for (char k : keys) term::PushKey(static_cast<uint8_t>(k));
  }

  // Opens the device on the capture's pipe and file again, after a test
  // opened it on something else.
  static void Reopen() { Device().Reopen(); }

 private:
  // No key ever arrives through the pipe: a test that runs out of queued
  // keys ends the program instead of hanging.
  struct KeylessDevice : PipeTerminal {
    KeylessDevice() { EndInput(); }
  };
  static PipeTerminal& Device() {
    static KeylessDevice device;
    return device;
  }
};
