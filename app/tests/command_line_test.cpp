// The command line: a table of arguments and what they answer, the usage
// text as a shell shows it, and the real program started with arguments.
#include "app/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string Help() {
  const std::vector<std::string_view> help = {"--help"};
  return ReadCommandLine(help).out;
}

constexpr const char* Refused = "musternetz: unbekanntes Argument „";
constexpr const char* HelpHint = "“ (Hilfe: musternetz --help)\n";

TEST(CommandLine, ArgumentsAndTheirAnswers) {
  struct Case {
    std::vector<std::string_view> arguments;
    bool run;
    int exitStatus;
    std::string out;  // "HELP": the usage text
    std::string err;
  };
  const std::string version = "musternetz " MN_VERSION "\n";
  const Case cases[] = {
      {{}, true, 0, "", ""},
      {{"--help"}, false, 0, "HELP", ""},
      {{"-h"}, false, 0, "HELP", ""},
      {{"--version"}, false, 0, version, ""},
      // The first option decides.
      {{"--version", "-h"}, false, 0, version, ""},
      {{"-h", "--version"}, false, 0, "HELP", ""},
      // Anything else is refused, also next to a known option, and nothing
      // goes to standard output.
      {{"-x"}, false, 2, "", std::string(Refused) + "-x" + HelpHint},
      {{"--help", "4"}, false, 2, "", std::string(Refused) + "4" + HelpHint},
      {{"-h", "--hilfe", "-v"}, false, 2, "", std::string(Refused) + "--hilfe" + HelpHint},
      {{"--HELP"}, false, 2, "", std::string(Refused) + "--HELP" + HelpHint},
      {{"-help"}, false, 2, "", std::string(Refused) + "-help" + HelpHint},
      {{"-V"}, false, 2, "", std::string(Refused) + "-V" + HelpHint},
      {{"--"}, false, 2, "", std::string(Refused) + "--" + HelpHint},
      {{""}, false, 2, "", std::string(Refused) + HelpHint},
      {{"Übung"}, false, 2, "", std::string(Refused) + "Übung" + HelpHint},
      // Control characters cannot break the line or act on the terminal.
      {{"a\nb\x1b[2J\x7f"}, false, 2, "", std::string(Refused) + "a\\x0ab\\x1b[2J\\x7f" + HelpHint},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view a : c.arguments) shown += "[" + std::string(a) + "]";
    SCOPED_TRACE(shown);
    CommandLineAnswer answer = ReadCommandLine(c.arguments);
    EXPECT_EQ(answer.run, c.run);
    EXPECT_EQ(answer.exitStatus, c.exitStatus);
    EXPECT_EQ(answer.out, c.out == "HELP" ? Help() : c.out);
    EXPECT_EQ(answer.err, c.err);
  }
}

