// The presenter on the terminal device: what Start, Changed, Flush and Stop
// write for each in-terminal back end, what it hands the device, and that the
// kitty picture is deleted on the way out.
#include <gtest/gtest.h>

#include <csignal>

#include "console/console.h"
#include "display/kitty.h"
#include "display/tests/decoders.h"

namespace display {
namespace {

using testing_display::Frame;

// A pipe has no window size: the device reports 80 x 25 cells. The cursor
// hides while the picture shows.
constexpr std::string_view BlankScreen = "\x1b[?25l\x1b[0m\x1b[2J\x1b[25;1H";
constexpr std::string_view ShowCursor = "\x1b[?25h";

class Presenter : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  PipeTerminal device;
  Frame frame;
};

std::string Rgb(const Frame& f) {
  std::string rgb;
  for (uint8_t p : f.pixels) rgb += {char(Palette[p].r), char(Palette[p].g), char(Palette[p].b)};
  return rgb;
}

TEST_F(Presenter, KittyReplacesThePictureInPlaceAndStopDeletesIt) {
  Force("kitty");
  Start(frame.view());
  std::string first = device.Output();
  ASSERT_TRUE(first.starts_with(BlankScreen));
  EXPECT_TRUE(testing_display::DecodeKitty(first).rgb == Rgb(frame));

  frame.at(320, 240) = 9;
  Flush();
  std::string second = device.Output();
  for (const auto& command : testing_display::KittyCommands(second)) {
    EXPECT_NE(command.keys.count("a") ? command.keys.at("a") : "", "d") << "deleted before update";
  }
  testing_display::KittyPicture picture = testing_display::DecodeKitty(second);
  EXPECT_EQ(picture.keys["i"], "6480");
  EXPECT_EQ(picture.keys["p"], "1");
  EXPECT_TRUE(picture.rgb == Rgb(frame));

  Flush();
  EXPECT_EQ(device.Output(), "");  // nothing changed
  Stop();
  EXPECT_EQ(device.Output(), KittyDelete() + std::string(ShowCursor));
  frame.at(1, 1) = 2;
  Flush();
  Stop();
  EXPECT_EQ(device.Output(), "");  // stopped: nothing more
}

TEST_F(Presenter, TextModeAndEveryWayOutDeleteTheKittyPicture) {
  Force("kitty");
  Start(frame.view());
  device.Output();
  TextMode();
  EXPECT_EQ(device.Output(), KittyDelete() + std::string(ShowCursor) + "\x1b[2J\x1b[H");
  Start(frame.view());
  device.Output();
  term::Close();
  // The string terminator first ends a frame that a signal may have cut;
  // the caption's swatches go too.
  EXPECT_EQ(device.Output(), "\x1b\\" + KittyDelete() + KittySwatchDelete());
}

TEST_F(Presenter, AWayOutWhileASixelOrCellPictureShowsClearsTheScreen) {
  for (Backend backend : {"sixel", "cells"}) {
    Reset();
    Force(backend);
    Start(frame.view());
    device.Output();
    term::Close();
    EXPECT_EQ(device.Output(), "\x1b\\\x1b[2J\x1b[H") << backend;
    // After TextMode the editor's screen is left as it is.
    device.Reopen();
    Start(frame.view());
    TextMode();
    device.Output();
    term::Close();
    EXPECT_EQ(device.Output(), "") << backend;
    device.Reopen();
  }
}

TEST_F(Presenter, AfterAStopTheWholePictureIsDrawnAgain) {
  for (Backend backend : {"kitty", "sixel", "cells"}) {
    Reset();
    Force(backend);
    Start(frame.view());
    const std::string first = device.Output();
    Flush();
    ASSERT_EQ(device.Output(), "") << "nothing changed";
    raise(SIGCONT);  // what the shell's fg sends after Ctrl-Z
    Flush();
    EXPECT_EQ(device.Output(), first) << backend;
    Flush();
    EXPECT_EQ(device.Output(), "") << "once per continue";
  }
}

PresenterClock::time_point fakeNow;
PresenterClock::time_point FakeClock() {
  return fakeNow;
}

TEST_F(Presenter, ChangedPresentsAtTheDisplayRateFlushAtOnce) {
  using std::chrono::milliseconds;
  Force("kitty");  // every frame presented writes the whole picture
  UseClock(FakeClock);
  Start(frame.view());
  device.Output();
  const PresenterClock::time_point start = fakeNow;

  frame.at(0, 0) = 1;
  fakeNow = start + milliseconds(20);
  Changed();
  EXPECT_EQ(device.Output(), "") << "a frame within 20 ms of the last";
  fakeNow = start + milliseconds(34);
  Changed();
  EXPECT_NE(device.Output(), "") << "no frame after 34 ms";

  frame.at(0, 0) = 2;
  fakeNow += milliseconds(1);
  Changed();
  EXPECT_EQ(device.Output(), "");
  Flush();
  EXPECT_NE(device.Output(), "");
  fakeNow += milliseconds(100);
  Changed();
  EXPECT_EQ(device.Output(), "") << "a frame although nothing changed";
}

TEST_F(Presenter, SixelAndCellsShowChangesAndTheWaitFlushes) {
  for (Backend backend : {"sixel", "cells"}) {
    SCOPED_TRACE(backend == "sixel" ? "sixel" : "cells");
    Reset();
    frame = Frame();
    Force(backend);
    Start(frame.view());
    std::string first = device.Output();
    ASSERT_TRUE(first.starts_with(BlankScreen));
    Flush();
    EXPECT_EQ(device.Output(), "");

    // The wait for a key shows what changed.
    frame.at(630, 10) = 14;
    device.Type("k");
    EXPECT_EQ(term::NextKey(), 'k');
    std::string shown = device.Output();
    if (backend == "sixel") {
      // The device tells no pixel size: the picture fits 80 x 24 cells of
      // the assumed 8 x 16 pixels above the last row, 512 x 384.
      testing_display::SixelPicture picture = testing_display::DecodeSixel(shown);
      ASSERT_EQ(picture.width, 512);
      ASSERT_EQ(picture.height, 384);
      EXPECT_EQ(picture.at(504, 8), 14);  // source pixel (630, 10)
      EXPECT_EQ(picture.at(506, 8), 0);
    } else {
      testing_display::Screen screen(80, 25);
      screen.Apply(first);
      EXPECT_EQ(screen.Apply(shown), 1);
      EXPECT_EQ(screen.Colours(0)[78], 93);  // 630 of 640 pixels: column 79 of 80
      Stop();
      screen.Apply(device.Output());
      EXPECT_EQ(screen.Row(0), std::string(80, ' '));
    }
    Stop();
    device.Output();
  }
}

}  // namespace
}  // namespace display
