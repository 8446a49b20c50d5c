// The queue of keys that keeps type-ahead in order, fed through the key
// decoder; what both devices (the terminal, the page) read their keys from.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/key_decoder.h"

namespace term {

class KeyQueue {
 public:
  // The time the decoder goes by: a monotonic clock in milliseconds.
  static int64_t NowMs();

  // Empty, and the decoder back at its start, replies not wanted.
  void Reset();
  // Bytes that have arrived now: their keys join the queue. While replies
  // are wanted they go to `replies` (at most `most` of them; the rest are
  // dropped), else they are dropped.
  void Feed(std::string_view bytes, std::vector<std::string>* replies = nullptr, size_t most = 0);
  // Gives up a held sequence whose time has run out.
  void Expire(std::vector<std::string>* replies = nullptr, size_t most = 0);
  // Milliseconds until the held sequence runs out (0: now); -1 when nothing
  // is held.
  int HeldMsLeft() const;
  void WantReplies(bool want) { decoder_.WantReplies(want); }

  void Push(uint8_t key) { keys_.push_back(key); }
  bool Empty() const { return keys_.empty(); }
  size_t Size() const { return keys_.size(); }
  uint8_t Pop();
  // The keys queued so far, taken out in order; and keys put back in front.
  std::deque<uint8_t> TakeAll() { return std::exchange(keys_, {}); }
  void PutInFront(const std::deque<uint8_t>& keys) {
    keys_.insert(keys_.begin(), keys.begin(), keys.end());
  }

 private:
  void Take(std::vector<std::string>* replies, size_t most);

  std::deque<uint8_t> keys_;
  KeyDecoder decoder_;
  DecodedInput decoded_;  // reused for every feed
};

}  // namespace term