// --zeitlupe alone is 20 seconds; =N, or N as the next argument, takes 1 to
// 600 in decimal digits, and any other value is refused. A word after a bare
// --zeitlupe that is neither a number nor an option is refused with a hint.
TEST(CommandLine, SlowMotionAndItsSeconds) {
  struct Case {
    std::vector<std::string_view> arguments;
    int exitStatus;   // 0 with run or with help, 2 refused
    int seconds;      // when it runs
    std::string err;  // when refused
    bool insight = false;
  };
  auto says = [](const std::string& what) {
    return "musternetz: " + what + " (Hilfe: musternetz --help)\n";
  };
  auto tooSlow = [&](const std::string& value, const std::string& hint = "") {
    return says("--zeitlupe braucht 1 bis 600 Sekunden, nicht „" + value + "“" + hint);
  };
  auto unknown = [&](const std::string& word, const std::string& hint = "") {
    return says("unbekanntes Argument „" + word + "“" + hint);
  };
  const std::string wholeNumber =
      "; --zeitlupe erwartet eine ganze Zahl von 1 bis 600, etwa --zeitlupe=30";
  const Case cases[] = {
      {{"--zeitlupe"}, 0, 20, ""},
      {{"--zeitlupe=1"}, 0, 1, ""},
      {{"--zeitlupe=600"}, 0, 600, ""},
      {{"--zeitlupe=007"}, 0, 7, ""},
      {{"--zeitlupe=5", "--zeitlupe=9"}, 0, 9, ""},  // the last one counts
      {{"--zeitlupe=0"}, 2, 0, tooSlow("0")},
      {{"--zeitlupe=601"}, 2, 0, tooSlow("601")},
      {{"--zeitlupe=99999999999999999999"}, 2, 0, tooSlow("99999999999999999999")},
      {{"--zeitlupe="}, 2, 0, tooSlow("")},
      {{"--zeitlupe=-5"}, 2, 0, tooSlow("-5")},
      {{"--zeitlupe=+5"}, 2, 0, tooSlow("+5")},
      {{"--zeitlupe=2.5"}, 2, 0, tooSlow("2.5")},
      {{"--zeitlupe= 5"}, 2, 0, tooSlow(" 5")},
      {{"--zeitlupe=5s"}, 2, 0, tooSlow("5s", "; meinten Sie --zeitlupe=5?")},
      {{"--zeitlupe=900s"}, 2, 0, tooSlow("900s")},
      {{"--zeitlupe=\x1b[2J"}, 2, 0, tooSlow("\\x1b[2J")},
      // Other words.
      {{"--zeitlupen"}, 2, 0, unknown("--zeitlupen")},
      {{"--Zeitlupe"}, 2, 0, unknown("--Zeitlupe")},
      // The value as an argument of its own, checked as after "=".
      {{"--zeitlupe", "30"}, 0, 30, ""},
      {{"--zeitlupe", "1"}, 0, 1, ""},
      {{"--zeitlupe", "600"}, 0, 600, ""},
      {{"--zeitlupe", "007"}, 0, 7, ""},
      {{"--zeitlupe", "5", "--zeitlupe=9"}, 0, 9, ""},
      {{"--zeitlupe=9", "--zeitlupe", "5"}, 0, 5, ""},
      {{"--zeitlupe", "--zeitlupe", "5"}, 0, 5, ""},
      {{"--zeitlupe", "0"}, 2, 0, tooSlow("0")},
      {{"--zeitlupe", "601"}, 2, 0, tooSlow("601")},
      {{"--zeitlupe", "99999999999999999999"}, 2, 0, tooSlow("99999999999999999999")},
      // A following word that is no number: refused with a hint, which names
      // the number when only a unit follows it.
      {{"--zeitlupe", "30s"}, 2, 0, unknown("30s", "; meinten Sie --zeitlupe=30?")},
      {{"--zeitlupe", "45Sekunden"}, 2, 0, unknown("45Sekunden", "; meinten Sie --zeitlupe=45?")},
      {{"--zeitlupe", "zwanzig"}, 2, 0, unknown("zwanzig", wholeNumber)},
      {{"--zeitlupe", "2.5"}, 2, 0, unknown("2.5", wholeNumber)},
      {{"--zeitlupe", "30 s"}, 2, 0, unknown("30 s", wholeNumber)},
      {{"--zeitlupe", "900s"}, 2, 0, unknown("900s", wholeNumber)},
      {{"--zeitlupe", "0s"}, 2, 0, unknown("0s", wholeNumber)},
      {{"--zeitlupe", "+5"}, 2, 0, unknown("+5", wholeNumber)},
      {{"--zeitlupe", ""}, 2, 0, unknown("", wholeNumber)},
      {{"--zeitlupe", "\x1b[2J"}, 2, 0, unknown("\\x1b[2J", wholeNumber)},
      {{"--zeitlupe", "30s", "--help"}, 2, 0, unknown("30s", "; meinten Sie --zeitlupe=30?")},
      // An option after it is an option of its own.
      {{"--zeitlupe", "-5"}, 2, 0, unknown("-5")},
      {{"--zeitlupe", "--zeitlupen"}, 2, 0, unknown("--zeitlupen")},
      // A number that follows no bare --zeitlupe is no value.
      {{"--zeitlupe=5", "5"}, 2, 0, unknown("5")},
      {{"--zeitlupe", "5", "6"}, 2, 0, unknown("6")},
      {{"5", "--zeitlupe"}, 2, 0, unknown("5")},
      // The inside view, alone or with the slow motion; no value of its own.
      {{"--einblick"}, 0, 0, "", true},
      {{"--zeitlupe", "--einblick"}, 0, 20, "", true},
      {{"--einblick", "--zeitlupe", "5"}, 0, 5, "", true},
      {{"--einblick=1"}, 2, 0, unknown("--einblick=1")},
      {{"--einblick", "1"}, 2, 0, unknown("1")},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view a : c.arguments) shown += "[" + std::string(a) + "]";
    SCOPED_TRACE(shown);
    CommandLineAnswer answer = ReadCommandLine(c.arguments);
    EXPECT_EQ(answer.exitStatus, c.exitStatus);
    EXPECT_EQ(answer.run, c.exitStatus == 0);
    EXPECT_EQ(answer.out, "");
    EXPECT_EQ(answer.err, c.err);
    if (c.exitStatus == 0) {
      EXPECT_EQ(answer.slowMotionSeconds, c.seconds);
      EXPECT_EQ(answer.insight, c.insight);
    }
  }
  // Without it, and with a question to answer, nothing is slowed.
  EXPECT_EQ(ReadCommandLine(std::vector<std::string_view>{}).slowMotionSeconds, 0);
  const std::vector<std::string_view> withVersion = {"--zeitlupe=5", "--version"};
  CommandLineAnswer version = ReadCommandLine(withVersion);
  EXPECT_FALSE(version.run);
  EXPECT_EQ(version.out, "musternetz " MN_VERSION "\n");
  const std::vector<std::string_view> withHelp = {"--zeitlupe", "-h", "--version"};
  EXPECT_EQ(ReadCommandLine(withHelp).out, Help());
  const std::vector<std::string_view> valueAndVersion = {"--zeitlupe", "30", "--version"};
  EXPECT_EQ(ReadCommandLine(valueAndVersion).out, "musternetz " MN_VERSION "\n");
  const std::vector<std::string_view> badWithHelp = {"--help", "--zeitlupe=0"};
  EXPECT_EQ(ReadCommandLine(badWithHelp).exitStatus, 2);
}

