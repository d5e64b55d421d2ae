// SPDX-License-Identifier: MIT
#include "codec/codec_fault.h"

#include "platform/stream_faults.h"

namespace vek {

const unsigned char* BytesToCompress(const unsigned char* in, std::int32_t n,
                                     std::vector<unsigned char>& copy) {
  // The seam counts every block, so ask it before looking at the block's size.
  if (!NextCompressionAltered() || n <= 0) return in;
  copy.assign(in, in + n);
  copy[0] ^= 0x01;
  return copy.data();
}

}  // namespace vek
