// What each steering key does to the slow motion's state, that keys typed
// before it began are read after it, in their order, and that seconds asked
// for during the run take effect from the column reached.
#include "training/slow_motion.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "display/display.h"
#include "term/tests/pipe_terminal.h"

namespace {

class SlowMotionTest : public testing::Test {
 protected:
  void SetUp() override {
    display::Reset();
    display::Force("none");
  }
  void TearDown() override { display::Reset(); }
  PipeTerminal terminal;
};

TEST_F(SlowMotionTest, EachKeyChangesWhatItSays) {
  using namespace std::string_literals;
  struct Case {
    std::string keys;  // steered before column 10, one after the other
    bool paused, toTheEnd;
    int speedExponent;
    bool lastDrawsNow;  // the last key has the column drawn at once
  };
  const Case cases[] = {
      {" ", true, false, 0, false},
      {"  ", false, false, 0, false},
      {"6", false, false, 0, false},  // a step only while paused
      {" 6", true, false, 0, true},
      {" \x00\x4d"s, true, false, 0, true},   // the right arrow: code 0, scan code 77
      {" \x00\x4b"s, true, false, 0, false},  // the left arrow steps nothing
      {"+", false, false, 1, false},
      {"++++++++", false, false, SlowMotion::FastestExponent, false},
      {"-----", false, false, SlowMotion::SlowestExponent, false},
      {"+-", false, false, 0, false},
      {"\r", false, true, 0, true},
      {" \r", false, true, 0, true},  // to the end also from a pause
      {"xq5e\x1b", false, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    SlowMotion slow(20, 601, true);
    slow.Begin();
    bool drawNow = false;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      const auto key = uint8_t(c.keys[i]);
      // A key without a character: its scan code is queued at once with it.
      if (key == 0) term::PushKey(uint8_t(c.keys[++i]));
      drawNow = slow.Steer(key, 10);
    }
    EXPECT_EQ(slow.State().paused, c.paused);
    EXPECT_EQ(slow.State().toTheEnd, c.toTheEnd);
    EXPECT_EQ(slow.State().speedExponent, c.speedExponent);
    EXPECT_EQ(drawNow, c.lastDrawsNow);
    slow.Finish();
  }
}

TEST_F(SlowMotionTest, KeysTypedAheadAreReadAfterIt) {
  term::FeedInput("7");
  terminal.Type("8\r");  // arrived, not read yet
  SlowMotion slow(20, 601, true);
  slow.Begin();
  term::FeedInput("+ ");  // typed during it, and not taken
  slow.Finish();
  EXPECT_EQ(term::NextKey(), '7');
  EXPECT_EQ(term::NextKey(), '8');
}

TEST_F(SlowMotionTest, NobodySteersKeysFromAFile) {
  term::FeedInput("7");
  SlowMotion slow(20, 601, false);
  slow.Begin();
  EXPECT_FALSE(slow.State().keysSteer);
  term::FeedInput(" ");
  slow.Finish();
  EXPECT_EQ(term::NextKey(), '7');
  EXPECT_EQ(term::NextKey(), ' ');
}

// Milliseconds that `body` takes.
template <typename Body>
int64_t MsOf(Body body) {
  const int64_t start = term::NowMs();
  body();
  return term::NowMs() - start;
}

// One second over 11 columns: 100 ms from column to column.
constexpr int Columns = 11;

TEST_F(SlowMotionTest, NewSecondsKeepTheColumnReachedAndPaceTheRest) {
  SlowMotion slow(1, Columns, false);
  slow.Begin();
  slow.BeforeColumn(5);  // half of the second
  SlowMotion::Request(2);
  // Half of two seconds is passed too: one column is 200 ms on, where
  // keeping the time passed instead would wait 700 ms.
  const int64_t ms = MsOf([&] { slow.BeforeColumn(6); });
  EXPECT_GE(ms, 150);
  EXPECT_LT(ms, 450);
  EXPECT_EQ(slow.State().seconds, 2);
  slow.Finish();
}

TEST_F(SlowMotionTest, TurnedOnDuringTheRunItStartsAtTheCurrentColumn) {
  SlowMotion slow(0, Columns, true);
  slow.Begin();
  EXPECT_FALSE(slow.State().keysSteer);
  EXPECT_LT(MsOf([&] {
              for (uint16_t c = 1; c <= 4; ++c) slow.BeforeColumn(c);
            }),
            50);
  term::FeedInput("7");  // typed before it began: read after it
  SlowMotion::Request(1);
  EXPECT_LT(MsOf([&] { slow.BeforeColumn(5); }), 50);  // drawn at once
  EXPECT_EQ(slow.State().seconds, 1);
  EXPECT_TRUE(slow.State().keysSteer);
  const int64_t ms = MsOf([&] { slow.BeforeColumn(6); });
  EXPECT_GE(ms, 80);
  EXPECT_LT(ms, 300);
  slow.Finish();
  EXPECT_EQ(term::NextKey(), '7');
}

TEST_F(SlowMotionTest, TurnedOffTheRestRunsAtFullSpeedEvenFromAPause) {
  SlowMotion slow(1, Columns, true);
  slow.Begin();
  slow.Steer(' ', 1);
  ASSERT_TRUE(slow.State().paused);
  SlowMotion::Request(0);
  EXPECT_LT(MsOf([&] {
              for (uint16_t c = 1; c < Columns; ++c) slow.BeforeColumn(c);
            }),
            50);
  EXPECT_EQ(slow.State().seconds, 0);
}

TEST_F(SlowMotionTest, ARequestDuringTheWaitIsTakenThenWhereRequestsAreLookedFor) {
  SlowMotion::LookForRequestsWhileWaiting(true);
  SlowMotion slow(2, Columns, false);
  slow.Begin();
  std::thread beside([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    SlowMotion::Request(0);
  });
  // Column 5 is due after a second; turned off after 60 ms, it is drawn
  // within a wake-up of that.
  const int64_t ms = MsOf([&] { slow.BeforeColumn(5); });
  beside.join();
  SlowMotion::LookForRequestsWhileWaiting(false);
  EXPECT_GE(ms, 50);
  EXPECT_LT(ms, 60 + SlowMotion::RequestTakenMs + 250);
}

TEST_F(SlowMotionTest, ARequestBeforeItBeganCountsOnceForTheNextOne) {
  SlowMotion::Request(3);
  SlowMotion asked(0, 601, true);
  asked.Begin();
  EXPECT_EQ(asked.State().seconds, 3);
  EXPECT_TRUE(asked.State().keysSteer);
  asked.Finish();
  SlowMotion::Request(0);
  SlowMotion off(20, 601, true);
  off.Begin();
  EXPECT_EQ(off.State().seconds, 0);
  SlowMotion next(5, 601, false);  // the request was taken
  next.Begin();
  EXPECT_EQ(next.State().seconds, 5);
  next.Finish();
}

}  // namespace
