// SPDX-License-Identifier: MIT
#include "codec/zlib_codec.h"

#include <zlib.h>

#include "codec/block_codec.h"

namespace vek {

// Compresses and inflates single blocks with zlib's one-shot calls, passing zlib's status back
// unchanged and setting the lengths to 0 unless it is Z_OK.
int ZlibCompressBlock(const unsigned char* in, std::int32_t n, unsigned char* out,
                      std::int32_t room, std::int32_t& outLength) {
  uLongf length = static_cast<uLongf>(room);
  int status = compress2(out, &length, in, static_cast<uLong>(n), kCompressionLevel);
  outLength = status == Z_OK ? static_cast<std::int32_t>(length) : 0;
  return status;
}

int ZlibInflateBlock(const unsigned char* in, std::int32_t n, unsigned char* out, std::int32_t room,
                     std::int32_t& outLength, std::int32_t& consumed) {
  uLongf length = static_cast<uLongf>(room);
  // uncompress2 takes the bytes available here and leaves the bytes used: with n = 100 and a
  // stream of 60, `consumed` becomes 60.
  uLong taken = static_cast<uLong>(n);
  int status = uncompress2(out, &length, in, &taken);
  outLength = status == Z_OK ? static_cast<std::int32_t>(length) : 0;
  consumed = status == Z_OK ? static_cast<std::int32_t>(taken) : 0;
  return status;
}

}  // namespace vek
