// What the end-to-end tests look for and type, shared by all of them: the
// dialogue's prompts (UTF-8, as the terminal gets them), marks of the phases,
// typical setups and terminal replies.
#pragma once

#include <string>

namespace e2e {

inline const std::string Q1 = "Wieviele Muster soll das Netz erkennen, (1.. 10)? ";
inline const std::string Q2 = "Welches X-Format sollen die Muster haben, (1.. 8)? ";
inline const std::string Q3 = "Welches Y-Format sollen die Muster haben, (1.. 8)? ";
inline const std::string Q4 = "Wieviele Output-Units soll das Netz haben, (1.. 10)? ";
inline const std::string Q5 = "Wieviele Hidden-Units soll das Netz haben, (1.. 20)? ";
inline const std::string Q6 =
    "\xc3\x9c"
    "ber wieviele Epochen soll gelernt werden? ";  // Ü in UTF-8
inline const std::string Q7 = "Protokoll alle 'n' Schritte (0=keines), n=";
inline const std::string Q8 = "Wie hoch soll die Lernrate sein (0.. 1)? ";

inline const std::string Editor = "Muster-Nr.: 1";  // the editor is drawn
inline const std::string Bells = "\a\a\a";          // training has ended: the wait
// After the bells, on the last row under a picture in the terminal.
inline const std::string WaitLine = "Training beendet; weiter mit Enter. ";

// One pattern on a 1 x 1 grid, one hidden and one output unit, epoch 0 only
// with its protocol, learning rate 0: the cheapest way to the plot.
inline const std::string TinySetup = "1\r1\r1\r1\r1\r0\r1\r0\r";

// The primary device attributes of a terminal that shows sixel (xterm as a
// VT340).
inline const std::string SixelAttributes = "\x1b[?63;1;2;4;6;9;15;16;22;28c";

// What every way out but the normal end writes: it ends an image string left
// open, ends synchronized update, resets the colours and shows the cursor.
inline const std::string Closing = "\x1b\\\x1b[?2026l\x1b[0m\x1b[?25h";

// What the program writes first on a terminal, and again after a continue:
// mouse and focus reports off.
inline const std::string ReportsOff =
    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1004l\x1b[?1005l\x1b[?1006l\x1b[?1015l";

// What the program asks first: the terminal's default colours, then the
// device attributes that every terminal answers.
inline const std::string ColourQuery = "\x1b]10;?\x1b\\\x1b]11;?\x1b\\\x1b[0c";
// The default colours while the program runs (light grey on black), and
// what gives back those of a terminal that did not tell its own: written on
// every way out, after what removes the picture.
inline const std::string OurColours = "\x1b]10;rgb:aa/aa/aa\x1b\\\x1b]11;rgb:00/00/00\x1b\\";
inline const std::string ColoursBack = "\x1b]110\x1b\\\x1b]111\x1b\\";

// How long a wait may take on a busy machine with a shell or a sanitizer.
inline constexpr int Patience = 20000;

// The output with the training screen left out (from the picture's start to
// the clearing of the editor after it), whose frames depend on the machine's
// speed and, in slow motion, carry a caption: what is left depends on nothing
// but the keys.
inline std::string WithoutTraining(const std::string& out) {
  const size_t first = out.find("\x1b[?25l");  // the picture hides the cursor
  const size_t bells = out.find("\a\a\a", first == std::string::npos ? 0 : first);
  const size_t cleared = out.find("\x1b[2J\x1b[H", bells == std::string::npos ? 0 : bells);
  if (first == std::string::npos || bells == std::string::npos || cleared == std::string::npos) {
    return out;
  }
  return out.substr(0, first) + "<training>" + out.substr(cleared);
}

}  // namespace e2e
