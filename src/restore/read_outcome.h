// SPDX-License-Identifier: MIT
// What a command that reads an archive (restore, test, list) did.
#pragma once

#include <cstdint>
#include <optional>

#include "archive/archive_reader.h"

namespace vek {

struct ReadCommandOutcome {
  // The archive was read to its member marked last, and every member was restored, tested or
  // listed: the command showed nothing.
  bool ok = false;
  int members = 0;         // members restored, tested or listed whole
  std::int64_t bytes = 0;  // their files' bytes
  // The damage that stopped the command, when the archive itself was at fault.
  std::optional<MemberDamage> damage;

  explicit operator bool() const { return ok; }
};

// The outcome of a command whose walk found `findings`.
inline ReadCommandOutcome OutcomeOf(const ReadFindings& findings) {
  return {findings.whole, findings.membersRead, findings.bytesRead, findings.damage};
}

}  // namespace vek
