// The command line: the usage text, the version line, the slow motion and
// the refusal of unknown arguments. These texts go to a shell, not through the terminal
// device, so they are written in UTF-8 here (the screen texts are code page
// 437 and converted on the way out).
#include "app/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#ifndef MN_VERSION
#error "MN_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace {

// The usage text, in two parts around the slow motion's seconds.
constexpr std::string_view UsageUpToSeconds =
    "Aufruf: musternetz [-h | --help | --version]\n"
    "        musternetz [--zeitlupe[=SEKUNDEN]] [--einblick]\n"
    "\n"
    "Musternetz zeigt im Terminal, wie ein kleines Backpropagation-Netz lernt,\n"
    "Rastermuster zu erkennen. Ein kurzer Dialog legt die Größe des Netzes fest,\n"
    "im Editor zeichnen Sie die Muster und die gewünschten Antworten. Während\n"
    "das Netz lernt, zeigt eine Grafik, wie sich jede Antwort ihrem Ziel nähert;\n"
    "danach zeigt der Editor auf Tastendruck, was das Netz zu einem Muster sagt.\n"
    "Die Lernrate braucht einen Dezimalpunkt (0.5): 0,5 zählt als 0, und dann\n"
    "lernt das Netz nichts. Das Programm braucht keine Argumente und liest und\n"
    "schreibt keine Dateien.\n"
    "\n"
    "Tasten im Editor (groß oder klein geschrieben):\n"
    "  4 6 8 2   Cursor nach links, rechts, oben, unten\n"
    "  5         Feld oder Antwortmarke unter dem Cursor umschalten\n"
    "  + -       nächstes, voriges Muster\n"
    "  S         Muster zum Netz senden und seine Antwort zeigen\n"
    "  L         ganzes Muster samt Antwort löschen\n"
    "  E         Ende: beim ersten Mal beginnt das Lernen, beim zweiten Mal\n"
    "            endet das Programm\n"
    "\n"
    "Nach dem Lernen führt die Eingabetaste zurück in den Editor.\n"
    "Strg-C beendet das Programm jederzeit.\n"
    "\n"
    "Optionen:\n"
    "  --zeitlupe[=SEKUNDEN]  in Zeitlupe lernen: die Grafik baut sich gleichmäßig\n"
    "                         über die angegebene Zeit auf, ";
constexpr std::string_view UsageAfterSeconds =
    "); auch --zeitlupe SEKUNDEN.\n"
    "                         Tasten dabei: Leertaste hält an und setzt fort,\n"
    "                         angehalten 6 oder → eine Spalte weiter; + schneller,\n"
    "                         - langsamer; Eingabetaste: gleich bis zum Ende\n"
    "  --einblick             ins Netz hineinsehen: Gewichte, Antworten, Fehler und\n"
    "                         Fehlerkurve neben der Grafik; im Editor nach S die\n"
    "                         Erregung der Hidden-Units\n"
    "  -h, --help             diese Hilfe zeigen\n"
    "  --version              die Version zeigen\n";

// "1 bis 600": the seconds --zeitlupe takes.
std::string SecondsRange() {
  return "1 bis " + std::to_string(MaxSlowMotionSeconds);
}

std::string Usage() {
  return std::string(UsageUpToSeconds) + SecondsRange() +
         " Sekunden\n"
         "                         (ohne Angabe " +
         std::to_string(DefaultSlowMotionSeconds) + std::string(UsageAfterSeconds);
}

constexpr std::string_view SlowMotion = "--zeitlupe";

// The argument as one printable line: control characters (a newline, an
// escape sequence) are shown as \xHH instead of acting on the terminal.
std::string Printable(std::string_view argument) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string shown;
  for (char ch : argument) {
    auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7f) {
      shown += "\\x";
      shown += Hex[byte >> 4];
      shown += Hex[byte & 15];
    } else {
      shown += ch;
    }
  }
  return shown;
}

// The seconds a value of decimal digits gives: 1 to 600; -1 for any other
// value (empty, signed, with other characters, out of range).
int Seconds(std::string_view value) {
  if (value.empty()) return -1;
  int seconds = 0;
  for (char ch : value) {
    if (ch < '0' || ch > '9') return -1;
    seconds = std::min(seconds * 10 + (ch - '0'), MaxSlowMotionSeconds + 1);
  }
  return seconds >= 1 && seconds <= MaxSlowMotionSeconds ? seconds : -1;
}

