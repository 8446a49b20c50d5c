// The key decoder's state machine: one byte at a time, holding at most one
// sequence, bounded.
#include "term/key_decoder.h"

#include <limits>

#include "term/cp437.h"

namespace term {
namespace {

constexpr uint8_t Esc = 0x1b;
constexpr uint8_t Bell = 0x07;
constexpr uint8_t Cancel = 0x18;      // CAN
constexpr uint8_t Substitute = 0x1a;  // SUB
constexpr uint8_t StringTerminator = 0x9c;

bool IsParameter(uint8_t b) {
  return b >= 0x30 && b <= 0x3f;
}
bool IsIntermediate(uint8_t b) {
  return b >= 0x20 && b <= 0x2f;
}
bool IsFinal(uint8_t b) {
  return b >= 0x40 && b <= 0x7e;
}
bool IsStringIntroducer(uint8_t b) {
  return b == 'P' || b == 'X' || b == ']' || b == '^' || b == '_';
}

// The 7-bit form of a C1 byte that begins a sequence or string; 0 for others.
char EightBitIntroducer(uint8_t b) {
  switch (b) {
    case 0x8f:
      return 'O';  // SS3
    case 0x90:
      return 'P';  // DCS
    case 0x98:
      return 'X';  // SOS
    case 0x9b:
      return '[';  // CSI
    case 0x9d:
      return ']';  // OSC
    case 0x9e:
      return '^';  // PM
    case 0x9f:
      return '_';  // APC
    default:
      return 0;
  }
}

// PC scan codes of the keys that have no character: such a key arrives as
// code 0 followed by its scan code. By the final byte of CSI or SS3 without
// parameters (or with a modifier only, "1;5").
uint8_t ScanCodeOfFinal(uint8_t final) {
  switch (final) {
    case 'A':
    case 'a':     // rxvt: with Shift (CSI), with Ctrl (SS3)
      return 72;  // up
    case 'B':
    case 'b':
      return 80;  // down
    case 'C':
    case 'c':
      return 77;  // right
    case 'D':
    case 'd':
      return 75;  // left
    case 'H':
      return 71;  // home
    case 'F':
      return 79;  // end
    case 'P':
      return 59;  // F1
    case 'Q':
      return 60;
    case 'R':
      return 61;
    case 'S':
      return 62;  // F4
    case 'Z':
      return 15;  // Shift+Tab
    default:
      return 0;
  }
}

// The keys "CSI n ~" (and rxvt's "CSI n $", "CSI n ^", "CSI n @" with Shift,
// Ctrl, both).
uint8_t ScanCodeOfNumber(unsigned n) {
  switch (n) {
    case 1:
    case 7:
      return 71;  // home
    case 2:
      return 82;  // insert
    case 3:
      return 83;  // delete
    case 4:
    case 8:
      return 79;  // end
    case 5:
      return 73;  // page up
    case 6:
      return 81;  // page down
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(59 + n - 11);  // F1..F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<uint8_t>(64 + n - 17);  // F6..F10
    case 23:
      return 133;  // F11
    case 24:
      return 134;  // F12
    case 25:
    case 26:
      return static_cast<uint8_t>(86 + n - 25);  // F13, F14: Shift+F3, Shift+F4
    case 28:
    case 29:
      return static_cast<uint8_t>(88 + n - 28);  // Shift+F5, Shift+F6
    case 31:
    case 32:
    case 33:
    case 34:
      return static_cast<uint8_t>(90 + n - 31);  // Shift+F7..Shift+F10
    default:
      return 0;
  }
}

// The Linux console's F1..F5: "ESC [ [ A" .. "ESC [ [ E".
uint8_t ScanCodeOfLinuxKey(uint8_t final) {
  return final >= 'A' && final <= 'E' ? static_cast<uint8_t>(59 + final - 'A') : 0;
}

// The application keypad (SS3 and a final): the character of its key; 0 for
// none.
uint8_t KeypadCharacter(uint8_t final) {
  if (final >= 'p' && final <= 'y') return static_cast<uint8_t>('0' + final - 'p');
  switch (final) {
    case 'M':
      return '\r';  // Enter
    case 'X':
      return '=';
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    default:
      return 0;
  }
}

// How many bytes a UTF-8 character with this lead byte has; 0 for a byte
// that cannot lead one.
size_t Utf8Length(uint8_t b) {
  return b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
}

// The range of the byte at position k (1..3) of a character led by `lead`:
// no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool ValidContinuation(uint8_t lead, size_t k, uint8_t b) {
  uint8_t low = 0x80, high = 0xBF;
  if (k == 1 && lead == 0xE0) low = 0xA0;
  if (k == 1 && lead == 0xED) high = 0x9F;
  if (k == 1 && lead == 0xF0) low = 0x90;
  if (k == 1 && lead == 0xF4) high = 0x8F;
  return b >= low && b <= high;
}

bool IsDigits(std::string_view s) {
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
  }
  return !s.empty();
}

}  // namespace

