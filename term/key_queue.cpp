// The key queue: decoded keys in the order typed.
#include "term/key_queue.h"

#include <chrono>

namespace term {

int64_t KeyQueue::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void KeyQueue::Reset() {
  keys_.clear();
  decoder_.Reset();
  decoder_.WantReplies(false);
  decoded_ = DecodedInput{};
}

void KeyQueue::Feed(std::string_view bytes, std::vector<std::string>* replies, size_t most) {
  decoder_.Feed(bytes, NowMs(), decoded_);
  Take(replies, most);
}

void KeyQueue::Expire(std::vector<std::string>* replies, size_t most) {
  decoder_.Expire(NowMs(), decoded_);
  Take(replies, most);
}

// A deadline already passed gives 0, not a negative number, since -1 means nothing is held: 30 ms
// overdue is 0.
int KeyQueue::HeldMsLeft() const {
  if (!decoder_.Holding()) return -1;
  int64_t left = decoder_.Deadline() - NowMs();
  return left > 0 ? int(left) : 0;
}

// The queue must not be empty: front() and pop_front() have no defined result then.
uint8_t KeyQueue::Pop() {
  uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyQueue::Take(std::vector<std::string>* replies, size_t most) {
  keys_.insert(keys_.end(), decoded_.keys.begin(), decoded_.keys.end());
  decoded_.keys.clear();
  if (replies != nullptr) {
    for (std::string& r : decoded_.replies) {
      // The size counts replies left from earlier calls, so `most` bounds the whole vector: with
      // 64 in it and `most` 64, nothing is added.
      if (replies->size() < most) replies->push_back(std::move(r));
    }
  }
  // Cleared even when nobody took them, or a later call would hand out stale replies.
  decoded_.replies.clear();
}

}  // namespace term
