// What each steering key does to the slow motion's state, and that keys typed
// before it began are read after it, in their order.
#include "training/slow_motion.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
