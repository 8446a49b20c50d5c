#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/program.h"
#include "patterns/patterns.h"
#include "term/device.h"
#include "training/insight.h"
#include "training/training.h"

int main(int argc, char** argv) {
  term::KeepStandardDescriptors();
  std::vector<std::string_view> arguments;
  if (argc > 1) arguments.assign(argv + 1, argv + argc);
  const CommandLineAnswer answer = ReadCommandLine(arguments);
  if (!answer.run) return WriteAnswer(answer);
  SetTrainingPace({.slowMotionSeconds = answer.slowMotionSeconds});
  // Only where asked for: the page keeps its protocol record from the start
  // (app/page_interface.cpp), without the view in the picture's place.
  if (answer.insight) {
    UseInsight(true);
    ShowHiddenActivations(true);
  }
  RunProgram();
  return 0;
}
