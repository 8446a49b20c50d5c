// Fuzz target for the key decoder (libFuzzer, with AddressSanitizer and
// UndefinedBehaviorSanitizer; `make fuzz`). It checks the decoder's promises,
// not only that it survives. Every input is used two ways:
// - as raw bytes from a terminal, fed whole, in pieces at one instant, and in
//   pieces with pauses of any length while replies are asked for or not;
// - as a recipe for a stream of keys and replies whose decoding a small model
//   here predicts exactly, fed in pieces with the pauses the model allows.
// A broken promise aborts with a message, so that libFuzzer keeps the input.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/key_decoder.h"

namespace {

using term::DecodedInput;
using term::KeyDecoder;

constexpr int64_t KeyHold = KeyDecoder::KeyboardHoldMs;
constexpr int64_t ReplyHold = KeyDecoder::ReplyHoldMs;
constexpr int64_t Never = std::numeric_limits<int64_t>::max() / 2;
// What the decoder may have on the heap: the one sequence it holds. A string
// grown byte by byte up to its bound may have taken twice that.
constexpr size_t HeapBound = 2 * KeyDecoder::MaxString + 1024;

[[noreturn]] void Broken(const char* promise) {
  fprintf(stderr, "\nkey decoder promise broken: %s\n", promise);
  abort();
}

void Require(bool ok, const char* promise) {
  if (!ok) Broken(promise);
}

// With KEY_DECODER_FUZZ_SHOW set, a run shows its pieces (for reading a
// reproducer).
const bool Show = getenv("KEY_DECODER_FUZZ_SHOW") != nullptr;

void ShowPiece(const char* run, std::string_view piece, int64_t now, bool want) {
  if (!Show) return;
  fprintf(stderr, "%s %6lld ms%s:", run, static_cast<long long>(now),
          want ? " (replies wanted)" : "");
  for (size_t i = 0; i < piece.size() && i < 48; ++i) fprintf(stderr, " %02x", uint8_t(piece[i]));
  fprintf(stderr, piece.size() > 48 ? " ... (%zu bytes)\n" : "\n", piece.size());
}

size_t HeapNow() {
  return __sanitizer_get_current_allocated_bytes();
}

// splitmix64: the pieces and pauses of a run, reproducible from one number.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  uint64_t Below(uint64_t n) { return Next() % n; }
};

// Piece lengths: mostly short, sometimes long enough for a whole reply.
size_t PieceLength(Random& r) {
  switch (r.Below(4)) {
    case 0:
      return 1;
    case 1:
      return 1 + r.Below(8);
    case 2:
      return 1 + r.Below(200);
    default:
      return 1 + r.Below(200000);
  }
}

// A pause before a piece: none, short, right around a hold time, or long.
int64_t Pause(Random& r) {
  constexpr int64_t around[] = {KeyHold - 1,   KeyHold,   KeyHold + 1,
                                ReplyHold - 1, ReplyHold, ReplyHold + 1};
  switch (r.Below(5)) {
    case 0:
    case 1:
      return 0;
    case 2:
      return int64_t(r.Below(30));
    case 3:
      return around[r.Below(6)];
    default:
      return int64_t(r.Below(4000));
  }
}

// A reply is one whole control sequence or string in the 7-bit form, from
// its ESC to its final byte or terminator; a string holds no byte that ends
// or cancels it (ESC, CAN, SUB, an OSC string's BEL, an ST outside a UTF-8
// character, ST written as UTF-8).
bool WellFormed(std::string_view r) {
  if (r.size() < 3 || r[0] != '\x1b') return false;
  if (r[1] == '[' || r[1] == 'O') {
    size_t i = 2;
    while (i < r.size() && r[i] >= 0x30 && r[i] <= 0x3f) ++i;
    while (i < r.size() && r[i] >= 0x20 && r[i] <= 0x2f) ++i;
    return i == r.size() - 1 && r[i] >= 0x40 && r[i] <= 0x7e;
  }
  if (!strchr("PX]^_", r[1])) return false;
  const size_t end = r.ends_with("\x1b\\")               ? r.size() - 2
                     : r[1] == ']' && r.back() == '\x07' ? r.size() - 1
                                                         : 0;
  if (end == 0) return false;
  size_t continuations = 0;
  for (size_t i = 2; i < end; ++i) {
    const uint8_t b = uint8_t(r[i]);
    if (continuations > 0 && b >= 0x80 && b <= 0xbf) {
      --continuations;
      continue;
    }
    continuations = b >= 0xc2 && b <= 0xdf   ? 1
                    : b >= 0xe0 && b <= 0xef ? 2
                    : b >= 0xf0 && b <= 0xf4 ? 3
                                             : 0;
    if (b == 0x1b || b == 0x18 || b == 0x1a || b == 0x9c || (b == 0x07 && r[1] == ']'))
      return false;
    if (b == 0xc2 && i + 1 < end && uint8_t(r[i + 1]) == 0x9c) return false;
  }
  return true;
}

