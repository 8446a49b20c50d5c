// The command line: the usage text, the version line and the refusal of
// unknown arguments. These texts go to a shell, not through the terminal
// device, so they are written in UTF-8 here (the screen texts are code page
// 437 and converted on the way out).
#include "app/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef MN_VERSION
#error "MN_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace {

constexpr std::string_view Usage =
    "Aufruf: musternetz [-h | --help | --version]\n"
    "\n"
    "Musternetz zeigt im Terminal, wie ein kleines Backpropagation-Netz lernt,\n"
    "Rastermuster zu erkennen. Im Dialog wird die Größe des Netzes festgelegt,\n"
    "im Editor werden die Muster und die gewünschten Antworten gezeichnet. Beim\n"
    "Lernen zeigt eine Grafik, wie sich jede Antwort ihrem Ziel nähert; danach\n"
    "zeigt der Editor auf Tastendruck, was das Netz auf ein Muster antwortet.\n"
    "Das Programm nimmt keine Argumente und liest und schreibt keine Dateien.\n"
    "\n"
    "Tasten im Editor (Buchstaben groß oder klein):\n"
    "  4 6 8 2   Cursor nach links, rechts, oben, unten\n"
    "  5         Feld oder Antwortmarke unter dem Cursor umschalten\n"
    "  + -       nächstes, voriges Muster\n"
    "  S         Muster zum Netz senden und seine Antwort zeigen\n"
    "  L         ganzes Muster löschen, Antwort eingeschlossen\n"
    "  E         Ende: beim ersten Mal beginnt das Lernen, beim zweiten Mal\n"
    "            endet das Programm\n"
    "\n"
    "Nach dem Lernen führt die Eingabetaste zurück in den Editor.\n"
    "Strg-C beendet das Programm jederzeit.\n"
    "\n"
    "Optionen:\n"
    "  -h, --help   diese Hilfe zeigen\n"
    "  --version    die Version zeigen\n";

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

}  // namespace

CommandLineAnswer ReadCommandLine(std::span<const std::string_view> arguments) {
  for (std::string_view argument : arguments) {
    if (argument != "-h" && argument != "--help" && argument != "--version") {
      return {false, 2, "",
              "musternetz: unbekanntes Argument „" + Printable(argument) +
                  "“ (Hilfe: musternetz --help)\n"};
    }
  }
  if (arguments.empty()) return {};
  if (arguments.front() == "--version") return {false, 0, "musternetz " MN_VERSION "\n", ""};
  return {false, 0, std::string(Usage), ""};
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
