// The command line. The program runs without arguments; --zeitlupe slows
// the training run down, --einblick shows the inside view, --help (-h) and --version answer and
// end, anything else is refused.
#pragma once

#include <span>
#include <string>
#include <string_view>

// What the command line asks for: run the program, or write `out` to standard
// output and `err` to standard error and end with `exitStatus`.
struct CommandLineAnswer {
  bool run = true;
  int exitStatus = 0;
  std::string out, err;
  // With --zeitlupe: the seconds over which the plot's columns are spread;
  // 0: training at full speed.
  int slowMotionSeconds = 0;
  // With --einblick: the inside view beside the plot and in the editor.
  bool insight = false;
};

inline constexpr int DefaultSlowMotionSeconds = 20;
inline constexpr int MaxSlowMotionSeconds = 600;

// arguments: argv[1] onwards. The seconds of --zeitlupe come after "=" or as
// the next argument ("--zeitlupe 30"), unless that begins with "-". Any
// unknown argument, and --zeitlupe with a value other than 1 to MaxSlowMotionSeconds, is
// refused (exit status 2, one line on standard error, with a hint for a word
// after --zeitlupe); otherwise the first of --help, -h and --version decides,
// and without them the program runs.
CommandLineAnswer ReadCommandLine(std::span<const std::string_view> arguments);

// Writes what an answer that does not run the program says; returns the exit
// status (1 when standard output could not be written).
int WriteAnswer(const CommandLineAnswer& answer);
