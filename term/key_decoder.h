// The key decoder: turns the bytes that arrive from a terminal into keys (code
// page 437 codes) and terminal replies. It is a pure state machine: bytes and
// the time they arrived go in, keys and replies come out; it reads no clock,
// touches no descriptor and holds at most one bounded sequence.
//
// What each sequence means is a table in key_decoder.cpp: the controls that
// begin a sequence or string, in their 7-bit form (ESC and a byte) and their
// 8-bit form (one C1 byte: 0x9B CSI, 0x8F SS3, 0x90 DCS, 0x98 SOS, 0x9D OSC,
// 0x9E PM, 0x9F APC, 0x9C ST), and what each complete control sequence is: a
// key (code 0 and the key's PC scan code, or a character of the application
// keypad), a mouse or focus report (never keys nor replies), a reply, or
// nothing. A C1 byte cannot begin a UTF-8 character, so it stands for its
// control wherever a character may begin; so does a C1 control written as
// UTF-8 (U+0080..U+009F, 0xC2 0x80..0xC2 0x9F). Replies are given in the
// 7-bit form (ESC [, ESC P, ..., ESC \).
// - A string (DCS, SOS, OSC, PM, APC) takes any bytes (format effectors and
//   UTF-8 included) up to ESC \ or ST, also ST written as UTF-8 (an OSC
//   string also BEL); a 0x9C that continues another UTF-8 character in it is
//   part of it.
// - CAN (0x18) or SUB (0x1A) cancels a sequence or string: both go silently.
// - A byte that breaks the syntax of a control sequence (a control code, a
//   byte of 0x80 or more) shows that it was no sequence: the Escape and every
//   byte after it are keys, in the order typed, the Escape as the Escape key
//   (27) (up to MaxTyped bytes: a longer run was no typing and is dropped).
// - UTF-8 becomes code page 437; a character the code page lacks, and every
//   byte of invalid UTF-8, is one key 0.
// Sequences too long to keep are consumed whole and dropped; numbers in
// parameters saturate at MaxParameter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace term {

struct DecodedInput {
  std::vector<uint8_t> keys;         // appended in the order typed
  std::vector<std::string> replies;  // appended only while replies are wanted
};

class KeyDecoder {
 public:
  // Bounds: a control sequence keeps up to MaxSequence bytes, a string up to
  // MaxString bytes (both with their introducer and terminator, in the 7-bit
  // form); longer ones are thrown away whole.
  static constexpr size_t MaxSequence = 4096;
  static constexpr size_t MaxString = 65536 + 16;
  static constexpr unsigned MaxParameter = 65535;
  // The longest run after an Escape that can still have been typed: more
  // than an answer keeps.
  static constexpr size_t MaxTyped = 258;
  // How long a cut sequence is held for its rest: briefly when a keyboard
  // could have sent what has come so far (ESC alone, ESC [ with digits), from
  // the Escape on; longer, from the last byte that came, when only a
  // terminal's reply begins that way (ESC [ ?, ESC [ >, strings) or when it
  // came while replies were wanted (a reply may come in pieces).
  static constexpr int64_t KeyboardHoldMs = 100;
  static constexpr int64_t ReplyHoldMs = 1500;

  // Decodes bytes that arrived at nowMs (any monotonic clock in
  // milliseconds). They continue whatever is held, however late they are
  // fed: what had arrived before a hold ran out belongs to it, and only the
  // device knows when nothing more had come (then it calls Expire).
  void Feed(std::string_view bytes, int64_t nowMs, DecodedInput& out);
  // Gives up a held sequence whose time has run out at nowMs: a cut control
  // sequence that a keyboard could have sent, or a bare string introducer,
  // becomes the keys it was (a keyboard, or a paste, may have sent it); what
  // only a terminal sends (a reply, a mouse report, a string with content)
  // is dropped.
  void Expire(int64_t nowMs, DecodedInput& out);
  // The time at which the held sequence runs out; -1 when nothing is held.
  int64_t Deadline() const;
  bool Holding() const { return state_ != State::Ground; }

  // Replies are kept (in out.replies) only while somebody asks for them;
  // otherwise they are recognised and dropped.
  void WantReplies(bool want) { wantReplies_ = want; }
  // Back to the start state, dropping what is held.
  void Reset();

 private:
  // Where the machine is: which part of which syntax the next byte continues.
  enum class State : uint8_t {
    Ground,         // between keys
    Escape,         // ESC
    SequenceEntry,  // CSI or SS3, nothing after it yet
    KeyParameters,  // parameters, digits and ';' only: what a key sends
    Parameters,     // parameters with a byte no key sends ('?', '>', '<', ...)
    Intermediates,  // intermediate bytes: more of them, or the final byte
    LinuxKey,       // CSI [: the Linux console's function keys, a final byte
    MouseReport,    // CSI M: an X10 mouse report's three bytes
    StringEntry,    // ESC and a string's introducer, nothing after it yet
    String,         // a string's content
    StringC1Lead,   // the same, its last byte 0xC2: ST written as UTF-8 may follow
    StringEscape,   // ESC inside a string: ST, or the end of the string
    Character,      // the continuation bytes of a UTF-8 character
  };
  // The states in which what is held could have come from a keyboard.
  static bool KeyboardShaped(State state);

  void Byte(uint8_t b, int64_t nowMs, DecodedInput& out);
  void Step(uint8_t b, int64_t nowMs, DecodedInput& out);
  void SequenceByte(uint8_t b, int64_t nowMs, DecodedInput& out);
  void StringByte(uint8_t b, int64_t nowMs, DecodedInput& out);
  void Begin(State state, uint8_t b, int64_t nowMs);
  void BeginC1(uint8_t c1, int64_t startMs, DecodedInput& out);
  void Introduce(char introducer, bool eightBit);
  void Append(uint8_t b, size_t bound);
  void Finish(DecodedInput& out);  // a complete control sequence
  void EndString(std::string_view terminator, DecodedInput& out);
  void Release(DecodedInput& out);  // held bytes as the keys they were
  void Drop();

  State state_ = State::Ground;
  std::string held_;       // the bytes so far (7-bit form), up to its bound
  char introducer_ = 0;    // what began the sequence or string: the byte after ESC
  bool eightBit_ = false;  // it began with a C1 byte, not with ESC
  bool overflow_ = false;  // longer than its bound: consumed, then dropped
  bool asked_ = false;     // some of it came while replies were wanted
  // Bytes still to come: of an X10 report (MouseReport), of a character
  // (Character, and inside a string).
  size_t rest_ = 0;
  int64_t startMs_ = 0, lastMs_ = 0;
  bool wantReplies_ = false;
};

// The numbers of a control sequence's parameters "n;n;...", each saturated at
// KeyDecoder::MaxParameter; an empty field, or one that is not digits, is 0.
std::vector<unsigned> ParameterNumbers(std::string_view parameters);

// Decodes a complete byte string at one instant and then gives up whatever is
// still held, as if no more bytes ever came: for tests and the fuzzer.
DecodedInput DecodeAll(std::string_view bytes, bool wantReplies = false);

}  // namespace term
