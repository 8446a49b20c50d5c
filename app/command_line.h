// The command line. The program takes no arguments; --help (-h) and
// --version answer and end, anything else is refused.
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
};

// arguments: argv[1] onwards. Any unknown argument is refused (exit status
// 2, one line on standard error); otherwise the first option decides.
CommandLineAnswer ReadCommandLine(std::span<const std::string_view> arguments);

// Writes what an answer that does not run the program says; returns the exit
// status (1 when standard output could not be written).
int WriteAnswer(const CommandLineAnswer& answer);
