// The console operations and the terminal device, on a pipe and a file: keys
// are written into the pipe, and what the console writes is read back.
#include "console/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "term/device.h"
#include "term/tests/pipe_terminal.h"
#include "term/ways_out.h"

namespace {

class ConsoleTest : public ::testing::Test, protected PipeTerminal {
 protected:
  // Types bytes after a delay, from another thread, while the test waits.
  std::jthread TypeLater(std::string bytes, int delayMs) {
    return std::jthread([this, bytes, delayMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      Type(bytes);
    });
  }
  std::vector<uint8_t> ReadKeys(size_t n) {
    std::vector<uint8_t> keys;
    for (size_t i = 0; i < n; ++i) keys.push_back(term::NextKey());
    return keys;
  }
};

using Keys = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Conversions.

TEST(ConvertInteger, Cases) {
  const std::pair<std::string, int16_t> cases[] = {
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"65536", 0},
      {"32767", 32767},
      {"32768", -32768},
      {"70000", 4464},
      {"40000", -25536},
      {"-40000", 25536},
      {"65537", 1},
      {"-32768", -32768},
      {"-65536", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      // 10^20 - 1 is -1 modulo 65536: no overflow on long digit strings.
      {"99999999999999999999", -1},
      // Malformed: 0.
      {"1a", 0},
      {"1.5", 0},
      {"1-", 0},
      {"--1", 0},
      {"+-1", 0},
      {"1,0", 0},
      {"x", 0},
      // Only the first 80 characters count.
      {std::string(79, '0') + "79", 7},
      {std::string(79, '0') + "7x", 7},
  };
  for (const auto& [answer, value] : cases) EXPECT_EQ(ConvertInteger(answer), value) << answer;
}

TEST(ConvertReal, Cases) {
  const float inf = INFINITY;
  const std::pair<std::string, float> cases[] = {
      {"0.25", 0.25f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"1E-1", 0.1f},
      {"2.5E1", 25.0f},
      {"25E-1", 2.5f},
      {"5E", 5.0f},
      {"0", 0.0f},
      {"1", 1.0f},
      {"-0.5", -0.5f},
      {"+.5", 0.5f},
      {"1E+2", 100.0f},
      {"0.1", 0.1f},
      {"3.14159", 3.14159f},
      {"1.5E-3", 0.0015f},
      {"1E38", 1e38f},
      {"1E39", inf},
      {"-1E39", -inf},
      {"1E-50", 0.0f},
      {"1E99999999999999999999", inf},
      {"1E-99999999999999999999", 0.0f},
      {"0E99999999999999999999", 0.0f},
      {std::string(80, '9'), inf},
      {"." + std::string(79, '0'), 0.0f},
      {"0." + std::string(77, '0') + "1", 0.0f},
      {"", 0.0f},
      {".", 0.0f},
      {"-", 0.0f},
      {"+", 0.0f},
      {"E5", 0.0f},
      // Malformed: 0.0.
      {"0,5", 0.0f},
      {"1e-1", 0.0f},
      {"0.5.5", 0.0f},
      {"1E1.5", 0.0f},
      {"1-", 0.0f},
      {"--1", 0.0f},
      {"1E--1", 0.0f},
      {"0x10", 0.0f},
      {"inf", 0.0f},
      // Only the first 80 characters count.
      {std::string(79, '0') + "1x", 1.0f},
  };
  for (const auto& [answer, value] : cases) EXPECT_EQ(ConvertReal(answer), value) << answer;
}

// The answer that gives a value back is the shortest one, and ConvertReal
// reads it as exactly that value, whatever the float.
TEST(RealAnswer, IsReadBackExactlyAndShort) {
  const std::pair<float, std::string> cases[] = {
      {0.5f, "0.5"},         {0.1f, "0.1"},    {1.0f, "1"},
      {0.0f, "0"},           {1e-5f, "1E-05"}, {0.333333343f, "0.33333334"},
      {1.4e-45f, "1E-45"},   {25.0f, "25"},    {-0.75f, "-0.75"},
      {3.14159f, "3.14159"}, {1e38f, "1E+38"}, {INFINITY, ""},
      {-0.0f, ""},
  };
  for (const auto& [value, answer] : cases) EXPECT_EQ(RealAnswer(value), answer) << value;
  // Every float of a wide sample reads back as itself.
  for (uint32_t bits = 0; bits < 0x7f800000u; bits += 0x00012345u) {
    const float value = std::bit_cast<float>(bits);
    const std::string answer = RealAnswer(value);
    ASSERT_FALSE(answer.empty()) << bits;
    EXPECT_EQ(std::bit_cast<uint32_t>(ConvertReal(answer)), bits) << answer;
  }
}

TEST(UpperCase, OnlyAsciiLetters) {
  const std::pair<uint8_t, uint8_t> cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'5', '5'},
      {'+', '+'}, {132, 132}, {'{', '{'}, {'`', '`'},
  };
  for (auto [in, out] : cases) EXPECT_EQ(UpperCase(in), out) << int(in);
}

