// SPDX-License-Identifier: MIT
// The block compressors' side of the test seam's compressor fault (InjectCompressorFault in
// platform/stream_faults.h), shared by the two codec backends.
#pragma once

#include <cstdint>
#include <vector>

namespace vek {

// The bytes a compressor is to compress: `in` itself, or, for the one block the seam is to
// alter, `in[0..n)` copied into `copy` with its first byte changed.
const unsigned char* BytesToCompress(const unsigned char* in, std::int32_t n,
                                     std::vector<unsigned char>& copy);

}  // namespace vek
