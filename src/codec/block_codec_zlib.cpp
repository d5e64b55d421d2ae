// Blocks through zlib's one-shot calls.
#include <zlib.h>

#include "codec/block_codec.h"
#include "format/archive_constants.h"

namespace vek {

struct BlockCompressor::State {};
struct BlockInflater::State {};

BlockCompressor::BlockCompressor() = default;
BlockCompressor::~BlockCompressor() = default;
BlockInflater::BlockInflater() = default;
BlockInflater::~BlockInflater() = default;

int BlockCompressor::Compress(const unsigned char* in, std::int32_t n, unsigned char* out,
                              std::int32_t room, std::int32_t& outLength) {
  uLongf length = static_cast<uLongf>(room);
  int status = compress2(out, &length, in, static_cast<uLong>(n), kCompressionLevel);
  outLength = status == Z_OK ? static_cast<std::int32_t>(length) : 0;
  return status;
}

int BlockInflater::Inflate(const unsigned char* in, std::int32_t n, unsigned char* out,
                           std::int32_t room, std::int32_t& outLength) {
  uLongf length = static_cast<uLongf>(room);
  int status = uncompress(out, &length, in, static_cast<uLong>(n));
  outLength = status == Z_OK ? static_cast<std::int32_t>(length) : 0;
  return status;
}

const char* BlockCodecName() {
  return "zlib";
}

}  // namespace vek
