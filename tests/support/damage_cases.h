// SPDX-License-Identifier: MIT
// The damage table shared by the tests of restoring, testing and listing: one damaged member,
// "victim.dat", with the messages every command that reads it must show. Each row's victim is
// built the first time a test asks for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "format/messages.h"
#include "support/case_table.h"
#include "support/test_support.h"

namespace vek::test {

struct DamageCase {
  Bytes victim;  // the damaged member's bytes, marked last
  std::vector<std::string> messages;
  // The damage is inside the compressed data, which a listing skips: it lists the victim with
  // this many raw bytes and shows nothing. Unset: the listing stops there with `messages`.
  std::optional<std::int64_t> listedRaw;
  // Where the damage is, for the line after the last message but one: the offset of the field
  // within the victim, what was wrong, and the member's name as far as it was read.
  std::int64_t at = 0;
  std::string wrong;
  std::string name;
};

// The line that says where the damage of `c` is, for an archive `archivePath` in which the
// victim is member `member` and begins at byte `victimStart`.
std::string DamageDetail(const DamageCase& c, const std::string& archivePath, int member,
                         std::int64_t victimStart);
// `c.messages` with that line put in before the last message.
std::vector<std::string> DamageLines(const DamageCase& c, const std::string& archivePath,
                                     int member, std::int64_t victimStart);

// A marker for the last member and the name field of `name`.
Bytes Header(const std::string& name = "victim.dat");

// One row of the table: what the damage is, and its case.
using DamageRow = LazyCase<DamageCase>;
std::vector<DamageRow> DamageCases();

}  // namespace vek::test