// ---------------------------------------------------------------------------
// Output.

TEST_F(ConsoleTest, EscapeTextsAndLineEnds) {
  const std::pair<void (*)(), std::string> cases[] = {
      {UseMagenta, "\x1b[0;35;1m"},
      {UseYellow, "\x1b[1;33;40m"},
      {UseBlue, "\x1b[0;34;1m"},
      {HomeCursor, "\x1b[1;1H"},
      {[] { MoveCursor(4, 26); }, "\x1b[4;26H"},
      {TextMode, "\x1b[2J\x1b[H"},
      {WriteLineEnd, "\r\n"},
      {[] { WriteChar(LineEndChar); }, "\r\n"},
      {[] { WriteChar(7); }, "\x07"},
      {[] { WriteText(std::string_view("ab\0cd", 5)); }, "ab"},
      {[] {
         WriteText(
             "a\x1e"
             "b");
       },
       "a\r\nb"},
  };
  for (const auto& [operation, bytes] : cases) {
    operation();
    EXPECT_EQ(Output(), bytes);
  }
}

TEST_F(ConsoleTest, TextModeEndsTheOwnerFirst) {
  term::TakeScreen(term::ScreenOwner{.takeAway = [](void*) { term::WriteRaw("<hook>"); }});
  TextMode();
  term::TakeScreen({});
  EXPECT_EQ(Output(), "<hook>\x1b[2J\x1b[H");
}

// What the owner of the screen gets from the device: a text owner (no end)
// stays the owner through TextMode and is redrawn after a resize; a picture
// owner is ended by TextMode once, and its exit bytes go with it.
std::string calls;

TEST_F(ConsoleTest, TheOwnerOfTheScreen) {
  calls.clear();
  int text = 1, picture = 2;
  term::TakeScreen(term::ScreenOwner{.context = &text, .redraw = [](void* owner) {
                                       calls += "redraw" +
                                                std::to_string(*static_cast<int*>(owner)) + " ";
                                     }});
  EXPECT_FALSE(term::CatchUp());  // nothing changed
  TextMode();
  raise(SIGCONT);
  EXPECT_TRUE(term::CatchUp());
  EXPECT_FALSE(term::CatchUp());  // once
  EXPECT_EQ(calls, "redraw1 ");

  // A change before the owner took the screen is not its to draw.
  raise(SIGCONT);
  term::TakeScreen(term::ScreenOwner{
      .context = &picture,
      .redraw = [](void*) { calls += "redraw2 "; },
      .takeAway =
          [](void* owner) { calls += "end" + std::to_string(*static_cast<int*>(owner)) + " "; },
      .exitBytes = "<exit>"});
  EXPECT_FALSE(term::CatchUp());
  Output();
  TextMode();
  TextMode();
  raise(SIGCONT);
  EXPECT_FALSE(term::CatchUp());  // nobody owns the screen now
  EXPECT_EQ(calls, "redraw1 end2 ");
  term::Close();
  EXPECT_EQ(Output(), "\x1b[2J\x1b[H\x1b[2J\x1b[H");  // no exit bytes after the end
}

// Redraws: a resize to the size already drawn redraws nothing (a pipe's size
// never changes); a continue always redraws, at most one every
// RedrawIntervalMs, and the one held back comes when its time has come.
int64_t fakeNowMs = 0;

