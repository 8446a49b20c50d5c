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

TEST_F(Presenter, KittyWritesWhatChangedIntoThePictureAndStopDeletesIt) {
  Force("kitty");
  Start(frame.view());
  std::string first = device.Output();
  ASSERT_TRUE(first.starts_with(BlankScreen));
  testing_display::KittyImages terminal;
  terminal.Apply(first);
  ASSERT_NE(terminal.Find(KittyImageId), nullptr);
  EXPECT_TRUE(terminal.Find(KittyImageId)->pixels == Rgb(frame));

  // The next frame writes the rectangle that changed into the same image.
  frame.at(320, 240) = 9;
  frame.at(323, 250) = 9;
  Flush();
  std::string second = device.Output();
  for (const auto& command : testing_display::KittyCommands(second)) {
    EXPECT_NE(command.keys.count("a") ? command.keys.at("a") : "", "d") << "deleted before update";
  }
  const std::vector<testing_display::KittyImages::Written> written = terminal.Apply(second);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].action, "f");
  EXPECT_EQ(written[0].id, KittyImageId);
  EXPECT_EQ(written[0].width, 4);
  EXPECT_EQ(written[0].height, 11);
  EXPECT_TRUE(terminal.Find(KittyImageId)->pixels == Rgb(frame));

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

// After a continue the whole picture is drawn again as it is then, as at a
// start, also where the frames before carried only what changed.
TEST_F(Presenter, AfterAStopTheWholePictureIsDrawnAgain) {
  for (Backend backend : {"kitty", "sixel", "cells"}) {
    SCOPED_TRACE(backend);
    Reset();
    frame = Frame();
    Force(backend);
    Start(frame.view());
    device.Output();
    frame.at(100, 100) = 4;
    Flush();
    EXPECT_NE(device.Output(), "");
    Flush();
    ASSERT_EQ(device.Output(), "") << "nothing changed";
    raise(SIGCONT);  // what the shell's fg sends after Ctrl-Z
    Flush();
    const std::string again = device.Output();
    Flush();
    EXPECT_EQ(device.Output(), "") << "once per continue";
    if (backend == "kitty") {
      testing_display::KittyImages fresh;  // what a terminal that saw only this shows
      fresh.Apply(again);
      ASSERT_NE(fresh.Find(KittyImageId), nullptr) << "no whole picture";
      EXPECT_TRUE(fresh.Find(KittyImageId)->pixels == Rgb(frame));
    }
    Reset();
    Force(backend);
    Start(frame.view());
    EXPECT_EQ(again, device.Output());
  }
}

PresenterClock::time_point fakeNow;
PresenterClock::time_point FakeClock() {
  return fakeNow;
}

TEST_F(Presenter, ChangedPresentsAtTheDisplayRateFlushAtOnce) {
  using std::chrono::milliseconds;
  Force("kitty");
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
