// The caption as the presenter writes it: nothing during training without
// slow motion, the status line with the frames and at once when the slow
// motion is steered, the legend's swatches in the picture's colours, and the
// terminal's cursor hidden while the picture shows.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <map>

#include "console/console.h"
#include "display/backend.h"
#include "display/cells.h"
#include "display/kitty.h"
#include "display/sixel.h"
#include "display/tests/decoders.h"

namespace display {
namespace {

using std::chrono::milliseconds;
using testing_display::Frame;
using testing_display::Screen;

const std::string HideCursor = "\x1b[?25l", ShowCursor = "\x1b[?25h";
const std::string WaitText = "Training beendet; weiter mit Enter.";

// Row r of the screen without its trailing blanks.
std::string Row(const Screen& screen, int r) {
  std::string row = screen.Row(r);
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

PresenterClock::time_point fakeNow;
PresenterClock::time_point FakeClock() {
  return fakeNow;
}

class CaptionOnScreen : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Training's first steps: the start, epochs that change pixels and epochs
  // that do not, frames at the display rate and a flush at the end.
  void Train() {
    UseClock(FakeClock);
    Describe(2, 3);
    Start(frame.view());
    for (int e = 0; e <= 9; ++e) {
      if (e % 3 == 0) frame.at(10 + e, 470) = uint8_t(1 + e % 3);
      Progress(e, 9);
      fakeNow += milliseconds(20);
      Changed();
    }
    Flush();
  }
  PipeTerminal device;
  Frame frame;
};

// The window of the pipe, 80 x 25, as the sixel back end sees it: cells of
// an assumed 8 x 16 pixels.
const term::WindowSize SixelWindow{80, 25, 640, 400};

// Without slow motion training writes what it wrote before there was a
// caption: the blank screen, then the frames, and nothing else but the
// cursor's hiding. The expected frames come from the encoders themselves,
// in the same order.
TEST_F(CaptionOnScreen, WithoutSlowMotionTrainingWritesNothingMore) {
  for (Backend backend : {"kitty", "sixel", "cells"}) {
    SCOPED_TRACE(backend);
    Reset();
    frame = Frame();
    Force(backend);
    Train();
    const std::string written = device.Output();

    // A frame at the start, and one for each change of the pixels (the
    // display rate lets every one through, 40 ms or more apart): kitty's
    // with what changed, sixel's whole in the pipe's cells, which are not
    // known.
    Frame replay;
    KittyEncoder kitty;
    SixelEncoder sixel;
    CellCanvas cells;
    std::string expected = HideCursor + "\x1b[0m\x1b[2J\x1b[25;1H";
    auto encode = [&] {
      if (backend == "kitty") kitty.Update(replay.view(), {80, 25, 0, 0}, expected);
      if (backend == "sixel") sixel.Encode(replay.view(), SixelWindow, expected);
      if (backend == "cells") cells.Encode(replay.view(), 80, 25, expected);
    };
    encode();
    for (int e : {0, 3, 6, 9}) {
      replay.at(10 + e, 470) = uint8_t(1 + e % 3);
      encode();
    }
    EXPECT_TRUE(written == expected)
        << "written " << written.size() << " bytes, expected " << expected.size();
    Stop();
    device.Output();
  }
}

// In slow motion the picture leaves two rows: the legend's and the status
// line's. The status line comes with the frames, not with every epoch, and
// at once when a key steers the slow motion; at the wait it is the wait
// line, with the cursor after it.
TEST_F(CaptionOnScreen, TheStatusLineFollowsTheSlowMotion) {
  Force("cells");
  UseClock(FakeClock);
  Describe(2, 3);
  Screen screen(80, 25);
  Start(frame.view());
  screen.Apply(device.Output());
  EXPECT_FALSE(screen.CursorShown());
  TellSlowMotion({.seconds = 20, .keysSteer = true});
  screen.Apply(device.Output());
  const std::string block = "\xe2\x96\x88";
  const std::string legend =
      "Output-Units: " + block + block + " 1  " + block + block + " 2  " + block + block + " 3";
  EXPECT_EQ(Row(screen, 23), legend);
  EXPECT_EQ(Row(screen, 24), "Zeitlupe 20 s · Leertaste: Pause · +/-: Tempo · Enter: zum Ende");
  // Swatch k in the colour the plot draws unit k in.
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(screen.Colours(23)[size_t(14 + 6 * (k - 1))], AnsiForeground(uint8_t(k)));
  }

