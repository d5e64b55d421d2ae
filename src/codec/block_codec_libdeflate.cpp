// SPDX-License-Identifier: MIT
// The block codec over libdeflate: one zlib stream per block at level 9, which zlib inflates
// to the same bytes. CMake builds this file or block_codec_zlib.cpp, never both.
#include "codec/block_codec.h"
#include "codec/libdeflate_codec.h"

#include <libdeflate.h>

namespace vek {

struct BlockCompressor::State {
  LibdeflateCompressor codec;
};
struct BlockInflater::State {
  LibdeflateInflater codec;
};

BlockCompressor::BlockCompressor() : state_(std::make_unique<State>()) {}
BlockCompressor::~BlockCompressor() = default;
BlockInflater::BlockInflater() : state_(std::make_unique<State>()) {}
BlockInflater::~BlockInflater() = default;

int BlockCompressor::Compress(const unsigned char* in, std::int32_t n, unsigned char* out,
                              std::int32_t room, std::int32_t& outLength) {
  return state_->codec.Compress(in, n, out, room, outLength);
}

int BlockInflater::Inflate(const unsigned char* in, std::int32_t n, unsigned char* out,
                           std::int32_t room, std::int32_t& outLength, std::int32_t& consumed) {
  return state_->codec.Inflate(in, n, out, room, outLength, consumed);
}

std::uint32_t BlockCrc32(const unsigned char* in, std::int32_t n) {
  return n <= 0 ? 0
                : static_cast<std::uint32_t>(libdeflate_crc32(0, in, static_cast<std::size_t>(n)));
}

const char* BlockCodecName() {
  return "libdeflate";
}

}  // namespace vek