// What every single call must keep to, whatever came in.
void CheckOutput(const DecodedInput& out, bool wantReplies) {
  if (!wantReplies) Require(out.replies.empty(), "no reply comes while none is wanted");
  for (const std::string& reply : out.replies) {
    Require(WellFormed(reply), "a reply is a whole sequence or string");
    Require(reply.size() <= KeyDecoder::MaxString, "a reply is at most MaxString bytes");
    if (reply.size() > 1 && reply[1] == '[') {
      Require(reply.size() <= KeyDecoder::MaxSequence,
              "a control sequence reply is at most MaxSequence bytes");
    }
  }
}

// Deadline() is when what is held runs out: a moment before, it is still
// held and nothing comes out; at that moment it is given up.
void CheckDeadline(const KeyDecoder& decoder) {
  const int64_t deadline = decoder.Deadline();
  if (!decoder.Holding()) {
    Require(deadline == -1, "no deadline while nothing is held");
    return;
  }
  Require(deadline >= 0, "whatever is held runs out some time");
  KeyDecoder early = decoder, late = decoder;
  DecodedInput out;
  early.Expire(deadline - 1, out);
  Require(early.Holding() && out.keys.empty() && out.replies.empty(),
          "nothing held runs out before its deadline");
  late.Expire(deadline, out);
  Require(!late.Holding(), "what is held is given up at its deadline");
}

void CheckHeap(size_t base, size_t ours) {
  Require(int64_t(HeapNow()) - int64_t(base) <= int64_t(HeapBound + ours),
          "the decoder holds no more than one bounded sequence");
}

// ---- Raw bytes --------------------------------------------------------------

uint64_t Hash(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325u;  // FNV-1a
  for (char ch : bytes) h = (h ^ uint8_t(ch)) * 0x100000001b3u;
  return h;
}

void CheckRawBytes(std::string_view bytes) {
  const DecodedInput whole = term::DecodeAll(bytes, true);
  CheckOutput(whole, true);
  const DecodedInput quiet = term::DecodeAll(bytes, false);
  Require(quiet.replies.empty(), "no reply comes while none is wanted");
  Require(quiet.keys == whole.keys, "asking for replies changes no key");

  // In pieces, all within one keyboard hold time: nothing runs out, so the
  // pieces decode exactly as the whole.
  Random r{Hash(bytes)};
  {
    KeyDecoder decoder;
    decoder.WantReplies(true);
    DecodedInput pieces;
    int64_t now = 0;
    for (size_t at = 0; at < bytes.size();) {
      const size_t n = std::min(PieceLength(r), bytes.size() - at);
      now = std::min<int64_t>(now + int64_t(r.Below(3)), KeyHold - 1);
      decoder.Feed(bytes.substr(at, n), now, pieces);
      at += n;
    }
    decoder.Expire(Never, pieces);
    Require(pieces.keys == whole.keys, "pieces at one instant give the keys of the whole");
    Require(pieces.replies == whole.replies, "pieces at one instant give the replies of the whole");
  }

  // With pauses of any length, and replies wanted on and off; now and then
  // repeated until far more has come than the decoder may keep.
  std::string repeated;
  if (r.Below(32) == 0 && !bytes.empty()) {
    while (repeated.size() < 3 * HeapBound) repeated += bytes;
    bytes = repeated;
  }
  KeyDecoder decoder;
  bool want = r.Below(2) == 0;
  decoder.WantReplies(want);
  const size_t heapBase = HeapNow();
  int64_t now = 0;
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min(PieceLength(r), bytes.size() - at);
    now += Pause(r);
    if (r.Below(8) == 0) decoder.WantReplies(want = !want);
    {
      DecodedInput out;
      if (r.Below(4) == 0) decoder.Expire(now, out);
      ShowPiece("raw", bytes.substr(at, n), now, want);
      decoder.Feed(bytes.substr(at, n), now, out);
      CheckOutput(out, want);
    }
    at += n;
    CheckHeap(heapBase, 0);
    if (r.Below(4) == 0) CheckDeadline(decoder);
  }
  DecodedInput out;
  decoder.Expire(Never, out);
  CheckOutput(out, want);
  Require(!decoder.Holding(), "everything held is given up in the end");
}

