// Asking the terminal, with scripted replies on a pipe: which back end each
// answer gives, and that keys typed meanwhile come out in order.
#include "display/detect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "display/tests/decoders.h"

namespace display {
namespace {

constexpr const char* KittyQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr const char* KittyOk = "\x1b_Gi=31;OK\x1b\\";

// The terminal's side: sends `first` at once, and `then` once the second
// round of queries (the second primary attributes request) has come, as a
// terminal answers them in turn. Keeps everything the program wrote.
class ScriptedTerminal {
 public:
  ScriptedTerminal(PipeTerminal& device, std::string first, std::string then)
      : device_(device), then_(std::move(then)) {
    device_.Type(first);
    answering_ = std::jthread([this](std::stop_token stop) {
      bool sent = then_.empty();
      while (!stop.stop_requested()) {
        std::string more = device_.Output();
        written_ += more;
        size_t firstRound = written_.find("\x1b[c");
        if (!sent && firstRound != std::string::npos &&
            written_.find("\x1b[c", firstRound + 1) != std::string::npos) {
          device_.Type(then_);
          sent = true;
        }
        if (more.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  // Everything the program wrote, once the terminal has stopped answering.
  std::string Written() {
    answering_.request_stop();
    answering_.join();
    written_ += device_.Output();
    return written_;
  }

 private:
  PipeTerminal& device_;
  std::string then_;
  std::string written_;
  std::jthread answering_;
};

const std::string WhoAreYou = "\x1b[>c\x1b[c";
// What can you show: the cell size, the window's pixel size (a pipe has
// none), the graphics geometry, then the primary attributes again.
const std::string WhatCanYouShow = "\x1b[16t\x1b[14t\x1b[?2;1;0S\x1b[c";
// kitty is asked no graphics geometry, which it logs as a parse error.
const std::string WhatCanKittyShow = "\x1b[16t\x1b[14t\x1b[c";

struct Case {
  const char* name;
  bool linuxConsole;
  std::string first, then;  // replies and type-ahead to each round of queries
  Backend backend;
  CellSize cell;
  std::string keys;                     // what the key queue gives afterwards
  std::string later = "";               // typed after the answer was taken
  std::string second = WhatCanYouShow;  // the second round, after the kitty query
};

TEST(AskTerminal, ScriptedReplies) {
  const std::string vt340 = "\x1b[?63;1;2;4;6;9;15;16;22;28c";
  const std::string longAttributes =
      "\x1b[?65;1;2;3;4;6;9;15;16;17;18;21;22;28;29;42;44;45;46;52;56;57;58;59;60;61c";
  const Case cases[] = {
      {"kitty",
       false,
       "a\x1b[>1;4000;29c\x1b[?62;22c",
       std::string(KittyOk) + "b\x1b[4;768;1024t\x1b[?62;22c" + "c",
       "kitty",
       {12, 30},  // the window's pixels over 80 x 25 cells
       "abc",
       "",
       WhatCanKittyShow},
      // Another terminal with kitty's graphics is asked everything.
      {"kitty graphics elsewhere",
       false,
       "\x1b[>1;277;0c\x1b[?65;4;22c",
       std::string(KittyOk) + "\x1b[6;16;8t\x1b[?2;0;1000;1000S\x1b[?65;4;22c",
       "kitty",
       {8, 16},
       ""},
      {"xterm as vt340",
       false,
       "\x1b[>41;379;0c" + vt340,
       "\x1b[4;600;800tx" + vt340,
       "sixel",
       {10, 24},
       "x"},
      {"a cell size wins over the window's",
       false,
       "\x1b[>0;0;0c\x1b[?62;4c",
       "\x1b[6;17;9t\x1b[4;600;800t\x1b[?2;0;1000;1000S\x1b[?62;4c",
       "sixel",
       {9, 17},
       ""},
      {"no pixels", false, "\x1b[>1;10;0cq\x1b[?62;22c", "\x1b[?62;22c", "cells", {}, "q"},
      {"class 4 is not sixel", false, "\x1b[?4;6c", "\x1b[?4;6c", "cells", {}, ""},
      // Asked nothing more: they answer for themselves.
      {"tmux, even when it passes sixel", false, "\x1b[>84;0;0c\x1b[?1;2;4c", "", "cells", {}, ""},
      {"screen", false, "\x1b[>83;40900;0c\x1b[?1;2c", "", "cells", {}, ""},
      {"Linux console", true, "\x1b[?6c", "\x1b[?6c", "cells", {}, ""},
      // A long reply is a reply.
      {"75 bytes of attributes", false, longAttributes, longAttributes, "sixel", {}, ""},
      // Nothing within the time: asked nothing more; the reply that comes
      // later is no key.
      {"silent", false, "xy", "", "cells", {}, "xyz", "\x1b[?62;4cz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipeTerminal device;
    ScriptedTerminal terminal(device, c.first, c.then);
    TerminalFacts facts;
    facts.linuxConsole = c.linuxConsole;
    EXPECT_EQ(AskTerminal(facts), c.backend);
    EXPECT_EQ(facts.cell.width, c.cell.width);
    EXPECT_EQ(facts.cell.height, c.cell.height);
    // The Linux console gets no graphics query.
    EXPECT_EQ(terminal.Written(),
              WhoAreYou +
                  (c.then.empty() ? "" : std::string(c.linuxConsole ? "" : KittyQuery) + c.second));
    device.Type(c.later);
    std::string keys;
    for (size_t i = 0; i < c.keys.size(); ++i) keys += char(term::NextKey());
    EXPECT_EQ(keys, c.keys);
  }
}

// The graphics geometry bounds the sixel picture; an error status is no bound.
TEST(AskTerminal, GraphicsGeometryIsALimit) {
  const std::pair<std::string, PictureSize> cases[] = {
      {"\x1b[?2;0;320;200S\x1b[?62;4c", {320, 200}},
      {"\x1b[?2;3;0;0S\x1b[?62;4c", {0, 0}},
      {"\x1b[?1;0;256S\x1b[?62;4c", {0, 0}},  // colour registers, not geometry
  };
  for (const auto& [input, limit] : cases) {
    PipeTerminal device;
    ScriptedTerminal terminal(device, "\x1b[?62;4c", input);
    TerminalFacts answer;
    AskTerminal(answer);
    terminal.Written();
    EXPECT_EQ(answer.graphicsLimit.width, limit.width) << testing::PrintToString(input);
    EXPECT_EQ(answer.graphicsLimit.height, limit.height) << testing::PrintToString(input);
  }
}

// After a resize: the same questions again, without the kitty query, and
// still no graphics geometry for kitty.
TEST(AskTerminal, AskedAgain) {
  for (bool kitty : {false, true}) {
    SCOPED_TRACE(kitty ? "kitty" : "sixel");
    PipeTerminal device;
    ScriptedTerminal terminal(device, "\x1b[6;20;10t\x1b[?62;4c", "");
    TerminalFacts facts;
    facts.kitty = kitty;
    AskAgain(facts);
    EXPECT_EQ(terminal.Written(), kitty ? WhatCanKittyShow : WhatCanYouShow);
    EXPECT_EQ(facts.cell.width, 10);
    EXPECT_EQ(facts.cell.height, 20);
  }
}

TEST(AskTerminal, NotAskedWhenNotInTheForeground) {
  PipeTerminal device;  // a pipe and a file: not a terminal
  Reset();
  testing_display::Frame frame;
  Start(frame.view());
  EXPECT_EQ(Current(), "none");
  Flush();
  Stop();
  EXPECT_EQ(device.Output(), "");
  Reset();
}

}  // namespace
}  // namespace display
