// SPDX-License-Identifier: MIT
#include "format/number_fields.h"

#include <cmath>

namespace vek {
namespace {

// Stores `value` little-endian into out[0..3].
void StoreLong(unsigned char* out, std::int32_t value) {
  // Shifting the unsigned form keeps the bit pattern of negatives: -2 is stored as FE FF FF FF.
  auto u = static_cast<std::uint32_t>(value);
  for (int k = 0; k < 4; ++k)
    out[k] = static_cast<unsigned char>(u >> (8 * k));
}

}  // namespace

double BytesToNumEx(std::span<const unsigned char> ByteArray, std::int32_t StartRec,
                    std::int32_t EndRec, bool UnSigned) {
  // Compared in 64 bits, so a negative index is rejected and not turned into a huge unsigned one.
  auto inRange = [&](std::int64_t i) {
    return i >= 0 && i < static_cast<std::int64_t>(ByteArray.size());
  };
  if (!inRange(StartRec)) return 0;
  // The first byte is added unsigned and outside the loop, which is why a run of one byte has no
  // sign.
  double sum = ByteArray[static_cast<std::size_t>(StartRec)];
  double place = 1;
  // The counter is a 16-bit signed integer; the start wraps, the bounds keep their low bits.
  auto first = static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<std::uint32_t>(StartRec) + 1u));
  auto last = static_cast<std::int16_t>(static_cast<std::uint16_t>(EndRec));
  for (std::int32_t i = first; i <= last; ++i) {
    // An index outside the array discards the sum built so far.
    if (!inRange(i)) return 0;
    place *= 256;
    int byte = ByteArray[static_cast<std::size_t>(i)];
    // Only the byte at EndRec can be negative. FE FF FF FF, signed, adds 254 + 65280 + 16711680 -
    // 16777216 = -2.
    int digit = (i < EndRec || UnSigned || byte <= 127) ? byte : byte - 256;
    sum += place * digit;
    // Stepping a 16-bit counter past 32767 overflows, which fails the whole conversion.
    if (i == INT16_MAX) return 0;
  }
  return sum;
}

bool WriteLong(FileHandle handle, std::int32_t value) {
  unsigned char bytes[4];
  StoreLong(bytes, value);
  return do_fwrite(bytes, 1, 4, handle) == 4;
}

bool WriteMarker(FileHandle handle, const Marker& marker) {
  const auto size = static_cast<std::int32_t>(marker.size());
  return do_fwrite(marker.data(), 1, size, handle) == size;
}

MarkerKind ReadMarker(FileHandle handle) {
  Marker bytes = {};
  const auto size = static_cast<std::int32_t>(bytes.size());
  // Checked before comparing, so a cut-off marker is told apart from a wrong one.
  if (do_fread(bytes.data(), 1, size, handle) != size) return MarkerKind::kIncomplete;
  if (bytes == LastMemberMarker) return MarkerKind::kLastMember;
  if (bytes == MoreMembersMarker) return MarkerKind::kMoreMembers;
  return MarkerKind::kUnrecognised;
}

bool ReadFullLong(FileHandle handle, std::int32_t& value) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  if (do_fread(bytes, 1, 4, handle) != 4) return false;
  // A double holds every 32-bit integer exactly, so rounding only changes the type and loses
  // nothing.
  value = static_cast<std::int32_t>(std::lround(BytesToNumEx(bytes, 0, 3, false)));
  return true;
}

}  // namespace vek
