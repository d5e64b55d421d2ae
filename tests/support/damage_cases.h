// SPDX-License-Identifier: MIT
// The damage table shared by the tests of restoring, testing and listing: one damaged member,
// "victim.dat", with the messages every command that reads it must show. Each row's victim is
// built the first time a test asks for it.
#pragma once

#include <cstdint>
#include <functional>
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
  // The whole members after the damage that restoring's and testing's hint counts (the
  // victim itself, when its marker alone is damaged).
  int hinted = 0;
};

// The line that says where the damage of `c` is, for an archive `archivePath` in which the
// victim is member `member` and begins at byte `victimStart`.
std::string DamageDetail(const DamageCase& c, const std::string& archivePath, int member,
                         std::int64_t victimStart);
// `c.messages` with that line put in before the last message, and after it the hint that
// names the recover command's words `recoverWords` (the folder and the archive) when the
// case has whole members after the damage and `recoverWords` is not empty (a listing gives
// no hint).
std::vector<std::string> DamageLines(const DamageCase& c, const std::string& archivePath,
                                     int member, std::int64_t victimStart,
                                     const std::string& recoverWords);

// A marker for the last member and the name field of `name`.
Bytes Header(const std::string& name = "victim.dat");

// One row of the table: what the damage is, and its case.
using DamageRow = LazyCase<DamageCase>;
std::vector<DamageRow> DamageCases();

// The recover table's archive, four members: a (2 blocks), b (4 blocks), c (two full blocks
// of noise, stored, holding a small archive of two members named "d.dat" and "e.dat", the
// second marked last, and then the end marker), d (marked last), with where each member and
// each of its blocks (its compressed length field) begins, and where the small archive is.
struct RecoverFixture {
  std::vector<std::string> names = {"a.dat", "b.dat", "c.dat", "d.dat"};
  std::vector<Bytes> contents;
  Bytes archive;
  std::vector<std::int64_t> start;
  std::vector<std::vector<std::int64_t>> blocks;
  std::int64_t inner = 0;  // the small archive's first marker
};
const RecoverFixture& RecoverArchive();

// One kind of damage to the recover table's archive: what recovering it restores and shows,
// and what restoring, testing and listing show of it.
struct RecoverCase {
  std::function<void(Bytes&, const RecoverFixture&)> damage{};
  std::vector<std::string> restored{};  // the members recovering restores byte for byte
  std::vector<std::string> messages{};  // the damage's messages, as recovering shows them
  std::vector<std::string> lost{};      // each lost line's start, after the archive's path and ": "
  std::string cut{};                    // the line that says where the archive ends too soon
  int members = 4;                      // N of the summary
  std::vector<std::string> refused{};   // names with a folder in their place
  // The damage is inside compressed data only, which a listing skips: it lists every member.
  bool listsWhole = false;
};
using RecoverRow = LazyCase<RecoverCase>;
std::vector<RecoverRow> RecoverCases();

// The recover table's archive with the damage of `c`, made once per row.
Bytes DamagedArchive(const RecoverCase& c);
// True when `c` puts a folder in the place of the member named `name`.
bool Refuses(const RecoverCase& c, const std::string& name);
// Readies `dir` for a row: the damaged archive as "x.z", a folder at each refused name and a
// file "older" at every other member's name.
void PrepareRecoverFolder(const RecoverCase& c, const TempDir& dir);

}  // namespace vek::test