// ---- A stream with known keys ----------------------------------------------
//
// Built token by token from the fuzz data. Each token is some bytes with the
// keys they stand for and maybe a reply; the pauses inside a token are capped
// so that nothing of it runs out, and some tokens need a long pause after
// them (they are cut sequences, and the pause is what gives them up). Before
// every piece the decoder is asked to give up what ran out, as the device
// does when nothing more has come by then.

enum Boundary : uint8_t {  // flags of the place before a byte
  InKeyHold = 1,           // inside what a keyboard hold keeps: pause at most 20 ms
  InReplyHold = 2,         // inside a reply: pause below the reply hold time
  AfterKeyHold = 4,        // a piece begins here, after more than the keyboard hold
  AfterReplyHold = 8,      // a piece begins here, after more than the reply hold
  Toggle = 16,             // a piece begins here, after replies are switched on or off
  Together = 32,           // inside a long keyboard-shaped sequence: no pause
};
constexpr uint8_t NewPiece = AfterKeyHold | AfterReplyHold | Toggle;

struct Reply {
  size_t last;        // index of its last byte in the stream
  std::string given;  // what the decoder gives: the 7-bit form
  bool kept;          // within its bound, so delivered when wanted
};

struct Stream {
  std::string bytes;
  std::vector<uint8_t> boundary;  // flags of the place before each byte, and the end
  std::vector<uint8_t> keys;
  std::vector<Reply> replies;
  bool want = false;  // replies are wanted where the next token begins

  void MarkNext(uint8_t flags) {  // the place after what is there so far
    if (boundary.size() == bytes.size()) boundary.push_back(0);
    boundary.back() |= flags;
  }
  // Appends b; the places inside it get the flags inside(i) for i >= 1,
  // and none inside a C1 control written as UTF-8 (0xC2 0x80..0x9F): cut
  // there for longer than a character is held, its 0xC2 would be key 0.
  template <typename Inside>
  void Append(std::string_view b, Inside inside) {
    MarkNext(0);
    bytes += b;
    for (size_t i = 1; i < b.size(); ++i) {
      const bool c1 = b[i - 1] == '\xC2' && uint8_t(b[i]) >= 0x80 && uint8_t(b[i]) <= 0x9f;
      boundary.push_back(inside(i) | (c1 ? Together : 0));
    }
  }
  void Add(std::string_view b, std::initializer_list<uint8_t> k, uint8_t inside = 0) {
    Append(b, [inside](size_t) { return inside; });
    keys.insert(keys.end(), k);
  }
  void AddKeys(std::string_view b) {  // bytes that are their own keys
    Add(b, {});
    keys.insert(keys.end(), b.begin(), b.end());
  }
  // A sequence or string whose first two places (after ESC, after its
  // introducer) are in the keyboard hold and the rest in the reply hold.
  void AddShaped(std::string_view b) {
    Append(b, [](size_t i) { return i <= 2 ? InKeyHold : InReplyHold; });
  }
  void AddReply(std::string_view b, std::string given, size_t bound) {
    const bool kept = given.size() <= bound;
    replies.push_back({bytes.size() + b.size() - 1, std::move(given), kept});
    AddShaped(b);
  }
  // Replies switched on or off where the next token begins (twice at one
  // place: not at all).
  void MarkToggle() {
    MarkNext(0);
    boundary.back() ^= Toggle;
    want = !want;
  }
  // What was cut: given up after its time, which is longer when it came
  // while replies were wanted.
  void MarkCut() { MarkNext(want ? AfterReplyHold : AfterKeyHold); }
};

struct Character {
  const char* utf8;
  uint8_t code;
};
// UTF-8 of code page 437 characters, both ends of the upper half among them,
// characters with a C1 byte inside (Ü, ß), and characters the code page
// lacks (one key 0): among them one led by 0xDF, the last lead of two bytes,
// and U+0085, a C1 control written as UTF-8 that is no control here.
constexpr Character Characters[] = {
    {"\xC3\x87", 128},       {"\xC3\xBC", 129},       {"\xC3\xA9", 130},     {"\xC3\xA4", 132},
    {"\xC3\x84", 142},       {"\xC3\xB6", 148},       {"\xC3\x96", 153},     {"\xC3\x9C", 154},
    {"\xC2\xA3", 156},       {"\xC3\x9F", 225},       {"\xE2\x96\x91", 176}, {"\xE2\x94\x80", 196},
    {"\xE2\x95\x90", 205},   {"\xE2\x96\x88", 219},   {"\xCF\x80", 227},     {"\xE2\x88\x9A", 251},
    {"\xE2\x96\xA0", 254},   {"\xC2\xA0", 255},       {"\xE2\x82\xAC", 0},   {"\xC4\x80", 0},
    {"\xF0\x9F\x98\x80", 0}, {"\xF4\x8F\xBF\xBF", 0}, {"\xDF\xBF", 0},       {"\xC2\x85", 0},
};
// Invalid UTF-8 that ends by itself: every byte one key 0. (No C1 byte that
// begins or ends a sequence.)
constexpr const char* Invalid[] = {
    "\x80",     "\xBF",         "\xC0\x80", "\xC1\xBF",
    "\xE0\x80", "\xED\xA0\x80", "\xF0\x80", "\xF4\x91\x80\x80",
    "\xF5",     "\xFF",         "\x85",     "\x9A",
};
// The start of a valid character, cut: its bytes are keys 0 once a byte
// that cannot continue it comes, or its time runs out.
constexpr const char* CutCharacters[] = {"\xC3", "\xE2\x82", "\xF0\x9F\x98"};

