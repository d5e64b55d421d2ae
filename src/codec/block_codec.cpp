// The block codec: libdeflate where the build found it, zlib otherwise. Both make one zlib
// stream per block at level 9, and each inflates what the other made.
#include "codec/block_codec.h"

#include "codec/zlib_codec.h"
#if VEK_HAVE_LIBDEFLATE
#include "codec/libdeflate_codec.h"
#endif

namespace vek {

#if VEK_HAVE_LIBDEFLATE
struct BlockCompressor::State {
  LibdeflateCompressor codec;
};
struct BlockInflater::State {
  LibdeflateInflater codec;
};
#else
struct BlockCompressor::State {};
struct BlockInflater::State {};
#endif

BlockCompressor::BlockCompressor() : state_(std::make_unique<State>()) {}
BlockCompressor::~BlockCompressor() = default;
BlockInflater::BlockInflater() : state_(std::make_unique<State>()) {}
BlockInflater::~BlockInflater() = default;

int BlockCompressor::Compress(const unsigned char* in, std::int32_t n, unsigned char* out,
                              std::int32_t room, std::int32_t& outLength) {
#if VEK_HAVE_LIBDEFLATE
  return state_->codec.Compress(in, n, out, room, outLength);
#else
  return ZlibCompressBlock(in, n, out, room, outLength);
#endif
}

int BlockInflater::Inflate(const unsigned char* in, std::int32_t n, unsigned char* out,
                           std::int32_t room, std::int32_t& outLength) {
#if VEK_HAVE_LIBDEFLATE
  return state_->codec.Inflate(in, n, out, room, outLength);
#else
  return ZlibInflateBlock(in, n, out, room, outLength);
#endif
}

const char* BlockCodecName() {
  return VEK_HAVE_LIBDEFLATE ? "libdeflate" : "zlib";
}

}  // namespace vek
