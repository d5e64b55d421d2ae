// SPDX-License-Identifier: MIT
// The codec's test seam (InjectCompressorFault), shared by the two codec backends.
#pragma once

#include <cstdint>
#include <vector>

namespace vek {

// Counts one compressed block; true when it is the one the seam is to alter.
bool CompressorFaultDue();
// `in[0..n)` copied into `copy` with its first byte changed; returns the copy's data.
const unsigned char* AlteredCopy(const unsigned char* in, std::int32_t n,
                                 std::vector<unsigned char>& copy);

}  // namespace vek
