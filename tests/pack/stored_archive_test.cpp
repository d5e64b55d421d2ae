// SPDX-License-Identifier: MIT
// What a pack stores: only what it read from files that held still while they were read.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "backend/stream_faults.h"
#include "codec/block_codec.h"
#include "format/messages.h"
#include "pack/archive_builder.h"
#include "pack/archive_check.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class StoredArchiveTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    database_ = dir_.file("DatabaseArchive.dat");
    Write(database_, test::Pattern(300000, 1));
    Write(dir_.file("CableBoxArchive1.dat"), test::Pattern(1000, 2));
  }
  // Writes a data file dated an hour back, so that any later write shows in its times however
  // coarse the file system's clock is.
  void Write(const std::string& path, const Bytes& bytes) {
    test::WriteBytes(path, bytes);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  std::string ArchivePath() const { return dir_.prefix() + test::ArchiveNameToday(); }
  void Pack() {
    WorkerPool pool(GetParam());
    CompressFilesIntoArchive(dir_.prefix(), pool);
  }
  // Packs with the next read of a data file failing: the database's member fails, and the
  // cable box's is packed.
  void PackWithAFailedMember() {
    InjectReadFault(GetStreamCallCounts(StreamRole::kDataFile).reads + 1, StreamFault::kFail,
                    StreamRole::kDataFile);
    Pack();
    ClearStreamFaults();
  }
  std::vector<test::DecodedMember> Members() const {
    return test::DecodeArchive(test::ReadBytes(ArchivePath()));
  }

  test::TempDir dir_;
  test::NoticeCapture notices_;
  test::StreamFaultReset reset_;
  std::string database_;
};

void Append(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The database changes at the second read of the run, while it is read: the member is read
// again from its start and stored whole, as the file stands after the change.
TEST_P(StoredArchiveTest, AFileThatChangesWhileItIsPackedIsReadAgainWhole) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
  };
  const Case cases[] = {
      {"shrunk", [](const std::string& p) { fs::resize_file(p, 100000); }},
      {"grown", [](const std::string& p) { Append(p, test::Pattern(50000, 3)); }},
      {"rewritten in place",
       [](const std::string& p) {
         std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
         const Bytes other = test::Noise(300000, 4);
         f.write(reinterpret_cast<const char*>(other.data()),
                 static_cast<std::streamsize>(other.size()));
       }},
      {"replaced by rename",
       [](const std::string& p) {
         test::WriteBytes(p + ".new", test::Pattern(200000, 5));
         fs::rename(p + ".new", p);
       }},
  };
  for (const Case& c : cases) {
    // Windows refuses to rename over a file that is open.
    if (!test::kPosix && std::string(c.what) == "replaced by rename") continue;
    Write(database_, test::Pattern(300000, 1));
    const std::int64_t before = GetStreamCallCounts(StreamRole::kDataFile).reads;
    SetReadHook(
        [&](std::int64_t n) {
          if (n == before + 2) c.change(database_);
        },
        StreamRole::kDataFile);
    Pack();
    SetReadHook(nullptr);
    EXPECT_TRUE(notices_.lines().empty()) << c.what;
    auto members = Members();
    ASSERT_EQ(members.size(), 2u) << c.what;
    EXPECT_EQ(members[0].name, "DatabaseArchive.dat");
    EXPECT_TRUE(members[0].content == test::ReadBytes(database_)) << c.what;
    EXPECT_EQ(members[1].name, "CableBoxArchive1.dat");
    EXPECT_FALSE(dir_.HasTemporaryFile());
  }
  if (!test::kPosix) return;
  // The name is a symlink that is turned to another file while the first is read: the file
  // read never changes, but the name no longer leads to it, so the other is read and stored.
  const std::string first = dir_.file("first.dat");
  const std::string second = dir_.file("second.dat");
  Write(first, test::Pattern(300000, 1));
  Write(second, test::Pattern(200000, 5));
  fs::remove(database_);
  fs::create_symlink(first, database_);
  const std::int64_t before = GetStreamCallCounts(StreamRole::kDataFile).reads;
  SetReadHook(
      [&](std::int64_t n) {
        if (n != before + 2) return;
        fs::create_symlink(second, database_ + ".new");
        fs::rename(database_ + ".new", database_);
      },
      StreamRole::kDataFile);
  Pack();
  SetReadHook(nullptr);
  EXPECT_TRUE(notices_.lines().empty());
  auto members = Members();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_TRUE(members[0].content == test::Pattern(200000, 5));
  fs::remove(database_);
}

