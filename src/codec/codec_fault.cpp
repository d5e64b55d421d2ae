// SPDX-License-Identifier: MIT
#include "codec/codec_fault.h"

#include <atomic>

#include "codec/block_codec.h"

namespace vek {
namespace {

// The seam's state: the block to alter (0: none) and the blocks compressed since it was set.
std::atomic<std::int64_t> faultAt{0};
std::atomic<std::int64_t> compressed{0};

}  // namespace

void InjectCompressorFault(std::int64_t nth) {
  compressed.store(0);
  faultAt.store(nth);
}

bool CompressorFaultDue() {
  const std::int64_t at = faultAt.load(std::memory_order_relaxed);
  return at != 0 && compressed.fetch_add(1) + 1 == at;
}

const unsigned char* AlteredCopy(const unsigned char* in, std::int32_t n,
                                 std::vector<unsigned char>& copy) {
  copy.assign(in, in + n);
  copy[0] ^= 0x01;
  return copy.data();
}

}  // namespace vek