// Keys of real terminals, from their captures and terminfo entries, and
// what they stand for.
struct KnownKey {
  const char* bytes;
  std::initializer_list<uint8_t> keys;
};
const KnownKey KnownKeys[] = {
    {"\x1b[A", {0, 72}},
    {"\x1bOB", {0, 80}},
    {"\x1b[1;5C", {0, 77}},
    {"\x1b[3;2~", {0, 83}},
    {"\x1b[15~", {0, 63}},
    {"\x1b[24~", {0, 134}},
    {"\x9b"
     "A",
     {0, 72}},
    {"\x8fP", {0, 59}},
    {"\x9b"
     "3~",
     {0, 83}},  // xterm, 8-bit
    {"\xC2\x9B"
     "A",
     {0, 72}},
    {"\xC2\x8F"
     "P",
     {0, 59}},
    {"\xC2\x9B"
     "5~",
     {0, 73}},  // the same, written as UTF-8
    {"\x1b[[A", {0, 59}},
    {"\x1b[[E", {0, 63}},
    {"\x1b[[B", {0, 60}},  // Linux console
    {"\x1b[8$", {0, 79}},
    {"\x1b[2$", {0, 82}},
    {"\x1b[d", {0, 75}},  // rxvt
    {"\x1b[11^", {0, 59}},
    {"\x1b[23@", {0, 133}},
    {"\x1b[Z", {0, 15}},
    {"\x1bOu", {'5'}},
    {"\x1bOM", {'\r'}},
    {"\x1b[[Z", {}},
    // A modifier at, one below and one above the bound of a number.
    {"\x1b[3;65534~", {0, 83}},
    {"\x1b[3;65535~", {0, 83}},
    {"\x1b[3;65536~", {0, 83}},
};
// Mouse and focus reports: nothing, whether replies are wanted or not.
const char* const Reports[] = {
    "\x1b[<0;69;6M", "\x1b[<0;69;6m", "\x1b[32;69;6M", "\x1b[I", "\x1b[O",
};

// A byte after ESC that makes ESC the Escape key and itself a key: a
// control code (not CAN or SUB, which cancel) or a small letter.
uint8_t Breaking(FuzzedDataProvider& fdp) {
  const uint8_t b = fdp.ConsumeIntegralInRange<uint8_t>(0, 31 + 26);
  return b == 0x1b || b == 0x18 || b == 0x1a ? 'z' : b < 32 ? b : uint8_t('a' + (b - 32));
}

// A control code that breaks a control sequence (not ESC, CAN or SUB).
uint8_t BreakingControl(FuzzedDataProvider& fdp) {
  const uint8_t b = fdp.ConsumeIntegralInRange<uint8_t>(0, 31);
  return b == 0x1b || b == 0x18 || b == 0x1a ? '\r' : b;
}

char Between(Random& r, int low, int high) {
  return char(low + int(r.Below(uint64_t(high - low + 1))));
}

// A length around a bound: one below, at, one above it, or further on
// either side.
size_t AroundBound(FuzzedDataProvider& fdp, size_t bound) {
  switch (fdp.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      return bound - 1;
    case 1:
      return bound;
    case 2:
      return bound + 1;
    case 3:
      return bound - 8 + fdp.ConsumeIntegralInRange<size_t>(0, 16);
    default:
      return fdp.ConsumeIntegralInRange<size_t>(bound, 2 * bound + 4096);
  }
}

