// SPDX-License-Identifier: MIT
// Block buffers lent to the items of a pipeline run that carry a block: made on first need and
// reused after, so a run holds no more buffers than it has blocks in flight at once (never more
// than the ring's slots), and an item without a block (a member's header, its end) holds none.
// One thread may take a buffer and another give it back.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vek {

template <typename Buffer>
class BufferPool {
 public:
  // A buffer given back before, or a new one when none is free; its bytes are whatever was
  // left in it. Throws std::bad_alloc when a new one cannot be made.
  std::unique_ptr<Buffer> Take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<Buffer> buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
      }
    }
    std::unique_ptr<Buffer> buffer = std::make_unique_for_overwrite<Buffer>();
    std::lock_guard<std::mutex> lock(mutex_);
    ++made_;
    return buffer;
  }
  // Keeps `buffer` (null: nothing) for the next Take. Never throws: a buffer that cannot be
  // kept is freed.
  void Give(std::unique_ptr<Buffer> buffer) noexcept {
    if (!buffer) return;
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      free_.push_back(std::move(buffer));
    } catch (...) {
    }
  }
  // How many buffers Take has made so far.
  int made() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return made_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Buffer>> free_;
  int made_ = 0;
};

// Gives `buffer` back to `pool` when it goes out of scope, on every path.
template <typename Buffer>
class GiveBackOnExit {
 public:
  GiveBackOnExit(BufferPool<Buffer>& pool, std::unique_ptr<Buffer>& buffer)
      : pool_(pool), buffer_(buffer) {}
  GiveBackOnExit(const GiveBackOnExit&) = delete;
  GiveBackOnExit& operator=(const GiveBackOnExit&) = delete;
  ~GiveBackOnExit() { pool_.Give(std::move(buffer_)); }

 private:
  BufferPool<Buffer>& pool_;
  std::unique_ptr<Buffer>& buffer_;
};

}  // namespace vek