// A file that changes every time it is read fails its member after three readings; the
// older archive of the day is kept byte for byte, and without one the rest is stored.
TEST_P(StoredArchiveTest, AFileThatKeepsChangingFailsItsMember) {
  for (bool older : {true, false}) {
    fs::remove(ArchivePath());
    const Bytes olderBytes =
        test::ArchiveWriter().Member("DatabaseArchive.dat", test::Pattern(10, 6), true).bytes;
    if (older) test::WriteBytes(ArchivePath(), olderBytes);
    test::NoticeCapture notices;
    int changes = 0;
    SetReadHook(
        [&](std::int64_t) {
          Append(database_, {1});
          ++changes;
        },
        StreamRole::kDataFile);
    Pack();
    SetReadHook(nullptr);
    EXPECT_EQ(notices.lines(),
              (std::vector<std::string>{kInputReadError, database_ + ": " + kLeftOutOfTheArchive +
                                                             ": " + kChangedWhilePacked}))
        << older;
    if (older) {
      EXPECT_TRUE(test::ReadBytes(ArchivePath()) == olderBytes);
    } else {
      auto members = Members();
      ASSERT_EQ(members.size(), 1u);
      EXPECT_EQ(members[0].name, "CableBoxArchive1.dat");
    }
    EXPECT_FALSE(dir_.HasTemporaryFile());
    EXPECT_GT(changes, 3);
  }
}

// A file is read at most three times: one that changed at its first two readings and held
// still at its third is stored as it stands then; one that changed at each of three fails its
// member, and so does one that is gone when it is read again. A file that grows while it is
// read is read again once it is past its length at open, not on to its end. The database is
// one block, so each of its readings is one read call; the cable box's comes after them.
TEST_P(StoredArchiveTest, AFileIsReadAtMostThreeTimes) {
  struct Case {
    const char* what;
    int changedReadings;  // a byte is appended before each of the first readings
    bool removed;         // and the file removed at the first
    bool stored;          // the database is in the archive
  };
  const Case cases[] = {
      {"changed twice, held still at its third reading", 2, false, true},
      {"changed at each of three readings", 3, false, false},
      {"gone when it is read again", 1, true, false},
  };
  for (const Case& c : cases) {
    // Windows removes no file that is open.
    if (c.removed && !test::kPosix) continue;
    SCOPED_TRACE(c.what);
    fs::remove(ArchivePath());
    Write(database_, test::Pattern(1000, 1));
    test::NoticeCapture notices;
    const std::int64_t before = GetStreamCallCounts(StreamRole::kDataFile).reads;
    SetReadHook(
        [&](std::int64_t n) {
          if (n - before > c.changedReadings) return;
          Append(database_, {1});
          if (c.removed) fs::remove(database_);
        },
        StreamRole::kDataFile);
    Pack();
    SetReadHook(nullptr);
    const std::vector<test::DecodedMember> members = Members();
    if (c.stored) {
      EXPECT_TRUE(notices.lines().empty()) << ::testing::PrintToString(notices.lines());
      ASSERT_EQ(members.size(), 2u);
      EXPECT_TRUE(members[0].content == test::ReadBytes(database_));
      EXPECT_EQ(members[0].content.size(), 1002u);
    } else {
      EXPECT_EQ(notices.lines(),
                (std::vector<std::string>{kInputReadError, database_ + ": " + kLeftOutOfTheArchive +
                                                               ": " + kChangedWhilePacked}));
      ASSERT_EQ(members.size(), 1u);
      EXPECT_EQ(members[0].name, "CableBoxArchive1.dat");
    }
    EXPECT_FALSE(dir_.HasTemporaryFile());
  }
  // Grows by a block before every read of its first reading (at most 20 times): that reading
  // ends once it is past the length at open, and the next, of a file that holds still, is
  // stored.
  fs::remove(ArchivePath());
  Write(database_, test::Pattern(300000, 1));
  std::int64_t firstOpens = -1;
  int grown = 0;
  SetReadHook(
      [&](std::int64_t) {
        const std::int64_t opens = GetStreamCallCounts(StreamRole::kDataFile).opens;
        if (firstOpens < 0) firstOpens = opens;
        if (opens != firstOpens || grown == 20) return;
        Append(database_, test::Pattern(BlockSize, 4));
        ++grown;
      },
      StreamRole::kDataFile);
  Pack();
  SetReadHook(nullptr);
  EXPECT_TRUE(notices_.lines().empty()) << ::testing::PrintToString(notices_.lines());
  EXPECT_LT(grown, 20);
  const std::vector<test::DecodedMember> members = Members();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_TRUE(members[0].content == test::ReadBytes(database_));
}

