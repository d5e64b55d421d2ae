#include "support/damage_cases.h"

#include <functional>

namespace vek::test {
namespace {

Bytes Member(const std::function<void(ArchiveWriter&)>& build) {
  ArchiveWriter w;
  build(w);
  return w.bytes;
}

}  // namespace

Bytes Header(const std::string& name) {
  return ArchiveWriter().Marker(LastMemberMarker).Name(name).bytes;
}

std::vector<DamageCase> DamageCases() {
  const char* kRead = kArchiveReadError;
  const char* kFailed = kMemberFailed;
  const char* kCorrupt = kArchiveCorrupted;
  const Bytes block = Pattern(65536, 4);
  const Bytes small = Pattern(100, 4);
  const Bytes packedSmall = ZlibCompress(small);
  const auto clen = static_cast<std::int32_t>(packedSmall.size());
  // Data that really inflates to 65,537 bytes, so only the raw length's range refuses it.
  const Bytes packedOver = ZlibCompress(Pattern(65537, 5));
  std::vector<DamageCase> cases = {
      {"marker cut off", {0x3B, 0x89}, {kRead, kFailed}, {}},
      {"zero marker", {0, 0, 0, 0, 'v', 0, 0, 0, 0, 0}, {kCorrupt, kFailed}, {}},
      {"name overrun",
       Member([](ArchiveWriter& w) { w.Marker(LastMemberMarker).Raw(Bytes(600, 'n')); }),
       {kFilenameOverrun, kRead, kFailed},
       {}},
      {"name of 512 bytes at the end of the archive",
       Member([](ArchiveWriter& w) { w.Marker(LastMemberMarker).Raw(Bytes(512, 'n')); }),
       {kRead, kFailed},
       {}},
      {"empty name",
       Member([](ArchiveWriter& w) { w.Marker(LastMemberMarker).Name("").Long(0); }),
       {kRead, kFailed},
       {}},
      {"name cut off",
       Member([](ArchiveWriter& w) { w.Marker(LastMemberMarker).Raw(ToBytes("vic")); }),
       {kRead, kFailed},
       {}},
      {"raw length 65537",
       Member([&](ArchiveWriter& w) { w.Raw(Header()).Long(clen).Long(65537).Raw(packedSmall); }),
       {kRead, kFailed},
       {}},
      {"raw length 65537 of data that inflates to 65537 bytes",
       Member([&](ArchiveWriter& w) {
         w.Raw(Header())
             .Long(static_cast<std::int32_t>(packedOver.size()))
             .Long(65537)
             .Raw(packedOver)
             .Long(EndMarker);
       }),
       {kRead, kFailed},
       {}},
      {"raw length negative",
       Member([&](ArchiveWriter& w) { w.Raw(Header()).Long(clen).Long(-1).Raw(packedSmall); }),
       {kRead, kFailed},
       {}},
      {"compressed length negative",
       Member([&](ArchiveWriter& w) { w.Raw(Header()).Long(-5).Long(100).Raw(packedSmall); }),
       {kRead, kFailed},
       {}},
      {"compressed length 72091",
       Member(
           [&](ArchiveWriter& w) { w.Raw(Header()).Long(72091).Long(100).Raw(Bytes(72091, 1)); }),
       {kRead, kFailed},
       {}},
      {"bad zlib data",
       Member([&](ArchiveWriter& w) { w.Raw(Header()).Long(50).Long(100).Raw(Bytes(50, 0xAB)); }),
       {kRead, kFailed},
       100},
      {"check value wrong",
       Member([&](ArchiveWriter& w) {
         Bytes bad = packedSmall;
         bad.back() ^= 0x01;
         w.Raw(Header()).Long(clen).Long(100).Raw(bad);
       }),
       {kRead, kFailed},
       100},
      {"short inflate",
       Member([&](ArchiveWriter& w) { w.Raw(Header()).Long(clen).Long(101).Raw(packedSmall); }),
       {kRead, kFailed},
       101},
      {"long inflate",
       Member([&](ArchiveWriter& w) { w.Raw(Header()).Long(clen).Long(99).Raw(packedSmall); }),
       {kRead, kFailed},
       99},
      {"data cut off",
       Member([&](ArchiveWriter& w) {
         w.Raw(Header()).Long(clen).Long(100).Raw(
             Bytes(packedSmall.begin(), packedSmall.end() - 1));
       }),
       {kRead, kFailed},
       {}},
      // The zlib stream is whole and inflates cleanly (what follows it is never looked at), so
      // only the short read of the block's data shows that the archive was cut.
      {"data cut inside the padding after a whole zlib stream",
       Member([&](ArchiveWriter& w) {
         w.Raw(Header()).Long(clen + 20).Long(100).Raw(packedSmall).Raw(Bytes(5, 0xEE));
       }),
       {kRead, kFailed},
       {}},
      {"cut at a block boundary",
       Member([&](ArchiveWriter& w) { w.Raw(Header()).Block(block); }),
       {kRead, kFailed},
       {}},
      {"cut inside a compressed length",
       Member([&](ArchiveWriter& w) {
         w.Raw(Header()).Block(block).Raw({0x10, 0x00});
       }),
       {kRead, kFailed},
       {}},
      {"cut inside a raw length",
       Member([&](ArchiveWriter& w) { w.Raw(Header()).Block(block).Long(clen).Raw({0x64}); }),
       {kRead, kFailed},
       {}},
      {"bad second block",
       Member([&](ArchiveWriter& w) {
         w.Raw(Header()).Block(block).Long(50).Long(100).Raw(Bytes(50, 7));
       }),
       {kRead, kFailed},
       65536 + 100},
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
    Marker bent = *f.marker;
    bent[static_cast<std::size_t>(f.byte)] ^= static_cast<unsigned char>(1u << (2 * f.byte + 1));
    cases.push_back({f.what,
                     ArchiveWriter().Marker(bent).Name("victim.dat").Long(0).bytes,
                     {kCorrupt, kFailed},
                     {}});
  }
  for (const char* name : {"../x", "a/b", "a\\b", "C:x", ".", ".."}) {
    cases.push_back({name,
                     ArchiveWriter().Marker(LastMemberMarker).Name(name).Long(0).bytes,
                     {kRead, kFailed},
                     {}});
  }
  return cases;
}

}  // namespace vek::test
