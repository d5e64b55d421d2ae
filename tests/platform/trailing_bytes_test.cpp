// SPDX-License-Identifier: MIT
// A stream that trails the writing of its file reads only published bytes, waits for the rest,
// meets the end only once publishing has ended, and fails every read once the writer has cut
// or rewritten a byte it was given.
#include "platform/trailing_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/streams.h"
#include "support/test_support.h"

namespace vek {
namespace {

// A file at `path` being written, and a stream that trails the writing.
struct TrailedFile {
  explicit TrailedFile(const std::string& path)
      : out(do_fopen(path, "wb")), in(do_fopen(path, "rb")) {
    TrailWrites(in.get(), trail);
  }
  // Writes `text` at the writer's position and publishes everything up to its end.
  void WriteAndPublish(const std::string& text) {
    const auto n = static_cast<std::int32_t>(text.size());
    ASSERT_EQ(do_fwrite(text.data(), 1, n, out.get()), n);
    trail.Publish(do_ftell(out.get()));
  }
  std::string Read(std::int32_t n) {
    std::string got(static_cast<std::size_t>(n), '\0');
    got.resize(static_cast<std::size_t>(do_fread(got.data(), 1, n, in.get())));
    return got;
  }

  TrailingBytes trail;  // outlives the streams
  StreamCloser out;
  StreamCloser in;
};

TEST(TrailingBytesTest, ReadsWaitForPublishedBytesAndMeetTheEndOnlyAfterIt) {
  test::TempDir dir;
  TrailedFile f(dir.file("f"));
  f.WriteAndPublish("hello");
  EXPECT_EQ(f.Read(3), "hel");
  // Bytes written but not published are not read: the read waits for the next publishing.
  ASSERT_EQ(do_fwrite(" world", 1, 6, f.out.get()), 6);
  std::thread writer([&] {
    f.WriteAndPublish("!");
    f.trail.End();
  });
  EXPECT_EQ(f.Read(20), "lo world!");
  writer.join();
  EXPECT_NE(do_feof(f.in.get()), 0);
  EXPECT_FALSE(f.trail.spoiled());
}

// Withdrawing bytes spoils the reader only when a read was given any of them; a spoiled
// reader's reads and skips fail at once, without waiting for bytes that will not come.
TEST(TrailingBytesTest, CuttingBytesAReadWasGivenSpoilsTheReader) {
  struct Case {
    std::int64_t withdrawAt;  // the reader was given bytes 0 to 3
    bool spoils;
  };
  for (const Case c : {Case{4, false}, Case{3, true}, Case{0, true}}) {
    SCOPED_TRACE(c.withdrawAt);
    test::TempDir dir;
    TrailedFile f(dir.file("f"));
    f.WriteAndPublish("abcdef");
    EXPECT_EQ(f.Read(4), "abcd");
    EXPECT_EQ(f.trail.Withdraw(c.withdrawAt), !c.spoils);
    ASSERT_TRUE(do_ftruncate(f.out.get(), c.withdrawAt));
    f.WriteAndPublish(std::string(static_cast<std::size_t>(6 - c.withdrawAt), 'x'));
    f.trail.End();
    if (c.spoils) {
      EXPECT_EQ(f.Read(2), "");
      EXPECT_EQ(do_feof(f.in.get()), 0);
      EXPECT_FALSE(do_fskip(f.in.get(), 1));
    } else {
      EXPECT_EQ(f.Read(2), "xx");
    }
  }
}

}  // namespace
}  // namespace vek