std::vector<unsigned> ParameterNumbers(std::string_view parameters) {
  std::vector<unsigned> numbers(1, 0);
  bool digits = true;  // the field so far is digits only
  for (char ch : parameters) {
    if (ch == ';') {
      numbers.push_back(0);
      digits = true;
    } else if (ch >= '0' && ch <= '9' && digits) {
      unsigned& n = numbers.back();
      n = std::min(KeyDecoder::MaxParameter, n * 10 + unsigned(ch - '0'));
    } else {
      numbers.back() = 0;
      digits = false;
    }
  }
  return numbers;
}

void KeyDecoder::Feed(std::string_view bytes, int64_t nowMs, DecodedInput& out) {
  for (char ch : bytes) Byte(static_cast<uint8_t>(ch), nowMs, out);
}

int64_t KeyDecoder::Deadline() const {
  switch (state_) {
    case State::Ground:
      return -1;
    case State::Utf8:
      return startMs_ + KeyboardHoldMs;
    default:
      return keyboardShaped_ && !asked_ ? startMs_ + KeyboardHoldMs : lastMs_ + ReplyHoldMs;
  }
}

void KeyDecoder::Expire(int64_t nowMs, DecodedInput& out) {
  if (!Holding() || nowMs < Deadline()) return;
  // A cut character, or what a keyboard may have sent (ESC alone, ESC [ 1 ;,
  // a bare ESC _ that may be Alt with a key), is keys; what only a terminal
  // sends, cut off, is never keys.
  if (state_ == State::Utf8 || keyboardShaped_) {
    Release(out);
  } else {
    Drop();
  }
}

void KeyDecoder::Reset() {
  Drop();
}

void KeyDecoder::Drop() {
  state_ = State::Ground;
  held_.clear();
  overflow_ = false;
  eightBit_ = false;
  keyboardShaped_ = true;
  asked_ = false;
  intermediates_ = false;
  stringKind_ = 0;
  utf8Length_ = 0;
  continuations_ = 0;
  mouseBytes_ = 0;
}

void KeyDecoder::Begin(State state, std::string_view introducer, bool eightBit, int64_t nowMs) {
  state_ = state;
  held_.assign(introducer);
  eightBit_ = eightBit;
  startMs_ = nowMs;
}

void KeyDecoder::Append(uint8_t b, size_t bound) {
  if (held_.size() < bound) {
    held_ += char(b);
  } else {
    overflow_ = true;
  }
}

void KeyDecoder::Release(DecodedInput& out) {
  if (state_ == State::Utf8) {
    // Each byte of a cut or invalid character is one key 0.
    out.keys.insert(out.keys.end(), held_.size(), 0);
  } else if (!overflow_ && held_.size() <= MaxTyped) {
    // ESC and the ASCII bytes after it, as typed (a C1 byte, which is no
    // character, as key 0). Longer runs were no typing: nobody types that
    // much behind an Escape before the sequence breaks or its moment passes.
    size_t from = 0;
    if (eightBit_) {
      out.keys.push_back(0);
      from = 2;
    }
    for (size_t i = from; i < held_.size(); ++i) out.keys.push_back(static_cast<uint8_t>(held_[i]));
  }
  Drop();
}

