// SPDX-License-Identifier: MIT
// The built program beside other users and other runs: the folder's lock only a user who may
// write the folder can hold, a bounded wait for it that a stop ends, restored files as private as
// their archive, and names and folders that never reach stderr raw. Where a second user is
// needed the tests run as root and use the user 65534 (nobody), and skip elsewhere.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "format/messages.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

// Runs a command as the helper user (65534) when the tests run as root, else as this user.
std::string AsOtherUser() {
  return test::RunningAsRoot() ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
}

// A process that holds an exclusive flock of `path` (opened for reading, or created for
// writing with `create`) until the test ends, run by `as`; the constructor returns once the
// lock is held.
class LockHolder {
 public:
  LockHolder(const std::string& path, bool create, const std::string& as) {
    fs::permissions(ready_.path(), fs::perms::all);
    const std::string ready = ready_.file("held");
    const std::string script = std::string("exec 9") + (create ? ">" : "<") + ShellQuote(path) +
                               " && flock 9 && : >" + ShellQuote(ready) + " && exec sleep 300";
    test::ProcessResult r = test::RunShell(
        as + "sh -c " + ShellQuote(script) + " >/dev/null 2>&1 & echo $!", ready_.prefix());
    pid_ = r.out;
    for (int i = 0; i < 1000 && !fs::exists(ready); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    held_ = fs::exists(ready);
  }
  ~LockHolder() {
    if (!pid_.empty()) test::RunShell("kill " + pid_, "/");
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool held() const { return held_; }

 private:
  test::TempDir ready_;
  std::string pid_;
  bool held_ = false;
};

// A folder with one data file and a sound archive of the day from an earlier run, owned by
// the user `owner` names ("" for this user).
struct PackFolder {
  explicit PackFolder(const std::string& archiveName) : archive(dir.file(archiveName)) {
    test::WriteBytes(dir.file("DatabaseArchive.dat"), test::Pattern(5000, 1));
    older = test::ArchiveWriter().Member("DatabaseArchive.dat", test::Pattern(10, 2), true).bytes;
    test::WriteBytes(archive, older);
  }
  void GiveTo(const std::string& owner) const {
    if (!owner.empty()) {
      EXPECT_EQ(std::system(("chown -R " + owner + " " + ShellQuote(dir.path().string())).c_str()),
                0);
    }
  }
  test::TempDir dir;
  std::string archive;
  test::Bytes older;
};

// Another user who may only read the folder takes the lock the program used to take (a flock
// of the folder itself): the pack neither waits for it nor skips anything, and stores.
TEST(OtherUsersTest, AFlockOfTheFolderByAnotherUserNeverHoldsThePack) {
  VEK_SKIP_UNLESS_POSIX();
  if (!test::RunningAsRoot()) GTEST_SKIP() << "needs root, to run a second user";
  test::OnOneDay([&](const std::string& name) {
    PackFolder f(name);
    fs::permissions(f.dir.path(), static_cast<fs::perms>(0755));
    LockHolder holder(f.dir.path().string(), false, AsOtherUser());
    ASSERT_TRUE(holder.held());
    // `timeout` only bounds a run that would wait for the other user; no time is asserted.
    test::ProcessResult r = test::RunVekcompress("AC ./", f.dir.path().string(), "timeout -k 5 60");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::DecodeArchive(test::ReadBytes(f.archive))[0].content, test::Pattern(5000, 1));
  });
}

// The folder's lock held by another run of a user who may write the folder, here in a folder
// that user may write but not read (0333): the pack waits no longer than the bound and fails
// with its message, a stop ends the wait at once, and each keeps the older archive. Without
// the holder the same pack takes the lock and stores, and leaves no lock file behind.
TEST(OtherUsersTest, AHeldLockFailsWithinTheBoundAndAStopEndsTheWait) {
  VEK_SKIP_UNLESS_POSIX();
  test::OnOneDay([&](const std::string& name) {
    PackFolder f(name);
    const std::string as = AsOtherUser();
    f.GiveTo(test::RunningAsRoot() ? "65534:65534" : "");
    const std::string lock = f.dir.file(kFolderLockName);
    {
      LockHolder holder(lock, true, as);
      ASSERT_TRUE(holder.held());
      fs::permissions(f.dir.path(), static_cast<fs::perms>(0333));
      test::ProcessResult r =
          test::RunVekcompress("AC ./", f.dir.path().string(), "timeout -k 5 120 " + as);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, "vekcompress: Error writing compressed archive.\nvekcompress: ./" +
                           std::string(kFolderLockName) + ": held by another run for " +
                           std::to_string(kFolderLockWaitMilliseconds / 1000) +
                           " s\nvekcompress: ./" + name + ": " + kNotStoredOlderKept + "\n");
      // Stopped while it waits (or, on a slow machine, while it packs): nothing is stored.
      // The wait is bounded, so a stop it ignored would still end; no timeout is needed.
      r = test::RunShell(
          as + ShellQuote(VEK_BINARY) + " AC ./ & p=$!; sleep 2; kill -TERM $p; wait $p",
          f.dir.path().string());
      EXPECT_EQ(r.exitCode, 143);
      EXPECT_EQ(r.err, "");
      fs::permissions(f.dir.path(), static_cast<fs::perms>(0755));
      EXPECT_TRUE(test::ReadBytes(f.archive) == f.older);
      EXPECT_EQ(f.dir.Entries(),
                (std::vector<std::string>{kFolderLockName, name, "DatabaseArchive.dat"}));
      fs::permissions(f.dir.path(), static_cast<fs::perms>(0333));
    }
    test::ProcessResult r =
        test::RunVekcompress("AC ./", f.dir.path().string(), "timeout -k 5 120 " + as);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    fs::permissions(f.dir.path(), static_cast<fs::perms>(0755));
    EXPECT_EQ(f.dir.Entries(), (std::vector<std::string>{name, "DatabaseArchive.dat"}));
    EXPECT_EQ(test::DecodeArchive(test::ReadBytes(f.archive))[0].content, test::Pattern(5000, 1));
  });
}