// A total length: short, or (in some streams and once, as it takes time)
// around the bound.
size_t Length(FuzzedDataProvider& fdp, bool& longOnce, size_t bound, size_t least) {
  size_t n = fdp.ConsumeIntegralInRange<size_t>(0, 40);
  if (longOnce && fdp.ConsumeIntegralInRange<int>(0, 3) == 0) {
    n = AroundBound(fdp, bound);
    longOnce = false;
  }
  return std::max(n, least);
}

// Appends bytes from low to high until s has n bytes: the first few
// random, the rest one of them repeated.
void Fill(std::string& s, size_t n, Random& r, int low, int high) {
  while (s.size() < n && s.size() < 64) s += Between(r, low, high);
  if (s.size() < n) s.append(n - s.size(), Between(r, low, high));
}

std::string Digits(FuzzedDataProvider& fdp, size_t most) {
  std::string s;
  for (size_t n = fdp.ConsumeIntegralInRange<size_t>(0, most); n > 0; --n) {
    s += "0123456789;"[fdp.ConsumeIntegralInRange<int>(0, 10)];
  }
  return s;
}

// How a control is sent: ESC and a byte, its C1 byte, or the C1 control
// written as UTF-8 (0xC2 and the byte).
enum class Form { Escape, C1, Utf8 };

// A form for a control: its C1 byte only where c1Allowed (not right after a
// cut character, which the byte would continue).
Form PickForm(FuzzedDataProvider& fdp, bool c1Allowed) {
  switch (fdp.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      return Form::Escape;
    case 1:
      return c1Allowed ? Form::C1 : Form::Utf8;
    default:
      return Form::Utf8;
  }
}

std::string C1Control(char byte, Form form) {
  return form == Form::Utf8 ? std::string{'\xC2', byte} : std::string(1, byte);
}

// Sent with its introducer ESC x, and its terminator ESC \ (ST), in these
// forms.
std::string InForm(std::string s, Form introducer, Form terminator) {
  if (introducer != Form::Escape) {
    static constexpr std::pair<char, char> forms[] = {{'[', '\x9b'}, {'P', '\x90'}, {'X', '\x98'},
                                                      {']', '\x9d'}, {'^', '\x9e'}, {'_', '\x9f'}};
    for (auto [seven, eight] : forms) {
      if (s[1] == seven) {
        s.replace(0, 2, C1Control(eight, introducer));
        break;
      }
    }
  }
  if (terminator != Form::Escape && s.ends_with("\x1b\\")) {
    s.replace(s.size() - 2, 2, C1Control('\x9c', terminator));
  }
  return s;
}

// A reply-shaped control sequence in the 7-bit form: ESC [ ? or ESC [ >,
// parameters, intermediates, final.
std::string SequenceReply(FuzzedDataProvider& fdp, bool& longOnce) {
  Random r{fdp.ConsumeIntegral<uint8_t>()};
  const size_t total = Length(fdp, longOnce, KeyDecoder::MaxSequence, 4);
  const size_t intermediates =
      std::min<size_t>(fdp.ConsumeIntegralInRange<size_t>(0, 2), total - 4);
  std::string s = fdp.ConsumeBool() ? "\x1b[?" : "\x1b[>";
  Fill(s, total - 1 - intermediates, r, 0x30, 0x3f);
  while (s.size() < total - 1) s += Between(r, 0x20, 0x2f);
  s += Between(r, 0x40, 0x7e);
  return s;
}

// Content of a string: any byte but those that end or cancel it, UTF-8
// characters whole (one with a 0x9C inside among them).
void StringContent(std::string& s, size_t n, Random& r, char kind) {
  while (s.size() < n && s.size() < 64) {
    switch (r.Below(6)) {
      case 0:
        s += Between(r, 0x08, 0x0d);  // format effectors
        break;
      case 1: {
        const char* c = Characters[r.Below(std::size(Characters))].utf8;
        if (s.size() + strlen(c) <= n) s += c;
        break;
      }
      case 2: {
        // A stray continuation or C1 byte, or a C1 control written as UTF-8;
        // not ST.
        const char b = Between(r, 0x80, 0xbf);
        if (uint8_t(b) <= 0x9f && r.Below(2) == 0 && s.size() + 2 <= n) s += '\xC2';
        s += b == '\x9c' ? '\x9b' : b;
        break;
      }
      case 3: {
        const char b = Between(r, 0x00, 0x1f);
        s += b == 0x1b || b == 0x18 || b == 0x1a || (b == 0x07 && kind == ']') ? ' ' : b;
        break;
      }
      default:
        s += Between(r, 0x20, 0x7f);
    }
  }
  if (s.size() < n) s.append(n - s.size(), Between(r, 0x20, 0x7e));
}

