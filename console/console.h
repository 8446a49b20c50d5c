// The console operations through which every text is written and every key
// read. All characters are code page 437 codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint8_t LineEndChar = 30;  // a line end inside the program; Enter

void TextMode();  // removes any picture, clears the screen, homes the cursor
void WriteChar(uint8_t ch);
void WriteText(std::string_view text);  // up to the first code 0
void WriteLineEnd();
void WriteNumber(int16_t value, int16_t width);
void UseMagenta();
void UseYellow();
void UseBlue();
void HomeCursor();
// The cursor to `row`, `column` (from 1, the top left); nothing is erased.
void MoveCursor(int16_t row, int16_t column);

uint8_t ReadKey();
uint8_t UpperCase(uint8_t ch);
int16_t ReadInteger();
float ReadReal();

// Conversion of one answer (at most its first 80 characters count).
int16_t ConvertInteger(std::string_view answer);
float ConvertReal(std::string_view answer);
// The shortest answer that ConvertReal reads as exactly `value` (empty when
// there is none, as for an infinity or -0).
std::string RealAnswer(float value);

// Output written between BeginFrame and EndFrame is collected and goes to the
// terminal in one write at EndFrame, so that a whole screen never flickers.
// Frames nest: the outermost EndFrame writes.
void BeginFrame();
void EndFrame();
