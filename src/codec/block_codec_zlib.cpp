// SPDX-License-Identifier: MIT
// The block codec over zlib alone, for builds without libdeflate: one zlib stream per block at
// level 9. CMake builds this file or block_codec_libdeflate.cpp, never both.
#include "codec/block_codec.h"
#include "codec/zlib_codec.h"

#include <zlib.h>

namespace vek {

// zlib's one-shot calls keep no state between blocks.
struct BlockCompressor::State {};
struct BlockInflater::State {};

BlockCompressor::BlockCompressor() : state_(std::make_unique<State>()) {}
BlockCompressor::~BlockCompressor() = default;
BlockInflater::BlockInflater() : state_(std::make_unique<State>()) {}
BlockInflater::~BlockInflater() = default;

int BlockCompressor::Compress(const unsigned char* in, std::int32_t n, unsigned char* out,
                              std::int32_t room, std::int32_t& outLength) {
  return ZlibCompressBlock(in, n, out, room, outLength);
}

int BlockInflater::Inflate(const unsigned char* in, std::int32_t n, unsigned char* out,
                           std::int32_t room, std::int32_t& outLength, std::int32_t& consumed) {
  return ZlibInflateBlock(in, n, out, room, outLength, consumed);
}

std::uint32_t BlockCrc32(const unsigned char* in, std::int32_t n) {
  return n <= 0 ? 0
                : static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), in, static_cast<uInt>(n)));
}

const char* BlockCodecName() {
  return "zlib";
}

}  // namespace vek
