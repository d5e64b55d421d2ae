// SPDX-License-Identifier: MIT
// The stream calls behave as stdio's binary streams do, and the test seam makes exactly the
// Nth read or write misbehave.
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#if defined(__linux__)
#include <unistd.h>
#endif

#include "support/test_support.h"

namespace vek {
namespace {

using test::Bytes;

TEST(StreamsTest, ReadsWritesAndTellsTheEndFromAnError) {
  test::TempDir dir;
  std::string path = dir.file("f");
  FileHandle out = do_fopen(path, "wb");
  ASSERT_NE(out, 0);
  EXPECT_EQ(do_fwrite("hello", 1, 5, out), 5);
  EXPECT_EQ(do_ftell(out), 5);
  EXPECT_EQ(do_fclose(out), 0);

  FileHandle in = do_fopen(path, "rb");
  ASSERT_NE(in, 0);
  char buf[8] = {};
  EXPECT_EQ(do_fread(buf, 1, 3, in), 3);
  // Three of the five bytes are read and nothing has run past the last one, so the end flag must
  // still be clear.
  EXPECT_EQ(do_feof(in), 0);
  EXPECT_EQ(do_fread(buf, 1, 8, in), 2);  // short: the end of the file
  EXPECT_NE(do_feof(in), 0);
  // A read begun at the end gives 0, the same count a failed read gives, so callers need do_feof
  // to tell the two apart.
  EXPECT_EQ(do_fread(buf, 1, 8, in), 0);
  EXPECT_EQ(do_fclose(in), 0);
  EXPECT_EQ(do_fclose(in), -1);  // the handle is gone
  // The refused second close must not lower the count again: two opens and two successful closes
  // leave exactly 0.
  EXPECT_EQ(OpenStreamCount(), 0);
}

TEST(StreamsTest, WriteModeCutsAnExistingFile) {
  test::TempDir dir;
  std::string path = dir.file("f");
  // The older text (13 bytes) is longer than the new one (2), so a tail left uncut would show in
  // the final comparison.
  test::WriteBytes(path, test::ToBytes("a longer text"));
  FileHandle out = do_fopen(path, "wb");
  ASSERT_NE(out, 0);
  do_fwrite("ab", 1, 2, out);
  do_fclose(out);
  EXPECT_EQ(test::ReadBytes(path), test::ToBytes("ab"));
}

TEST(StreamsTest, RefusesWhatIsNotAFileToOpen) {
  test::TempDir dir;
  // On Linux plain fopen can open a directory for reading and fail only at the first read, so the
  // refusal has to come from do_fopen itself.
  EXPECT_EQ(do_fopen(dir.path().string(), "rb"), 0);  // a directory
  EXPECT_EQ(do_fopen(dir.path().string(), "wb"), 0);
  EXPECT_EQ(do_fopen(dir.file("missing"), "rb"), 0);
  EXPECT_EQ(do_fopen(dir.file("x"), "r+"), 0);  // a mode the program never uses
  EXPECT_EQ(do_fopen(dir.file("no/such/dir"), "wb"), 0);
  char buf[4];
  // 0 is what a failed open returns and 12345 is no open handle; both must transfer nothing.
  EXPECT_EQ(do_fread(buf, 1, 4, 0), 0);
  EXPECT_EQ(do_fwrite(buf, 1, 4, 12345), 0);
  EXPECT_EQ(OpenStreamCount(), 0);
}

TEST(StreamsTest, ExclusiveCreateNeverOpensAnExistingFile) {
  test::TempDir dir;
  std::string path = dir.file("f");
  test::WriteBytes(path, test::ToBytes("keep"));
  EXPECT_EQ(do_fcreate_exclusive(path), 0);
  EXPECT_EQ(test::ReadBytes(path), test::ToBytes("keep"));
  FileHandle h = do_fcreate_exclusive(dir.file("g"));
  ASSERT_NE(h, 0);
  do_fclose(h);
}

TEST(StreamsTest, TruncateCutsTheFileAndMovesThePosition) {
  test::TempDir dir;
  std::string path = dir.file("f");
  FileHandle h = do_fopen(path, "wb");
  do_fwrite("0123456789", 1, 10, h);
  // The position stood at 10. Left there, the next write would leave a gap of zero bytes from 4 to
  // 9; moved to 4, it puts "xy" straight after "0123".
  ASSERT_TRUE(do_ftruncate(h, 4));
  EXPECT_EQ(do_ftell(h), 4);
  do_fwrite("xy", 1, 2, h);
  EXPECT_TRUE(do_fsync(h));
  do_fclose(h);
  EXPECT_EQ(test::ReadBytes(path), test::ToBytes("0123xy"));
}

TEST(StreamSeamTest, FailsExactlyTheNthCallAndCountsThem) {
  test::TempDir dir;
  test::StreamFaultReset reset;
  std::string path = dir.file("f");
  InjectWriteFault(2, StreamFault::kFail);
  FileHandle out = do_fopen(path, "wb");
  EXPECT_EQ(do_fwrite("ab", 1, 2, out), 2);
  // The failing call stores nothing but still uses up number 2, so the third write goes through
  // and the file reads "abef".
  EXPECT_EQ(do_fwrite("cd", 1, 2, out), 0);
  EXPECT_EQ(do_fwrite("ef", 1, 2, out), 2);
  do_fclose(out);
  EXPECT_EQ(test::ReadBytes(path), test::ToBytes("abef"));

  InjectReadFault(1, StreamFault::kFail);
  // The read hook is given the number the coming read gets, the one a fault is injected at.
  std::vector<std::int64_t> hooked;
  SetReadHook([&](std::int64_t n) { hooked.push_back(n); });
  FileHandle in = do_fopen(path, "rb");
  char buf[4];
  EXPECT_EQ(do_fread(buf, 1, 4, in), 0);
  EXPECT_EQ(do_feof(in), 0);  // an error, not the end
  // The failed read did not move the position, so all four bytes are still there.
  EXPECT_EQ(do_fread(buf, 1, 4, in), 4);
  do_fclose(in);
  // The hook holds a reference to the local `hooked`, so it must be removed before that vector
  // goes out of scope.
  SetReadHook(nullptr);
  EXPECT_EQ(hooked, (std::vector<std::int64_t>{1, 2}));
  StreamCallCounts counts = GetStreamCallCounts();
  EXPECT_EQ(counts.writes, 3);
  EXPECT_EQ(counts.reads, 2);
}

TEST(StreamSeamTest, ShortAndThrowingFaults) {
  test::TempDir dir;
  test::StreamFaultReset reset;
  std::string path = dir.file("f");
  InjectWriteFault(1, StreamFault::kShort);
  FileHandle out = do_fopen(path, "wb");
  EXPECT_EQ(do_fwrite("abcd", 1, 4, out), 2);
  do_fclose(out);
  EXPECT_EQ(test::ReadBytes(path), test::ToBytes("ab"));

  ClearStreamFaults();
  InjectReadFault(1, StreamFault::kShort);
  FileHandle in = do_fopen(path, "rb");
  char buf[4];
  EXPECT_EQ(do_fread(buf, 1, 2, in), 1);
  // A short count alone does not mean the end: one byte is still unread.
  EXPECT_EQ(do_feof(in), 0);
  // Numbers run on from the reads already made, not from this injection: the short read was 1, so
  // the next is 2.
  InjectReadFault(2, StreamFault::kThrow);
  EXPECT_THROW(do_fread(buf, 1, 1, in), std::runtime_error);
  do_fclose(in);
}

#if defined(__linux__)
// A sync the system refuses is a failure: fsync on a pipe fails (EINVAL), with no injected
// fault anywhere.
TEST(StreamsTest, ASyncTheSystemRefusesFails) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  test::StreamFaultReset reset;
  // do_fopen takes only a path, and this one opens the pipe's write end anew; do_fclose closes
  // that new descriptor, and the original two are closed separately.
  FileHandle h = do_fopen("/proc/self/fd/" + std::to_string(ends[1]), "wb");
  ASSERT_NE(h, 0);
  EXPECT_FALSE(do_fsync(h));
  // A refused sync is counted too.
  EXPECT_EQ(GetStreamCallCounts().syncs, 1);
  EXPECT_EQ(do_fclose(h), 0);
  ::close(ends[0]);
  ::close(ends[1]);
}
#endif

}  // namespace
}  // namespace vek
