// SPDX-License-Identifier: MIT
// Finding where members may begin in bytes that are not known to be at a member boundary: the
// first step of reading on after damage.
#pragma once

#include <cstddef>

namespace vek {

// The offset of the first place in `data[0, size)` where the four bytes of either member
// marker begin, or `size` when there is none. A marker that begins within the last three
// bytes is cut off and not found: a caller that scans in pieces keeps those bytes for the next.
std::size_t FindMemberMarker(const unsigned char* data, std::size_t size);

}  // namespace vek
