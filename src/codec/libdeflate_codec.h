// SPDX-License-Identifier: MIT
// libdeflate's zlib-format calls for one block. Each object owns its working memory.
#pragma once

#include <cstdint>

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace vek {

class LibdeflateCompressor {
 public:
  LibdeflateCompressor();  // throws std::bad_alloc when the working memory cannot be had
  ~LibdeflateCompressor();
  LibdeflateCompressor(const LibdeflateCompressor&) = delete;
  LibdeflateCompressor& operator=(const LibdeflateCompressor&) = delete;
  // One zlib stream at level 9; 0, or Z_BUF_ERROR (-5) when it does not fit in `room`.
  int Compress(const unsigned char* in, std::int32_t n, unsigned char* out, std::int32_t room,
               std::int32_t& outLength);

 private:
  libdeflate_compressor* compressor_;
};

class LibdeflateInflater {
 public:
  LibdeflateInflater();
  ~LibdeflateInflater();
  LibdeflateInflater(const LibdeflateInflater&) = delete;
  LibdeflateInflater& operator=(const LibdeflateInflater&) = delete;
  // Inflates the first zlib stream of in[0..n) and says how many bytes it took; 0, or
  // libdeflate's non-zero result.
  int Inflate(const unsigned char* in, std::int32_t n, unsigned char* out, std::int32_t room,
              std::int32_t& outLength, std::int32_t& consumed);

 private:
  libdeflate_decompressor* decompressor_;
};

}  // namespace vek