void KeyDecoder::Finish(DecodedInput& out) {
  if (overflow_) {
    Drop();
    return;
  }
  const bool csi = held_[1] == '[';
  const uint8_t final = static_cast<uint8_t>(held_.back());
  const std::string_view params(held_.data() + 2, held_.size() - 3);
  // Mouse and focus reports: SGR "< b;x;y M/m", urxvt "b;x;y M", focus I/O.
  const bool report =
      csi && ((params.starts_with('<') && (final == 'M' || final == 'm')) ||
              (keyboardShaped_ && final == 'M' && ParameterNumbers(params).size() == 3) ||
              (params.empty() && (final == 'I' || final == 'O')));
  uint8_t scan = 0, character = 0;
  if (keyboardShaped_ && !report) {
    if (final == '~' || final == '$' || final == '^' || final == '@') {
      if (csi) scan = ScanCodeOfNumber(ParameterNumbers(params)[0]);
    } else if (params.empty() || params.starts_with("1;")) {
      scan = ScanCodeOfFinal(final);
      if (!csi && params.empty() && scan == 0) character = KeypadCharacter(final);
    }
  }
  if (scan != 0) {
    out.keys.push_back(0);
    out.keys.push_back(scan);
  } else if (character != 0) {
    out.keys.push_back(character);
  } else if (wantReplies_ && csi && !report) {
    out.replies.push_back(held_);
  }
  Drop();
}

void KeyDecoder::EndString(std::string_view terminator, DecodedInput& out) {
  if (!overflow_ && held_.size() + terminator.size() <= MaxString && wantReplies_) {
    out.replies.push_back(held_ + std::string(terminator));
  }
  Drop();
}

void KeyDecoder::Byte(uint8_t b, int64_t nowMs, DecodedInput& out) {
  lastMs_ = nowMs;
  Step(b, nowMs, out);
  if (state_ != State::Ground && state_ != State::Utf8 && wantReplies_) asked_ = true;
}