// The number of characters of a line of UTF-8, or nothing when it is not
// well-formed UTF-8 (overlong forms and surrogates included).
std::optional<int> Utf8Length(std::string_view line) {
  int length = 0;
  for (size_t i = 0; i < line.size(); ++length) {
    auto lead = static_cast<unsigned char>(line[i]);
    size_t extra;  // continuation bytes after the lead byte
    if (lead < 0x80) {
      extra = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
    } else {
      return std::nullopt;
    }
    if (i + extra >= line.size()) return std::nullopt;
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(line[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = code << 6 | (next & 0x3F);
    }
    const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return std::nullopt;
    }
    i += extra + 1;
  }
  return length;
}

TEST(CommandLine, UsageIsGermanUtf8ThatFitsEightyColumns) {
  const std::string help = Help();
  ASSERT_EQ(help.rfind("Aufruf: musternetz [-h | --help | --version]\n", 0), 0u);
  ASSERT_EQ(help.back(), '\n');
  size_t start = 0, lines = 0;
  while (start < help.size()) {
    size_t end = help.find('\n', start);
    std::string_view line(help.data() + start, end - start);
    std::optional<int> length = Utf8Length(line);
    ASSERT_TRUE(length.has_value()) << "not UTF-8: " << line;
    EXPECT_LE(*length, 80) << line;
    EXPECT_EQ(line.find('\r'), std::string_view::npos);
    start = end + 1;
    ++lines;
  }
  EXPECT_LE(lines, 36u);  // a short text, on one screen of a laptop's terminal

  // Umlauts and ß as UTF-8 (above, every line is UTF-8: no code page 437
  // bytes of the screen texts).
  for (const char* word : {"Größe", "gewünschten", "nähert", "löschen", "nächstes"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  // Every key of the editor, how to end, and that there are no arguments.
  for (const char* line :
       {"\n  4 6 8 2 ", "\n  5 ", "\n  + - ", "\n  S ", "\n  L ", "\n  E ", "keine Argumente",
        "Strg-C beendet", "Eingabetaste", "--version", "endet das Programm",
        "\n        musternetz [--zeitlupe[=SEKUNDEN]] [--einblick]\n", "\n  --einblick ",
        "\n  --zeitlupe[=SEKUNDEN] ", "1 bis 600", "auch --zeitlupe SEKUNDEN", "Dezimalpunkt (0.5)",
        "0,5 zählt als 0"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
}

// The program itself: exit status, standard output and standard error.
struct Outcome {
  int exitStatus = -1;
  std::string out, err;
};

std::string ReadBack(FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// Runs the program with the arguments, input from /dev/null; its standard
// output goes to outPath when given, else to a file read back.
Outcome RunMusternetz(const std::vector<std::string>& arguments, const char* outPath = nullptr) {
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) return {};
  std::vector<char*> argv = {const_cast<char*>(MN_PROGRAM_PATH)};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    int outFd = outPath != nullptr ? open(outPath, O_WRONLY) : fileno(out);
    if (in < 0 || outFd < 0 || dup2(in, 0) < 0 || dup2(outFd, 1) < 0 || dup2(fileno(err), 2) < 0) {
      _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  Outcome run;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.exitStatus = WEXITSTATUS(status);
  }
  run.out = ReadBack(out);
  run.err = ReadBack(err);
  return run;
}

TEST(CommandLine, TheProgramAnswersAsTheTableSays) {
  const std::vector<std::vector<std::string>> cases = {{"--help"},
                                                       {"-h"},
                                                       {"--version"},
                                                       {"--farbe", "rot"},
                                                       {"--zeitlupe=0"},
                                                       {"--zeitlupe", "30s"},
                                                       {"--zeitlupe", "601"},
                                                       {"--zeitlupe", "5", "-h"}};
  for (const std::vector<std::string>& arguments : cases) {
    std::string shown;
    for (const std::string& a : arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    std::vector<std::string_view> views(arguments.begin(), arguments.end());
    CommandLineAnswer expected = ReadCommandLine(views);
    Outcome run = RunMusternetz(arguments);
    EXPECT_EQ(run.exitStatus, expected.exitStatus);
    EXPECT_EQ(run.out, expected.out);
    EXPECT_EQ(run.err, expected.err);
  }
  // A value of its own starts the program as "=" does: the same screen, and
  // with no input the end at the first question.
  const Outcome spaced = RunMusternetz({"--zeitlupe", "30"});
  const Outcome joined = RunMusternetz({"--zeitlupe=30"});
  EXPECT_EQ(spaced.exitStatus, 1);
  EXPECT_EQ(spaced.err, "");
  EXPECT_NE(spaced.out.find("Wieviele Muster"), std::string::npos) << spaced.out;
  EXPECT_EQ(spaced.out, joined.out);
  // The version is the project's.
  EXPECT_EQ(RunMusternetz({"--version"}).out, "musternetz " MN_VERSION "\n");
  // Output that cannot be written is an error, not a silent success.
  if (access("/dev/full", W_OK) == 0) {
    Outcome full = RunMusternetz({"--help"}, "/dev/full");
    EXPECT_EQ(full.exitStatus, 1);
    EXPECT_EQ(full.err.rfind("musternetz: Schreibfehler: ", 0), 0u) << full.err;
  }
}

}  // namespace