  // The plot keeps to the 23 rows above: the bottom pixel row is in row 23.
  frame.at(0, 479) = 2;
  Progress(0, 600);
  fakeNow += milliseconds(10);
  Changed();
  EXPECT_EQ(device.Output(), "") << "no frame due, and the status line waits for one";
  fakeNow += milliseconds(30);
  Changed();
  std::string out = device.Output();
  screen.Apply(out);
  EXPECT_EQ(screen.Colours(22)[0], AnsiForeground(2)) << "the plot's bottom row";
  EXPECT_EQ(Row(screen, 23), legend);
  EXPECT_EQ(Row(screen, 24),
            "Epoche 0 von 600 · Zeitlupe 20 s · Leertaste: Pause · Enter: zum Ende");
  EXPECT_LT(out.find("\x1b[?2026l"), out.find("Epoche")) << "the status line after its frame";

  // Epochs that change no pixel: the status line at the display rate.
  Progress(1, 600);
  Changed();
  EXPECT_EQ(device.Output(), "");
  fakeNow += milliseconds(40);
  Changed();
  screen.Apply(device.Output());
  EXPECT_TRUE(Row(screen, 24).starts_with("Epoche 1 von 600 ·"));

  struct Step {
    SlowMotionState state;
    std::string line;  // "": nothing written
  };
  const Step steps[] = {
      {{.seconds = 20, .paused = true, .keysSteer = true},
       "Angehalten · Epoche 1 von 600 · Leertaste: weiter · 6: Schritt"},
      {{.seconds = 20, .paused = true, .keysSteer = true}, ""},
      {{.seconds = 20, .speedExponent = -2, .keysSteer = true},
       "Epoche 1 von 600 · Zeitlupe 20 s ×1/4 · Leertaste: Pause · Enter: zum Ende"},
      {{.seconds = 20, .speedExponent = -2, .toTheEnd = true, .keysSteer = true},
       "Epoche 1 von 600 · ohne Zeitlupe zum Ende"},
  };
  for (const Step& step : steps) {
    TellSlowMotion(step.state);
    out = device.Output();
    if (step.line.empty()) {
      EXPECT_EQ(out, "");
      continue;
    }
    screen.Apply(out);
    EXPECT_EQ(Row(screen, 24), step.line);
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << "only the line is written";
  }

  ShowWaitLine(WaitText);
  screen.Apply(device.Output());
  EXPECT_EQ(Row(screen, 23), legend);
  EXPECT_EQ(Row(screen, 24), WaitText);
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.CursorColumn(), int(WaitText.size()) + 1);
  EXPECT_TRUE(screen.CursorShown());

  // Drawn again after a continue: the cursor hides while the picture is
  // drawn and shows again after the wait line.
  raise(SIGCONT);
  Flush();
  out = device.Output();
  screen.Apply(out);
  EXPECT_LT(out.find(HideCursor), out.rfind(ShowCursor));
  EXPECT_TRUE(screen.CursorShown());
  EXPECT_EQ(Row(screen, 24), WaitText);
  TextMode();
  out = device.Output();
  EXPECT_LT(out.find(ShowCursor), out.find("\x1b[2J")) << "the cursor back with the picture gone";
}

