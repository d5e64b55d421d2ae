// SPDX-License-Identifier: MIT
#include "platform/trailing_bytes.h"

#include <algorithm>

namespace vek {

// Coordinates a writer and a trailing reader under one mutex: the writer's calls change the state
// and wake WaitFor, and taking back bytes below given_ spoils the reader for good.
void TrailingBytes::Publish(std::int64_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With 100 published and 80 given, a cut to 90 is harmless; one to 60 spoils.
    if (length < length_ && length < given_) spoiled_ = true;
    length_ = length;
  }
  published_.notify_all();
}

bool TrailingBytes::Withdraw(std::int64_t offset) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (offset < given_) spoiled_ = true;
    length_ = std::min(length_, offset);
  }
  published_.notify_all();
  return !spoiled();
}

void TrailingBytes::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  published_.notify_all();
}

void TrailingBytes::Abandon() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    spoiled_ = true;
  }
  published_.notify_all();
}

bool TrailingBytes::WaitFor(std::int64_t end) {
  std::unique_lock<std::mutex> lock(mutex_);
  published_.wait(lock, [&] { return spoiled_ || ended_ || length_ >= end; });
  if (spoiled_) return false;
  // Raised before the caller reads, so a later Withdraw also counts a read still under way.
  given_ = std::max(given_, end);
  return true;
}

bool TrailingBytes::spoiled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return spoiled_;
}

}  // namespace vek
