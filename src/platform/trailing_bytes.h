// SPDX-License-Identifier: MIT
// A file read while it is still being written: the writer publishes each range of bytes once
// it is written, and a reading stream that trails it (TrailWrites in streams.h) waits in each
// read until the bytes it asks for are published, and meets the file's end only once
// publishing has ended.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vek {

class TrailingBytes {
 public:
  // The writer's. Bytes [0, length) are written; a smaller length than before withdraws the
  // bytes past it, as a cut does.
  void Publish(std::int64_t length);
  // The writer's, before it cuts or rewrites the file from `offset` on. The bytes from there
  // are withdrawn; when a read was already given any of them, the trailing reader has read
  // bytes that are no longer the file's: it is spoiled, and every read it makes from now on
  // fails at once. True when it was not spoiled.
  bool Withdraw(std::int64_t offset);
  // The writer's: nothing more is written. Reads past the published bytes meet the end.
  void End();
  // The writer's, when it gives the reader up: as End, and the reader is spoiled.
  void Abandon();

  // The reader's. Waits until bytes [0, end) are published or publishing has ended; false when
  // the reader is spoiled. Bytes up to `end` count as given to the reader from then on.
  bool WaitFor(std::int64_t end);
  bool spoiled() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable published_;
  std::int64_t length_ = 0;  // published so far
  std::int64_t given_ = 0;   // the furthest byte a read may have read, plus 1
  bool ended_ = false;
  bool spoiled_ = false;
};

}  // namespace vek