// A string (DCS, SOS, OSC, PM, APC) in the 7-bit form, with content and, if
// `terminated`, its terminator.
std::string StringReply(FuzzedDataProvider& fdp, bool& longOnce, bool terminated) {
  Random r{fdp.ConsumeIntegral<uint8_t>()};
  const char kind = "PX]^_"[fdp.ConsumeIntegralInRange<int>(0, 4)];
  const char* terminator = kind == ']' && fdp.ConsumeBool() ? "\x07" : "\x1b\\";
  const size_t end = strlen(terminator);
  const size_t total = Length(fdp, longOnce, KeyDecoder::MaxString, 3 + end);
  std::string s = {'\x1b', kind};
  StringContent(s, total - end, r, kind);
  if (terminated) s += terminator;
  return s;
}

// Long enough for one string beyond what the decoder may hold.
constexpr size_t StreamBound = HeapBound + 8192;

Stream BuildStream(FuzzedDataProvider& fdp, bool want) {
  Stream st;
  st.want = want;
  bool cutCharacter = false;  // the stream ends in a cut UTF-8 character
  bool longOnce = fdp.ConsumeIntegralInRange<int>(0, 7) == 0;  // a long reply may come
  while (fdp.remaining_bytes() > 0 && st.bytes.size() < StreamBound) {
    bool cut = false;
    // After a cut character, no C1 byte: it would continue the character.
    const bool eightBitAllowed = !cutCharacter;
    switch (fdp.ConsumeIntegralInRange<int>(0, 19)) {
      case 0:
      case 1:
      case 2:
      case 3: {  // ASCII but ESC
        const uint8_t b = fdp.ConsumeIntegralInRange<uint8_t>(0, 126);
        st.AddKeys(std::string(1, char(b >= 0x1b ? b + 1 : b)));
        break;
      }
      case 4:
      case 5: {  // a character
        const Character& c =
            Characters[fdp.ConsumeIntegralInRange<size_t>(0, std::size(Characters) - 1)];
        st.Add(c.utf8, {c.code}, InKeyHold);
        break;
      }
      case 6: {  // invalid UTF-8; nothing that could continue a cut character
        std::string_view b = Invalid[fdp.ConsumeIntegralInRange<size_t>(0, std::size(Invalid) - 1)];
        if (cutCharacter && uint8_t(b[0]) < 0xC0) b = "\xFF";
        st.Add(b, {});
        st.keys.insert(st.keys.end(), b.size(), 0);
        break;
      }
      case 7: {  // a cut character
        std::string_view b =
            CutCharacters[fdp.ConsumeIntegralInRange<size_t>(0, std::size(CutCharacters) - 1)];
        // Together: given up in its middle, its C1 continuation bytes would be controls.
        st.Add(b, {}, InKeyHold);
        st.keys.insert(st.keys.end(), b.size(), 0);
        cut = true;
        break;
      }
      case 8: {  // Escape and a key, typed fast or slow
        const uint8_t b = Breaking(fdp);
        st.Add(std::string{'\x1b', char(b)}, {0x1b, b});
        break;
      }
      case 9: {  // what a keyboard may send, cut: keys once its time is over;
                 // too long to have been typed, nothing
        static constexpr const char* starts[] = {"\x1b",  "\x1b[", "\x1bO", "\x1b_",
                                                 "\x1bP", "\x1b]", "\x1bX", "\x1b^"};
        std::string b = starts[fdp.ConsumeIntegralInRange<size_t>(0, std::size(starts) - 1)];
        if (b == "\x1b[" && longOnce && fdp.ConsumeIntegralInRange<int>(0, 3) == 0) {
          longOnce = false;
          // Around what can have been typed, or what a sequence keeps.
          const size_t n =
              AroundBound(fdp, fdp.ConsumeBool() ? KeyDecoder::MaxTyped : KeyDecoder::MaxSequence);
          Random r{fdp.ConsumeIntegral<uint8_t>()};
          Fill(b, n, r, '0', '9');
          st.Append(b, [](size_t) { return Together; });
          if (n <= KeyDecoder::MaxTyped) st.keys.insert(st.keys.end(), b.begin(), b.end());
        } else {
          if (b == "\x1b[") b += Digits(fdp, 4);
          st.Append(b, [](size_t) { return Together; });
          st.keys.insert(st.keys.end(), b.begin(), b.end());
        }
        st.MarkCut();
        break;
      }
      case 10: {  // a control sequence broken by a control code: all keys;
                  // too long to have been typed, the control code alone
        static constexpr const char* starts[] = {"\x1b[", "\x1bO", "\x1b[?", "\x1b[>"};
        const size_t start = fdp.ConsumeIntegralInRange<size_t>(0, std::size(starts) - 1);
        const bool keyShaped = start < 2;
        std::string b = starts[start];
        size_t n = 0;
        if (longOnce && fdp.ConsumeIntegralInRange<int>(0, 3) == 0) {
          longOnce = false;
          n = AroundBound(fdp, KeyDecoder::MaxTyped);
          Random r{fdp.ConsumeIntegral<uint8_t>()};
          Fill(b, n, r, '0', '9');
        } else {
          b += Digits(fdp, 6);
        }
        const uint8_t control = BreakingControl(fdp);
        const bool typed = b.size() <= KeyDecoder::MaxTyped;
        if (typed) st.keys.insert(st.keys.end(), b.begin(), b.end());
        st.keys.push_back(control);
        b += char(control);
        if (keyShaped && !st.want) {
          st.Append(b, [](size_t) { return Together; });
        } else {
          st.AddShaped(b);
        }
        break;
      }
      case 11:
      case 12: {  // a reply: no keys; delivered when wanted and within its
                  // bound, in the 7-bit form whichever it came in
        const bool isString = fdp.ConsumeBool();
        const std::string given =
            isString ? StringReply(fdp, longOnce, true) : SequenceReply(fdp, longOnce);
        const Form introducer = PickForm(fdp, eightBitAllowed);
        const std::string b = InForm(given, introducer, PickForm(fdp, true));
        st.AddReply(b, given, isString ? KeyDecoder::MaxString : KeyDecoder::MaxSequence);
        break;
      }
      case 13: {  // a string never terminated: dropped after its time, or
                  // when the next Escape begins something else
        std::string b = StringReply(fdp, longOnce, false);
        b = InForm(b, PickForm(fdp, eightBitAllowed), Form::Escape);
        if (fdp.ConsumeBool()) {
          st.AddShaped(b);
          st.MarkNext(AfterReplyHold);
        } else {
          const uint8_t key = uint8_t('a' + fdp.ConsumeIntegralInRange<int>(0, 25));
          st.AddShaped(b + "\x1b" + char(key));
          st.keys.insert(st.keys.end(), {0x1b, key});
        }
        break;
      }
      case 14: {  // a sequence or string cancelled by CAN or SUB: nothing
        bool unused = false;
        std::string b;
        switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
          case 0:
            b = "\x1b";
            break;
          case 1:
            b = "\x1b[" + Digits(fdp, 6);
            break;
          case 2:
            b = SequenceReply(fdp, unused);
            b.pop_back();
            break;
          default:
            b = StringReply(fdp, unused, false);
        }
        if (b.size() > 1) b = InForm(b, PickForm(fdp, eightBitAllowed), Form::Escape);
        b += fdp.ConsumeBool() ? '\x18' : '\x1a';
        if (b[0] == '\x1b' && b.size() <= 2) {
          st.Add(b, {}, Together);
        } else {
          st.Append(b, [&](size_t) { return st.want ? InReplyHold : Together; });
        }
        break;
      }
      case 15: {  // a known key of some terminal
        const KnownKey& k =
            KnownKeys[fdp.ConsumeIntegralInRange<size_t>(0, std::size(KnownKeys) - 1)];
        if (!eightBitAllowed && uint8_t(k.bytes[0]) >= 0x80 && uint8_t(k.bytes[0]) <= 0xbf) {
          cut = cutCharacter;
          break;
        }
        st.Add(k.bytes, k.keys, Together);
        break;
      }
      case 16: {  // a mouse or focus report: nothing at all
        if (fdp.ConsumeBool()) {
          Random r{fdp.ConsumeIntegral<uint8_t>()};
          std::string b = InForm("\x1b[M", PickForm(fdp, eightBitAllowed), Form::Escape);
          for (int i = 0; i < 3; ++i) b += Between(r, 0x20, 0xff);
          st.AddShaped(b);
        } else {
          st.Add(Reports[fdp.ConsumeIntegralInRange<size_t>(0, std::size(Reports) - 1)], {},
                 Together);
        }
        break;
      }
      case 17: {  // a complete sequence no key sends: a reply, or nothing
        // Numbers beyond the bound saturate: no key's number comes round again.
        static constexpr const char* sequences[] = {
            "\x1b[e",      "\x1b[6s",     "\x1b[1;2$y",       "\x1b[4;1t",
            "\x1b[65535~", "\x1b[65536~", "\x1b[4294967299~", "\x1b[65539$y"};
        const char* b = sequences[fdp.ConsumeIntegralInRange<size_t>(0, std::size(sequences) - 1)];
        st.replies.push_back({st.bytes.size() + strlen(b) - 1, b, true});
        st.Add(b, {}, Together);
        break;
      }
      default:  // replies wanted or not from here on
        st.MarkToggle();
        cut = cutCharacter;
    }
    cutCharacter = cut;
  }
  st.MarkNext(0);
  return st;
}

