// SPDX-License-Identifier: MIT
#include "support/damage_cases.h"

#include <algorithm>
#include <filesystem>
#include <functional>

namespace vek::test {
namespace {

// Builds two tables of damaged archives together with the exact output expected for each. The
// first table writes one broken member at a time from small parts, recording the offset and
// wording of the fault, which are then turned into the full list of expected lines. The second
// starts from one whole four-member archive, built once and kept constant, and each row edits a
// copy of it through offsets recorded while the archive was laid out. Those offsets describe the
// undamaged bytes, so an edit that changes the length has to come after the edits that rely on
// offsets behind it. Row functions run when a test asks for the case, while the shared parts live
// in function-local statics.
constexpr const char* kRead = kArchiveReadError;
constexpr const char* kFailed = kMemberFailed;
constexpr const char* kCorrupt = kArchiveCorrupted;
constexpr const char* kInflate = "the data does not inflate";
constexpr const char* kNotAMarker = "the marker is neither member marker";

// Offsets in the victim: its name after the marker, its first block after the name field of
// "victim.dat".
constexpr std::int64_t kName = 4;
// Four marker bytes, the ten characters of "victim.dat" and the zero that ends the name make 15.
// It holds for that name only, so a row that uses it must start with Header() and its default
// name.
constexpr std::int64_t kBlock = 15;

// Runs `build` on a fresh writer before returning, so a callback may capture a caller's locals by
// reference.
Bytes Member(const std::function<void(ArchiveWriter&)>& build) {
  ArchiveWriter w;
  build(w);
  return w.bytes;
}

// The wording shared by the rows that are cut short; `what` names the field that was being read
// when the bytes ran out.
std::string Ends(const std::string& what) {
  return "the archive ends before " + what + " is complete";
}

// The victims' parts, each made once in a process and only when a row needs it.
const Bytes& FullBlock() {
  // 65536 is the largest raw length a block may declare, so this fills exactly one block and
  // whatever follows it has to be a second length field.
  static const Bytes block = Pattern(65536, 4);
  return block;
}
const Bytes& PackedSmall() {  // 100 bytes
  // Compressed apart from any writer, so that rows can put these real bytes behind length fields
  // that lie about them. The stream inflates to 100 bytes, the number the "short inflate" and
  // "long inflate" rows depend on.
  static const Bytes packed = ZlibCompress(Pattern(100, 4));
  return packed;
}
// Length fields are signed 32-bit values, so the size is narrowed here once; a packed 100-byte
// block is far below that limit.
std::int32_t PackedSmallLength() {
  return static_cast<std::int32_t>(PackedSmall().size());
}
// The second block's offset, after the first full block.
std::int64_t SecondBlockAt() {
  // The first block takes two 4-byte lengths, which are the 8, and then its compressed data. The
  // sum is right as long as Block() writes the same compressed bytes as ZlibCompress gives for
  // this data; if the two drift apart, every row placed in the second block expects the wrong
  // byte.
  static const std::int64_t at =
      kBlock + 8 + static_cast<std::int64_t>(ZlibCompress(FullBlock()).size());
  return at;
}

}  // namespace

// `c.at` counts from the victim's first byte and is turned into an archive offset here. With a
// victim starting at byte 100 and damage at kBlock + 4 = 19, the line says "byte 119". The
// bracketed name is left out when the case has none, as when the damage comes before a usable
// name.
std::string DamageDetail(const DamageCase& c, const std::string& archivePath, int member,
                         std::int64_t victimStart) {
  return archivePath + ": member " + std::to_string(member) +
         (c.name.empty() ? "" : " (" + c.name + ")") + ", byte " +
         std::to_string(victimStart + c.at) + ": " + c.wrong;
}

std::vector<std::string> DamageLines(const DamageCase& c, const std::string& archivePath,
                                     int member, std::int64_t victimStart,
                                     const std::string& recoverWords) {
  std::vector<std::string> lines = c.messages;
  // Needs at least one message, since `end() - 1` on an empty list is invalid. For {kRead,
  // kFailed} the result is kRead, the detail, kFailed; a case with a single message gets the
  // detail in front of it.
  lines.insert(lines.end() - 1, DamageDetail(c, archivePath, member, victimStart));
  // Appended after the insertion above, so the hint stays the very last line. Both conditions
  // matter: a case with nothing whole behind the damage has no hint, and a caller suppresses it by
  // passing empty words.
  if (c.hinted > 0 && !recoverWords.empty()) {
    lines.push_back("hint: vekcompress AR " + recoverWords + " restores the " +
                    std::to_string(c.hinted) +
                    (c.hinted == 1 ? " whole member" : " whole members") + " after the damage");
  }
  return lines;
}

// Ends right where the first block's compressed length belongs, so rows append their own length
// fields and data directly. The bytes are the same for each call with the same name.
Bytes Header(const std::string& name) {
  return ArchiveWriter().Marker(LastMemberMarker).Name(name).bytes;
}

std::vector<DamageRow> DamageCases() {
  // Each row pairs a title with a function that builds its case, so compressing the larger blocks
  // waits until the row is used. Field order in the initializers is victim, messages, listed raw
  // size, offset, wording, name and hint count; an empty {} for the listed size means that a
  // listing stops at the damage too.
  std::vector<DamageRow> cases = {
      {"marker cut off",
       [] {
         // Two bytes of a four-byte marker. The offset is that of the marker's start, not of the
         // point where the bytes ran out, and the other cut-off rows follow the same rule.
         return DamageCase{{0x3B, 0x89}, {kRead, kFailed}, {}, 0, Ends("a member's marker"), ""};
       }},
      {"zero marker",
       [] {
         // The name and the end marker after the marker are whole: the member is found.
         return DamageCase{
             {0, 0, 0, 0, 'v', 0, 0, 0, 0, 0}, {kCorrupt, kFailed}, {}, 0, kNotAMarker, "", 1};
       }},
      {"name overrun",
       [] {
         // 600 bytes without a zero go past the 512-byte limit while data is still left, so the
         // overrun is reported with its own message ahead of the read error.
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
         // Exactly 512 bytes and then nothing: the input runs out at the limit itself. This pins
         // the boundary with the row above, since the fault here is an archive that ends, without
         // the overrun message.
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
         // The name field is just its closing zero, and the zero length after it ends the member.
         // All the rest is well formed, so the empty name alone causes the refusal.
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
         // Three characters with no closing zero. The name is left out of the expected line
         // because an incomplete name is not reported as one.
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
               // One more than the largest raw length. The raw length is the second field of a
               // block, hence the offset kBlock + 4, while the compressed length before it is
               // correct and must not be blamed.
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
         // `packedOver` is captured by reference, which is sound because Member() calls the
         // function before this statement ends.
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
         // A signed reading is needed to see this as -1; taken as unsigned it would be 4294967295
         // and the expected wording would differ.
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
         // The first of the two lengths is wrong, so the damage is at kBlock itself. The raw
         // length of 100 is valid and leaves one possible reason.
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
                             // All 72091 declared bytes are really there, so the refusal can come
                             // from the range check and not from a short read.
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
                             // 0xAB cannot open a zlib stream, because the low four bits of the
                             // first byte must be 8 for deflate. Both lengths are in range and 50
                             // bytes are present, so a listing can step over the block and count
                             // 100 raw bytes; restoring fails at the data, 8 bytes after the
                             // block's start.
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
                             // A copy, since PackedSmall() hands out a constant shared by the
                             // other rows.
                             Bytes bad = PackedSmall();
                             // The last byte belongs to the Adler-32 value that closes a zlib
                             // stream. The compressed data before it is intact, so this row fails
                             // only if the check value is really compared.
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
                             // The stream is sound and holds 100 bytes; the declared 101 is the
                             // lie. A listing trusts the declared length, so the listed size is
                             // 101 and not 100.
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
                             // The opposite case, one byte more than declared. The expected
                             // wording gives the true 100, so stopping once 99 bytes have been
                             // produced is not enough to pass.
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
                             // The four bytes of the marker at the end fill the four extra bytes
                             // declared, so the read of the block's data succeeds and the fault
                             // shows in where the stream stops. The expected text uses the real
                             // packed length, which keeps it right if the compressor's output size
                             // changes.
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
                             // The lengths are honest and just the last data byte is missing. The
                             // listed size is unset because a listing, too, needs the whole block
                             // to be present in order to step over it.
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
                             // 20 bytes of padding are declared and 5 are written, leaving the
                             // block 15 bytes short.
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
         // A member ends with a zero length, so an archive that stops neatly after a full block is
         // still cut. The missing field would have begun where the second block does.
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
                             // Two of the four length bytes. The expected offset and wording equal
                             // those of the cut at the boundary, as the same field is incomplete.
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
               // The compressed length is whole and one byte of the raw length follows, so the
               // damage moves 4 bytes on, to the start of the second field.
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
               // The first block is good and the second, 50 bytes of 7, is no zlib stream. A
               // listing adds up both declared raw lengths, 65536 + 100 = 65636.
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
    // Points at a marker constant that outlives the table, so rows can keep copies of this struct
    // after `flips` is gone.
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
    // `f` is captured by value because the row runs long after the loop has ended.
    cases.push_back({f.what, [f] {
                       // Works on a copy, so the shared marker constant stays intact for other
                       // rows.
                       Marker bent = *f.marker;
                       // The bit moves with the byte: bytes 0 to 3 get the masks 0x02, 0x08, 0x20
                       // and 0x80. A comparison that ignores one byte or the top bits would
                       // therefore let at least one row through.
                       bent[static_cast<std::size_t>(f.byte)] ^=
                           static_cast<unsigned char>(1u << (2 * f.byte + 1));
                       return DamageCase{
                           ArchiveWriter().Marker(bent).Name("victim.dat").Long(0).bytes,
                           {kCorrupt, kFailed},
                           {},
                           0,
                           kNotAMarker,
                           "",
                           1};
                     }});
  }
  for (const char* name : {"../x", "a/b", "a\\b", "C:x", ".", ".."}) {
    // Each refused name doubles as the row's title. The captured pointer refers to a string
    // literal and stays valid. The name was read whole before it was refused, so unlike the rows
    // with unreadable names, these expect it in brackets.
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

namespace vek::test {
namespace {

// XOR with a nonzero mask changes the byte whatever it was, so the damage is real even where the
// compressed content isn't known. Doing it twice at one place would undo it.
void Flip(Bytes& b, std::int64_t at) {
  b[static_cast<std::size_t>(at)] ^= 0x55;
}
// Sets a fixed value, for rows whose expected text depends on the result; the byte must differ
// beforehand or nothing is damaged.
void Put(Bytes& b, std::int64_t at, unsigned char value) {
  b[static_cast<std::size_t>(at)] = value;
}
// Seven bytes put in at `at`, or taken out from there.
void Insert(Bytes& b, std::int64_t at) {
  // Everything from `at` on moves up by seven, so the fixture's offsets from there on no longer
  // fit `b`.
  b.insert(b.begin() + at, {1, 2, 3, 4, 5, 6, 7});
}
void Delete(Bytes& b, std::int64_t at) {
  // Needs seven bytes from `at` onwards; later offsets then lie seven too high.
  b.erase(b.begin() + at, b.begin() + at + 7);
}

std::string At(std::int64_t offset) {
  return std::to_string(offset);
}

}  // namespace

const RecoverFixture& RecoverArchive() {
  // Built on first use and handed out as a constant, so rows must damage a copy. Laying it out
  // once also keeps the recorded offsets and the bytes in step.
  static const RecoverFixture fixture = [] {
    RecoverFixture f;
    // Its first member shares the name "d.dat" with the outer archive's last one but has 500 bytes
    // of other content, so a recovery that wrongly takes the inner member shows up as wrong bytes
    // in d.dat.
    const Bytes small = ArchiveWriter()
                            .Member("d.dat", Pattern(500, 8), false)
                            .Member("e.dat", Pattern(600, 9), true)
                            .bytes;
    // Noise doesn't compress, so its blocks keep the bytes as they are and the small archive's
    // markers stay visible in the outer one. 131072 is two full blocks.
    Bytes carrier = Noise(131072, 3);
    // Position 1000 puts the small archive well inside the first block, which the rows that damage
    // that block's length or data depend on.
    std::copy(small.begin(), small.end(), carrier.begin() + 1000);
    // With 65536 raw bytes to a block, 70000 gives two blocks, 3 * 65536 + 100 gives four with a
    // last one of 100 bytes, and 5000 gives one.
    f.contents = {Pattern(70000, 1), Pattern(3 * 65536 + 100, 2), carrier, Pattern(5000, 4)};
    for (std::size_t i = 0; i < f.names.size(); ++i) {
      // Taken before the member is appended, so the archive's size so far is the member's first
      // byte.
      f.start.push_back(static_cast<std::int64_t>(f.archive.size()));
      const Bytes m =
          ArchiveWriter().Member(f.names[i], f.contents[i], i + 1 == f.names.size()).bytes;
      std::vector<std::int64_t> at;
      // Past the marker, the name and its closing zero; for "a.dat" that is 4 + 5 + 1 = 10.
      std::size_t p = 4 + f.names[i].size() + 1;
      while (p + 4 <= m.size()) {
        // Lengths are stored low byte first. The top byte is made unsigned before the shift,
        // because moving a set high bit into the sign of an int is not well defined in older C++.
        const std::int32_t length = static_cast<std::int32_t>(
            m[p] | (m[p + 1] << 8) | (m[p + 2] << 16) | (static_cast<unsigned>(m[p + 3]) << 24));
        // Recorded before the test for zero, so each list ends with the end marker's offset: b has
        // four blocks and five entries, and blocks[2][2] is c's end marker.
        at.push_back(f.start.back() + static_cast<std::int64_t>(p));
        if (length == 0) break;
        // Steps over both length fields and the compressed data to the next block's compressed
        // length.
        p += 8 + static_cast<std::size_t>(length);
      }
      f.blocks.push_back(at);
      f.archive.insert(f.archive.end(), m.begin(), m.end());
    }
    // Finds the small archive by its bytes, which works because c's data is stored uncompressed.
    // Were it not found, `inner` would equal the archive's size.
    const auto hit = std::search(f.archive.begin(), f.archive.end(), small.begin(), small.end());
    f.inner = hit - f.archive.begin();
    return f;
  }();
  return fixture;
}

Bytes DamagedArchive(const RecoverCase& c) {
  // The copy is edited, while the damage function reads its offsets from the untouched fixture, so
  // the offsets stay the original ones even as the bytes change.
  Bytes archive = RecoverArchive().archive;
  c.damage(archive, RecoverArchive());
  return archive;
}

bool Refuses(const RecoverCase& c, const std::string& name) {
  return std::find(c.refused.begin(), c.refused.end(), name) != c.refused.end();
}

// Expects the names to be free in `dir`. A folder can't be opened as an output file, which is what
// makes a name refused; the "older" content elsewhere lets a test tell a restored file from one
// left alone.
void PrepareRecoverFolder(const RecoverCase& c, const TempDir& dir) {
  WriteBytes(dir.file("x.z"), DamagedArchive(c));
  for (const std::string& name : RecoverArchive().names) {
    if (Refuses(c, name)) {
      std::filesystem::create_directory(dir.file(name));
    } else {
      WriteBytes(dir.file(name), ToBytes("older"));
    }
  }
}

std::vector<RecoverRow> RecoverCases() {
  const std::string bad = "the data does not inflate";
  const std::string notAMarker = "the marker is neither member marker";
  const std::vector<std::string> acd = {"a.dat", "c.dat", "d.dat"};
  const std::vector<std::string> abd = {"a.dat", "b.dat", "d.dat"};
  const std::vector<std::string> all = {"a.dat", "b.dat", "c.dat", "d.dat"};
  using Damage = std::function<void(Bytes&, const RecoverFixture&)>;
  // Wraps a finished case so that it fits the lazy row type. Unlike the first table, the
  // expectations are built at once, and some of them call RecoverArchive() for offsets; the damage
  // itself waits for DamagedArchive().
  auto row = [](const char* what, RecoverCase c) { return RecoverRow(what, [c] { return c; }); };
  // One byte of a block's compressed data: the member is lost, the walk goes on after it.
  auto data = [&row, &bad](const char* what, std::size_t member, std::size_t block) {
    // Every member except the damaged one, since an error inside one block must not cost its
    // neighbours.
    std::vector<std::string> restored;
    const std::vector<std::string> names = {"a.dat", "b.dat", "c.dat", "d.dat"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i != member) restored.push_back(names[i]);
    }
    // The 20 bytes cover the two length fields, 8 bytes, and then 12 bytes of compressed data,
    // past the two-byte zlib header. The lengths stay right, so the next block is still found and
    // a listing sees nothing wrong. Member indexes count from 0 here and from 1 in the expected
    // text.
    return row(
        what,
        {.damage = [=](Bytes& b,
                       const RecoverFixture& x) { Flip(b, x.blocks[member][block] + 20); },
         .restored = restored,
         .messages = {kRead},
         .lost = {"member " + std::to_string(member + 1) + " (" + names[member] + ") lost: " + bad},
         .listsWhole = true});
  };
  // Bytes put in or taken out inside a block of b: its lengths no longer line up, so the
  // member after it is found from the damaged block on.
  auto torn = [&row, &acd](const char* what, std::size_t block, bool inserted) {
    return row(what, {.damage =
                          [=](Bytes& b, const RecoverFixture& x) {
                            // 8 skips the length fields and 5 goes into the compressed data, so
                            // the lengths themselves survive and are merely wrong by seven. After
                            // an insertion the declared data stops seven bytes early; after a
                            // removal it runs seven bytes on, which for b's last block takes in
                            // the end marker and three bytes of c's marker. The expected line
                            // stops at "the data" because how it fails varies.
                            const std::int64_t at = x.blocks[1][block] + 8 + 5;
                            if (inserted) {
                              Insert(b, at);
                            } else {
                              Delete(b, at);
                            }
                          },
                      .restored = acd,
                      .messages = {kRead},
                      .lost = {"member 2 (b.dat) lost: the data"}});
  };
  // Damages the second byte of c's marker and leaves its name and blocks whole, so alone it costs
  // no member. Kept as a named function because three rows build on it.
  const Damage cMarker = [](Bytes& b, const RecoverFixture& x) { Flip(b, x.start[2] + 1); };
  return {
      data("first block of b", 1, 0),
      data("middle block of b", 1, 2),
      data("last block of b", 1, 3),
      data("the last member", 3, 0),
      row("b's name",
          {.damage = [](Bytes& b, const RecoverFixture& x) { Put(b, x.start[1] + 5, '/'); },
           .restored = acd,
           .messages = {kRead},
           .lost = {"member 2 (b/dat) lost: the name is not a plain file name"}}),
      // No name can be read: the member is named by where its damage is.
      row("b's name runs over", {.damage =
                                     [](Bytes& b, const RecoverFixture& x) {
                                       // Starts at the name and writes 600 bytes, past the
                                       // 512-byte limit. That also wipes out the closing zero and
                                       // the first block's length fields, so b can't be followed
                                       // and c has to be found by its own header.
                                       std::fill(b.begin() + x.start[1] + 4,
                                                 b.begin() + x.start[1] + 4 + 600, 'n');
                                     },
                                 .restored = acd,
                                 .messages = {kFilenameOverrun, kRead},
                                 .lost = {"member 2 (byte " + At(RecoverArchive().start[1] + 4) +
                                          ") lost: the name does not end within 512 bytes"}}),
      row("b's marker", {.damage = [](Bytes& b, const RecoverFixture& x) { Put(b, x.start[1], 0); },
                         .restored = all,
                         .messages = {kCorrupt}}),
      row("d's marker, the last",
          {.damage = [](Bytes& b, const RecoverFixture& x) { Flip(b, x.start[3] + 2); },
           .restored = all,
           .messages = {kCorrupt}}),
      row("c's end marker",
          {.damage = [](Bytes& b, const RecoverFixture& x) { Put(b, x.blocks[2][2], 1); },
           .restored = abd,
           .messages = {kRead},
           .lost = {"member 3 (c.dat) lost: raw length -1480488645 is outside 0 to 65536"}}),
      row("c's end marker cut out",
          {.damage =
               [](Bytes& b, const RecoverFixture& x) {
                 // With the zero length gone, d's marker stands where a compressed length is
                 // expected; its four bytes read low byte first are the -1480488645 in the lost
                 // line. d is still restored, so those bytes must be looked at again as a marker.
                 b.erase(b.begin() + x.blocks[2][2], b.begin() + x.blocks[2][2] + 4);
               },
           .restored = abd,
           .messages = {kRead},
           .lost = {"member 3 (c.dat) lost: compressed length -1480488645"}}),
      row("the first member's length field",
          {.damage = [](Bytes& b, const RecoverFixture& x) { Put(b, x.blocks[0][0] + 3, 0xFF); },
           .restored = {"b.dat", "c.dat", "d.dat"},
           .messages = {kRead},
           .lost = {"member 1 (a.dat) lost: compressed length "}}),
      // A whole small archive inside c's stored data: its members are never taken for the
      // archive's, and its last marker does not end the walk.
      row("inner archive behind c's damaged marker",
          {.damage = cMarker, .restored = all, .messages = {kCorrupt}}),
      row("inner archive behind c's damaged marker and first length",
          {.damage =
               [cMarker](Bytes& b, const RecoverFixture& x) {
                 cMarker(b, x);
                 // 0x7F in the highest byte makes the length at least 2130706432, far out of
                 // range. With the marker gone as well, c can't be confirmed as a member, and the
                 // search for the next one passes over the small archive in its data.
                 Put(b, x.blocks[2][0] + 3, 0x7F);
               },
           .restored = abd,
           .messages = {kCorrupt},
           .lost = {"member 3 (byte " + At(RecoverArchive().start[2]) + ") lost: " + notAMarker}}),
      // The same with bytes after the archive: the members from d end before the archive
      // does too, but reach further than the small archive's.
      row("inner archive behind c's damaged marker and first length, bytes after the archive",
          {.damage =
               [cMarker](Bytes& b, const RecoverFixture& x) {
                 cMarker(b, x);
                 Put(b, x.blocks[2][0] + 3, 0x7F);
                 // Added last and at the end, so no recorded offset shifts.
                 b.insert(b.end(), 100, 0x5A);
               },
           .restored = abd,
           .messages = {kCorrupt},
           .lost = {"member 3 (byte " + At(RecoverArchive().start[2]) + ") lost: " + notAMarker}}),
      row("inner archive inside c's damaged first block",
          {.damage = [](Bytes& b, const RecoverFixture& x) { Flip(b, x.blocks[2][0] + 20); },
           .restored = abd,
           .messages = {kRead},
           .lost = {"member 3 (c.dat) lost: " + bad},
           .listsWhole = true}),
      // One bit set in the length field of b's last block: its stream still inflates whole,
      // but the declared data runs over c's header, which the walk must not lose.
      row("a too-long last block of b",
          {.damage = [](Bytes& b, const RecoverFixture& x) { b[x.blocks[1][3] + 1] |= 0x01; },
           .restored = acd,
           .messages = {kRead},
           .lost = {"member 2 (b.dat) lost: the data's stream ends after "}}),
      // A compressed length still in range that reaches past c's marker: c is found from the
      // block on.
      row("b's third block too long",
          {.damage =
               [](Bytes& b, const RecoverFixture& x) {
                 // The third block of b; its four length bytes are rewritten low byte first, each
                 // cast keeping the lowest 8 bits of the shifted value.
                 const std::int64_t at = x.blocks[1][2];
                 for (int i = 0; i < 4; ++i)
                   Put(b, at + i, static_cast<unsigned char>(CompressCapacity >> (8 * i)));
               },
           .restored = acd,
           .messages = {kRead},
           .lost = {"member 2 (b.dat) lost: the data"}}),
      torn("bytes put into b's first block", 0, true),
      torn("bytes put into b's middle block", 2, true),
      torn("bytes put into b's last block", 3, true),
      torn("bytes taken out of b's first block", 0, false),
      torn("bytes taken out of b's middle block", 2, false),
      torn("bytes taken out of b's last block", 3, false),
      row("b's block and c's marker", {.damage =
                                           [](Bytes& b, const RecoverFixture& x) {
                                             // 22 bytes into the second block's compressed data,
                                             // so b is lost by its content while its lengths still
                                             // lead to c. c's marker is then broken on its own,
                                             // giving one message for each fault and a single lost
                                             // line.
                                             Flip(b, x.blocks[1][1] + 30);
                                             Put(b, x.start[2] + 1, 0);
                                           },
                                       .restored = acd,
                                       .messages = {kRead, kCorrupt},
                                       .lost = {"member 2 (b.dat) lost: " + bad}}),
      // Two damaged headers in a row: each member is counted, and c, whose marker alone is
      // damaged, comes back.
      row("b's name, then c's marker",
          {.damage =
               [](Bytes& b, const RecoverFixture& x) {
                 // The name starts 4 bytes into the member, so offset 5 is its second character:
                 // "b.dat" becomes "b/dat", the name shown in the lost line.
                 Put(b, x.start[1] + 5, '/');
                 Put(b, x.start[2], 0);
               },
           .restored = acd,
           .messages = {kRead, kCorrupt},
           .lost = {"member 2 (b/dat) lost: the name is not a plain file name"}}),
      row("b's marker and name, then c's marker",
          {.damage =
               [](Bytes& b, const RecoverFixture& x) {
                 // Marker and name are both bad, and the lost line gives the marker as the reason,
                 // the fault met first, yet still shows the name that can be read behind it.
                 Put(b, x.start[1], 0);
                 Put(b, x.start[1] + 5, '/');
                 // c's name and blocks are whole, so it is restored, though its marker adds the
                 // second kCorrupt.
                 Put(b, x.start[2], 0);
               },
           .restored = acd,
           .messages = {kCorrupt, kCorrupt},
           .lost = {"member 2 (b/dat) lost: " + notAMarker}}),
      // The verdict's reason is the lost line's; the refused member's blocks are passed over.
      row("a refused name", {.damage = [](Bytes&, const RecoverFixture&) {},
                             .restored = acd,
                             .messages = {kOutputOpenError},
                             .lost = {"member 2 (b.dat) lost: {folder}b.dat: is a folder"},
                             .refused = {"b.dat"},
                             .listsWhole = true}),
      row("refused names after damage",
          {.damage = [](Bytes& b, const RecoverFixture& x) { Put(b, x.blocks[1][0] + 3, 0x7F); },
           .restored = {"a.dat"},
           .messages = {kRead, kOutputOpenError, kOutputOpenError},
           .lost = {"member 2 (b.dat) lost: compressed length ",
                    "member 3 (c.dat) lost: {folder}c.dat: is a folder",
                    "member 4 (d.dat) lost: {folder}d.dat: is a folder"},
           .refused = {"c.dat", "d.dat"}}),
      row("cut inside b",
          {.damage = [](Bytes& b, const RecoverFixture& x) { b.resize(x.blocks[1][1] + 100); },
           .restored = {"a.dat"},
           .messages = {kRead},
           .lost = {"member 2 (b.dat) lost: the archive ends before a block's data is complete"},
           .cut = "the archive ends inside member 2; any members after it are missing",
           .members = 2}),
      row("cut inside c",
          {.damage = [](Bytes& b, const RecoverFixture& x) { b.resize(x.blocks[2][1] + 100); },
           .restored = {"a.dat", "b.dat"},
           .messages = {kRead},
           .lost = {"member 3 (c.dat) lost: the archive ends before a block's data is complete"},
           .cut = "the archive ends inside member 3; any members after it are missing",
           .members = 3}),
      // Cut where a member begins: no member is lost, and the run still fails.
      row("cut after c",
          {.damage = [](Bytes& b, const RecoverFixture& x) { b.resize(x.start[3]); },
           .restored = {"a.dat", "b.dat", "c.dat"},
           .messages = {kRead},
           .cut = "the archive ends before member 4; it and any members after it are missing",
           .members = 3}),
  };
}

}  // namespace vek::test
