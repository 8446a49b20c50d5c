// Code page 437, the program's character set, and UTF-8, the terminal's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

// The Unicode character of a code page 437 code (0..127 are ASCII).
char32_t ToUnicode(uint8_t code);
// The code page 437 code of a Unicode character; 0 when the code page lacks it.
uint8_t FromUnicode(char32_t c);
// Appends the UTF-8 form of c (any code point up to U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);
// Code page 437 text as UTF-8: ASCII unchanged, 128..255 as their characters.
void AppendAsUtf8(std::string& out, std::string_view text);

}  // namespace cp437