// At the wait the caption comes where the picture leaves room, and the
// picture stays as it was: no frame, no clearing.
TEST_F(CaptionOnScreen, WithoutSlowMotionTheCaptionComesWithTheWait) {
  for (Backend backend : {"kitty", "sixel", "cells"}) {
    SCOPED_TRACE(backend);
    Reset();
    frame = Frame();
    Force(backend);
    Train();
    device.Output();
    ShowWaitLine(WaitText);
    const std::string out = device.Output();
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[H"), std::string::npos) << "a picture drawn again";
    EXPECT_TRUE(out.ends_with("\x1b[25;" + std::string(backend == "cells" ? "19" : "1") + "H" +
                              WaitText + " \x1b[K" + ShowCursor));
    Stop();
    device.Output();
  }
}

// The RGBA pixels of the kitty swatches' image, from its transmission's
// chunks.
std::string SwatchPixels(const std::string& out, int& width, int& height) {
  std::map<std::string, std::string> keys;
  std::string base64;
  for (const auto& command : testing_display::KittyCommands(out)) {
    const bool first = command.keys.count("a") && command.keys.at("a") == "t";
    if (first) keys = command.keys;
    if (keys.empty() || (!first && command.keys.count("a"))) continue;
    base64 += command.payload;
    if (command.keys.at("m") == "0") break;
  }
  EXPECT_EQ(keys["f"], "32");
  EXPECT_EQ(keys["i"], std::to_string(KittySwatchImageId));
  width = std::stoi(keys["s"]);
  height = std::stoi(keys["v"]);
  const std::string packed = testing_display::DecodeBase64(base64);
  std::string rgba(size_t(width) * height * 4, '\0');
  uLongf length = uLongf(rgba.size());
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(rgba.data()), &length,
                       reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())),
            Z_OK);
  EXPECT_EQ(length, rgba.size());
  return rgba;
}

// Where the terminal shows pixels the swatches are pixels in exactly the
// picture's colours, one for each output unit, in the unit's colour.
TEST_F(CaptionOnScreen, SwatchesInThePicturesColours) {
  constexpr int Units = 10;
  Force("kitty");
  Describe(1, Units);
  Start(frame.view());
  device.Output();
  ShowWaitLine(WaitText);
  std::string out = device.Output();
  int width = 0, height = 0;
  const std::string rgba = SwatchPixels(out, width, height);
  int placed = 0;
  for (const auto& command : testing_display::KittyCommands(out)) {
    if (!command.keys.count("a") || command.keys.at("a") != "p") continue;
    ++placed;
    const int left = std::stoi(command.keys.at("x")), w = std::stoi(command.keys.at("w"));
    EXPECT_EQ(command.keys.at("p"), std::to_string(placed));
    const Rgb colour = Palette[placed];  // unit k in palette colour k
    int opaque = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = left; x < left + w && x < width; ++x) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&rgba[(size_t(y) * width + x) * 4]);
        if (p[3] == 0) continue;
        ++opaque;
        EXPECT_TRUE(p[0] == colour.r && p[1] == colour.g && p[2] == colour.b && p[3] == 255)
            << "unit " << placed << " at " << x << "," << y;
      }
    }
    EXPECT_GT(opaque, 0) << "unit " << placed;
  }
  EXPECT_EQ(placed, Units);
  TextMode();
  EXPECT_NE(device.Output().find(KittySwatchDelete()), std::string::npos);

  Reset();
  Force("sixel");
  Describe(1, Units);
  Start(frame.view());
  device.Output();
  ShowWaitLine(WaitText);
  out = device.Output();
  int swatches = 0;
  for (size_t at = out.find("\x1bP"); at != std::string::npos; at = out.find("\x1bP", at + 1)) {
    ++swatches;
    const testing_display::SixelPicture picture = testing_display::DecodeSixel(out.substr(at));
    ASSERT_EQ(picture.registers.size(), 1u);
    const auto& [index, percent] = *picture.registers.begin();
    const Rgb colour = Palette[swatches];
    EXPECT_EQ(index, swatches);
    EXPECT_EQ(percent,
              (std::array<int, 3>{(colour.r * 100 + 127) / 255, (colour.g * 100 + 127) / 255,
                                  (colour.b * 100 + 127) / 255}));
    EXPECT_FALSE(picture.outside);
    EXPECT_GT(std::count(picture.colour.begin(), picture.colour.end(), index), 0);
    EXPECT_EQ(std::count(picture.colour.begin(), picture.colour.end(), -1) +
                  std::count(picture.colour.begin(), picture.colour.end(), index),
              long(picture.colour.size()));
  }
  EXPECT_EQ(swatches, Units);
}

}  // namespace
}  // namespace display