// A run with a failed member, and a clean run that stores its archive in the failed run's
// window between its look at the folder and its rename: the clean archive survives, whether
// the failed run found no archive of the day or one that does not restore.
TEST_P(StoredArchiveTest, AFailedRunNeverReplacesWhatAnotherRunStoredMeanwhile) {
  for (bool unsoundOlder : {false, true}) {
    fs::remove(ArchivePath());
    if (unsoundOlder) test::WriteBytes(ArchivePath(), {});
    test::NoticeCapture notices;
    std::vector<std::string> cleanNotices;
    InjectReadFault(1, StreamFault::kFail,
                    StreamRole::kDataFile);  // the database fails in the first run
    SetCommitHook([&] {
      test::NoticeCapture clean;
      WorkerPool pool(2);
      CompressFilesIntoArchive(dir_.prefix(), pool);
      cleanNotices = clean.notices();
    });
    Pack();
    EXPECT_EQ(notices.notices(), std::vector<std::string>{kInputReadError}) << unsoundOlder;
    EXPECT_TRUE(cleanNotices.empty());
    auto members = Members();
    ASSERT_EQ(members.size(), 2u) << unsoundOlder;
    EXPECT_TRUE(members[0].content == test::ReadBytes(database_));
    EXPECT_FALSE(dir_.HasTemporaryFile());
    ClearStreamFaults();
  }
}

// An archive of the day that does not restore is replaced by a run with a failed member, so
// the day keeps a backup; one that restores is kept byte for byte.
TEST_P(StoredArchiveTest, AnUnsoundOlderArchiveDoesNotBlockTheDay) {
  const Bytes sound =
      test::ArchiveWriter().Member("DatabaseArchive.dat", test::Pattern(70000, 7), true).bytes;
  Bytes damaged = sound;
  damaged[damaged.size() / 2] ^= 0x55;  // inside the first block's data
  struct Case {
    const char* what;
    Bytes older;
    bool replaced;
  };
  const Case cases[] = {
      {"empty", {}, true},
      {"cut", Bytes(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(sound.size() / 3)),
       true},
      {"damaged", damaged, true},
      {"sound", sound, false},
  };
  for (const Case& c : cases) {
    test::WriteBytes(ArchivePath(), c.older);
    test::NoticeCapture notices;
    PackWithAFailedMember();
    EXPECT_EQ(notices.notices(), std::vector<std::string>{kInputReadError}) << c.what;
    if (c.replaced) {
      auto members = Members();
      ASSERT_EQ(members.size(), 1u) << c.what;
      EXPECT_EQ(members[0].name, "CableBoxArchive1.dat");
    } else {
      EXPECT_TRUE(test::ReadBytes(ArchivePath()) == c.older) << c.what;
    }
    EXPECT_FALSE(dir_.HasTemporaryFile());
  }
}

