// When the training run's output arrives: with --zeitlupe the plot's columns
// come spread over the chosen seconds and end in exactly the picture of a
// run at full speed; the three bells come with pauses between them. The
// output is read in small steps, each noted with the time it came.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "display/kitty.h"
#include "display/tests/decoders.h"
#include "tests/e2e/pty_session.h"
#include "tests/e2e/texts.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The README's example: 601 protocol epochs, so 601 visible columns.
const std::string Letters = "4\r5\r8\r4\r6\r600\r1\r0.5\r";
constexpr int LetterColumns = 601;
const std::string KittyOk = "\x1b_Gi=31;OK\x1b\\";

// The output as it came: after each step, how long it was and when.
class TimedOutput {
 public:
  // Reads in steps of a few milliseconds until the output contains `text`
  // (counted from `from`); false on timeout.
  bool ReadUntil(PtySession& s, const std::string& text, size_t from = 0,
                 int timeoutMs = Patience) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (s.Output().find(text, from) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      s.ReadQuiet(3, 10);
      if (steps_.empty() || steps_.back().size < s.Output().size()) {
        steps_.push_back({s.Output().size(), Clock::now()});
      }
    }
    return true;
  }
  // When the output first reached `end` bytes.
  Clock::time_point When(size_t end) const {
    for (const Step& step : steps_) {
      if (step.size >= end) return step.at;
    }
    return steps_.empty() ? Clock::now() : steps_.back().at;
  }

 private:
  struct Step {
    size_t size;
    Clock::time_point at;
  };
  std::vector<Step> steps_;
};

// One kitty frame in the output: where it ends, what it wrote (the whole
// picture, a=T, or a rectangle of it, a=f), and the picture it leaves: how
// many of its columns hold a lit pixel, and its pixels.
struct KittyFrame {
  size_t end;
  testing_display::KittyImages::Written written;
  int litColumns;
  std::string rgb;
};

// The frames of the picture in the output, each applied onto what the
// frames before left.
std::vector<KittyFrame> KittyFrames(const std::string& out) {
  std::vector<KittyFrame> frames;
  testing_display::KittyImages terminal;
  size_t at = 0;
  while ((at = out.find("\x1b_G", at)) != std::string::npos) {
    const size_t end = out.find("\x1b\\", at);
    if (end == std::string::npos) break;
    const std::string_view command(out.data() + at, end + 2 - at);
    at = end + 2;
    for (const auto& written : terminal.Apply(command)) {
      const testing_display::KittyImages::Image* image = terminal.Find(display::KittyImageId);
      if (written.id != display::KittyImageId || image == nullptr) continue;
      int lit = 0;
      for (int x = 0; x < image->width; ++x) {
        bool any = false;
        for (int y = 0; y < image->height && !any; ++y) {
          const char* pixel = &image->pixels[(size_t(y) * image->width + x) * 3];
          any = pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0;
        }
        lit += any;
      }
      frames.push_back({at, written, lit, image->pixels});
    }
  }
  return frames;
}

// A kitty terminal of 80 x 25 cells of 16 x 32 pixels: the picture is shown
// 1:1 above the last row.
SessionOptions Kitty(std::vector<std::string> arguments = {}) {
  SessionOptions o;
  o.arguments = std::move(arguments);
  o.pixelWidth = 1280;
  o.pixelHeight = 800;
  o.replies.kitty = KittyOk;
  o.replies.secondaryAttributes = "\x1b[>1;4000;29c";  // kitty itself
  return o;
}

// The last picture of the example at full speed.
std::string LastPictureAtFullSpeed() {
  PtySession s(Kitty());
  EXPECT_TRUE(s.WaitFor(Q1, Patience));
  s.Send(Letters);
  EXPECT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("e");
  EXPECT_TRUE(s.WaitFor(Bells, Patience));
  std::vector<KittyFrame> frames = KittyFrames(s.Output());
  EXPECT_FALSE(frames.empty());
  s.Send("\re");
  EXPECT_EQ(s.WaitExit(Patience), 0);
  return frames.empty() ? "" : frames.back().rgb;
}

