// The key decoder's state machine: one byte at a time, holding at most one
// sequence, bounded.
#include "console/key_decoder.h"

#include <limits>

#include "console/cp437.h"

namespace term {
namespace {

constexpr uint8_t Esc = 0x1b;
constexpr uint8_t Bell = 0x07;

bool IsParameter(uint8_t b) {
  return b >= 0x30 && b <= 0x3f;
}
bool IsIntermediate(uint8_t b) {
  return b >= 0x20 && b <= 0x2f;
}
bool IsFinal(uint8_t b) {
  return b >= 0x40 && b <= 0x7e;
}
bool IsStringByte(uint8_t b) {
  return b >= 0x20 && b <= 0x7e;
}

// PC scan codes of the keys that have no character: such a key arrives as
// code 0 followed by its scan code.
uint8_t ScanCodeOfFinal(uint8_t final) {
  switch (final) {
    case 'A':
      return 72;  // up
    case 'B':
      return 80;  // down
    case 'C':
      return 77;  // right
    case 'D':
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
    default:
      return 0;
  }
}

uint8_t ScanCodeOfTilde(unsigned n) {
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
  if (Holding() && nowMs >= Deadline()) Expire(nowMs, out);
  for (char ch : bytes) Byte(static_cast<uint8_t>(ch), nowMs, out);
}

int64_t KeyDecoder::Deadline() const {
  switch (state_) {
    case State::Ground:
      return -1;
    case State::Escape:
    case State::Utf8:
      return startMs_ + KeyboardHoldMs;
    case State::Sequence:
    case State::String:
    case State::StringEscape:
      return keyboardShaped_ ? startMs_ + KeyboardHoldMs : lastMs_ + ReplyHoldMs;
  }
  return -1;
}

void KeyDecoder::Expire(int64_t nowMs, DecodedInput& out) {
  if (!Holding() || nowMs < Deadline()) return;
  switch (state_) {
    case State::Ground:
      break;
    case State::Escape:
    case State::Sequence:
    case State::Utf8:
      Release(out);
      break;
    case State::String:
    case State::StringEscape:
      // A bare ESC _, ESC P or ESC ] may be Alt with a key; a string with
      // content is a terminal's reply cut off, never keys.
      if (keyboardShaped_) {
        Release(out);
      } else {
        Drop();
      }
      break;
  }
}

void KeyDecoder::Reset() {
  Drop();
}

void KeyDecoder::Drop() {
  state_ = State::Ground;
  held_.clear();
  overflow_ = false;
  keyboardShaped_ = true;
  intermediates_ = false;
  stringKind_ = 0;
  utf8Length_ = 0;
}

void KeyDecoder::Release(DecodedInput& out) {
  if (state_ == State::Utf8) {
    // Each byte of a cut or invalid character is one key 0.
    out.keys.insert(out.keys.end(), held_.size(), 0);
  } else if (!overflow_ && held_.size() <= MaxTyped) {
    // ESC and the ASCII bytes after it, as typed. Longer runs were no
    // typing: nobody types that much behind an Escape before the sequence
    // breaks or its moment passes.
    for (char ch : held_) out.keys.push_back(static_cast<uint8_t>(ch));
  }
  Drop();
}

void KeyDecoder::Finish(DecodedInput& out) {
  if (overflow_) {
    Drop();
    return;
  }
  const uint8_t final = static_cast<uint8_t>(held_.back());
  uint8_t scan = 0;
  if (keyboardShaped_) {
    std::string_view params(held_.data() + 2, held_.size() - 3);
    if (final == '~') {
      scan = ScanCodeOfTilde(ParameterNumbers(params)[0]);
    } else if (params.empty() || params.starts_with("1;")) {
      scan = ScanCodeOfFinal(final);
    }
  }
  if (scan != 0) {
    out.keys.push_back(0);
    out.keys.push_back(scan);
  } else if (wantReplies_ && held_[1] == '[') {
    out.replies.push_back(held_);
  }
  Drop();
}

void KeyDecoder::Byte(uint8_t b, int64_t nowMs, DecodedInput& out) {
  lastMs_ = nowMs;
  switch (state_) {
    case State::Ground:
      if (b == Esc) {
        state_ = State::Escape;
        held_.assign(1, char(Esc));
        startMs_ = nowMs;
      } else if (b < 0x80) {
        out.keys.push_back(b);
      } else if ((utf8Length_ = Utf8Length(b)) != 0) {
        state_ = State::Utf8;
        held_.assign(1, char(b));
        startMs_ = nowMs;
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
      } else if (b == '_' || b == 'P' || b == ']') {
        state_ = State::String;
        stringKind_ = char(b);
      } else {
        // Escape on its own, or Alt with a key: the byte is a key of its own.
        Release(out);
        Byte(b, nowMs, out);
        return;
      }
      held_ += char(b);
      return;

    case State::Sequence:
      if (IsFinal(b) || IsIntermediate(b) || (IsParameter(b) && !intermediates_)) {
        if (!((b >= '0' && b <= '9') || b == ';' || IsFinal(b))) keyboardShaped_ = false;
        if (IsIntermediate(b)) intermediates_ = true;
        if (held_.size() < MaxSequence) {
          held_ += char(b);
        } else {
          overflow_ = true;
        }
        if (IsFinal(b)) Finish(out);
        return;
      }
      // Not a control sequence after all.
      Release(out);
      Byte(b, nowMs, out);
      return;

    case State::String:
      if (b == Esc) {
        if (keyboardShaped_) {  // ESC _ ESC: keys, and a new Escape
          Release(out);
          Byte(b, nowMs, out);
        } else {
          state_ = State::StringEscape;
        }
        return;
      }
      if (b == Bell && stringKind_ == ']' && !keyboardShaped_) {
        held_ += char(b);
        if (!overflow_ && wantReplies_) out.replies.push_back(held_);
        Drop();
        return;
      }
      if (IsStringByte(b)) {
        keyboardShaped_ = false;
        // Room for the shortest terminator (BEL); ESC \ is checked at the end.
        if (held_.size() + 1 < MaxString) {
          held_ += char(b);
        } else {
          overflow_ = true;
        }
        return;
      }
      Release(out);
      Byte(b, nowMs, out);
      return;

    case State::StringEscape:
      if (b == '\\') {
        if (!overflow_ && held_.size() + 2 <= MaxString && wantReplies_) {
          out.replies.push_back(held_ + "\x1b\\");
        }
        Drop();
        return;
      }
      // Never terminated: the string goes, the Escape begins what follows.
      Drop();
      state_ = State::Escape;
      held_.assign(1, char(Esc));
      startMs_ = nowMs;
      Byte(b, nowMs, out);
      return;

    case State::Utf8: {
      const uint8_t lead = static_cast<uint8_t>(held_[0]);
      if (!ValidContinuation(lead, held_.size(), b)) {
        Release(out);
        Byte(b, nowMs, out);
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
