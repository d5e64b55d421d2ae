// SPDX-License-Identifier: MIT
// The sink of a walk that only judges an archive: the test command and the pack's check of an
// older archive of the day.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_reader.h"

namespace vek {

// Takes every member and keeps nothing of it: all there is to know comes back in the reader's
// findings, which the caller shows or keeps to itself.
class QuietSink : public MemberSink {
 public:
  bool BeginMember(const std::string& /*name*/) override { return true; }
  bool TakeBlock(const unsigned char* /*raw*/, std::int32_t /*rawLength*/,
                 std::uint32_t /*crc*/) override {
    return true;
  }
  bool EndMember(std::int64_t /*storedBytes*/) override { return true; }
};

}  // namespace vek