TEST(SlowMotion, ColumnsComeSpreadOverTheSecondsAndEndInTheSamePicture) {
  const std::string fullSpeed = LastPictureAtFullSpeed();
  ASSERT_FALSE(fullSpeed.empty());

  PtySession s(Kitty({"--zeitlupe=2"}));
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  s.Send(Letters);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  const size_t training = s.Output().size();
  // The answer at the wait, typed while the network learns: it is kept.
  s.Send("e7\r");
  TimedOutput timed;
  ASSERT_TRUE(timed.ReadUntil(s, Bells, training));
  ASSERT_TRUE(timed.ReadUntil(s, Editor, s.Output().find(Bells, training)))
      << "the answer typed during training did not end the wait";
  const std::string out = s.Output().substr(0, s.Output().find(Bells, training));

  std::vector<KittyFrame> frames = KittyFrames(out.substr(training));
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames.back().litColumns, LetterColumns);
  EXPECT_EQ(frames.back().rgb, fullSpeed) << "the last picture differs from the full-speed run's";
  // The columns grow from frame to frame; several frames show a part. Once
  // columns come, each frame carries only those drawn since the frame before
  // (a column more where a trace goes on from the last one).
  int between = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    EXPECT_GE(frames[i].litColumns, frames[i - 1].litColumns);
    between += frames[i].litColumns > 1 && frames[i].litColumns < LetterColumns;
    if (frames[i - 1].litColumns == 0) continue;
    const testing_display::KittyImages::Written& w = frames[i].written;
    EXPECT_EQ(w.action, "f");
    EXPECT_GE(w.x + 1, frames[i - 1].litColumns);
    EXPECT_LE(w.x + w.width, frames[i].litColumns);
  }
  EXPECT_GE(between, 5) << frames.size() << " frames";
  // From the first column to the last: about two seconds (loosely).
  size_t first = 0;
  while (first < frames.size() && frames[first].litColumns == 0) ++first;
  ASSERT_LT(first, frames.size());
  const auto spread =
      timed.When(training + frames.back().end) - timed.When(training + frames[first].end);
  EXPECT_GE(spread, std::chrono::milliseconds(1000))
      << std::chrono::duration_cast<std::chrono::milliseconds>(spread).count() << " ms";

  s.Send("e");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

// A sixel terminal (xterm as a VT340) of 80 x 25 cells of 16 x 32 pixels:
// the picture is shown 1:1 above the caption.
SessionOptions Sixel(std::vector<std::string> arguments = {}) {
  SessionOptions o;
  o.arguments = std::move(arguments);
  o.pixelWidth = 1280;
  o.pixelHeight = 800;
  o.replies.deviceAttributes = SixelAttributes;
  return o;
}

// What a screen of cells of 16 x 32 pixels shows from the output's last
// clearing on: the pictures drawn since, and its top-left width x height
// pixels.
struct SixelShown {
  std::vector<testing_display::SixelScreen::Drawn> drawn;
  std::vector<int> picture;
};
SixelShown ShownSinceTheClearing(const std::string& out, int columns, int rows, int width,
                                 int height) {
  testing_display::SixelScreen screen(columns, rows, 16, 32);
  const size_t clear = out.rfind("\x1b[2J");
  SixelShown shown;
  shown.drawn = screen.Apply(clear == std::string::npos ? out : out.substr(clear));
  shown.picture = screen.TopLeft(width, height);
  return shown;
}

// The frames drawn at a cell other than the top-left one: strips.
int StripsIn(const std::string& out) {
  const std::string frame = "\x1b[?2026h\0337\x1b[";
  int strips = 0;
  for (size_t at = out.find(frame); at != std::string::npos; at = out.find(frame, at + 1)) {
    strips += out.compare(at + frame.size(), 1, "H") != 0;
  }
  return strips;
}