void KeyDecoder::Step(uint8_t b, int64_t nowMs, DecodedInput& out) {
  // CAN and SUB cancel whatever sequence or string has begun.
  if ((b == Cancel || b == Substitute) && state_ != State::Ground && state_ != State::Utf8) {
    Drop();
    return;
  }
  switch (state_) {
    case State::Ground:
      if (b == Esc) {
        Begin(State::Escape, "\x1b", false, nowMs);
      } else if (b < 0x80) {
        out.keys.push_back(b);
      } else if (const char kind = EightBitIntroducer(b); kind != 0) {
        const char introducer[] = {char(Esc), kind, 0};
        if (IsStringIntroducer(uint8_t(kind))) {
          Begin(State::String, introducer, true, nowMs);
          stringKind_ = kind;
          keyboardShaped_ = false;  // no keyboard sends a C1 string introducer
        } else {
          Begin(State::Sequence, introducer, true, nowMs);
        }
      } else if (b == StringTerminator) {
        // The end of a string whose start was given up: dropped.
      } else if ((utf8Length_ = Utf8Length(b)) != 0) {
        Begin(State::Utf8, std::string_view(reinterpret_cast<const char*>(&b), 1), false, nowMs);
      } else {
        out.keys.push_back(0);
      }
      return;

    case State::Escape:
      if (b == '\\') {
        // A string terminator on its own: the end of a reply whose start was
        // given up, not a key.
        Drop();
        return;
      }
      if (b == '[' || b == 'O') {
        state_ = State::Sequence;
      } else if (IsStringIntroducer(b)) {
        state_ = State::String;
        stringKind_ = char(b);
      } else {
        // Escape on its own, or Alt with a key: the byte is a key of its own.
        Release(out);
        Step(b, nowMs, out);
        return;
      }
      held_ += char(b);
      return;

    case State::Sequence:
      if (held_.size() == 2 && held_[1] == '[' && (b == '[' || b == 'M')) {
        // The Linux console's function keys, or an X10 mouse report: three
        // bytes of any value follow.
        held_ += char(b);
        state_ = b == '[' ? State::LinuxKey : State::Mouse;
        if (b == 'M') {
          keyboardShaped_ = false;
          mouseBytes_ = 3;
        }
        return;
      }
      if (b == '$' && keyboardShaped_ && held_[1] == '[' && IsDigits(held_.substr(2)) &&
          ScanCodeOfNumber(ParameterNumbers(held_.substr(2))[0]) != 0) {
        // rxvt's keys with Shift end in '$' after the number of a key; a
        // reply with the intermediate '$' has more.
        held_ += char(b);
        Finish(out);
        return;
      }
      if (IsFinal(b) || IsIntermediate(b) || (IsParameter(b) && !intermediates_)) {
        if (!((b >= '0' && b <= '9') || b == ';' || IsFinal(b))) keyboardShaped_ = false;
        if (IsIntermediate(b)) intermediates_ = true;
        Append(b, MaxSequence);
        if (IsFinal(b)) Finish(out);
        return;
      }
      // Not a control sequence after all.
      Release(out);
      Step(b, nowMs, out);
      return;

    case State::LinuxKey:
      if (IsFinal(b)) {
        if (uint8_t scan = ScanCodeOfLinuxKey(b); scan != 0) {
          out.keys.push_back(0);
          out.keys.push_back(scan);
        }
        Drop();
        return;
      }
      Release(out);
      Step(b, nowMs, out);
      return;

    case State::Mouse:
      if (b < 0x20) {  // every byte of a report is 32 or more
        Release(out);
        Step(b, nowMs, out);
        return;
      }
      held_ += char(b);
      if (--mouseBytes_ == 0) Drop();
      return;

    case State::String:
      if (continuations_ > 0 && b >= 0x80 && b <= 0xbf) {
        --continuations_;  // inside a character, even a byte 0x9C is text
        Append(b, MaxString - 1);
        return;
      }
      continuations_ = 0;
      if (b == Esc) {
        if (keyboardShaped_) {  // ESC _ ESC: keys, and a new Escape
          Release(out);
          Step(b, nowMs, out);
        } else {
          state_ = State::StringEscape;
        }
        return;
      }
      if (b == StringTerminator) {
        EndString("\x1b\\", out);
        return;
      }
      if (b == Bell && stringKind_ == ']') {
        EndString("\x07", out);
        return;
      }
      // Any other byte is the string's: control codes, UTF-8, C1 bytes.
      keyboardShaped_ = false;
      if (size_t n = Utf8Length(b); n > 0) continuations_ = n - 1;
      // Room for the shortest terminator (BEL); ESC \ is checked at the end.
      Append(b, MaxString - 1);
      return;

    case State::StringEscape:
      if (b == '\\') {
        EndString("\x1b\\", out);
        return;
      }
      // Never terminated: the string goes, the Escape begins what follows.
      Drop();
      Begin(State::Escape, "\x1b", false, nowMs);
      Step(b, nowMs, out);
      return;

    case State::Utf8: {
      const uint8_t lead = static_cast<uint8_t>(held_[0]);
      if (!ValidContinuation(lead, held_.size(), b)) {
        Release(out);
        Step(b, nowMs, out);
        return;
      }
      held_ += char(b);
      if (held_.size() < utf8Length_) return;
      char32_t c = lead & (0x7F >> utf8Length_);
      for (size_t k = 1; k < held_.size(); ++k) c = (c << 6) | (uint8_t(held_[k]) & 0x3F);
      out.keys.push_back(cp437::FromUnicode(c));
      Drop();
      return;
    }
  }
}

DecodedInput DecodeAll(std::string_view bytes, bool wantReplies) {
  KeyDecoder decoder;
  decoder.WantReplies(wantReplies);
  DecodedInput out;
  decoder.Feed(bytes, 0, out);
  decoder.Expire(std::numeric_limits<int64_t>::max() / 2, out);
  return out;
}

}  // namespace term
