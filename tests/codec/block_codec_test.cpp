// SPDX-License-Identifier: MIT
// Both block codecs make one zlib stream per block that the other inflates to exactly the
// same bytes, on boundary sizes and on realistic, random and uniform content.
#include "codec/block_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "codec/zlib_codec.h"
#if VEK_HAVE_LIBDEFLATE
#include "codec/libdeflate_codec.h"
#endif
#include "format/archive_constants.h"
#include "support/test_support.h"

namespace vek {
namespace {

using test::Bytes;

// Fifteen inputs: three contents at each of five sizes. The empty block appears three times, and
// 65535 and 65536 sit on either side of the 16-bit limit.
std::vector<Bytes> Inputs() {
  std::vector<Bytes> inputs;
  for (std::size_t size : {0, 1, 100, 65535, 65536}) {
    inputs.push_back(test::Pattern(size, static_cast<std::uint32_t>(size)));
    inputs.push_back(test::Noise(size, 3));
    inputs.push_back(Bytes(size, 0));
  }
  return inputs;
}

// Inflates with zlib's own uncompress.
Bytes ZlibInflate(const Bytes& packed) {
  // The buffer has to be at full capacity before the call, because the unpacked size is known only
  // afterwards; it is then cut to that length so callers can compare whole vectors.
  Bytes out(InflateCapacity);
  std::int32_t length = 0;
  std::int32_t consumed = 0;
  // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
  EXPECT_EQ(ZlibInflateBlock(packed.data(), static_cast<std::int32_t>(packed.size()), out.data(),
                             InflateCapacity, length, consumed),
            0);
  // Consuming the whole input shows that packed holds one stream and nothing after it.
  EXPECT_EQ(consumed, static_cast<std::int32_t>(packed.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

TEST(BlockCodecTest, TheBuildsCodecRoundTripsThroughZlib) {
  // One compressor and one inflater serve all the inputs, so state left over from one block would
  // show up in the next.
  BlockCompressor compressor;
  BlockInflater inflater;
  for (const Bytes& raw : Inputs()) {
    Bytes packed(CompressCapacity);
    std::int32_t length = 0;
    ASSERT_EQ(compressor.Compress(raw.data(), static_cast<std::int32_t>(raw.size()), packed.data(),
                                  CompressCapacity, length),
              0);
    // Even an empty block gives output, as a zlib stream carries a two-byte header and a four-byte
    // checksum.
    ASSERT_GT(length, 0);
    packed.resize(static_cast<std::size_t>(length));
    EXPECT_TRUE(ZlibInflate(packed) == raw) << raw.size();
    // And the build's inflater reads zlib's level 9.
    Bytes reference = test::ZlibCompress(raw);
    Bytes out(InflateCapacity);
    // Starting at -1 makes the empty block count: its right answer is 0, which a start at 0 would
    // match without the inflater setting anything.
    std::int32_t produced = -1;
    std::int32_t consumed = -1;
    ASSERT_EQ(inflater.Inflate(reference.data(), static_cast<std::int32_t>(reference.size()),
                               out.data(), InflateCapacity, produced, consumed),
              0);
    EXPECT_EQ(produced, static_cast<std::int32_t>(raw.size()));
    EXPECT_EQ(consumed, static_cast<std::int32_t>(reference.size()));
    // out keeps its full capacity, so only the first raw.size() bytes are compared; the check on
    // produced covers the length.
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), out.begin()));
  }
}

TEST(BlockCodecTest, ZlibCompressesAtLevelNine) {
  Bytes raw = test::Pattern(65536, 1);
  Bytes out(CompressCapacity);
  std::int32_t length = 0;
  ASSERT_EQ(ZlibCompressBlock(raw.data(), 65536, out.data(), CompressCapacity, length), 0);
  out.resize(static_cast<std::size_t>(length));
  // Equal bytes pin the level. A round trip would not, since a stream of any level inflates to the
  // same data.
  EXPECT_TRUE(out == test::ZlibCompress(raw));
}

TEST(BlockCodecTest, TheBuildsCompressorMarksLevelNineInTheZlibHeader) {
  // The header's level field (the top two bits of its second byte) is 3 for levels 7 to 9;
  // both libraries write 2 at level 6 and less below it.
  BlockCompressor compressor;
  for (const Bytes& raw : Inputs()) {
    Bytes out(CompressCapacity);
    std::int32_t length = 0;
    ASSERT_EQ(compressor.Compress(raw.data(), static_cast<std::int32_t>(raw.size()), out.data(),
                                  CompressCapacity, length),
              0);
    // The low four bits, 8, name deflate; the high four, 7, give a window of 2^(7+8) = 32768
    // bytes.
    EXPECT_EQ(out[0], 0x78) << "deflate with a 32 KiB window";
    EXPECT_EQ(out[1] >> 6, 3) << raw.size();
    // The header's own check: read as a big-endian number it must divide by 31. For 0x78 0xDA that
    // is 30938 = 31 * 998.
    EXPECT_EQ((out[0] * 256 + out[1]) % 31, 0);
  }
}

TEST(BlockCodecTest, DamagedStreamsAndTooLittleRoomAreErrors) {
  Bytes raw = test::Pattern(5000, 2);
  Bytes packed = test::ZlibCompress(raw);
  Bytes badChecksum = packed;
  // The last byte belongs to the Adler-32 trailer, so the deflate data still decodes in full and
  // only the checksum disagrees.
  badChecksum.back() ^= 1;
  // Five bytes take away the four-byte checksum and the last byte of the deflate data.
  Bytes cut(packed.begin(), packed.end() - 5);
  BlockInflater inflater;
  Bytes out(InflateCapacity);
  std::int32_t produced = 0;
  std::int32_t consumed = 0;
  // Bytes{0x78} is half a header, and 0xFF 0xFF fails as one: its method is 15, not 8.
  for (const Bytes& bad : {badChecksum, cut, Bytes{0x78}, Bytes(40, 0xFF)}) {
    EXPECT_NE(inflater.Inflate(bad.data(), static_cast<std::int32_t>(bad.size()), out.data(),
                               InflateCapacity, produced, consumed),
              0);
  }
  // The stream is intact and unpacks to 5000 bytes, so the room, one byte short, is the reason to
  // fail.
  EXPECT_NE(inflater.Inflate(packed.data(), static_cast<std::int32_t>(packed.size()), out.data(),
                             4999, produced, consumed),
            0);
  BlockCompressor compressor;
  Bytes noise = test::Noise(65536, 9);
  std::int32_t length = 0;
  // Noise hardly shrinks, so 65536 bytes of it cannot fit in 1000. The expected code is zlib's,
  // whichever library the build uses.
  EXPECT_EQ(compressor.Compress(noise.data(), 65536, out.data(), 1000, length), Z_BUF_ERROR);
}

// A stream followed by other bytes inflates whole and says where it ended, in both libraries,
// so that the reader can tell a block whose declared length runs past its stream.
TEST(BlockCodecTest, BytesAfterTheStreamAreLeftAndCounted) {
  const Bytes raw = test::Pattern(3000, 5);
  const Bytes packed = test::ZlibCompress(raw);
  for (std::size_t extra : {std::size_t{1}, std::size_t{4}, std::size_t{600}}) {
    Bytes longer = packed;
    longer.insert(longer.end(), extra, 0x6D);
    const auto n = static_cast<std::int32_t>(longer.size());
    Bytes out(InflateCapacity);
    std::int32_t produced = -1;
    std::int32_t consumed = -1;
    BlockInflater inflater;
    ASSERT_EQ(inflater.Inflate(longer.data(), n, out.data(), InflateCapacity, produced, consumed),
              0);
    EXPECT_EQ(produced, 3000);
    // The count stops at the stream's end: with 600 extra bytes it is n - 600, not n.
    EXPECT_EQ(consumed, static_cast<std::int32_t>(packed.size())) << extra;
    // Reset so that the first inflater's results cannot pass for the second's.
    produced = consumed = -1;
    ASSERT_EQ(ZlibInflateBlock(longer.data(), n, out.data(), InflateCapacity, produced, consumed),
              0);
    EXPECT_EQ(consumed, static_cast<std::int32_t>(packed.size())) << extra;
  }
}

#if VEK_HAVE_LIBDEFLATE
// Names the libdeflate classes directly, so the test does not depend on which codec
// BlockCompressor and BlockInflater stand for.
TEST(BlockCodecTest, LibdeflateAndZlibReadEachOther) {
  LibdeflateCompressor ld;
  LibdeflateInflater li;
  for (const Bytes& raw : Inputs()) {
    auto n = static_cast<std::int32_t>(raw.size());
    Bytes packed(CompressCapacity);
    std::int32_t length = 0;
    ASSERT_EQ(ld.Compress(raw.data(), n, packed.data(), CompressCapacity, length), 0);
    packed.resize(static_cast<std::size_t>(length));
    EXPECT_TRUE(ZlibInflate(packed) == raw);

    // The other direction: zlib writes and libdeflate reads.
    Bytes z = test::ZlibCompress(raw);
    Bytes out(InflateCapacity);
    std::int32_t produced = -1;
    std::int32_t consumed = -1;
    ASSERT_EQ(li.Inflate(z.data(), static_cast<std::int32_t>(z.size()), out.data(), InflateCapacity,
                         produced, consumed),
              0);
    EXPECT_EQ(consumed, static_cast<std::int32_t>(z.size()));
    EXPECT_EQ(produced, n);
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), out.begin()));
  }
}
#endif

}  // namespace
}  // namespace vek