TEST_F(ConsoleTest, RedrawsOnlyForANewSizeOrAContinueAtTheDisplayRate) {
  calls.clear();
  term::UseRedrawClock([] { return fakeNowMs; });
  term::TakeScreen(term::ScreenOwner{.redraw = [](void*) { calls += "redraw "; }});
  fakeNowMs = 1000;
  raise(SIGWINCH);
  EXPECT_FALSE(term::CatchUp());
  raise(SIGCONT);
  EXPECT_TRUE(term::CatchUp());
  fakeNowMs += term::RedrawIntervalMs - 1;
  raise(SIGCONT);
  EXPECT_FALSE(term::CatchUp());  // too soon: held back
  fakeNowMs += 1;
  EXPECT_TRUE(term::CatchUp());  // and drawn once its time has come
  EXPECT_FALSE(term::CatchUp());
  EXPECT_EQ(calls, "redraw redraw ");
  // A redraw held back comes before the next key is read.
  fakeNowMs += 5;
  raise(SIGCONT);
  EXPECT_FALSE(term::CatchUp());
  Type("k");
  fakeNowMs += term::RedrawIntervalMs;
  EXPECT_EQ(term::NextKey(), 'k');
  EXPECT_EQ(calls, "redraw redraw redraw ");
  term::UseRedrawClock(nullptr);
}

TEST_F(ConsoleTest, WriteNumber) {
  const std::tuple<int16_t, int16_t, std::string> cases[] = {
      {10, 1, "10"}, {-3, 1, "-3"},   {7, 3, "  7"},       {123, 3, "123"},
      {0, 1, "0"},   {-5, 4, "  -5"}, {32767, 1, "32767"}, {-32768, 1, "-32768"},
  };
  for (const auto& [value, width, text] : cases) {
    WriteNumber(value, width);
    EXPECT_EQ(Output(), text) << value << " " << width;
  }
}

TEST_F(ConsoleTest, CodePage437GoesOutAsUtf8) {
  WriteText(
      "\x9a"
      "ber \x94 \x9e \xc9\xcd\xbb \xdb\xfe\xff");
  EXPECT_EQ(Output(),
            "\xc3\x9c"
            "ber \xc3\xb6 \xe2\x82\xa7 \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 "
            "\xe2\x96\x88\xe2\x96\xa0\xc2\xa0");
  term::WriteRaw("\x9a\x1b[c");  // raw bytes are not converted
  EXPECT_EQ(Output(), "\x9a\x1b[c");
}

// Every code 128..255 has its own character: what goes out comes back in as
// the same code.
TEST_F(ConsoleTest, CodePage437RoundTrip) {
  std::string all;
  for (int c = 128; c < 256; ++c) all += static_cast<char>(c);
  WriteText(all);
  term::FeedInput(Output());
  for (int c = 128; c < 256; ++c) EXPECT_EQ(term::NextKey(), c) << c;
}

TEST_F(ConsoleTest, FrameGoesOutInOnePiece) {
  BeginFrame();
  TextMode();
  UseBlue();
  WriteText("\xdb");
  WriteNumber(5, 2);
  EXPECT_EQ(Output(), "");
  EndFrame();
  EXPECT_EQ(Output(), "\x1b[2J\x1b[H\x1b[0;34;1m\xe2\x96\x88 5");
  WriteChar('x');  // outside a frame: at once
  EXPECT_EQ(Output(), "x");
}

// ---------------------------------------------------------------------------
// Input.

TEST_F(ConsoleTest, ReadKeyTranslatesEnterAndSkipsLineFeed) {
  Type(
      "a\r\n\nb\x1b"
      "1");
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), LineEndChar);
  EXPECT_EQ(ReadKey(), 'b');
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_EQ(ReadKey(), '1');
  EXPECT_EQ(Output(), "");  // no echo
}