// Whatever else is at the archive's name in a run with a failed member is no archive of the
// day and takes no time to find so: a FIFO, a device, a dangling or another user's symlink and
// an unreadable file are replaced by the new archive (the entry itself, never what a link leads
// to), and the run ends on its own.
TEST_P(StoredArchiveTest, NothingElseAtTheArchivesNameHangsOrHidesTheDay) {
  VEK_SKIP_UNLESS_POSIX();
  const Bytes sound =
      test::ArchiveWriter().Member("DatabaseArchive.dat", test::Pattern(700, 7), true).bytes;
  test::TempDir elsewhere;
  const std::string soundElsewhere = elsewhere.file("sound.z");
  const bool root = test::RunningAsRoot();
  struct Case {
    const char* what;
    std::string plant;  // shell text; $A is the archive's path, $S a sound archive elsewhere
    bool replaced;
  };
  const Case cases[] = {
      {"a FIFO", "mkfifo \"$A\"", true},
      {"a device", "ln -s /dev/zero \"$A\"", true},
      {"a dangling symlink", "ln -s missing.z \"$A\"", true},
      // Root reads any file, so there the sound archive is one.
      {"an unreadable sound archive", "cp \"$S\" \"$A\" && chmod 000 \"$A\"", !root},
      {"the running user's symlink to a sound archive", "ln -s \"$S\" \"$A\"", false},
  };
  for (const Case& c : cases) {
    test::WriteBytes(soundElsewhere, sound);
    fs::remove(ArchivePath());
    ASSERT_EQ(std::system(("A=" + test::ShellQuote(ArchivePath()) +
                           " S=" + test::ShellQuote(soundElsewhere) + " && " + c.plant)
                              .c_str()),
              0)
        << c.what;
    test::NoticeCapture notices;
    PackWithAFailedMember();
    EXPECT_EQ(notices.notices(), std::vector<std::string>{kInputReadError}) << c.what;
    if (c.replaced) {
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(ArchivePath()))) << c.what;
      auto members = Members();
      ASSERT_EQ(members.size(), 1u) << c.what;
      EXPECT_EQ(members[0].name, "CableBoxArchive1.dat");
    } else {
      EXPECT_TRUE(test::ReadBytes(ArchivePath()) == sound) << c.what;
    }
    EXPECT_TRUE(test::ReadBytes(soundElsewhere) == sound) << c.what;
    EXPECT_FALSE(dir_.HasTemporaryFile());
  }
  if (!root) return;
  // Another user's symlink to a sound archive is not followed: the link is replaced.
  test::WriteBytes(soundElsewhere, sound);
  fs::remove(ArchivePath());
  fs::create_symlink(soundElsewhere, ArchivePath());
  ASSERT_EQ(std::system(("chown -h 65534:65534 " + test::ShellQuote(ArchivePath())).c_str()), 0);
  test::NoticeCapture notices;
  PackWithAFailedMember();
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(ArchivePath())));
  EXPECT_EQ(Members().size(), 1u);
  EXPECT_TRUE(test::ReadBytes(soundElsewhere) == sound);
}

// The unsound archive of the day that a run with a failed member found is rewritten in place
// while the run packs (copied back from a good one, restored over itself): the same file, but
// no longer the version that was tested, so it is kept.
TEST_P(StoredArchiveTest, AnOlderArchiveRewrittenInPlaceDuringTheRunIsKept) {
  const Bytes sound =
      test::ArchiveWriter().Member("DatabaseArchive.dat", test::Pattern(70000, 7), true).bytes;
  Bytes damaged = sound;
  damaged[damaged.size() / 2] ^= 0x55;  // the same length as the sound one
  test::WriteBytes(ArchivePath(), damaged);
  SetCommitHook([&] {
    std::fstream f(ArchivePath(), std::ios::binary | std::ios::in | std::ios::out);
    f.write(reinterpret_cast<const char*>(sound.data()),
            static_cast<std::streamsize>(sound.size()));
  });
  PackWithAFailedMember();
  EXPECT_EQ(notices_.notices(), std::vector<std::string>{kInputReadError});
  EXPECT_TRUE(test::ReadBytes(ArchivePath()) == sound);
  EXPECT_FALSE(dir_.HasTemporaryFile());
}