// sixel in slow motion: after the whole picture each frame is a strip of
// what changed, drawn at its cell; after a resize or a continue the whole
// picture comes again (twice as large in the larger window), strips follow,
// and the screen ends with exactly the picture of a run at full speed.
TEST(SlowMotion, SixelStripsEndInThePictureOfAFullSpeedRun) {
  std::vector<int> fullSpeed;
  {
    PtySession s(Sixel());
    ASSERT_TRUE(ToTheEditor(s, Letters));
    s.Send("e");
    ASSERT_TRUE(s.WaitFor(Bells, Patience));
    const std::string out = s.Output().substr(0, s.Output().find(Bells));
    fullSpeed = ShownSinceTheClearing(out, 80, 25, 640, 480).picture;
    s.Send("\re");
    EXPECT_EQ(s.WaitExit(Patience), 0);
  }
  ASSERT_EQ(std::count(fullSpeed.begin(), fullSpeed.end(), -1), 0) << "pixels never painted";

  enum class Then { RunsOn, Resized, Continued };
  struct Case {
    const char* name;
    Then then;
    int columns, rows, factor;  // the window at the end, the picture's factor
  };
  for (const Case& c :
       {Case{"as it runs", Then::RunsOn, 80, 25, 1}, Case{"resized", Then::Resized, 100, 40, 2},
        Case{"stopped and continued", Then::Continued, 80, 25, 1}}) {
    SCOPED_TRACE(c.name);
    SessionOptions o = Sixel({"--zeitlupe=3"});
    o.jobControl = c.then == Then::Continued;
    PtySession s(o);
    ASSERT_TRUE(ToTheEditor(s, Letters));
    const size_t training = s.Output().size();
    s.Send("e");
    while (StripsIn(s.Output().substr(training)) < 5) {
      ASSERT_EQ(s.Output().find(Bells, training), std::string::npos) << "the run ended";
      s.ReadQuiet(20, 200);
    }
    if (c.then == Then::Resized) s.Resize(c.columns, c.rows, c.columns * 16, c.rows * 32);
    if (c.then == Then::Continued) {
      s.Send("\x1a");
      ASSERT_TRUE(s.WaitFor("stopped=148", Patience));
      ASSERT_TRUE(s.ContinueJob());
    }
    ASSERT_TRUE(s.WaitFor(Bells, Patience));
    const std::string out = s.Output().substr(training, s.Output().find(Bells) - training);

    const int width = 640 * c.factor, height = 480 * c.factor;
    const SixelShown shown = ShownSinceTheClearing(out, c.columns, c.rows, width, height);
    // The pictures in the picture's place: first the whole one, then strips.
    std::vector<testing_display::SixelScreen::Drawn> pictures;
    for (const auto& d : shown.drawn) {
      if (d.y < height) pictures.push_back(d);
    }
    ASSERT_GE(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].x, 0);
    EXPECT_EQ(pictures[0].y, 0);
    EXPECT_EQ(pictures[0].width, width);
    EXPECT_EQ(pictures[0].height, height);
    for (size_t i = 1; i < pictures.size(); ++i) {
      EXPECT_LT(pictures[i].width, 64 * c.factor) << "picture " << i << " is no strip";
      EXPECT_EQ(pictures[i].notOnce, 0) << "picture " << i;
    }
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int expected = fullSpeed[size_t(y / c.factor) * 640 + x / c.factor];
        if (shown.picture[size_t(y) * width + x] != expected && ++wrong <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    s.Send("\re");
    EXPECT_EQ(s.WaitExit(Patience), 0);
  }
}

