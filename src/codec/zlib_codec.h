// SPDX-License-Identifier: MIT
// zlib's one-shot calls for one block.
#pragma once

#include <cstdint>

namespace vek {

// compress2 at level 9 into out[0..room); 0 or the zlib status.
int ZlibCompressBlock(const unsigned char* in, std::int32_t n, unsigned char* out,
                      std::int32_t room, std::int32_t& outLength);
// uncompress2 into out[0..room), with `consumed` the bytes of in[0..n) the stream took; 0 or
// the zlib status.
int ZlibInflateBlock(const unsigned char* in, std::int32_t n, unsigned char* out, std::int32_t room,
                     std::int32_t& outLength, std::int32_t& consumed);

}  // namespace vek
