// Ctrl-Z while the plot shows in a kitty terminal: the picture goes while the
// program is stopped, and after fg the whole picture comes back.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/pty_session.h"
#include "tests/e2e/texts.h"

namespace e2e {
namespace {

const std::string KittyDeleteCommand = "\x1b_Ga=d,";
const std::string KittyPictureCommand = "a=T,";
// Generous: a shell, job control and a stop and continue on a busy machine.

TEST(Suspend, StopTakesThePictureAwayAndFgBringsItBack) {
  SessionOptions o;
  o.program = "/bin/sh";
  o.arguments = {"-c", std::string("set -m; '") + MN_PROGRAM_PATH + "'; echo stopped=$?; fg"};
  o.replies.kitty = "\x1b_Gi=31;OK\x1b\\";
  PtySession s(o);
  ASSERT_TRUE(s.WaitFor("(1.. 10)? ", Patience));
  // One pattern on a 1 x 1 grid, one hidden and one output unit, epoch 0
  // only, protocol every epoch, learning rate 0; then end the editor.
  s.Send("1\r1\r1\r1\r1\r0\r1\r0\r");
  ASSERT_TRUE(s.WaitFor("Muster-Nr.: 1", Patience));
  s.Send("e");
  ASSERT_TRUE(s.WaitFor("\a\a\a", Patience)) << "training did not reach the wait";
  ASSERT_NE(s.Output().find(KittyPictureCommand), std::string::npos) << "no kitty picture";
  s.TakeOutput();

  s.Send("\x1a");
  ASSERT_TRUE(s.WaitFor("stopped=148", Patience));
  const std::string stopped = s.TakeOutput();
  const size_t deleted = stopped.find(KittyDeleteCommand);
  ASSERT_NE(deleted, std::string::npos) << testing::PrintToString(stopped);
  const size_t stop = stopped.find("stopped=148");
  EXPECT_LT(deleted, stop);

  // The shell continues the program at once: the picture may have come back
  // in the same read as the shell's line.
  const bool back = stopped.find(KittyPictureCommand, stop) != std::string::npos ||
                    s.WaitFor(KittyPictureCommand, Patience);
  ASSERT_TRUE(back) << "the picture did not come back after fg";
  s.Send("\r");  // ends the wait
  ASSERT_TRUE(s.WaitFor("Muster-Nr.: 1", Patience));
  s.Send("e");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

}  // namespace
}  // namespace e2e
