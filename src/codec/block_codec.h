// SPDX-License-Identifier: MIT
// One block of an archive: compressing it into one zlib stream at level 9, and inflating it.
// Each object keeps its own working memory, so one per thread lets blocks be done in
// parallel; no state passes from one block to the next.
#pragma once

#include <cstdint>
#include <memory>

namespace vek {

// The zlib level of every block.
inline constexpr int kCompressionLevel = 9;

class BlockCompressor {
 public:
  BlockCompressor();
  ~BlockCompressor();
  BlockCompressor(const BlockCompressor&) = delete;
  BlockCompressor& operator=(const BlockCompressor&) = delete;
  // Compresses in[0..n) into out, which has `room` bytes, as one zlib stream at level 9, and
  // sets `outLength`. Returns 0 on success, otherwise a zlib status (Z_BUF_ERROR, -5, when the
  // result does not fit).
  int Compress(const unsigned char* in, std::int32_t n, unsigned char* out, std::int32_t room,
               std::int32_t& outLength);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class BlockInflater {
 public:
  BlockInflater();
  ~BlockInflater();
  BlockInflater(const BlockInflater&) = delete;
  BlockInflater& operator=(const BlockInflater&) = delete;
  // Inflates the zlib stream that begins at in[0], reading no further than in[n), into out,
  // which has `room` bytes; sets `outLength` and `consumed`, the bytes the stream took (a
  // stream that ends before n leaves the rest unread). Returns 0 on success, otherwise a
  // non-zero status.
  int Inflate(const unsigned char* in, std::int32_t n, unsigned char* out, std::int32_t room,
              std::int32_t& outLength, std::int32_t& consumed);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The CRC-32 (as zlib's crc32 computes it) of in[0..n).
std::uint32_t BlockCrc32(const unsigned char* in, std::int32_t n);

// The library behind the two classes, for reports: "zlib" or "libdeflate".
const char* BlockCodecName();

}  // namespace vek
