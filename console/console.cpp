// The console operations on top of the terminal device.
#include "console/console.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "term/cp437.h"
#include "term/device.h"

namespace {

int frameDepth = 0;  // frames nest: the outermost one writes
std::string frame;

// Code page 437 on the way out becomes UTF-8; one write.
void WriteCp437(std::string_view text) {
  std::string out;
  cp437::AppendAsUtf8(out, text);
  term::WriteRaw(out);
}

// Everything goes out here: at once, or collected while a frame is open.
void Emit(std::string_view text) {
  if (frameDepth > 0) {
    frame.append(text);
  } else {
    WriteCp437(text);
  }
}

constexpr size_t AnswerKept = 256;      // characters kept of one answer
constexpr size_t AnswerConverted = 80;  // characters that take part in the conversion

// Reads one answer as the number readers do: leading blanks skipped, BS/DEL
// erase, printable ASCII echoed and kept, any other key ends the answer and
// is consumed without echo.
std::string ReadAnswer() {
  std::string answer;
  uint8_t key = term::NextKey();
  while (key == ' ') key = term::NextKey();
  for (;; key = term::NextKey()) {
    if (key == 8 || key == 127) {
      if (!answer.empty()) {
        answer.pop_back();
        Emit("\b \b");
      }
    } else if (key >= 33 && key <= 126) {
      char ch = static_cast<char>(key);
      Emit(std::string_view(&ch, 1));
      if (answer.size() < AnswerKept) answer += ch;
    } else {
      return answer;
    }
  }
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// An optional "+" or "-" at position i, taken; true when it was "-".
bool TakeSign(std::string_view text, size_t& i) {
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return text[i++] == '-';
  return false;
}

}  // namespace

void TextMode() {
  term::TakeAwayPicture();
  Emit("\x1b[2J\x1b[H");
}

void WriteChar(uint8_t ch) {
  if (ch == LineEndChar) {
    Emit("\r\n");
  } else {
    char c = static_cast<char>(ch);
    Emit(std::string_view(&c, 1));
  }
}

void WriteText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\0') break;
    if (static_cast<uint8_t>(c) == LineEndChar) {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  Emit(out);
}

void WriteLineEnd() {
  Emit("\r\n");
}

void WriteNumber(int16_t value, int16_t width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<size_t>(width) - digits.size(), ' ');
  }
  Emit(digits);
}

void UseMagenta() {
  Emit("\x1b[0;35;1m");
}
void UseYellow() {
  Emit("\x1b[1;33;40m");
}
void UseBlue() {
  Emit("\x1b[0;34;1m");
}
void HomeCursor() {
  Emit("\x1b[1;1H");
}
void MoveCursor(int16_t row, int16_t column) {
  Emit("\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H');
}

uint8_t ReadKey() {
  while (true) {
    uint8_t key = term::NextKey();
    if (key == 10) continue;
    return key == 13 ? LineEndChar : key;
  }
}

uint8_t UpperCase(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
}

int16_t ReadInteger() {
  return ConvertInteger(ReadAnswer());
}
float ReadReal() {
  return ConvertReal(ReadAnswer());
}

// [+|-] digits, taken modulo 65536 into -32768..32767. An empty answer or a
// lone sign is 0. A malformed answer (any other character anywhere) is 0 as
// well: the same value an empty answer has, so the dialogue rejects it where
// 0 is out of range and takes 0 where every value is allowed.
int16_t ConvertInteger(std::string_view answer) {
  answer = answer.substr(0, AnswerConverted);
  size_t i = 0;
  const bool negative = TakeSign(answer, i);
  uint32_t value = 0;  // kept below 65536, so it never overflows
  for (; i < answer.size(); ++i) {
    if (!IsDigit(answer[i])) return 0;
    value = (value * 10 + static_cast<uint32_t>(answer[i] - '0')) % 65536;
  }
  if (negative) value = (65536 - value) % 65536;
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// [+|-] digits [. digits] [E [+|-] digits]; anything else gives 0.0. The value
// m * 10^(x - f) is computed in double and then stored as a float.
float ConvertReal(std::string_view answer) {
  answer = answer.substr(0, AnswerConverted);
  size_t i = 0;
  const bool negative = TakeSign(answer, i);
  double mantissa = 0.0;  // all digits of the integer part and the fraction
  long fractionDigits = 0;
  for (; i < answer.size() && IsDigit(answer[i]); ++i) {
    mantissa = mantissa * 10.0 + (answer[i] - '0');
  }
  if (i < answer.size() && answer[i] == '.') {
    for (++i; i < answer.size() && IsDigit(answer[i]); ++i) {
      mantissa = mantissa * 10.0 + (answer[i] - '0');
      ++fractionDigits;
    }
  }
  long exponent = 0;
  if (i < answer.size() && answer[i] == 'E') {
    ++i;
    const bool negativeExponent = TakeSign(answer, i);
    for (; i < answer.size() && IsDigit(answer[i]); ++i) {
      // Far beyond the range of a float either way; stop growing there.
      if (exponent < 100000) exponent = exponent * 10 + (answer[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (i != answer.size() || mantissa == 0.0) return 0.0f;
  long scale = exponent - fractionDigits;
  double value = scale >= 0 ? mantissa * std::pow(10.0, static_cast<double>(scale))
                            : mantissa / std::pow(10.0, static_cast<double>(-scale));
  if (negative) value = -value;
  // A double beyond the float range has no float value: that is infinity.
  if (value > FLT_MAX) return INFINITY;
  if (value < -FLT_MAX) return -INFINITY;
  return static_cast<float>(value);
}

namespace {
uint32_t BitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
}  // namespace

std::string RealAnswer(float value) {
  for (int digits = 1; digits <= 17; ++digits) {
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%.*g", digits, double(value));
    if (n <= 0 || size_t(n) >= sizeof text) return "";
    std::string answer(text, size_t(n));
    for (char& c : answer) {
      if (c == 'e') c = 'E';
    }
    if (BitsOf(ConvertReal(answer)) == BitsOf(value)) return answer;
  }
  return "";
}

void BeginFrame() {
  ++frameDepth;
}

void EndFrame() {
  if (frameDepth > 0) --frameDepth;
  if (frameDepth > 0) return;
  std::string out;
  out.swap(frame);
  WriteCp437(out);
}
