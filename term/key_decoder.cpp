// The key decoder: what each control and each complete control sequence
// means, as tables, and the state machine that reads them one byte at a time,
// holding at most one sequence, bounded.
#include "term/key_decoder.h"

#include <array>
#include <bit>
#include <limits>

#include "term/cp437.h"

namespace term {
namespace {

constexpr uint8_t Esc = 0x1b;
constexpr uint8_t Bell = 0x07;
constexpr uint8_t Cancel = 0x18;      // CAN
constexpr uint8_t Substitute = 0x1a;  // SUB
constexpr uint8_t StringTerminator = 0x9c;
// The lead byte of U+0080..U+00BF in UTF-8: the C1 controls written as UTF-8
// are 0xC2 0x80..0xC2 0x9F.
constexpr uint8_t C1Lead = 0xc2;

// ---- Bytes -------------------------------------------------------------------

bool IsParameter(uint8_t b) {
  return b >= 0x30 && b <= 0x3f;
}
bool IsKeyParameter(uint8_t b) {
  return (b >= '0' && b <= '9') || b == ';';
}
bool IsIntermediate(uint8_t b) {
  return b >= 0x20 && b <= 0x2f;
}
bool IsFinal(uint8_t b) {
  return b >= 0x40 && b <= 0x7e;
}

bool IsDigits(std::string_view s) {
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
  }
  return !s.empty();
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

// ---- The controls ------------------------------------------------------------

// What a control begins.
enum class Begins : uint8_t {
  Sequence,      // a control sequence: parameters, intermediates, one final byte
  String,        // a string of any bytes up to ST
  StringOrBell,  // the same, up to ST or BEL
  Nothing,       // ST on its own: the end of a string whose start was given up
};

// A control in its 7-bit form (ESC and a byte) and its 8-bit form (one C1
// byte, which may also come written as UTF-8: the character U+0080..U+009F
// of that number). Other C1 bytes are no control here: each is one key 0, as
// a byte of invalid UTF-8 (or a character the code page lacks). After ESC,
// any other byte is a key of its own (Alt with a key, or the Escape key and
// a key).
struct Control {
  char escaped;  // the byte after ESC
  uint8_t c1;
  Begins begins;
};
constexpr Control Controls[] = {
    {'[', 0x9b, Begins::Sequence},              // CSI
    {'O', 0x8f, Begins::Sequence},              // SS3
    {'P', 0x90, Begins::String},                // DCS
    {'X', 0x98, Begins::String},                // SOS
    {']', 0x9d, Begins::StringOrBell},          // OSC
    {'^', 0x9e, Begins::String},                // PM
    {'_', 0x9f, Begins::String},                // APC
    {'\\', StringTerminator, Begins::Nothing},  // ST
};

// The controls by their byte after ESC, and by their C1 byte: worked out
// from the table at compile time.
constexpr std::array<const Control*, 256> ControlsBy(bool eightBit) {
  std::array<const Control*, 256> by{};
  for (const Control& c : Controls) by[eightBit ? c.c1 : uint8_t(c.escaped)] = &c;
  return by;
}
constexpr std::array<const Control*, 256> ByEscaped = ControlsBy(false), ByC1 = ControlsBy(true);

const Control* AfterEscape(uint8_t b) {
  return ByEscaped[b];
}
const Control* EightBit(uint8_t b) {
  return ByC1[b];
}

// ---- The control sequences ---------------------------------------------------

// What a complete control sequence is.
enum class Meaning : uint8_t {
  Key,        // code 0 and the key's PC scan code
  Character,  // a key of the application keypad: its character
  Report,     // a mouse or focus report: nothing, whether replies are wanted or not
  Reply,      // a reply, kept while replies are wanted
  Nothing,    // what neither a key nor a terminal's reply sends
};

// What a row takes between the introducer and the final byte. Modifier,
// Number and ThreeNumbers take a key's parameters only: digits and ';'.
enum class Parameters : uint8_t {
  Any,           // anything
  None,          // nothing
  Modifier,      // nothing, or "1;" and a modifier ("1;5")
  Number,        // a number from low to high, a modifier may follow ("3;2")
  ThreeNumbers,  // "b;x;y" (urxvt's mouse report)
  Sgr,           // '<' first (the SGR mouse report)
  Bracket,       // "[" (the Linux console's function keys)
};

struct Row {
  std::string_view introducers;  // after which it comes: '[' CSI, 'O' SS3
  Parameters parameters;
  std::string_view finals;  // the final bytes it takes; empty: any
  Meaning meaning;
  uint8_t code = 0;            // Key: the scan code (of low); Character: the character
  unsigned low = 0, high = 0;  // Number: the numbers it takes, each the next scan code
};

constexpr Row Key(std::string_view finals, uint8_t scan) {
  return {"[O", Parameters::Modifier, finals, Meaning::Key, scan};
}
constexpr Row NumberKey(unsigned low, unsigned high, uint8_t scan) {
  return {"[", Parameters::Number, "~$^@", Meaning::Key, scan, low, high};
}
constexpr Row LinuxKey(std::string_view final, uint8_t scan) {
  return {"[", Parameters::Bracket, final, Meaning::Key, scan};
}
constexpr Row Keypad(std::string_view final, char character) {
  return {"O", Parameters::None, final, Meaning::Character, uint8_t(character)};
}

// The first row that fits a complete sequence says what it is. The forms of
// xterm, rxvt and the Linux console are known.
constexpr Row Sequences[] = {
    // Mouse and focus reports. (The X10 report, CSI M and three bytes of any
    // value, has a state of its own: its bytes are no sequence's.)
    {"[", Parameters::Sgr, "Mm", Meaning::Report},
    {"[", Parameters::ThreeNumbers, "M", Meaning::Report},  // urxvt
    {"[", Parameters::None, "IO", Meaning::Report},         // focus in, out
    // Keys by final byte; rxvt's a..d: with Shift (CSI), with Ctrl (SS3).
    Key("Aa", 72),  // up
    Key("Bb", 80),  // down
    Key("Cc", 77),  // right
    Key("Dd", 75),  // left
    Key("H", 71),   // home
    Key("F", 79),   // end
    Key("P", 59),   // F1
    Key("Q", 60),   // F2
    Key("R", 61),   // F3
    Key("S", 62),   // F4
    Key("Z", 15),   // Shift+Tab
    // CSI n ~, and rxvt's CSI n $, n ^, n @ (with Shift, Ctrl, both).
    NumberKey(1, 1, 71),     // home
    NumberKey(7, 7, 71),     // home (rxvt)
    NumberKey(2, 2, 82),     // insert
    NumberKey(3, 3, 83),     // delete
    NumberKey(4, 4, 79),     // end
    NumberKey(8, 8, 79),     // end (rxvt)
    NumberKey(5, 5, 73),     // page up
    NumberKey(6, 6, 81),     // page down
    NumberKey(11, 15, 59),   // F1..F5
    NumberKey(17, 21, 64),   // F6..F10
    NumberKey(23, 23, 133),  // F11
    NumberKey(24, 24, 134),  // F12
    NumberKey(25, 26, 86),   // F13, F14: Shift+F3, Shift+F4
    NumberKey(28, 29, 88),   // Shift+F5, Shift+F6
    NumberKey(31, 34, 90),   // Shift+F7..Shift+F10
    // The Linux console's F1..F5; nothing else of that form.
    LinuxKey("A", 59),
    LinuxKey("B", 60),
    LinuxKey("C", 61),
    LinuxKey("D", 62),
    LinuxKey("E", 63),
    {"[", Parameters::Bracket, "", Meaning::Nothing},
    // The application keypad: the characters on its keys.
    Keypad("p", '0'),
    Keypad("q", '1'),
    Keypad("r", '2'),
    Keypad("s", '3'),
    Keypad("t", '4'),
    Keypad("u", '5'),
    Keypad("v", '6'),
    Keypad("w", '7'),
    Keypad("x", '8'),
    Keypad("y", '9'),
    Keypad("M", '\r'),  // Enter
    Keypad("X", '='),
    Keypad("j", '*'),
    Keypad("k", '+'),
    Keypad("l", ','),
    Keypad("m", '-'),
    Keypad("n", '.'),
    Keypad("o", '/'),
    // Every other complete sequence: after CSI a reply, after SS3 nothing.
    {"[", Parameters::Any, "", Meaning::Reply},
    {"O", Parameters::Any, "", Meaning::Nothing},
};

constexpr bool Contains(std::string_view set, char ch) {
  return set.find(ch) != std::string_view::npos;
}

// The rows that may fit a sequence, by its introducer and final byte: bits
// in table order, one word for each final byte, worked out from the table
// at compile time.
constexpr std::array<uint64_t, 128> RowsAfter(char introducer) {
  static_assert(std::size(Sequences) <= 64);
  std::array<uint64_t, 128> rows{};
  for (size_t final = 0; final < rows.size(); ++final) {
    for (size_t i = 0; i < std::size(Sequences); ++i) {
      const Row& row = Sequences[i];
      if (Contains(row.introducers, introducer) &&
          (row.finals.empty() || Contains(row.finals, char(final)))) {
        rows[final] |= uint64_t{1} << i;
      }
    }
  }
  return rows;
}
constexpr std::array<uint64_t, 128> CsiRows = RowsAfter('['), Ss3Rows = RowsAfter('O');

struct Found {
  Meaning meaning;
  uint8_t code;
};

// What the sequence introducer, parameters, final is: its row in Sequences.
// keyShaped: the parameters are a key's, digits and ';' only.
Found Lookup(char introducer, std::string_view parameters, bool keyShaped, uint8_t final) {
  std::vector<unsigned> numbers;  // of a key's parameters, once a row needs them
  const auto Numbers = [&]() -> const std::vector<unsigned>& {
    if (numbers.empty()) numbers = ParameterNumbers(parameters);
    return numbers;
  };
  const std::array<uint64_t, 128>& candidates = introducer == '[' ? CsiRows : Ss3Rows;
  for (uint64_t rows = candidates[final & 0x7f]; rows != 0; rows &= rows - 1) {
    const Row& row = Sequences[std::countr_zero(rows)];
    bool fits = false;
    uint8_t code = row.code;
    switch (row.parameters) {
      case Parameters::Any:
        fits = true;
        break;
      case Parameters::None:
        fits = parameters.empty();
        break;
      case Parameters::Modifier:
        fits = keyShaped && (parameters.empty() || parameters.starts_with("1;"));
        break;
      case Parameters::Number:
        if (keyShaped) {
          const unsigned n = Numbers()[0];
          fits = n >= row.low && n <= row.high;
          code = uint8_t(row.code + (n - row.low));
        }
        break;
      case Parameters::ThreeNumbers:
        fits = keyShaped && Numbers().size() == 3;
        break;
      case Parameters::Sgr:
        fits = parameters.starts_with('<');
        break;
      case Parameters::Bracket:
        fits = parameters == "[";
        break;
    }
    if (fits) return {row.meaning, code};
  }
  return {Meaning::Nothing, 0};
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

// ---- The state machine -------------------------------------------------------

bool KeyDecoder::KeyboardShaped(State state) {
  switch (state) {
    case State::Escape:
    case State::SequenceEntry:
    case State::KeyParameters:
    case State::LinuxKey:
    case State::StringEntry:  // a bare ESC _ may be Alt with a key
      return true;
    default:
      return false;
  }
}

void KeyDecoder::Feed(std::string_view bytes, int64_t nowMs, DecodedInput& out) {
  for (char ch : bytes) Byte(static_cast<uint8_t>(ch), nowMs, out);
}

int64_t KeyDecoder::Deadline() const {
  switch (state_) {
    case State::Ground:
      return -1;
    case State::Character:
      return startMs_ + KeyboardHoldMs;
    default:
      return KeyboardShaped(state_) && !asked_ ? startMs_ + KeyboardHoldMs : lastMs_ + ReplyHoldMs;
  }
}

void KeyDecoder::Expire(int64_t nowMs, DecodedInput& out) {
  if (!Holding() || nowMs < Deadline()) return;
  // A cut character, or what a keyboard may have sent (ESC alone, ESC [ 1 ;,
  // a bare ESC _ that may be Alt with a key), is keys; what only a terminal
  // sends, cut off, is never keys.
  if (state_ == State::Character || KeyboardShaped(state_)) {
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
  introducer_ = 0;
  eightBit_ = false;
  overflow_ = false;
  asked_ = false;
  rest_ = 0;
}

// Something begins at the byte b.
void KeyDecoder::Begin(State state, uint8_t b, int64_t nowMs) {
  state_ = state;
  held_.assign(1, char(b));
  startMs_ = nowMs;
}

// ESC and `introducer` are held (the 7-bit form, whichever came): what the
// control begins.
void KeyDecoder::Introduce(char introducer, bool eightBit) {
  const Control* control = AfterEscape(uint8_t(introducer));
  introducer_ = introducer;
  eightBit_ = eightBit;
  switch (control->begins) {
    case Begins::Sequence:
      state_ = State::SequenceEntry;
      return;
    case Begins::String:
    case Begins::StringOrBell:
      // No keyboard sends a C1 string introducer.
      state_ = eightBit ? State::String : State::StringEntry;
      return;
    case Begins::Nothing:
      Drop();
      return;
  }
}

// A C1 control (its byte, or written as UTF-8) where a character may
// begin, from startMs on: what it begins, or one key 0 for a C1 byte that
// is no control here.
void KeyDecoder::BeginC1(uint8_t c1, int64_t startMs, DecodedInput& out) {
  const Control* control = EightBit(c1);
  if (control == nullptr) {
    out.keys.push_back(0);
    return;
  }
  Begin(State::Escape, Esc, startMs);
  held_ += control->escaped;
  Introduce(control->escaped, true);
}

void KeyDecoder::Append(uint8_t b, size_t bound) {
  if (held_.size() < bound) {
    held_ += char(b);
  } else {
    overflow_ = true;
  }
}

void KeyDecoder::Release(DecodedInput& out) {
  if (state_ == State::Character) {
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
  if (!overflow_) {
    const uint8_t final = static_cast<uint8_t>(held_.back());
    const std::string_view parameters(held_.data() + 2, held_.size() - 3);
    // The state says whether the parameters are a key's.
    const bool keyShaped = state_ == State::SequenceEntry || state_ == State::KeyParameters;
    const Found found = Lookup(introducer_, parameters, keyShaped, final);
    switch (found.meaning) {
      case Meaning::Key:
        out.keys.push_back(0);
        out.keys.push_back(found.code);
        break;
      case Meaning::Character:
        out.keys.push_back(found.code);
        break;
      case Meaning::Reply:
        if (wantReplies_) out.replies.push_back(held_);
        break;
      case Meaning::Report:
      case Meaning::Nothing:
        break;
    }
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
  if (state_ != State::Ground && state_ != State::Character && wantReplies_) asked_ = true;
}

void KeyDecoder::Step(uint8_t b, int64_t nowMs, DecodedInput& out) {
  // CAN and SUB cancel whatever sequence or string has begun.
  if ((b == Cancel || b == Substitute) && state_ != State::Ground && state_ != State::Character) {
    Drop();
    return;
  }
  switch (state_) {
    case State::Ground:
      if (b == Esc) {
        Begin(State::Escape, b, nowMs);
      } else if (b < 0x80) {
        out.keys.push_back(b);
      } else if (b <= 0x9f) {
        BeginC1(b, nowMs, out);
      } else if (const size_t length = Utf8Length(b); length != 0) {
        Begin(State::Character, b, nowMs);
        rest_ = length - 1;
      } else {
        out.keys.push_back(0);
      }
      return;

    case State::Escape:
      if (AfterEscape(b) != nullptr) {
        held_ += char(b);
        Introduce(char(b), false);
        return;
      }
      // Escape on its own, or Alt with a key: the byte is a key of its own.
      Release(out);
      Step(b, nowMs, out);
      return;

    case State::SequenceEntry:
    case State::KeyParameters:
    case State::Parameters:
    case State::Intermediates:
      SequenceByte(b, nowMs, out);
      return;

    case State::LinuxKey:
      if (IsFinal(b)) {
        held_ += char(b);
        Finish(out);
        return;
      }
      Release(out);
      Step(b, nowMs, out);
      return;

    case State::MouseReport:
      if (b < 0x20) {  // every byte of a report is 32 or more
        Release(out);
        Step(b, nowMs, out);
        return;
      }
      held_ += char(b);
      if (--rest_ == 0) Drop();
      return;

    case State::StringEntry:
    case State::String:
    case State::StringC1Lead:
      StringByte(b, nowMs, out);
      return;

    case State::StringEscape:
      if (b == '\\') {
        EndString("\x1b\\", out);
        return;
      }
      // Never terminated: the string goes, the Escape begins what follows.
      Drop();
      Begin(State::Escape, Esc, nowMs);
      Step(b, nowMs, out);
      return;

    case State::Character: {
      const uint8_t lead = static_cast<uint8_t>(held_[0]);
      if (!ValidContinuation(lead, held_.size(), b)) {
        Release(out);
        Step(b, nowMs, out);
        return;
      }
      held_ += char(b);
      if (--rest_ > 0) return;
      char32_t c = lead & (0x7F >> held_.size());
      for (size_t k = 1; k < held_.size(); ++k) c = (c << 6) | (uint8_t(held_[k]) & 0x3F);
      const int64_t startMs = startMs_;
      Drop();
      if (c >= 0x80 && c <= 0x9f) {
        BeginC1(uint8_t(c), startMs, out);  // a C1 control written as UTF-8
      } else {
        out.keys.push_back(cp437::FromUnicode(c));
      }
      return;
    }
  }
}

void KeyDecoder::SequenceByte(uint8_t b, int64_t nowMs, DecodedInput& out) {
  if (state_ == State::SequenceEntry && introducer_ == '[' && (b == '[' || b == 'M')) {
    // The Linux console's function keys, or an X10 mouse report: a final
    // byte, or three bytes of any value, follow.
    held_ += char(b);
    if (b == '[') {
      state_ = State::LinuxKey;
    } else {
      state_ = State::MouseReport;
      rest_ = 3;
    }
    return;
  }
  if (b == '$' && state_ == State::KeyParameters && introducer_ == '[') {
    // rxvt's keys with Shift end in '$' after the number of a key; a reply
    // with the intermediate '$' has more.
    const std::string_view parameters = std::string_view(held_).substr(2);
    if (IsDigits(parameters) && Lookup(introducer_, parameters, true, b).meaning == Meaning::Key) {
      held_ += char(b);
      Finish(out);
      return;
    }
  }
  if (IsFinal(b)) {
    Append(b, MaxSequence);
    Finish(out);
    return;
  }
  if (IsIntermediate(b)) {
    state_ = State::Intermediates;
    Append(b, MaxSequence);
    return;
  }
  if (IsParameter(b) && state_ != State::Intermediates) {
    if (!IsKeyParameter(b)) {
      state_ = State::Parameters;
    } else if (state_ == State::SequenceEntry) {
      state_ = State::KeyParameters;
    }
    Append(b, MaxSequence);
    return;
  }
  // Not a control sequence after all.
  Release(out);
  Step(b, nowMs, out);
}

void KeyDecoder::StringByte(uint8_t b, int64_t nowMs, DecodedInput& out) {
  if (state_ == State::StringC1Lead && b == StringTerminator) {
    // ST written as UTF-8: its lead byte was no text.
    if (!overflow_) held_.pop_back();
    EndString("\x1b\\", out);
    return;
  }
  if (rest_ > 0 && b >= 0x80 && b <= 0xbf) {
    --rest_;  // inside a character, even a byte 0x9C is text
    state_ = State::String;
    Append(b, MaxString - 1);
    return;
  }
  rest_ = 0;
  if (b == Esc) {
    if (state_ == State::StringEntry) {  // ESC _ ESC: keys, and a new Escape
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
  if (b == Bell && AfterEscape(uint8_t(introducer_))->begins == Begins::StringOrBell) {
    EndString("\x07", out);
    return;
  }
  // Any other byte is the string's: control codes, UTF-8, C1 bytes (and C1
  // controls written as UTF-8, but for ST).
  state_ = b == C1Lead ? State::StringC1Lead : State::String;
  if (const size_t length = Utf8Length(b); length > 0) rest_ = length - 1;
  // Room for the shortest terminator (BEL); ESC \ is checked at the end.
  Append(b, MaxString - 1);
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