// Anything but a regular file at the lock file's name (planted by a user who may write the
// folder) makes the lock one that cannot be taken: the pack fails at once with its message
// and keeps the older archive; it never follows the link nor waits on the FIFO.
TEST(OtherUsersTest, ALockNameThatIsNoFileFailsAtOnce) {
  VEK_SKIP_UNLESS_POSIX();
  test::OnOneDay([&](const std::string& name) {
    struct Case {
      const char* what;
      std::string plant;  // shell text; $L is the lock file's path
      const char* reason;
    };
    const Case cases[] = {
        {"a symlink", "ln -s elsewhere \"$L\"", "not a regular file"},
        {"a FIFO", "mkfifo \"$L\"", "not a regular file"},
        {"a folder", "mkdir \"$L\"", "Is a directory"},
    };
    for (const Case& c : cases) {
      PackFolder f(name);
      const std::string lock = f.dir.file(kFolderLockName);
      ASSERT_EQ(std::system(("L=" + ShellQuote(lock) + " && " + c.plant).c_str()), 0);
      test::ProcessResult r =
          test::RunVekcompress("AC ./", f.dir.path().string(), "timeout -k 5 60");
      EXPECT_EQ(r.exitCode, 1) << c.what;
      EXPECT_EQ(r.err, "vekcompress: Error writing compressed archive.\nvekcompress: ./" +
                           std::string(kFolderLockName) + ": " + c.reason + "\nvekcompress: ./" +
                           name + ": " + kNotStoredOlderKept + "\n")
          << c.what;
      EXPECT_TRUE(test::ReadBytes(f.archive) == f.older) << c.what;
      EXPECT_FALSE(fs::exists(f.dir.file("elsewhere"))) << c.what;
      EXPECT_FALSE(f.dir.HasTemporaryFile()) << c.what;
    }
  });
}