TEST_F(ConsoleTest, AnswerReader) {
  struct Case {
    std::string keys;
    int16_t value;
    std::string echo;
    int next;  // the key left for the next read; -1: none
  };
  const std::string many(300, '1');
  std::string erased;
  for (int i = 0; i < 256; ++i) erased += "\b \b";
  const Case cases[] = {
      {"\r", 0, "", -1},
      {"  12\r", 12, "12", -1},
      {"12\b3\r", 13, "12\b \b3", -1},
      {"12\x7f\x7f\x7f"
       "4\r",
       4, "12\b \b\b \b4", -1},
      {"\b\x7f"
       "5\r",
       5, "5", -1},
      {"1 2", 1, "1", '2'},
      {"7\t8", 7, "7", '8'},
      {"7\n", 7, "7", -1},
      {"\t7", 0, "", '7'},  // a tab before anything ends the answer at once
      {"5\xc3\xa4"
       "6",
       5, "5", '6'},  // ä (132) ends the answer, unechoed
      {"-32768\r", -32768, "-32768", -1},
      {"12a\r", 0, "12a", -1},
      // Kept up to 256 characters: only that many backspaces erase.
      {many + std::string(300, '\b') + "7\r", 7, many + erased + "7", -1},
  };
  for (const Case& c : cases) {
    Type(c.keys);
    EXPECT_EQ(ReadInteger(), c.value) << testing::PrintToString(c.keys);
    EXPECT_EQ(Output(), c.echo) << testing::PrintToString(c.keys);
    if (c.next >= 0) {
      EXPECT_EQ(term::NextKey(), c.next) << testing::PrintToString(c.keys);
    }
  }
}

TEST_F(ConsoleTest, ReadRealUsesTheSameReader) {
  Type("  0,5\r1E-1 .5\r");
  EXPECT_EQ(ReadReal(), 0.0f);
  EXPECT_EQ(ReadReal(), 0.1f);
  EXPECT_EQ(ReadReal(), 0.5f);
  EXPECT_EQ(Output(), "0,51E-1.5");
}

TEST_F(ConsoleTest, Utf8Input) {
  const std::pair<std::string, Keys> cases[] = {
      {"\xc3\xa4", {132}},                   // ä
      {"\xc3\x9c\xe2\x96\x88", {154, 219}},  // Ü █
      {"\xe2\x82\xac"
       "a",
       {0, 'a'}},  // € is not in the code page
      {"\xf0\x9f\x98\x80"
       "b",
       {0, 'b'}},  // nor an emoji
      {"\xff"
       "c",
       {0, 'c'}},  // never valid
      {"\x80"
       "d",
       {0, 'd'}},  // a stray continuation byte
      {"\xc0\x80"
       "e",
       {0, 0, 'e'}},  // overlong
      {"\xed\xa0\x80"
       "f",
       {0, 0, 0, 'f'}},  // a surrogate
      {"\xc3"
       "g",
       {0, 'g'}},  // cut by another character
  };
  for (const auto& [bytes, keys] : cases) {
    Type(bytes);
    EXPECT_EQ(ReadKeys(keys.size()), keys) << testing::PrintToString(bytes);
  }
}

TEST_F(ConsoleTest, CharacterCutBetweenReads) {
  Type("\xc3");
  auto rest = TypeLater("\xa4", 30);
  EXPECT_EQ(term::NextKey(), 132);
}

TEST_F(ConsoleTest, CutCharacterThatNeverEndsGivesZeros) {
  Type("\xe2\x95");
  auto later = TypeLater("x", 400);  // long after the wait for the rest
  EXPECT_EQ(ReadKeys(3), (Keys{0, 0, 'x'}));
}

TEST_F(ConsoleTest, KeysWithoutCharacterGiveZeroAndScanCode) {
  Type("\x1b[A\x1b[D\x1bOP\x1b[3~\x1b[1;5C\x1b[15~");
  EXPECT_EQ(ReadKeys(12), (Keys{0, 72, 0, 75, 0, 59, 0, 83, 0, 77, 0, 63}));
}

// Replies that nobody asked for are dropped wherever they arrive.
TEST_F(ConsoleTest, UnaskedRepliesAreDropped) {
  Type(
      "1\x1b[?62;22c"
      "2\x1b_Gi=31;OK\x1b\\"
      "3\x1b[4;480;640t"
      "4\x1b[>1;10;0c"
      "\r");
  EXPECT_EQ(ReadKeys(5), (Keys{'1', '2', '3', '4', 13}));
  EXPECT_TRUE(term::Ask("", 0, nullptr).empty());  // nothing was kept for later
}