// The seconds of "--zeitlupe" or "--zeitlupe=N" (as Seconds); nothing when
// the argument is not that option.
std::optional<int> SlowMotionSeconds(std::string_view argument) {
  if (!argument.starts_with(SlowMotion)) return std::nullopt;
  std::string_view rest = argument.substr(SlowMotion.size());
  if (rest.empty()) return DefaultSlowMotionSeconds;
  if (rest.front() != '=') return std::nullopt;  // "--zeitlupex": another word
  return Seconds(rest.substr(1));
}

bool IsNumber(std::string_view word) {
  return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

// A value written with a unit ("30s", "30sek", "30Sekunden"): the seconds
// of its digits when they are 1 to 600 and only letters follow; else -1.
int SecondsBeforeAUnit(std::string_view value) {
  const size_t digits = std::min(value.find_first_not_of("0123456789"), value.size());
  std::string_view unit = value.substr(digits);
  const bool letters = !unit.empty() && std::all_of(unit.begin(), unit.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
  });
  return letters ? Seconds(value.substr(0, digits)) : -1;
}

std::string SuggestSeconds(int seconds) {
  return "; meinten Sie " + std::string(SlowMotion) + "=" + std::to_string(seconds) + "?";
}

std::string Refusal(std::string_view what) {
  return "musternetz: " + std::string(what) + " (Hilfe: musternetz --help)\n";
}

std::string BadSeconds(std::string_view value) {
  std::string what =
      "--zeitlupe braucht " + SecondsRange() + " Sekunden, nicht „" + Printable(value) + "“";
  if (int seconds = SecondsBeforeAUnit(value); seconds > 0) what += SuggestSeconds(seconds);
  return Refusal(what);
}

// A word after a bare --zeitlupe that is neither a number nor an option.
std::string NoSeconds(std::string_view word) {
  std::string what = "unbekanntes Argument „" + Printable(word) + "“";
  const int seconds = SecondsBeforeAUnit(word);
  what += seconds > 0 ? SuggestSeconds(seconds)
                      : "; --zeitlupe erwartet eine ganze Zahl von " + SecondsRange() +
                            ", etwa --zeitlupe=30";
  return Refusal(what);
}

}  // namespace

CommandLineAnswer ReadCommandLine(std::span<const std::string_view> arguments) {
  CommandLineAnswer answer;
  std::optional<std::string_view> decides;  // the first of --help, -h, --version
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "-h" || argument == "--help" || argument == "--version") {
      if (!decides) decides = argument;
    } else if (argument == "--einblick") {
      answer.insight = true;
    } else if (std::optional<int> seconds = SlowMotionSeconds(argument)) {
      std::string_view value = argument.substr(std::min(argument.size(), SlowMotion.size() + 1));
      // "--zeitlupe 30" is "--zeitlupe=30": the program takes no other
      // argument, so a word after it that is no option is meant as its value.
      if (argument == SlowMotion && i + 1 < arguments.size() &&
          !arguments[i + 1].starts_with('-')) {
        value = arguments[++i];
        if (!IsNumber(value)) return {false, 2, "", NoSeconds(value)};
        seconds = Seconds(value);
      }
      if (*seconds < 0) return {false, 2, "", BadSeconds(value)};
      answer.slowMotionSeconds = *seconds;  // given twice: the last one counts
    } else {
      return {false, 2, "", Refusal("unbekanntes Argument „" + Printable(argument) + "“")};
    }
  }
  if (!decides) return answer;
  if (*decides == "--version") return {false, 0, "musternetz " MN_VERSION "\n", ""};
  return {false, 0, Usage(), ""};
}

int WriteAnswer(const CommandLineAnswer& answer) {
  std::fwrite(answer.err.data(), 1, answer.err.size(), stderr);
  std::fwrite(answer.out.data(), 1, answer.out.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "musternetz: Schreibfehler: %s\n", std::strerror(errno));
    return 1;
  }
  return answer.exitStatus;
}
