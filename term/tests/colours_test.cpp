// The terminal's default colours: which replies give a colour to write back,
// and what gives the colours back.
#include "term/colours.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using term::colours::Answered;
using term::colours::GiveBack;

TEST(Colours, OnlyAWellFormedColourIsTakenFromAReply) {
  struct Case {
    std::string reply;
    int slot;
    std::optional<std::string> colour;
  };
  const Case cases[] = {
      {"\x1b]10;rgb:0000/0000/0000\x1b\\", 10, "rgb:0000/0000/0000"},
      {"\x1b]11;rgb:ffff/FFFF/ffff\a", 11, "rgb:ffff/FFFF/ffff"},
      {"\x1b]11;rgb:f/ff/fff\x1b\\", 11, "rgb:f/ff/fff"},
      // The other slot, another reply, no terminator.
      {"\x1b]10;rgb:0000/0000/0000\x1b\\", 11, std::nullopt},
      {"\x1b[?62;22c", 10, std::nullopt},
      {"\x1b]10;rgb:0000/0000/0000", 10, std::nullopt},
      {"\x1b]110;rgb:0/0/0\x1b\\", 10, std::nullopt},
      // Not a colour of that form: nothing of it is written back.
      {"\x1b]10;?\x1b\\", 10, std::nullopt},
      {"\x1b]10;#ffffff\x1b\\", 10, std::nullopt},
      {"\x1b]10;rgb:00000/0/0\x1b\\", 10, std::nullopt},
      {"\x1b]10;rgb:0/0\x1b\\", 10, std::nullopt},
      {"\x1b]10;rgb:0/0/0/0\x1b\\", 10, std::nullopt},
      {"\x1b]10;rgb:0//0\x1b\\", 10, std::nullopt},
      {"\x1b]10;rgb:0/0/\x1b\\", 10, std::nullopt},
      {"\x1b]10;rgb:0/0/g\x1b\\", 10, std::nullopt},
      {"\x1b]10;rgb:0/0/0;2;rgb:1/1/1\x1b\\", 10, std::nullopt},
      {"\x1b]10;rgb:0/0/0 \x1b\\", 10, std::nullopt},
      {"\x1b]10;rgb:" + std::string(5000, 'f') + "\x1b\\", 10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.reply.substr(0, 40)));
    EXPECT_EQ(Answered(c.reply, c.slot), c.colour);
  }
}

TEST(Colours, GivenBackAsAnsweredOrAsTheTerminalsOwnDefault) {
  EXPECT_EQ(GiveBack("rgb:0/0/0", "rgb:ffff/ffff/ffff"),
            "\x1b]10;rgb:0/0/0\x1b\\\x1b]11;rgb:ffff/ffff/ffff\x1b\\");
  EXPECT_EQ(GiveBack(std::nullopt, "rgb:1/2/3"), "\x1b]110\x1b\\\x1b]11;rgb:1/2/3\x1b\\");
  EXPECT_EQ(GiveBack(std::nullopt, std::nullopt), "\x1b]110\x1b\\\x1b]111\x1b\\");
}

}  // namespace