// Another user's lock file in a folder both may write, which this user may not open (what a
// killed run as root leaves): it cannot be told from a held lock, so the pack fails at once,
// names the file and says what to do, and keeps the older archive.
TEST(OtherUsersTest, AnotherUsersLockFileFailsAtOnceWithWhatToDo) {
  VEK_SKIP_UNLESS_POSIX();
  if (!test::RunningAsRoot()) GTEST_SKIP() << "needs root, to run a second user";
  test::OnOneDay([&](const std::string& name) {
    PackFolder f(name);
    f.GiveTo("65534:65534");
    fs::permissions(f.dir.path(), static_cast<fs::perms>(0755));
    const std::string lock = f.dir.file(kFolderLockName);
    test::WriteBytes(lock, {});
    fs::permissions(lock, static_cast<fs::perms>(0600));
    const test::ProcessResult r =
        test::RunVekcompress("AC ./", f.dir.path().string(), "timeout -k 5 120 " + AsOtherUser());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "vekcompress: Error writing compressed archive.\nvekcompress: ./" +
                         std::string(kFolderLockName) + ": " + kLockFileUnopenable +
                         "Permission denied" + kLockFileRemoveHint + "\nvekcompress: ./" + name +
                         ": " + kNotStoredOlderKept + "\n");
    EXPECT_TRUE(test::ReadBytes(f.archive) == f.older);
    EXPECT_FALSE(f.dir.HasTemporaryFile());
  });
}

// Where the user may not give a file away, its group is kept only where the user is in it: a
// restore over a file of the user's other group keeps that group, and a new archive takes the
// group of the one it replaces only where the user (root too) is in that group. The runs are
// the helper user's (65534) and root's, each with a second group of its own.
TEST(OtherUsersTest, AGroupIsKeptOnlyWhereTheUserIsInIt) {
  VEK_SKIP_UNLESS_POSIX();
  if (!test::RunningAsRoot()) GTEST_SKIP() << "needs root, to run a user with a second group";
  const std::string helperIn = "setpriv --reuid=65534 --regid=65534 --groups=4242 ";
  const std::string helperOut = "setpriv --reuid=65534 --regid=65534 --groups=4243 ";
  struct Case {
    const char* what;
    std::string as;
    bool restore;       // AD over a file, or AC over an older archive
    const char* older;  // the owner of the file replaced
    const char* owner;  // the new file's
  };
  const Case cases[] = {
      {"a restore by a user in the file's group", helperIn, true, "0:4242", "65534:4242"},
      {"a pack by a user in the older archive's group", helperIn, false, "0:4242", "65534:4242"},
      {"a pack by a user not in it", helperOut, false, "0:4242", "65534:65534"},
      {"a pack by root not in it", "setpriv --groups=4243 ", false, "65534:4242", "0:0"},
  };
  test::OnOneDay([&](const std::string& name) {
    for (const Case& c : cases) {
      PackFolder f(name);
      const std::string target = c.restore ? f.dir.file("DatabaseArchive.dat") : f.archive;
      if (c.restore) {
        test::WriteBytes(
            f.dir.file("x.z"),
            test::ArchiveWriter().Member("DatabaseArchive.dat", test::Pattern(300, 3), true).bytes);
      }
      f.GiveTo("65534:65534");
      fs::permissions(f.dir.path(), static_cast<fs::perms>(0755));
      ASSERT_EQ(std::system(("chown " + std::string(c.older) + " " + ShellQuote(target) +
                             " && chmod 0644 " + ShellQuote(target))
                                .c_str()),
                0);
      const test::ProcessResult r =
          test::RunVekcompress(c.restore ? "AD ./ x.z" : "AC ./", f.dir.path().string(), c.as);
      EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
      EXPECT_EQ(test::OwnerOf(target), c.owner) << c.what;
    }
  });
}