TEST_F(ConsoleTest, AskWaitsForTheReplyAskedFor) {
  auto isAttributes = [](std::string_view r) { return r.ends_with("c"); };
  Type(
      "5\x1b_Gi=31;OK\x1b\\"
      "6\x1b[?6");  // the second reply is cut
  auto rest = TypeLater("3;4c7", 300);
  auto replies = term::Ask("<queries>", 5000, isAttributes);
  EXPECT_EQ(Output(), "<queries>");
  EXPECT_EQ(replies, (std::vector<std::string>{"\x1b_Gi=31;OK\x1b\\", "\x1b[?63;4c"}));
  EXPECT_EQ(ReadKeys(3), (Keys{'5', '6', '7'}));
}

TEST_F(ConsoleTest, AskGivesUpAfterItsTimeout) {
  Type("8");
  auto replies = term::Ask("", 50, [](std::string_view) { return true; });
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(term::NextKey(), '8');
}

// A reply that arrives after the asking ended is dropped too, also when it
// was cut in two.
TEST_F(ConsoleTest, LateRepliesAreDropped) {
  EXPECT_TRUE(term::Ask("", 10, nullptr).empty());
  Type("\x1b[?63;1;2;4");
  auto rest = TypeLater(";6c9", 300);
  EXPECT_EQ(term::NextKey(), '9');
}

// A cut control sequence that never ends was typed after all: its bytes are keys.
TEST_F(ConsoleTest, CutSequenceBecomesKeys) {
  Type("\x1b[1");
  EXPECT_EQ(ReadKeys(3), (Keys{27, '[', '1'}));
  Type("\x1b");
  EXPECT_EQ(term::NextKey(), 27);  // Escape alone
}

TEST_F(ConsoleTest, PushedKeysJoinTheQueue) {
  Type("b");
  term::PushKey('a');
  term::FeedInput("\xc3\xa4");
  EXPECT_EQ(ReadKeys(3), (Keys{'a', 132, 'b'}));
}

int idleCalls = 0;

// The owner's idle runs once before the wait blocks; with a poll interval it
// runs again at that rate, without one the wait sleeps until the key comes.
TEST_F(ConsoleTest, IdleRunsBeforeWaiting) {
  for (int pollMs : {0, 10}) {
    idleCalls = 0;
    term::TakeScreen(
        term::ScreenOwner{.beforeKeyWait = [](void*) { ++idleCalls; }, .pollMs = pollMs});
    auto key = TypeLater("k", 200);
    EXPECT_EQ(term::NextKey(), 'k');
    term::TakeScreen({});
    if (pollMs == 0) {
      EXPECT_EQ(idleCalls, 1);
    } else {
      EXPECT_GE(idleCalls, 3);
    }
  }
}

// An owner's wait source wakes the wait and runs its idle, which may
// put keys into the queue (a desktop window does).
TEST_F(ConsoleTest, WaitSourceWakesTheWait) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  static int source = -1;
  source = fds[0];
  term::TakeScreen(term::ScreenOwner{
      .beforeKeyWait =
          [](void*) {
            char c;
            pollfd p{source, POLLIN, 0};
            if (poll(&p, 1, 0) == 1 && read(source, &c, 1) == 1) term::PushKey(uint8_t(c));
          },
      .waitFd = fds[0],
  });
  std::jthread window([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(write(fds[1], "w", 1), 1);
  });
  EXPECT_EQ(term::NextKey(), 'w');
  term::TakeScreen({});
  window.join();
  close(fds[0]);
  close(fds[1]);
}

