// Asking the terminal, with scripted replies on a pipe: which back end each
// answer gives, and that keys typed meanwhile come out in order.
#include <gtest/gtest.h>

#include "display/backends.h"
#include "display/tests/decoders.h"

namespace display {
namespace {

constexpr const char* KittyQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr const char* KittyOk = "\x1b_Gi=31;OK\x1b\\";

struct Case {
  const char* name;
  bool linuxConsole;
  std::string input;  // replies and type-ahead, as the terminal sends them
  Backend backend;
  int pixelWidth, pixelHeight;
  std::string keys;        // what the key queue gives afterwards
  std::string later = "";  // typed after the answer was taken
};

TEST(AskTerminal, ScriptedReplies) {
  const Case cases[] = {
      {"kitty", false,
       std::string("a") + KittyOk + "b\x1b[>1;4000;29c\x1b[4;768;1024t\x1b[?62;22c" + "c",
       Backend::Kitty, 1024, 768, "abc"},
      {"xterm as vt340", false, "\x1b[>41;379;0c\x1b[4;600;800tx\x1b[?63;1;2;4;6;9;15;16;22;28c",
       Backend::Sixel, 800, 600, "x"},
      {"no pixels", false, "\x1b[>1;10;0cq\x1b[?62;22c", Backend::Cells, 0, 0, "q"},
      {"class 4 is not sixel", false, "\x1b[?4;6c", Backend::Cells, 0, 0, ""},
      {"tmux, even when it passes sixel", false, "\x1b[>84;0;0c\x1b[?1;2;4c", Backend::Cells, 0, 0,
       ""},
      {"screen behind kitty", false, std::string(KittyOk) + "\x1b[>83;40900;0c\x1b[?1;2c",
       Backend::Cells, 0, 0, ""},
      {"Linux console", true, "\x1b[?6c", Backend::Cells, 0, 0, ""},
      // Nothing within the time; the reply that comes later is no key.
      {"silent", false, "xy", Backend::Cells, 0, 0, "xyz", "\x1b[?62;4cz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipeTerminal device;
    device.Type(c.input);
    TerminalAnswer answer = AskTerminal(c.linuxConsole);
    EXPECT_EQ(answer.backend, c.backend);
    EXPECT_EQ(answer.pixelWidth, c.pixelWidth);
    EXPECT_EQ(answer.pixelHeight, c.pixelHeight);
    // A pipe has no pixel size, so the size is asked for; the Linux console
    // gets no graphics query.
    EXPECT_EQ(device.Output(),
              std::string(c.linuxConsole ? "" : KittyQuery) + "\x1b[>c\x1b[14t\x1b[c");
    device.Type(c.later);
    std::string keys;
    for (size_t i = 0; i < c.keys.size(); ++i) keys += char(term::NextKey());
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(AskTerminal, NotAskedWhenNotInTheForeground) {
  PipeTerminal device;  // a pipe and a file: not a terminal
  Reset();
  testing_display::Frame frame;
  Start(frame.data());
  EXPECT_EQ(Current(), Backend::None);
  Flush();
  Stop();
  EXPECT_EQ(device.Output(), "");
  Reset();
}

}  // namespace
}  // namespace display