void CheckStream(FuzzedDataProvider& fdp) {
  Random r{fdp.ConsumeIntegral<uint64_t>()};
  bool want = fdp.ConsumeBool();
  const Stream st = BuildStream(fdp, want);
  if (Show) {
    for (const Reply& reply : st.replies) {
      fprintf(stderr, "stream reply ending at %zu: %zu bytes, %s\n", reply.last, reply.given.size(),
              reply.kept ? "within its bound" : "too long");
      ShowPiece("  reply", reply.given, 0, true);
    }
  }

  std::vector<size_t> pieceStarts;  // where a piece must begin
  for (size_t i = 1; i < st.bytes.size(); ++i) {
    if (st.boundary[i] & NewPiece) pieceStarts.push_back(i);
  }
  pieceStarts.push_back(st.bytes.size());

  KeyDecoder decoder;
  decoder.WantReplies(want);
  std::vector<uint8_t> keys;
  keys.reserve(st.bytes.size() + 16);
  const size_t reserved = keys.capacity();
  const size_t heapBase = HeapNow();

  int64_t now = 0;
  size_t nextStart = 0, nextReply = 0;
  for (size_t at = 0; at < st.bytes.size();) {
    while (pieceStarts[nextStart] <= at) ++nextStart;
    const size_t end = std::min(at + PieceLength(r), pieceStarts[nextStart]);
    int64_t pause = Pause(r);
    const uint8_t place = st.boundary[at];
    if (place & InKeyHold) pause = std::min<int64_t>(pause, 20);
    if (place & Together) pause = 0;
    if (place & InReplyHold) pause = std::min(pause, ReplyHold - 1);
    if (place & AfterKeyHold) pause = std::max(pause, KeyHold + 1);
    if (place & AfterReplyHold) pause = std::max(pause, ReplyHold + 1);
    if (place & Toggle) decoder.WantReplies(want = !want);
    now += pause;
    {
      DecodedInput out;
      decoder.Expire(now, out);  // nothing more came meanwhile
      ShowPiece("stream", std::string_view(st.bytes).substr(at, end - at), now, want);
      decoder.Feed(std::string_view(st.bytes).substr(at, end - at), now, out);
      if (Show) {
        for (const std::string& reply : out.replies) {
          fprintf(stderr, "  delivered a reply of %zu bytes, ends %02x\n", reply.size(),
                  uint8_t(reply.back()));
        }
      }
      CheckOutput(out, want);
      keys.insert(keys.end(), out.keys.begin(), out.keys.end());
      // The replies that ended in this piece, those within their bound, when wanted.
      size_t delivered = 0;
      for (; nextReply < st.replies.size() && st.replies[nextReply].last < end; ++nextReply) {
        const Reply& reply = st.replies[nextReply];
        if (!want || !reply.kept) continue;
        Require(delivered < out.replies.size(),
                "a reply within its bound is delivered while wanted");
        Require(out.replies[delivered] == reply.given, "a reply is delivered as it came");
        ++delivered;
      }
      Require(delivered == out.replies.size(), "only a reply within its bound is delivered");
    }
    at = end;
    CheckHeap(heapBase, keys.capacity() - reserved);
    if (r.Below(4) == 0) CheckDeadline(decoder);
  }
  DecodedInput out;
  decoder.Expire(Never, out);
  Require(out.replies.empty(), "giving up delivers no reply");
  keys.insert(keys.end(), out.keys.begin(), out.keys.end());
  if (keys != st.keys) {
    size_t i = 0;
    while (i < keys.size() && i < st.keys.size() && keys[i] == st.keys[i]) ++i;
    fprintf(stderr, "keys differ at %zu of %zu (model %zu)\n", i, keys.size(), st.keys.size());
    for (const std::vector<uint8_t>* k : {&std::as_const(keys), &st.keys}) {
      fprintf(stderr, k == &keys ? "decoded:" : "model:  ");
      for (size_t j = i < 8 ? 0 : i - 8; j < k->size() && j < i + 8; ++j)
        fprintf(stderr, " %d", (*k)[j]);
      fprintf(stderr, "\n");
    }
    Broken("a stream of keys gives back exactly its keys");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckRawBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider fdp(data, size);
  CheckStream(fdp);
  return 0;
}
