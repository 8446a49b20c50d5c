// The terminal's default colours while the program runs: the light grey on
// black of a PC console, whatever the terminal's own are. They are asked
// first and given back exactly on every way out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace term::colours {

// Asks the default foreground (OSC 10) and background (OSC 11), then the
// primary device attributes, which every terminal answers: a terminal that
// knows no OSC 10/11 answers only that, and nobody waits for the rest. (With
// the explicit 0, so that the question is told apart from the display's.)
inline constexpr std::string_view Query = "\x1b]10;?\x1b\\\x1b]11;?\x1b\\\x1b[0c";

// VGA light grey on black.
inline constexpr std::string_view Ours = "\x1b]10;rgb:aa/aa/aa\x1b\\\x1b]11;rgb:00/00/00\x1b\\";

// True for the reply that ends the asking (primary device attributes).
bool EndsTheAnswers(std::string_view reply);

// The colour that a reply "ESC ] slot ; rgb:r/g/b" (ended by ESC \ or BEL)
// gives for slot 10 or 11; nothing for any other reply, and for a colour not
// of that form (each of r, g and b one to four hex digits), so that what is
// written back is never more than a colour.
std::optional<std::string> Answered(std::string_view reply, int slot);

// Gives back what the replies said: each answered colour as it was
// answered, or the terminal's own default (OSC 110, 111) where none came.
std::string GiveBack(const std::optional<std::string>& foreground,
                     const std::optional<std::string>& background);

}  // namespace term::colours