// The archive is read back before it is stored: a byte changed on its way to the disk, a
// member's name changed, or a block compressed from other bytes than were read is caught,
// and the older archive of the day is kept. Each change is made to the bytes of one write to
// the temporary archive.
TEST_P(StoredArchiveTest, WhatIsStoredIsReadBackAsPacked) {
  // Bytes that do not compress: each block is stored in the deflate stream as it is, so that
  // the stream stays valid with one of its bytes changed and its checksum set to match.
  Write(database_, test::Noise(300000, 7));
  Pack();
  const Bytes older = test::ReadBytes(ArchivePath());
  // Offsets in the first member: its marker is 4 bytes, then the name, then the fields.
  const std::size_t nameByte = 4;
  const std::size_t dataStart = 4 + std::string("DatabaseArchive.dat").size() + 1 + 8;
  // The first block's zlib stream with its first raw byte changed: the header (2 bytes) and
  // the first stored block's own header (1 byte, then its length and the length's complement)
  // come first; the stream's last 4 bytes are the Adler-32 of the raw bytes. False when the
  // stream does not begin with a stored block.
  const auto otherBytes = [](Bytes& stream) {
    if (stream.size() < 12 || (stream[2] & 0x06) != 0) return false;
    Bytes raw(BlockSize);
    uLongf rawLength = BlockSize;
    if (uncompress(raw.data(), &rawLength, stream.data(), static_cast<uLong>(stream.size())) !=
        Z_OK) {
      return false;
    }
    stream[7] ^= 0x01;
    raw[0] ^= 0x01;
    const uLong sum = adler32(adler32(0L, Z_NULL, 0), raw.data(), static_cast<uInt>(rawLength));
    for (int i = 0; i < 4; ++i) {
      stream[stream.size() - 4 + static_cast<std::size_t>(i)] =
          static_cast<unsigned char>(sum >> (24 - 8 * i));
    }
    return true;
  };
  struct Case {
    const char* what;
    std::size_t at;    // the offset in the temporary archive of the write to change
    std::size_t flip;  // the byte of that write to change, or kNoByte: make it other bytes
    std::string detail;
  };
  constexpr std::size_t kNoByte = ~std::size_t{0};
  const Case cases[] = {
      {"a byte of a block", dataStart, 100,
       "read back: member 1 (DatabaseArchive.dat), block 1, byte " + std::to_string(dataStart) +
           ": "},
      {"a member's name", nameByte, 0, "read back: member 1 (DatabaseArchive.dat), named "},
      {"a block compressed from other bytes", dataStart, kNoByte,
       "read back: member 1 (DatabaseArchive.dat), block 1 is not the one packed"},
  };
  for (const Case& c : cases) {
    test::NoticeCapture notices;
    // Set on the thread that writes the archive.
    std::atomic<bool> changed{false};
    SetWriteChange([&](const std::string& path, std::int64_t at, Bytes& bytes) {
      if (FileNameOf(path).rfind(kTemporaryPrefix, 0) != 0) return;
      if (at != static_cast<std::int64_t>(c.at)) return;
      if (c.flip == kNoByte) {
        changed = otherBytes(bytes);
      } else if (bytes.size() > c.flip) {
        bytes[c.flip] ^= 0x01;
        changed = true;
      }
    });
    Pack();
    ClearStreamFaults();
    ASSERT_TRUE(changed) << c.what;
    EXPECT_EQ(notices.notices(), std::vector<std::string>{kArchiveWriteError}) << c.what;
    ASSERT_EQ(notices.lines().size(), 2u) << c.what;
    EXPECT_EQ(notices.lines()[1].rfind(c.detail, 0), 0u) << c.what << ": " << notices.lines()[1];
    EXPECT_TRUE(test::ReadBytes(ArchivePath()) == older) << c.what;
    EXPECT_FALSE(dir_.HasTemporaryFile());
  }
  // Read back or not, a pack is the same archive at every thread count.
  for (int threads : {1, 15}) {
    test::NoticeCapture notices;
    WorkerPool pool(threads);
    CompressFilesIntoArchive(dir_.prefix(), pool);
    EXPECT_TRUE(notices.notices().empty());
    EXPECT_TRUE(test::ReadBytes(ArchivePath()) == older) << threads;
  }
}

