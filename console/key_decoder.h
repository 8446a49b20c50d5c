// The key decoder: turns the bytes that arrive from a terminal into keys (code
// page 437 codes) and terminal replies. It is a pure state machine: bytes and
// the time they arrived go in, keys and replies come out; it reads no clock,
// touches no descriptor and holds at most one bounded sequence.
//
// The syntax is the one terminals use for control functions:
// - ESC [ or ESC O, parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F,
//   one final byte 0x40-0x7E: a control sequence. Cursor and function keys
//   become code 0 and the key's PC scan code; every other complete sequence is
//   a reply.
// - ESC _, ESC P, ESC ]: a string of bytes 0x20-0x7E, ended by ESC \ (an OSC
//   string also by BEL): a reply.
// - A byte that breaks this syntax inside a sequence (a control code, a byte
//   of 0x80 or more) shows that it was no sequence: the Escape and every byte
//   after it are keys, in the order typed, the Escape as the Escape key (27)
//   (up to MaxTyped bytes: a longer run was no typing and is dropped).
// - ESC \ on its own is the end of a string whose start was given up: dropped.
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
  // MaxString bytes (both with their introducer and terminator); longer ones
  // are thrown away whole.
  static constexpr size_t MaxSequence = 4096;
  static constexpr size_t MaxString = 65536 + 16;
  static constexpr unsigned MaxParameter = 65535;
  // The longest run after an Escape that can still have been typed: more
  // than an answer keeps.
  static constexpr size_t MaxTyped = 258;
  // How long a cut sequence is held for its rest: briefly when a keyboard
  // could have sent what has come so far (ESC alone, ESC [ with digits), from
  // the Escape on; longer when only a terminal's reply begins that way
  // (ESC [ ?, ESC [ >, strings), from the last byte that came.
  static constexpr int64_t KeyboardHoldMs = 100;
  static constexpr int64_t ReplyHoldMs = 1500;

  // Decodes bytes that arrived at nowMs (any monotonic clock in
  // milliseconds). A held sequence whose time ran out before nowMs is given
  // up first.
  void Feed(std::string_view bytes, int64_t nowMs, DecodedInput& out);
  // Gives up a held sequence whose time has run out at nowMs: a cut control
  // sequence or a bare string introducer becomes the keys it was (a keyboard,
  // or a paste, may have sent it); a cut string with content is a terminal's
  // reply and is dropped.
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
  enum class State { Ground, Escape, Sequence, String, StringEscape, Utf8 };
  void Byte(uint8_t b, int64_t nowMs, DecodedInput& out);
  void Finish(DecodedInput& out);   // a complete control sequence
  void Release(DecodedInput& out);  // held bytes as the keys they were
  void ReleaseFrom(size_t start, DecodedInput& out);
  void Drop();

  State state_ = State::Ground;
  std::string held_;            // the bytes of the sequence so far, up to its bound
  bool overflow_ = false;       // longer than its bound: consumed, then dropped
  bool keyboardShaped_ = true;  // could still have come from a keyboard
  bool intermediates_ = false;  // an intermediate byte has come
  char stringKind_ = 0;         // '_', 'P' or ']'
  size_t utf8Length_ = 0;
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