// Every key typed before the program reads any, then the end of input: a
// slow run reads the input while it sleeps, and still takes every key in
// order and ends where the input ends, with the bytes of a run at full speed
// but for the training screen's frames and caption.
TEST(SlowMotion, KeysTypedAheadAndTheEndOfInputAsAtFullSpeed) {
  struct Case {
    const char* name;
    std::string keys;
    int status;
  };
  const Case cases[] = {
      {"the whole run", Letters + "e7\rS+SE", 0},
      {"up to the second editor", Letters + "e\r", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string outputs[2];
    for (int slow = 0; slow < 2; ++slow) {
      SessionOptions o;
      o.inputFromPipe = true;
      if (slow) o.arguments = {"--zeitlupe=1"};
      PtySession s(o);
      s.Send(c.keys);
      s.CloseInput();
      EXPECT_EQ(s.WaitExit(Patience), c.status);
      outputs[slow] = s.Output();
    }
    EXPECT_NE(outputs[0].find(Bells), std::string::npos);
    EXPECT_EQ(WithoutTraining(outputs[1]), WithoutTraining(outputs[0]));
  }
}

// The same bytes, each written a moment after the one before, and an Enter
// typed during training ends the wait as soon as the third has come.
TEST(Bells, ThreeBellsComeWithPausesBetweenThem) {
  PtySession s;
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  s.Send(TinySetup);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  const size_t training = s.Output().size();
  s.Send("e\r");
  TimedOutput timed;
  Clock::time_point bell[3];
  size_t at = training;
  for (int b = 0; b < 3; ++b) {
    ASSERT_TRUE(timed.ReadUntil(s, "\a", at)) << "bell " << b + 1;
    at = s.Output().find('\a', at) + 1;
    bell[b] = timed.When(at);
  }
  EXPECT_NE(s.Output().find(Bells, training), std::string::npos) << "something between the bells";
  for (int b = 1; b < 3; ++b) {
    EXPECT_GE(bell[b] - bell[b - 1], std::chrono::milliseconds(150)) << "before bell " << b + 1;
  }
  ASSERT_TRUE(s.WaitFor(Editor, Patience)) << "the Enter typed during training was lost";
  s.Send("e");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

// The lit columns of the last picture in what has come so far.
int LitNow(PtySession& s, size_t from) {
  std::vector<KittyFrame> frames = KittyFrames(s.Output().substr(from));
  return frames.empty() ? -1 : frames.back().litColumns;
}

// A terminal that speaks kitty's graphics protocol but is not kitty itself
// (its secondary device attributes say another) may not edit a placed
// picture: it gets every frame whole.
TEST(SlowMotion, AnotherKittyProtocolTerminalGetsWholeFrames) {
  SessionOptions o = Kitty({"--zeitlupe=1"});
  o.replies.secondaryAttributes = "\x1b[>0;10;1c";
  PtySession s(o);
  ASSERT_TRUE(ToTheEditor(s, Letters));
  s.Send("e");
  ASSERT_TRUE(s.WaitFor(Bells, Patience));
  const std::string& out = s.Output();
  EXPECT_EQ(out.find("\x1b_Ga=f"), std::string::npos) << "a frame edited the placed picture";
  EXPECT_GE(KittyFrames(out).size(), 2u);
  s.Send("\re");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

// Keys typed during the slow motion steer it: space pauses it (nothing new
// comes however long it stands) and continues it, 6 and the right arrow
// step one column while paused, + and - change the pace, Enter goes to the
// end at once; and the last picture is the full-speed run's all the same.
TEST(SlowMotion, KeysPauseStepSpeedAndEndIt) {
  const std::string fullSpeed = LastPictureAtFullSpeed();
  ASSERT_FALSE(fullSpeed.empty());

  PtySession s(Kitty({"--zeitlupe=60"}));
  ASSERT_TRUE(ToTheEditor(s, Letters));
  s.Send("e");
  const size_t training = s.Output().size();
  // 601 columns in a minute: ten a second. A few have come, then a pause.
  while (LitNow(s, training) < 3) s.ReadQuiet(50, 200);
  s.Send(" ");
  s.ReadQuiet(500, 2000);
  const int paused = LitNow(s, training);
  s.ReadQuiet(1500, 1500);
  EXPECT_EQ(LitNow(s, training), paused) << "a column came while paused";

  struct Step {
    const char* keys;
    int columns;  // more than before, once the picture has come
  };
  const Step steps[] = {
      {"6", 1}, {"6", 1}, {"\x1b[C", 1}, {"x", 0}, {"+", 0}, {"-", 0}, {"66", 2},
  };
  int before = paused;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    s.Send(step.keys);
    s.ReadQuiet(300, 2000);
    EXPECT_EQ(LitNow(s, training), before + step.columns);
    before = LitNow(s, training);
  }

  // On again, eight times as fast: 80 columns a second.
  s.Send(" +++");
  s.ReadQuiet(400, 2000);
  EXPECT_GT(LitNow(s, training), before + 5) << "it did not go on";
  // Enter: the bells within a second, and then the wait waits for an Enter.
  const auto enter = Clock::now();
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor(Bells, 1000)) << "Enter did not go to the end";
  EXPECT_LE(Clock::now() - enter, std::chrono::milliseconds(1000));
  EXPECT_EQ(KittyFrames(s.Output().substr(training)).back().rgb, fullSpeed);
  s.ReadQuiet(500, 1000);
  EXPECT_EQ(s.Output().find(Editor, s.Output().find(Bells, training)), std::string::npos)
      << "the Enter that ended the slow motion also ended the wait";
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("e");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

// Ctrl-Z stops the slow motion's clock: after fg it goes on from the column
// where it stopped, however long it stood.
TEST(SlowMotion, AStopDoesNotCountAsTime) {
  SessionOptions o = Kitty({"--zeitlupe=6"});
  o.jobControl = true;
  PtySession s(o);
  ASSERT_TRUE(ToTheEditor(s, Letters));
  s.Send("e");
  const size_t training = s.Output().size();
  while (LitNow(s, training) < 60) s.ReadQuiet(20, 200);
  s.Send("\x1a");
  ASSERT_TRUE(s.WaitFor("stopped=148", Patience));
  const int stopped = LitNow(s, training);
  s.ReadQuiet(3000, 3000);  // half the run's time
  s.TakeOutput();
  ASSERT_TRUE(s.ContinueJob());
  ASSERT_TRUE(s.WaitFor("a=T,", Patience)) << "the picture did not come back after fg";
  s.ReadQuiet(100, 1000);
  // About 100 columns a second: what came in the moment since is far from
  // the 300 that three seconds would be.
  const int after = LitNow(s, 0);
  EXPECT_LT(after, stopped + 150) << stopped << " columns before the stop";
  EXPECT_GE(after, stopped);
  ASSERT_TRUE(s.WaitFor(Bells, Patience));
  s.Send("\re");
  EXPECT_EQ(s.WaitExit(Patience), 0);
}

// A slow run sleeps between its columns, and what wakes a waiting program
// wakes it there too: a resize draws the picture again at once, Ctrl-Z stops
// it and fg brings it back, Ctrl-C ends it with the terminal restored.
TEST(SlowMotion, ResizeStopAndCtrlCWhileItSleeps) {
  SessionOptions o = Kitty({"--zeitlupe=600"});
  o.jobControl = true;
  PtySession s(o);
  ASSERT_TRUE(s.WaitFor(Q1, Patience));
  s.Send(Letters);
  ASSERT_TRUE(s.WaitFor(Editor, Patience));
  s.Send("e");
  ASSERT_TRUE(s.WaitFor("a=T,", Patience));
  s.ReadQuiet(300, Patience);
  // It sleeps: a second passes with few wake-ups (a column each second).
  const long before = ProcStatusNumber(s.ProgramPid(), "voluntary_ctxt_switches");
  s.ReadQuiet(1000, 1000);
  const long after = ProcStatusNumber(s.ProgramPid(), "voluntary_ctxt_switches");
  EXPECT_LE(after - before, 10) << "it does not sleep between columns";

  s.TakeOutput();
  s.Resize(60, 20, 960, 640);
  ASSERT_TRUE(s.WaitFor("\x1b[2J", 2000)) << "no redraw after the resize";
  ASSERT_TRUE(s.WaitFor("a=T,", 2000)) << "no picture after the resize";

  s.Send("\x1a");
  ASSERT_TRUE(s.WaitFor("stopped=148", Patience));
  EXPECT_EQ(ModeDifference(s.Modes(), s.InitialModes()), "");
  s.TakeOutput();
  ASSERT_TRUE(s.ContinueJob());
  ASSERT_TRUE(s.WaitFor("a=T,", Patience)) << "the picture did not come back after fg";

  s.Send("\x03");
  EXPECT_EQ(s.WaitExit(Patience), 128 + SIGINT);
  EXPECT_EQ(ModeDifference(s.Modes(), s.InitialModes()), "");
  EXPECT_EQ(s.Output().find(Bells), std::string::npos) << "training did not stop";
}

}  // namespace
}  // namespace e2e