// End of input: the owner's close runs, its exit bytes go out, status 1, and
// nothing else is written.
TEST_F(ConsoleTest, EndOfInputEndsTheRun) {
  Type("4");
  EndInput();
  EXPECT_EXIT(
      {
        term::TakeScreen(term::ScreenOwner{.close = [](void*) { term::WriteRaw("<hook>"); },
                                           .exitBytes = "<exit>"});
        int16_t value = ReadInteger();
        term::WriteRaw("after " + std::to_string(value));
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(Output(), "4<hook><exit>");
}

TEST_F(ConsoleTest, CloseRunsTheOwnersCloseAndExitBytesOnce) {
  term::TakeScreen(
      term::ScreenOwner{.close = [](void*) { term::WriteRaw("<hook>"); }, .exitBytes = "<exit>"});
  term::Close();
  term::Close();
  EXPECT_EQ(Output(), "<hook><exit>");
}

TEST_F(ConsoleTest, FatalSignalWritesTheExitBytes) {
  EXPECT_EXIT(
      {
        term::TakeScreen(
            term::ScreenOwner{.close = [](void*) { term::WriteRaw("<hook>"); },  // not on a signal
                              .exitBytes = "<exit>"});
        raise(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Output(), "<exit>");
}

// Runs out of stack (the bound is never reached): the fault comes when no
// stack is left for a handler.
volatile int deepest = 1 << 30;
[[gnu::noinline]] int Deeper(int depth) {
  volatile char frame[4096];
  frame[0] = char(depth);
  if (depth < deepest) return Deeper(depth + 1) + frame[0];
  return frame[0];
}

// A stack overflow restores too: the handler has a stack of its own. (Under
// AddressSanitizer its own report follows and it exits 1.)
TEST_F(ConsoleTest, StackOverflowWritesTheExitBytes) {
  EXPECT_EXIT(
      {
        term::TakeScreen(term::ScreenOwner{.exitBytes = "<exit>"});
        Deeper(0);
      },
      [](int status) {
        return (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) ||
               (WIFEXITED(status) && WEXITSTATUS(status) == 1);
      },
      "");
  EXPECT_EQ(Output(), "<exit>");
}

// A crash signal that was ignored when the program started stays ignored
// when another process sends it; the program goes on.
TEST_F(ConsoleTest, IgnoredCrashSignalSentByAnotherStaysIgnored) {
  EXPECT_EXIT(
      {
        term::Close();
        signal(SIGSEGV, SIG_IGN);
        Reopen();
        pid_t sender = fork();
        if (sender == 0) {
          kill(getppid(), SIGSEGV);
          _exit(0);
        }
        waitpid(sender, nullptr, 0);
        term::WriteRaw("alive");
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(Output(), "alive");
}

// On a terminal: raw mode from Open to Close, and the window size.
TEST(Terminal, RawModeOnAPseudoTerminal) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 40;
  size.ws_xpixel = 1000;
  size.ws_ypixel = 800;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  termios before{}, during{}, after{};
  tcgetattr(slave, &before);
  term::Open(slave, slave);
  tcgetattr(slave, &during);
  EXPECT_TRUE(term::Facts().inputIsTerminal);
  EXPECT_TRUE(term::Facts().outputIsTerminal);
  term::WindowSize ws = term::GetWindowSize();
  term::WriteRaw("\n");  // goes out as written: no CR added
  term::Close();
  tcgetattr(slave, &after);
  // First the mouse and focus reports go off. The pty may hand the bytes
  // over in pieces: read until they are all there or a second passes quietly.
  const std::string expected = std::string(term::ways_out::ReportsOff) + "\n";
  std::string got;
  pollfd ready{.fd = master, .events = POLLIN, .revents = 0};
  while (got.size() < expected.size() && poll(&ready, 1, 1000) == 1) {
    char buf[256];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  EXPECT_EQ(got, expected);
  close(slave);
  close(master);

  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | IEXTEN), 0u);
  EXPECT_NE(during.c_lflag & ISIG, 0u);  // Ctrl-C and Ctrl-Z still signal
  EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(ws.columns, 100);
  EXPECT_EQ(ws.rows, 40);
  EXPECT_EQ(ws.pixelWidth, 1000);
  EXPECT_EQ(ws.pixelHeight, 800);
}

// Input from a pipe, output to a file: neither is a terminal.
TEST_F(ConsoleTest, PipesAreNoTerminal) {
  EXPECT_FALSE(term::Facts().inputIsTerminal);
  EXPECT_FALSE(term::Facts().outputIsTerminal);
  EXPECT_FALSE(term::Facts().foreground);
  term::WindowSize size = term::GetWindowSize();
  EXPECT_EQ(size.columns, 80);
  EXPECT_EQ(size.rows, 25);
}

}  // namespace
