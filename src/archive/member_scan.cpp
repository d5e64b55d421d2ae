// SPDX-License-Identifier: MIT
#include "archive/member_scan.h"

#include <algorithm>
#include <cstring>

#include "format/archive_constants.h"

namespace vek {
namespace {

// The first place at or after `from` where `marker` begins whole, or `size`. memchr finds the
// first byte many times faster than a loop over every byte, so the scan runs at the speed of
// reading.
std::size_t FindOne(const unsigned char* data, std::size_t size, const Marker& marker) {
  std::size_t from = 0;
  while (size - from >= marker.size()) {
    const void* hit = std::memchr(data + from, marker[0], size - from - (marker.size() - 1));
    if (hit == nullptr) return size;
    const std::size_t at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data);
    if (std::memcmp(data + at, marker.data(), marker.size()) == 0) return at;
    from = at + 1;
  }
  return size;
}

}  // namespace

std::size_t FindMemberMarker(const unsigned char* data, std::size_t size) {
  const std::size_t more = FindOne(data, size, MoreMembersMarker);
  // The last member's marker comes first only when it begins before the other does.
  const std::size_t last =
      FindOne(data, std::min(size, more + LastMemberMarker.size() - 1), LastMemberMarker);
  return last < more ? last : more;
}

}  // namespace vek
