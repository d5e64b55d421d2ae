// SPDX-License-Identifier: MIT
#include "support/damage_cases.h"

#include <functional>

namespace vek::test {
namespace {

constexpr const char* kRead = kArchiveReadError;
constexpr const char* kFailed = kMemberFailed;
constexpr const char* kCorrupt = kArchiveCorrupted;
constexpr const char* kInflate = "the data does not inflate";
constexpr const char* kNotAMarker = "the marker is neither member marker";

// Offsets in the victim: its name after the marker, its first block after the name field of
// "victim.dat".
constexpr std::int64_t kName = 4;
constexpr std::int64_t kBlock = 15;

Bytes Member(const std::function<void(ArchiveWriter&)>& build) {
  ArchiveWriter w;
  build(w);
  return w.bytes;
}

std::string Ends(const std::string& what) {
  return "the archive ends before " + what + " is complete";
}

// The victims' parts, each made once in a process and only when a row needs it.
const Bytes& FullBlock() {
  static const Bytes block = Pattern(65536, 4);
  return block;
}
const Bytes& PackedSmall() {  // 100 bytes
  static const Bytes packed = ZlibCompress(Pattern(100, 4));
  return packed;
}
std::int32_t PackedSmallLength() {
  return static_cast<std::int32_t>(PackedSmall().size());
}
// The second block's offset, after the first full block.
std::int64_t SecondBlockAt() {
  static const std::int64_t at =
      kBlock + 8 + static_cast<std::int64_t>(ZlibCompress(FullBlock()).size());
  return at;
}

}  // namespace

std::string DamageDetail(const DamageCase& c, const std::string& archivePath, int member,
                         std::int64_t victimStart) {
  return archivePath + ": member " + std::to_string(member) +
         (c.name.empty() ? "" : " (" + c.name + ")") + ", byte " +
         std::to_string(victimStart + c.at) + ": " + c.wrong;
}

std::vector<std::string> DamageLines(const DamageCase& c, const std::string& archivePath,
                                     int member, std::int64_t victimStart) {
  std::vector<std::string> lines = c.messages;
  lines.insert(lines.end() - 1, DamageDetail(c, archivePath, member, victimStart));
  return lines;
}

Bytes Header(const std::string& name) {
  return ArchiveWriter().Marker(LastMemberMarker).Name(name).bytes;
}

std::vector<DamageRow> DamageCases() {
  std::vector<DamageRow> cases = {
      {"marker cut off",
       [] {
         return DamageCase{{0x3B, 0x89}, {kRead, kFailed}, {}, 0, Ends("a member's marker"), ""};
       }},
      {"zero marker",
       [] {
         return DamageCase{
             {0, 0, 0, 0, 'v', 0, 0, 0, 0, 0}, {kCorrupt, kFailed}, {}, 0, kNotAMarker, ""};
       }},
      {"name overrun",
       [] {
         return DamageCase{
             Member([](ArchiveWriter& w) { w.Marker(LastMemberMarker).Raw(Bytes(600, 'n')); }),
             {kFilenameOverrun, kRead, kFailed},
             {},
             kName,
             "the name does not end within 512 bytes",
             ""};
       }},
      {"name of 512 bytes at the end of the archive",
       [] {
         return DamageCase{
             Member([](ArchiveWriter& w) { w.Marker(LastMemberMarker).Raw(Bytes(512, 'n')); }),
             {kRead, kFailed},
             {},
             kName,
             Ends("the name"),
             ""};
       }},
      {"empty name",
       [] {
         return DamageCase{
             Member([](ArchiveWriter& w) { w.Marker(LastMemberMarker).Name("").Long(0); }),
             {kRead, kFailed},
             {},
             kName,
             "the name is empty",
             ""};
       }},
      {"name cut off",
       [] {
         return DamageCase{
             Member([](ArchiveWriter& w) { w.Marker(LastMemberMarker).Raw(ToBytes("vic")); }),
             {kRead, kFailed},
             {},
             kName,
             Ends("the name"),
             ""};
       }},
      {"raw length 65537",
       [] {
         return DamageCase{
             Member([](ArchiveWriter& w) {
               w.Raw(Header()).Long(PackedSmallLength()).Long(65537).Raw(PackedSmall());
             }),
             {kRead, kFailed},
             {},
             kBlock + 4,
             "raw length 65537 is outside 0 to 65536",
             "victim.dat"};
       }},
      {"raw length 65537 of data that inflates to 65537 bytes",
       [] {
         // Data that really inflates to 65,537 bytes, so only the raw length's range refuses it.
         const Bytes packedOver = ZlibCompress(Pattern(65537, 5));
         return DamageCase{Member([&packedOver](ArchiveWriter& w) {
                             w.Raw(Header())
                                 .Long(static_cast<std::int32_t>(packedOver.size()))
                                 .Long(65537)
                                 .Raw(packedOver)
                                 .Long(EndMarker);
                           }),
                           {kRead, kFailed},
                           {},
                           kBlock + 4,
                           "raw length 65537 is outside 0 to 65536",
                           "victim.dat"};
       }},
      {"raw length negative",
       [] {
         return DamageCase{Member([](ArchiveWriter& w) {
                             w.Raw(Header()).Long(PackedSmallLength()).Long(-1).Raw(PackedSmall());
                           }),
                           {kRead, kFailed},
                           {},
                           kBlock + 4,
                           "raw length -1 is outside 0 to 65536",
                           "victim.dat"};
       }},
      {"compressed length negative",
       [] {
         return DamageCase{Member([](ArchiveWriter& w) {
                             w.Raw(Header()).Long(-5).Long(100).Raw(PackedSmall());
                           }),
                           {kRead, kFailed},
                           {},
                           kBlock,
                           "compressed length -5 is outside 1 to 72090",
                           "victim.dat"};
       }},
      {"compressed length 72091",
       [] {
         return DamageCase{Member([](ArchiveWriter& w) {
                             w.Raw(Header()).Long(72091).Long(100).Raw(Bytes(72091, 1));
                           }),
                           {kRead, kFailed},
                           {},
                           kBlock,
                           "compressed length 72091 is outside 1 to 72090",
                           "victim.dat"};
       }},
      {"bad zlib data",
       [] {
         return DamageCase{Member([](ArchiveWriter& w) {
                             w.Raw(Header()).Long(50).Long(100).Raw(Bytes(50, 0xAB));
                           }),
                           {kRead, kFailed},
                           100,
                           kBlock + 8,
                           kInflate,
                           "victim.dat"};
       }},
      {"check value wrong",
       [] {
         return DamageCase{Member([](ArchiveWriter& w) {
                             Bytes bad = PackedSmall();
                             bad.back() ^= 0x01;
                             w.Raw(Header()).Long(PackedSmallLength()).Long(100).Raw(bad);
                           }),
                           {kRead, kFailed},
                           100,
                           kBlock + 8,
                           kInflate,
                           "victim.dat"};
       }},
      {"short inflate",
       [] {
         return DamageCase{Member([](ArchiveWriter& w) {
                             w.Raw(Header()).Long(PackedSmallLength()).Long(101).Raw(PackedSmall());
                           }),
                           {kRead, kFailed},
                           101,
                           kBlock + 8,
                           "the data inflates to 100 bytes, not 101",
                           "victim.dat"};
       }},
      {"long inflate",
       [] {
         return DamageCase{Member([](ArchiveWriter& w) {
                             w.Raw(Header()).Long(PackedSmallLength()).Long(99).Raw(PackedSmall());
                           }),
                           {kRead, kFailed},
                           99,
                           kBlock + 8,
                           "the data inflates to 100 bytes, not 99",
                           "victim.dat"};
       }},
      // One bit set in the last block's compressed length: the stream inflates whole, but the
      // block's declared data runs on past it over what follows (here the next member's marker).
      {"stream ends before the declared length",
       [] {
         return DamageCase{Member([](ArchiveWriter& w) {
                             w.Raw(Header())
                                 .Long(PackedSmallLength() + 4)
                                 .Long(100)
                                 .Raw(PackedSmall())
                                 .Marker(MoreMembersMarker);
                           }),
                           {kRead, kFailed},
                           100,
                           kBlock + 8,
                           "the data's stream ends after " + std::to_string(PackedSmallLength()) +
                               " of its " + std::to_string(PackedSmallLength() + 4) + " bytes",
                           "victim.dat"};
       }},
      {"data cut off",
       [] {
         return DamageCase{Member([](ArchiveWriter& w) {
                             const Bytes& packed = PackedSmall();
                             w.Raw(Header())
                                 .Long(PackedSmallLength())
                                 .Long(100)
                                 .Raw(Bytes(packed.begin(), packed.end() - 1));
                           }),
                           {kRead, kFailed},
                           {},
                           kBlock + 8,
                           Ends("a block's data"),
                           "victim.dat"};
       }},
      // The zlib stream is whole and inflates cleanly (what follows it is never looked at), so
      // only the short read of the block's data shows that the archive was cut.
      {"data cut inside the padding after a whole zlib stream",
       [] {
         return DamageCase{Member([](ArchiveWriter& w) {
                             w.Raw(Header())
                                 .Long(PackedSmallLength() + 20)
                                 .Long(100)
                                 .Raw(PackedSmall())
                                 .Raw(Bytes(5, 0xEE));
                           }),
                           {kRead, kFailed},
                           {},
                           kBlock + 8,
                           Ends("a block's data"),
                           "victim.dat"};
       }},
      {"cut at a block boundary",
       [] {
         return DamageCase{Member([](ArchiveWriter& w) { w.Raw(Header()).Block(FullBlock()); }),
                           {kRead, kFailed},
                           {},
                           SecondBlockAt(),
                           Ends("a block's compressed length"),
                           "victim.dat"};
       }},
      {"cut inside a compressed length",
       [] {
         return DamageCase{Member([](ArchiveWriter& w) {
                             w.Raw(Header()).Block(FullBlock()).Raw({0x10, 0x00});
                           }),
                           {kRead, kFailed},
                           {},
                           SecondBlockAt(),
                           Ends("a block's compressed length"),
                           "victim.dat"};
       }},
      {"cut inside a raw length",
       [] {
         return DamageCase{
             Member([](ArchiveWriter& w) {
               w.Raw(Header()).Block(FullBlock()).Long(PackedSmallLength()).Raw({0x64});
             }),
             {kRead, kFailed},
             {},
             SecondBlockAt() + 4,
             Ends("a block's raw length"),
             "victim.dat"};
       }},
      {"bad second block",
       [] {
         return DamageCase{
             Member([](ArchiveWriter& w) {
               w.Raw(Header()).Block(FullBlock()).Long(50).Long(100).Raw(Bytes(50, 7));
             }),
             {kRead, kFailed},
             65536 + 100,
             SecondBlockAt() + 8,
             kInflate,
             "victim.dat"};
       }},
  };
  // Every byte of both markers counts: one bit off in any of them is not a marker.
  struct MarkerFlip {
    const char* what;
    const Marker* marker;
    int byte;
  };
  const MarkerFlip flips[] = {
      {"more members marker, byte 0 one bit off", &MoreMembersMarker, 0},
      {"more members marker, byte 1 one bit off", &MoreMembersMarker, 1},
      {"more members marker, byte 2 one bit off", &MoreMembersMarker, 2},
      {"more members marker, byte 3 one bit off", &MoreMembersMarker, 3},
      {"last member marker, byte 0 one bit off", &LastMemberMarker, 0},
      {"last member marker, byte 1 one bit off", &LastMemberMarker, 1},
      {"last member marker, byte 2 one bit off", &LastMemberMarker, 2},
      {"last member marker, byte 3 one bit off", &LastMemberMarker, 3},
  };
  for (const MarkerFlip& f : flips) {
    cases.push_back({f.what, [f] {
                       Marker bent = *f.marker;
                       bent[static_cast<std::size_t>(f.byte)] ^=
                           static_cast<unsigned char>(1u << (2 * f.byte + 1));
                       return DamageCase{
                           ArchiveWriter().Marker(bent).Name("victim.dat").Long(0).bytes,
                           {kCorrupt, kFailed},
                           {},
                           0,
                           kNotAMarker,
                           ""};
                     }});
  }
  for (const char* name : {"../x", "a/b", "a\\b", "C:x", ".", ".."}) {
    cases.push_back({name, [name] {
                       return DamageCase{
                           ArchiveWriter().Marker(LastMemberMarker).Name(name).Long(0).bytes,
                           {kRead, kFailed},
                           {},
                           kName,
                           "the name is not a plain file name",
                           name};
                     }});
  }
  return cases;
}

}  // namespace vek::test