// The archive is read back while it is written: with the data reading held at a block in the
// middle of the database, the read-back reads the blocks written before it (a read-back at
// the end would read nothing until the data is all read, and the wait would give up).
TEST_P(StoredArchiveTest, TheArchiveIsReadBackWhileItIsWritten) {
  if (GetParam() == 1) GTEST_SKIP() << "one thread reads the archive back once it is written";
  Write(database_, test::Pattern(40 * 65536, 5));
  // The read-back's reads of the first member's header and of a few of its blocks.
  const std::int64_t someBlocksRead = 1 + 20 + 3 * 4;
  std::int64_t readBackMeanwhile = 0;
  SetReadHook(
      [&](std::int64_t n) {
        if (n != 30) return;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (GetStreamCallCounts(StreamRole::kTemporaryReadBack).reads < someBlocksRead &&
               std::chrono::steady_clock::now() < giveUp) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        readBackMeanwhile = GetStreamCallCounts(StreamRole::kTemporaryReadBack).reads;
      },
      StreamRole::kDataFile);
  Pack();
  SetReadHook(nullptr);
  EXPECT_TRUE(notices_.lines().empty());
  EXPECT_GE(readBackMeanwhile, someBlocksRead);
  const auto members = Members();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_TRUE(members[0].content == test::ReadBytes(database_));
}

// When the last data file fails, the member before it is marked last afresh, over a marker the
// read-back may have read: the archive is then read back again from its start, so a byte
// changed on its way to the disk is still caught and nothing is stored.
TEST_P(StoredArchiveTest, AnArchiveWhoseLastMarkerIsWrittenAfreshIsReadBackWhole) {
  Write(database_, test::Noise(300000, 7));  // five reads: four full blocks and the rest
  const std::size_t dataStart = 4 + std::string("DatabaseArchive.dat").size() + 1 + 8;
  fs::remove(ArchivePath());
  SetWriteChange([&](const std::string& path, std::int64_t at, Bytes& bytes) {
    if (FileNameOf(path).rfind(kTemporaryPrefix, 0) == 0 &&
        at == static_cast<std::int64_t>(dataStart) && bytes.size() > 100) {
      bytes[100] ^= 0x01;
    }
  });
  InjectReadFault(6, StreamFault::kFail, StreamRole::kDataFile);  // CableBoxArchive1.dat's first
  Pack();
  ClearStreamFaults();
  EXPECT_EQ(notices_.notices(), (std::vector<std::string>{kInputReadError, kArchiveWriteError}));
  ASSERT_EQ(notices_.lines().size(), 4u);
  EXPECT_EQ(notices_.lines()[3].rfind("read back: member 1 (DatabaseArchive.dat), ", 0), 0u)
      << notices_.lines()[3];
  EXPECT_FALSE(fs::exists(ArchivePath()));
  EXPECT_FALSE(dir_.HasTemporaryFile());
}