// A restored file that replaces nothing, or replaces a symlink, is no more open than the
// archive (0600 here, under a umask of 022); one that replaces a regular file keeps its bits.
// As root, the helper user can read none of the new files.
TEST(OtherUsersTest, RestoredFilesAreAsPrivateAsTheArchive) {
  VEK_SKIP_UNLESS_POSIX();
  test::TempDir dir;
  test::TempDir elsewhere;
  fs::permissions(dir.path(), static_cast<fs::perms>(0755));
  const test::Bytes content = test::Pattern(300, 3);
  test::WriteBytes(dir.file("x.z"), test::ArchiveWriter()
                                        .Member("New.dat", content, false)
                                        .Member("Linked.dat", content, false)
                                        .Member("Replaced.dat", content, true)
                                        .bytes);
  fs::permissions(dir.file("x.z"), static_cast<fs::perms>(0600));
  test::WriteBytes(elsewhere.file("target"), test::ToBytes("theirs"));
  fs::permissions(elsewhere.file("target"), static_cast<fs::perms>(0644));
  fs::create_symlink(elsewhere.file("target"), dir.file("Linked.dat"));
  test::WriteBytes(dir.file("Replaced.dat"), test::ToBytes("old"));
  fs::permissions(dir.file("Replaced.dat"), static_cast<fs::perms>(0644));
  test::ProcessResult r = test::RunVekcompress("AD ./ x.z", dir.path().string(), "umask 022 &&");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::PermsOf(dir.file("New.dat")), static_cast<fs::perms>(0600));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file("Linked.dat"))));
  EXPECT_EQ(test::PermsOf(dir.file("Linked.dat")), static_cast<fs::perms>(0600));
  EXPECT_TRUE(test::ReadBytes(elsewhere.file("target")) == test::ToBytes("theirs"));
  EXPECT_EQ(test::PermsOf(dir.file("Replaced.dat")), static_cast<fs::perms>(0644));
  for (const char* name : {"New.dat", "Linked.dat", "Replaced.dat"})
    EXPECT_TRUE(test::ReadBytes(dir.file(name)) == content) << name;
  if (!test::RunningAsRoot()) return;
  for (const char* name : {"New.dat", "Linked.dat"}) {
    test::ProcessResult read =
        test::RunShell(AsOtherUser() + "cat " + ShellQuote(dir.file(name)), "/");
    EXPECT_NE(read.exitCode, 0) << name;
    EXPECT_EQ(read.out, "") << name;
  }
}

// Names and folders that hold ESC, an OSC title sequence, CR, LF, DEL, a C1 control and bytes
// that are not UTF-8, in every kind of message: no control byte reaches stderr raw (only the
// line ends), and each message has exactly its own lines.
TEST(OtherUsersTest, NoControlByteOfANameOrFolderReachesStderr) {
  VEK_SKIP_UNLESS_POSIX();
  const std::string hostile = "a\x1b[2J\x1b]0;owned\x07\r\nvekcompress: fake\x7f\xc2\x9b\xff";
  test::TempDir dir;
  fs::create_directories(fs::path(dir.file(hostile)));
  test::WriteBytes(dir.file(hostile + "/damaged.z"), {0, 0, 0, 0});
  // A member whose file cannot be created (its name is too long for the folder).
  test::WriteBytes(dir.file("long.z"),
                   test::ArchiveWriter()
                       .Member(hostile + std::string(300, 'n'), test::ToBytes("x"), true)
                       .bytes);
  const std::string folder = ShellQuote(hostile + "/");
  struct Case {
    const char* what;
    std::string args;
    std::size_t lines;
  };
  const Case cases[] = {
      {"a missing folder to pack", "AC " + ShellQuote(hostile + "-missing/"), 3},
      {"a folder without data files", "AC " + folder, 2},
      {"a missing archive", "AD " + folder + " " + ShellQuote(hostile + ".z"), 2},
      {"a damaged archive", "AD " + folder + " damaged.z", 3},
      {"a member's file that cannot be created", "AD ./ long.z", 3},
  };
  for (const Case& c : cases) {
    test::ProcessResult r = test::RunVekcompress(c.args, dir.path().string());
    EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err;
    std::size_t lines = 0;
    for (std::size_t i = 0; i < r.err.size(); ++i) {
      const auto byte = static_cast<unsigned char>(r.err[i]);
      if (byte == '\n') {
        ++lines;
        continue;
      }
      EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << c.what << ": byte " << i << " of " << r.err;
      EXPECT_FALSE(byte == 0xC2 && i + 1 < r.err.size() &&
                   static_cast<unsigned char>(r.err[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(r.err[i + 1]) <= 0x9F)
          << c.what << ": a C1 control at byte " << i;
    }
    EXPECT_EQ(lines, c.lines) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("\\x1B]0;owned\\x07\\x0D\\x0Avekcompress: fake"), std::string::npos)
        << c.what << ": " << r.err;
  }
}

}  // namespace
}  // namespace vek
