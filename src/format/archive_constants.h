// SPDX-License-Identifier: MIT
// The archive's markers, sizes and limits. The byte layout itself is drawn in README.md.
#pragma once

#include <array>
#include <cstdint>

namespace vek {

using Marker = std::array<unsigned char, 4>;

// First four bytes of a member that another member follows.
inline constexpr Marker MoreMembersMarker = {0x6D, 0xC7, 0xAD, 0x43};
// First four bytes of the archive's final member; a reader stops after it.
inline constexpr Marker LastMemberMarker = {0x3B, 0x89, 0xC1, 0xA7};
// A compressed-length field of 0: ends a member's block run, with no raw-length field after it.
inline constexpr std::int32_t EndMarker = 0;
// Raw bytes in every block but a member's last; a shorter block ends the member.
inline constexpr std::int32_t BlockSize = 65536;
// Output room given to the compressor, and so the largest compressed length a block can carry.
inline constexpr std::int32_t CompressCapacity = 72090;
// Output room given to the decompressor; larger than BlockSize.
inline constexpr std::int32_t InflateCapacity = 72089;
// A name field must reach its zero byte within this many bytes, so a name holds 1 to 511 bytes.
inline constexpr int FileNameLimit = 512;

}  // namespace vek