// The day's archive is replaced while others read it: a reader that shares deleting (this
// program's own AT, a restore, a copy) reads on in the old file. One that does not share it
// (the C library's fopen on Windows) keeps it from being replaced for as long as it holds it
// there: after a short wait the pack fails naming the archive, and the older one stays.
TEST_P(StoredArchiveTest, TheDaysArchiveIsReplacedWhileOthersReadIt) {
  Pack();
  ASSERT_TRUE(notices_.notices().empty());
  struct Holder {
    const char* what;
    bool sharesDeleting;  // or lets go within the pack's wait
    std::function<std::function<void()>(const std::string& path)> hold;  // gives the release
  };
  const Holder holders[] = {
      {"the archive reader's open", true,
       [](const std::string& path) {
         const FileHandle handle = do_fopen_archive(path);
         EXPECT_NE(handle, 0);
         return [handle] { do_fclose(handle); };
       }},
      {"an open with read and write sharing only", false,
       [](const std::string& path) {
         auto in = std::make_shared<std::ifstream>(test::Utf8Path(path), std::ios::binary);
         EXPECT_TRUE(in->is_open());
         return [in] { in->close(); };
       }},
      {"an open without delete sharing that ends after a moment, as a scanner's", true,
       [](const std::string& path) {
         auto in = std::make_shared<std::ifstream>(test::Utf8Path(path), std::ios::binary);
         EXPECT_TRUE(in->is_open());
         auto closer = std::make_shared<std::thread>([in] {
           std::this_thread::sleep_for(std::chrono::milliseconds(300));
           in->close();
         });
         return [closer] { closer->join(); };
       }},
  };
  int round = 2;
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.what);
    const Bytes older = test::ReadBytes(ArchivePath());
    const Bytes content = test::Pattern(300000, ++round);
    Write(database_, content);
    std::function<void()> release = h.hold(ArchivePath());
    test::NoticeCapture notices;
    Pack();
    release();
    if (h.sharesDeleting || test::kPosix) {
      EXPECT_TRUE(notices.notices().empty()) << ::testing::PrintToString(notices.lines());
      const std::vector<test::DecodedMember> members = Members();
      ASSERT_FALSE(members.empty());
      EXPECT_TRUE(members[0].content == content);
    } else {
      EXPECT_EQ(notices.notices(), std::vector<std::string>{kArchiveWriteError});
      ASSERT_GE(notices.lines().size(), 2u);
      EXPECT_EQ(notices.lines()[1].rfind(ArchivePath() + ": ", 0), 0u) << notices.lines()[1];
      EXPECT_TRUE(test::ReadBytes(ArchivePath()) == older);
    }
    EXPECT_FALSE(dir_.HasTemporaryFile());
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, StoredArchiveTest, ::testing::Values(1, 8),
                         [](const auto& p) { return std::to_string(p.param) + "threads"; });

}  // namespace
}  // namespace vek

namespace vek {
namespace {

// What the pack claims to have written, for `content` packed as the member `name`.
PackedMember PackedAs(const std::string& name, const test::Bytes& content) {
  PackedMember m{0, 0600, name, {}};
  for (std::size_t at = 0; at < content.size(); at += BlockSize) {
    const std::int32_t n =
        static_cast<std::int32_t>(std::min<std::size_t>(BlockSize, content.size() - at));
    m.blocks.push_back({n, BlockCrc32(content.data() + at, n)});
  }
  return m;
}

// The read-back holds the archive to what was packed, not only to what reads cleanly: a
// member with fewer blocks, fewer members or bytes after the last one are each found, and
// said where.
TEST(ReadBackTest, ASoundArchiveThatIsNotWhatWasPackedIsFound) {
  const test::Bytes a = test::Pattern(70000, 1);  // two blocks
  const test::Bytes b = test::Pattern(100, 2);
  const test::Bytes firstBlock(a.begin(), a.begin() + BlockSize);
  struct Case {
    const char* what;
    test::Bytes archive;
    std::vector<PackedMember> packed;
    const char* detail;  // "" for an archive that is what was packed
  };
  const Case cases[] = {
      {"what was packed",
       test::ArchiveWriter().Member("a.dat", a, false).Member("b.dat", b, true).bytes,
       {PackedAs("a.dat", a), PackedAs("b.dat", b)},
       ""},
      {"a member with fewer blocks",
       test::ArchiveWriter().Member("a.dat", firstBlock, true).bytes,
       {PackedAs("a.dat", a)},
       "read back: member 1 (a.dat), ends early"},
      {"fewer members",
       test::ArchiveWriter().Member("a.dat", a, true).bytes,
       {PackedAs("a.dat", a), PackedAs("b.dat", b)},
       "read back: 2 members packed, fewer found"},
      {"bytes after the last member",
       test::ArchiveWriter().Member("a.dat", a, true).Raw(test::ToBytes("xyz")).bytes,
       {PackedAs("a.dat", a)},
       "read back: bytes after the last member"},
  };
  test::TempDir dir;
  WorkerPool pool(2);
  for (const Case& c : cases) {
    const std::string path = dir.file("x.z");
    test::WriteBytes(path, c.archive);
    std::string detail;
    EXPECT_EQ(ReadsBackAsPacked(path, c.packed, pool, detail), *c.detail == '\0') << c.what;
    EXPECT_EQ(detail, c.detail) << c.what;
  }
}

}  // namespace
}  // namespace vek
