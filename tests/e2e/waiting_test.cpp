// A program that waits for a key sleeps until one comes: it does not wake
// up again and again to look (which costs a laptop its battery).
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/pty_session.h"
#include "tests/e2e/texts.h"

namespace e2e {
namespace {

// Wake-ups allowed in one second of waiting: a few for the machine's own
// reasons; a program that looks every 16 ms wakes some 60 times.
constexpr long FewWakeups = 5;

// How often the program woke up during one second in which nothing came.
long WakeupsInASecond(PtySession& s) {
  s.ReadQuiet(200);  // until what it had to write is written
  const long before = ProcStatusNumber(s.Pid(), "voluntary_ctxt_switches");
  s.ReadQuiet(1000, 1000);
  const long after = ProcStatusNumber(s.Pid(), "voluntary_ctxt_switches");
  EXPECT_GE(before, 0) << "no /proc status";
  return after - before;
}

// Every place where the run waits for the user, with the character-cell plot
// on the screen at the wait after training; one run goes through them all.
TEST(Waiting, SleepsWhereverItWaitsForAKey) {
  struct Place {
    const char* name;
    std::string keys;     // typed to get there from the place before
    std::string arrived;  // in the output once it is there
  };
  const Place places[] = {
      {"the first question", "", "(1.. 10)? "},
      // One pattern on a 1 x 1 grid, one hidden and one output unit, epoch
      // 0 only with its protocol, learning rate 0.
      {"the first editor", "1\r1\r1\r1\r1\r0\r1\r0\r", "Muster-Nr.: 1"},
      {"the wait after training", "e", "\a\a\a"},
      {"the second editor", "\r", "Muster-Nr.: 1"},
  };
  PtySession s;
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    s.TakeOutput();
    s.Send(place.keys);
    ASSERT_TRUE(s.WaitFor(place.arrived, Patience)) << testing::PrintToString(s.Output());
    EXPECT_LE(WakeupsInASecond(s), FewWakeups);
  }
  s.Send("e");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

}  // namespace
}  // namespace e2e
