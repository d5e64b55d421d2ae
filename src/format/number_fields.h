// SPDX-License-Identifier: MIT
// The archive's 32-bit little-endian number fields.
#pragma once

#include <cstdint>
#include <span>

#include "format/archive_constants.h"
#include "platform/streams.h"

namespace vek {

// The number that ByteArray[StartRec..EndRec] (inclusive) stands for, lowest-order byte
// first. When UnSigned is false the highest-order byte carries the sign. A run of one byte is
// always unsigned. Returns 0 when any index lies outside the array. The loop counter behaves
// as a 16-bit signed integer: both bounds are taken to their low 16 bits.
double BytesToNumEx(std::span<const unsigned char> ByteArray, std::int32_t StartRec,
                    std::int32_t EndRec, bool UnSigned);

// Writes `value` as four bytes, lowest-order first, in one write call. True exactly when all
// four were written. Shows nothing.
bool WriteLong(FileHandle handle, std::int32_t value);

// Reads four bytes in one read call as a signed little-endian number. Succeeds only when all
// four bytes were read: a field cut off by the end of the archive or by a read error is false,
// never a 0 that looks like an end marker.
bool ReadFullLong(FileHandle handle, std::int32_t& value);

// Writes a member's four marker bytes in one write call. True exactly when all four were
// written. Shows nothing.
bool WriteMarker(FileHandle handle, const Marker& marker);

// What the four bytes at a member's start said.
enum class MarkerKind {
  kMoreMembers,   // MoreMembersMarker: another member follows this one
  kLastMember,    // LastMemberMarker: this member is the archive's last
  kUnrecognised,  // four bytes that are neither marker
  kIncomplete,    // fewer than four bytes could be read: the archive's end or a read error
};
// Reads a member's marker in one read call and says which it is; only all four bytes equal
// to one of the two markers count as that marker. Shows nothing.
MarkerKind ReadMarker(FileHandle handle);

}  // namespace vek
