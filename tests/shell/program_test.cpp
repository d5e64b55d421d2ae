// SPDX-License-Identifier: MIT
// The built program from outside: pack and restore a folder, exit statuses, the messages on
// stderr, special files at data names, and the permissions of what it stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "format/messages.h"
#include "pack/archive_builder.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

TEST(ProgramTest, PacksAndRestoresSilentlyWithExitZero) {
  VEK_SKIP_UNLESS_POSIX();
  test::OnOneDay([&](const std::string& archive) {
    test::TempDir dir;
    fs::create_directory(dir.file("data"));
    fs::create_directory(dir.file("my copy"));
    std::string data = dir.file("data") + "/";
    std::string sample = std::string(VEK_SAMPLE_BINARY) + " " + ShellQuote(data) + " 300000";
    ASSERT_EQ(std::system(sample.c_str()), 0);

    test::ProcessResult pack = test::RunVekcompress("AC " + ShellQuote(data), dir.path().string());
    EXPECT_EQ(pack.exitCode, 0);
    EXPECT_EQ(pack.out + pack.err, "");
    fs::copy_file(data + archive, dir.file("my copy") + "/" + archive);

    // A folder with a space: the words are joined and split at the last space.
    test::ProcessResult restore = test::RunVekcompress(
        "AD " + ShellQuote(dir.file("my copy") + "/") + " " + ShellQuote(archive),
        dir.path().string());
    EXPECT_EQ(restore.exitCode, 0);
    EXPECT_EQ(restore.out + restore.err, "");
    for (const MemberRow& row : MemberList()) {
      EXPECT_TRUE(test::ReadBytes(data + row.name) ==
                  test::ReadBytes(dir.file("my copy") + "/" + row.name))
          << row.name;
    }

    // An empty folder is the current directory, for packing and restoring.
    fs::create_directory(dir.file("cwd"));
    fs::copy_file(data + archive, dir.file("cwd") + "/" + archive);
    restore = test::RunVekcompress("AD '' " + ShellQuote(archive), dir.file("cwd"));
    EXPECT_EQ(restore.exitCode, 0) << restore.err;
    EXPECT_TRUE(test::ReadBytes(dir.file("cwd/VekArchive.cnf")) ==
                test::ReadBytes(data + "VekArchive.cnf"));
    fs::remove(dir.file("cwd") + "/" + archive);
    pack = test::RunVekcompress("AC", dir.file("cwd"));
    EXPECT_EQ(pack.exitCode, 0) << pack.err;
    EXPECT_TRUE(fs::exists(dir.file("cwd") + "/" + archive));
  });
}

TEST(ProgramTest, TestAndListFromOutside) {
  VEK_SKIP_UNLESS_POSIX();
  test::OnOneDay([&](const std::string& archive) {
    test::TempDir dir;
    std::string sample =
        std::string(VEK_SAMPLE_BINARY) + " " + ShellQuote(dir.prefix()) + " 300000";
    ASSERT_EQ(std::system(sample.c_str()), 0);
    // Pack, then test the new archive, and alert when either fails.
    const std::string job = ShellQuote(VEK_BINARY) + " AC ./ && " + ShellQuote(VEK_BINARY) +
                            " AT ./ " + archive + " || echo ALERT";
    test::ProcessResult r = test::RunShell(job, dir.path().string());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out + r.err, "");
    const std::vector<std::string> entries = dir.Entries();

    // Piped, the listing holds just one line per member.
    r = test::RunVekcompress("AL ./ " + archive, dir.path().string());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    std::size_t lines = 0;
    for (char c : r.out)
      lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, 13u);
    EXPECT_EQ(r.out.rfind(std::to_string(fs::file_size(dir.file("DatabaseArchive.dat"))) + "\t", 0),
              0u)
        << r.out;

    // A cut archive: testing fails with restoring's messages and the job alerts.
    fs::resize_file(dir.file(archive), fs::file_size(dir.file(archive)) - 1);
    r = test::RunShell(ShellQuote(VEK_BINARY) + " AT ./ " + archive + " || echo ALERT",
                       dir.path().string());
    EXPECT_EQ(r.out, "ALERT\n");
    // The cut falls in the last member's last block, whose data begins somewhere before it.
    const std::string cut =
        "vekcompress: Error reading archive file\n"
        "vekcompress: ./" +
        archive + ": member 13 (CableBoxArchive1.dat), byte ";
    const std::string cutEnd =
        ": the archive ends before a block's data is complete\n"
        "vekcompress: UnCompressStreamIntoFiles failed\n";
    EXPECT_EQ(r.err.rfind(cut, 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with(cutEnd)) << r.err;
    r = test::RunVekcompress("AL ./ " + archive, dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 12);
    EXPECT_EQ(r.err.rfind(cut, 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with(cutEnd)) << r.err;
    EXPECT_EQ(dir.Entries(), entries);
  });
}

// One word names the archive and, by its directory part, the folder; an absolute archive
// name is opened as it stands while members go to the folder given before it.
TEST(ProgramTest, OneWordAndAbsoluteArchivePathsFromOutside) {
  VEK_SKIP_UNLESS_POSIX();
  test::TempDir dir;
  for (const char* sub : {"srv", "check", "cwd", "my srv"})
    fs::create_directory(dir.file(sub));
  const test::Bytes content = test::Pattern(70000, 3);
  test::WriteBytes(dir.file("srv/a.z"),
                   test::ArchiveWriter().Member("ModelData.dat", content, true).bytes);
  fs::copy_file(dir.file("srv/a.z"), dir.file("my srv/a.z"));
  const std::string archive = dir.file("srv/a.z");
  // One shell word with a space in it, as the completion offers it.
  const std::string spaced = test::ShellQuote(dir.file("my srv/a.z"));
  const std::string line = "70000\t" + std::to_string(fs::file_size(archive)) + "\tModelData.dat\n";
  struct Case {
    std::string args;
    std::string restoredInto;  // "" for a command that writes nothing
    std::string out;
  };
  const Case cases[] = {
      {"AD " + archive, "srv", ""},
      {"AD ../srv/a.z", "srv", ""},
      {"AD " + dir.file("check/") + " " + archive, "check", ""},
      {"AD ../check/ " + archive, "check", ""},
      {"AT " + archive, "", ""},
      {"AT ../check/ " + archive, "", ""},
      {"AL " + archive, "", line},
      {"AL ../srv/a.z", "", line},
      {"AR " + archive, "srv", ""},
      {"AR ../check/ " + archive, "check", ""},
      {"AD " + spaced, "my srv", ""},
      {"AD ../check/ '../my srv/a.z'", "check", ""},
      {"AT " + spaced, "", ""},
      {"AL " + spaced, "", line},
      {"AR " + spaced, "my srv", ""},
  };
  for (const Case& c : cases) {
    for (const char* sub : {"srv", "check", "my srv"})
      fs::remove(dir.file(sub) + "/ModelData.dat");
    test::ProcessResult r = test::RunVekcompress(c.args, dir.file("cwd"));
    EXPECT_EQ(r.exitCode, 0) << c.args << "\n" << r.err;
    EXPECT_EQ(r.err, "") << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    for (const char* sub : {"srv", "check", "my srv"}) {
      const bool here = c.restoredInto == sub;
      EXPECT_EQ(fs::exists(dir.file(sub) + "/ModelData.dat"), here) << c.args << " " << sub;
      if (here) {
        EXPECT_TRUE(test::ReadBytes(dir.file(sub) + "/ModelData.dat") == content) << c.args;
      }
    }
    EXPECT_TRUE(dir.Entries() == (std::vector<std::string>{"check", "cwd", "my srv", "srv"}))
        << c.args;
    EXPECT_TRUE(fs::is_empty(dir.file("cwd"))) << c.args;
  }
}

// After damage: restoring and testing stop and name the recover command with the count of
// whole members after the damage; recovering restores them and exits 1 with the lost line
// and the summary; on the sound archive it is silent and exits 0.
TEST(ProgramTest, ADamagedArchiveIsRecoveredWithItsLossesNamed) {
  VEK_SKIP_UNLESS_POSIX();
  test::TempDir dir;
  const test::Bytes a = test::Pattern(70000, 1), b = test::Pattern(3000, 2);
  test::ArchiveWriter w;
  w.Member("ModelData.dat", a, false);
  const std::size_t bAt = w.bytes.size();
  w.Member("ModelWeek.dat", b, false).Member("VekArchive.cnf", a, true);
  test::WriteBytes(dir.file("sound.z"), w.bytes);
  const std::size_t bData = bAt + 4 + 14 + 8;  // ModelWeek.dat's first block's data
  w.bytes[bData + 2] ^= 0x55;
  test::WriteBytes(dir.file("bad.z"), w.bytes);
  // Testing names a new folder beside the archive, never the archive's own (for a kept archive
  // the live data folder); restoring keeps the folder the user named.
  const std::string here = fs::canonical(dir.path()).string();
  const std::string hint =
      "vekcompress: hint: vekcompress AR ./ bad.z restores the 1 whole member after the damage\n";
  test::ProcessResult r;
  test::OnOneDay([&](const std::string& archiveName) {
    const std::string ymd = archiveName.substr(12, 8);
    r = test::RunVekcompress("AT ./ bad.z", dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(
        r.err.ends_with("vekcompress: UnCompressStreamIntoFiles failed\n"
                        "vekcompress: hint: vekcompress AR " +
                        here + "/recovered-" + ymd + "/ " + here +
                        "/bad.z restores the 1 whole member after the damage\n"))
        << r.err;
  });
  r = test::RunVekcompress("AD ./ bad.z", dir.path().string());
  EXPECT_TRUE(r.err.ends_with(hint)) << r.err;
  fs::remove(dir.file("ModelData.dat"));
  r = test::RunVekcompress("AR ./ bad.z", dir.path().string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "vekcompress: Error reading archive file\n"
            "vekcompress: ./bad.z: member 2 (ModelWeek.dat), byte " +
                std::to_string(bData) +
                ": the data does not inflate\n"
                "vekcompress: ./bad.z: member 2 (ModelWeek.dat) lost: the data does not inflate\n"
                "vekcompress: recovered 2 of 3 members\n");
  EXPECT_TRUE(test::ReadBytes(dir.file("ModelData.dat")) == a);
  EXPECT_TRUE(test::ReadBytes(dir.file("VekArchive.cnf")) == a);
  EXPECT_FALSE(fs::exists(dir.file("ModelWeek.dat")));
  r = test::RunVekcompress("AR sound.z", dir.path().string());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_TRUE(test::ReadBytes(dir.file("ModelWeek.dat")) == b);

  // The hint's words are quoted for the shell: given back as they stand, they recover.
  fs::create_directory(dir.file("it's"));
  test::WriteBytes(dir.file("it's/bad.z"), w.bytes);
  test::OnOneDay([&](const std::string& archiveName) {
    const std::string recovered = "recovered-" + archiveName.substr(12, 8);
    fs::remove_all(dir.file("it's/" + recovered));
    const std::string quoted = "'" + here + "/it'\\''s/";
    const std::string words = quoted + recovered + "/' " + quoted + "bad.z'";
    r = test::RunVekcompress("AT 'it'\\''s/' bad.z", dir.path().string());
    EXPECT_TRUE(r.err.ends_with("vekcompress: hint: vekcompress AR " + words +
                                " restores the 1 whole member after the damage\n"))
        << r.err;
    // The recover command makes the folder, private to the user, and the live folder keeps
    // only what it had.
    r = test::RunVekcompress("AR " + words, dir.path().string());
    EXPECT_TRUE(r.err.ends_with("vekcompress: recovered 2 of 3 members\n")) << r.err;
    EXPECT_TRUE(test::ReadBytes(dir.file("it's/" + recovered + "/VekArchive.cnf")) == a);
    EXPECT_EQ(fs::status(dir.file("it's/" + recovered)).permissions() & fs::perms::all,
              fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(dir.file("it's/VekArchive.cnf")));
  });
}

TEST(ProgramTest, FailuresExitOneWithTheirMessages) {
  VEK_SKIP_UNLESS_POSIX();
  test::OnOneDay([&](const std::string& archive) {
    test::TempDir dir;
    test::ProcessResult r = test::RunVekcompress("AC missing/", dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    const std::string missing = "missing/" + archive;
    EXPECT_EQ(r.err, "vekcompress: Couldn't open the archive " + missing + "\nvekcompress: " +
                         missing + ": No such file or directory\nvekcompress: " + missing + ": " +
                         kNotStoredNoneThere + "\n");

    r = test::RunVekcompress("AC ./", dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "vekcompress: No data file found, looked for ./DatabaseArchive.dat\n"
              "vekcompress: ./" +
                  archive + ": " + kNotStoredNoneThere + "\n");
    EXPECT_TRUE(dir.Entries().empty());

    r = test::RunVekcompress("AD ./ missing.z", dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "vekcompress: fopen failed\n"
              "vekcompress: ./missing.z: No such file or directory\n");

    test::WriteBytes(dir.file("bad.z"), {0, 0, 0, 0});
    r = test::RunVekcompress("AD ./ bad.z", dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "vekcompress: The achive file is corrupted and cannot be read.\n"
              "vekcompress: ./bad.z: member 1, byte 0: the marker is neither member marker\n"
              "vekcompress: UnCompressStreamIntoFiles failed\n");
    EXPECT_EQ(r.out, "");
  });
}

// A FIFO and a device at data names: the run ends on its own, reports both and packs the rest.
// `timeout` only bounds a run that would hang; the test asserts no time.
TEST(ProgramTest, SpecialFilesAtDataNamesNeverBlockThePack) {
  VEK_SKIP_UNLESS_POSIX();
  test::OnOneDay([&](const std::string& archive) {
    test::TempDir dir;
    ASSERT_EQ(std::system(("mkfifo " + ShellQuote(dir.file("ModelData.dat"))).c_str()), 0);
    fs::create_symlink("/dev/zero", dir.file("DatabaseArchive.dat"));
    test::WriteBytes(dir.file("CableBoxArchive1.dat"), test::Pattern(1000, 1));
    test::ProcessResult r = test::RunVekcompress("AC ./", dir.path().string(), "timeout -k 5 120");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "vekcompress: Error reading archive input file.\n"
              "vekcompress: ./DatabaseArchive.dat: left out of the archive: not a regular file\n"
              "vekcompress: Error reading archive input file.\n"
              "vekcompress: ./ModelData.dat: left out of the archive: not a regular file\n");
    auto members = test::DecodeArchive(test::ReadBytes(dir.file(archive)));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].name, "CableBoxArchive1.dat");
    EXPECT_TRUE(members[0].last);
  });
}

// Standard descriptors closed at start: no file of the run takes their place, so a notice
// meant for stderr never lands in the archive, which is stored (no older one is there) and
// restores whole.
TEST(ProgramTest, ClosedStandardDescriptorsNeverReceiveAFile) {
  VEK_SKIP_UNLESS_POSIX();
  for (const char* closing : {"2>&-", ">&-", "<&- >&- 2>&-"}) {
    test::OnOneDay([&](const std::string& name) {
      test::TempDir dir;
      // A FIFO fails its member with a notice, after the archive's temporary file is open.
      ASSERT_EQ(std::system(("mkfifo " + ShellQuote(dir.file("ModelData.dat"))).c_str()), 0);
      const test::Bytes content = test::Pattern(200000, 3);
      test::WriteBytes(dir.file("CableBoxArchive1.dat"), content);
      test::ProcessResult r = test::RunVekcompress(std::string("AC ./ ") + closing,
                                                   dir.path().string(), "timeout -k 5 120");
      EXPECT_EQ(r.exitCode, 1) << closing;
      const std::string archive = dir.file(name);
      auto members = test::DecodeArchive(test::ReadBytes(archive));
      ASSERT_EQ(members.size(), 1u) << closing;
      EXPECT_TRUE(members[0].content == content) << closing;
      EXPECT_FALSE(dir.HasTemporaryFile()) << closing;
    });
  }
}

// A file-size limit makes the archive's write fail with its message; the process is not
// killed, leaves no temporary file and keeps the older archive.
TEST(ProgramTest, AFileSizeLimitIsAWriteFailure) {
  VEK_SKIP_UNLESS_POSIX();
  test::OnOneDay([&](const std::string& name) {
    test::TempDir dir;
    test::WriteBytes(dir.file("DatabaseArchive.dat"), test::Noise(400000, 4));
    const std::string archive = dir.file(name);
    for (bool older : {false, true}) {
      if (older) test::WriteBytes(archive, test::ToBytes("older"));
      test::ProcessResult r = test::RunVekcompress("AC ./", dir.path().string(), "ulimit -f 64 &&");
      EXPECT_EQ(r.exitCode, 1) << older;
      EXPECT_EQ(r.err,
                "vekcompress: Error writing compressed archive.\nvekcompress: "
                "./DatabaseArchive.dat: left out of the archive: File too large\n"
                "vekcompress: ./" +
                    name + ": " + (older ? kNotStoredOlderKept : kNotStoredNoneThere) + "\n");
      EXPECT_FALSE(dir.HasTemporaryFile()) << older;
      EXPECT_EQ(fs::exists(archive), older);
      if (older) {
        EXPECT_TRUE(test::ReadBytes(archive) == test::ToBytes("older"));
      }
    }
  });
}

// An archive read as a stream lists, tests and restores as the file does; a device as the
// archive is refused at once, so no run reads one for ever. `timeout` only bounds a run that
// would hang; the test asserts no time.
TEST(ProgramTest, ArchivesFromPipesAndFifosReadAsTheFileDoesAndDevicesAreRefused) {
  VEK_SKIP_UNLESS_POSIX();
  test::OnOneDay([&](const std::string& archive) {
    test::TempDir dir;
    std::string sample =
        std::string(VEK_SAMPLE_BINARY) + " " + ShellQuote(dir.prefix()) + " 200000";
    ASSERT_EQ(std::system(sample.c_str()), 0);
    ASSERT_EQ(test::RunVekcompress("AC ./", dir.path().string()).exitCode, 0);
    const std::string vek = "timeout -k 5 120 " + ShellQuote(VEK_BINARY);
    test::ProcessResult fromFile = test::RunVekcompress("AL ./ " + archive, dir.path().string());
    ASSERT_EQ(fromFile.exitCode, 0);
    ASSERT_EQ(fromFile.err, "");
    ASSERT_EQ(std::system(("mkfifo " + ShellQuote(dir.file("fifo"))).c_str()), 0);
    for (const std::string command : {"AL", "AT"}) {
      test::ProcessResult piped = test::RunShell(
          "cat " + archive + " | " + vek + " " + command + " '' /dev/stdin", dir.path().string());
      EXPECT_EQ(piped.exitCode, 0) << command << piped.err;
      EXPECT_EQ(piped.out, command == "AL" ? fromFile.out : "") << command;
      EXPECT_EQ(piped.err, "") << command;
      test::ProcessResult fifo = test::RunShell(
          "cat " + archive + " > fifo & " + vek + " " + command + " ./ fifo", dir.path().string());
      EXPECT_EQ(fifo.exitCode, 0) << command << fifo.err;
      EXPECT_EQ(fifo.out, command == "AL" ? fromFile.out : "") << command;
    }
    // A cut archive through a pipe: the same lines and messages as the cut file.
    fs::resize_file(dir.file(archive), fs::file_size(dir.file(archive)) - 1);
    test::ProcessResult cut = test::RunVekcompress("AL ./ " + archive, dir.path().string());
    test::ProcessResult cutPiped =
        test::RunShell("cat " + archive + " | " + vek + " AL '' /dev/stdin", dir.path().string());
    EXPECT_EQ(cutPiped.exitCode, 1);
    EXPECT_EQ(cutPiped.out, cut.out);
    std::string cutErr = cut.err;
    cutErr.replace(cutErr.find("./" + archive), archive.size() + 2, "/dev/stdin");
    EXPECT_EQ(cutPiped.err, cutErr);

    // Devices: one that never ends and one that holds nothing.
    for (const char* device : {"/dev/zero", "/dev/null"}) {
      for (const char* command : {"AD", "AT", "AL"}) {
        test::ProcessResult r = test::RunShell(
            vek + " " + command + " '' " + device + " < /dev/null", dir.path().string());
        EXPECT_EQ(r.exitCode, 1) << command << " " << device;
        EXPECT_EQ(r.err, "vekcompress: fopen failed\nvekcompress: " + std::string(device) +
                             ": a device, not a file or a stream\n")
            << command << " " << device;
      }
    }
    // A device without a driver, whose open would fail with the system's own reason: it is
    // seen to be a device before it is opened. Making one needs root.
    const std::string node = dir.file("node");
    if (test::RunningAsRoot() &&
        std::system(("mknod " + ShellQuote(node) + " c 240 0 2>/dev/null").c_str()) == 0) {
      for (const char* command : {"AD", "AT", "AL"}) {
        test::ProcessResult r =
            test::RunShell(vek + " " + command + " ./ node < /dev/null", dir.path().string());
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_EQ(r.err,
                  "vekcompress: fopen failed\nvekcompress: ./node: a device, not a file or "
                  "a stream\n")
            << command;
      }
    }
    // A listing of a FIFO that no one writes waits in its open; the first SIGTERM ends it, as
    // it ends any program that keeps the system's handling.
    ASSERT_EQ(std::system(("mkfifo " + ShellQuote(dir.file("lonely"))).c_str()), 0);
    test::ProcessResult r = test::RunShell(
        ShellQuote(VEK_BINARY) +
            " AL ./ lonely & p=$!; sleep 1; kill -TERM $p; "
            "for i in $(seq 50); do kill -0 $p 2>/dev/null || break; sleep 0.1; done; "
            "kill -KILL $p 2>/dev/null; wait $p",
        dir.path().string());
    EXPECT_EQ(r.exitCode, 143);
  });
}

// A listing, the help or the version text that stdout does not take ends with the system's
// reason and exit status 1.
TEST(ProgramTest, OutputThatCannotBeWrittenExitsOne) {
  VEK_SKIP_UNLESS_POSIX();
  test::TempDir dir;
  test::WriteBytes(dir.file("x.z"), test::ArchiveWriter()
                                        .Member("ModelData.dat", test::Pattern(100, 1), false)
                                        .Member("ModelWeek.dat", test::Pattern(100, 2), true)
                                        .bytes);
  const std::string full = "vekcompress: write error on standard output: No space left on device\n";
  const std::string closed = "vekcompress: write error on standard output: Bad file descriptor\n";
  for (const char* args : {"AL ./ x.z", "--help", "-h", "-V", "--version"}) {
    test::ProcessResult r =
        test::RunVekcompress(std::string(args) + " > /dev/full", dir.path().string());
    EXPECT_EQ(r.exitCode, 1) << args;
    EXPECT_EQ(r.err, full) << args;
    r = test::RunVekcompress(std::string(args) + " >&-", dir.path().string());
    EXPECT_EQ(r.exitCode, 1) << args;
    EXPECT_EQ(r.err, closed) << args;
  }
}

// In a narrow address space, 256 threads asked for by the override still pack the same
// archive as one thread does: the workers have small stacks, and what cannot be had is done
// with fewer. (The sanitizers reserve more address space than the limit allows.)
TEST(ProgramTest, ManyThreadsInANarrowAddressSpaceMakeTheSameArchive) {
  VEK_SKIP_UNLESS_POSIX();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
  test::OnOneDay([&](const std::string& name) {
    test::TempDir dir;
    std::string sample =
        std::string(VEK_SAMPLE_BINARY) + " " + ShellQuote(dir.prefix()) + " 3000000";
    ASSERT_EQ(std::system(sample.c_str()), 0);
    const std::string archive = dir.file(name);
    test::ProcessResult r =
        test::RunVekcompress("AC ./", dir.path().string(), "VEKCOMPRESS_THREADS=1");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const test::Bytes one = test::ReadBytes(archive);
    r = test::RunVekcompress("AC ./", dir.path().string(),
                             "ulimit -v 400000 && VEKCOMPRESS_THREADS=256");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(test::ReadBytes(archive) == one);
  });
}

// The archive's bits: a plain create's under the run's umask, less every group and other bit
// that a packed file or the archive it replaces lacks; the owner keeps read and write.
TEST(ProgramTest, TheArchiveIsAsPrivateAsItsData) {
  VEK_SKIP_UNLESS_POSIX();
  struct Case {
    const char* umask;
    fs::perms database;
    fs::perms cableBox;
    int older;  // the older archive's bits, or -1 for none
    fs::perms expected;
  };
  using P = fs::perms;
  const P rw = P::owner_read | P::owner_write;
  const P gr = P::group_read;
  const P gw = P::group_write;
  const P ox = P::others_read;
  const Case cases[] = {
      {"022", rw | gr | ox, rw | gr | ox, -1, rw | gr | ox},
      {"022", rw, rw, -1, rw},  // private data, private archive
      {"022", rw | gr, rw | gr | ox, -1, rw | gr},
      {"077", rw | gr | ox, rw | gr | ox, -1, rw},
      {"002", rw | gr | gw, rw | gr | gw | ox, 0640, rw | gr},  // the older one was narrower
      {"022", P::owner_read, P::owner_read, -1, rw},            // the owner keeps read and write
  };
  for (const Case& c : cases) {
    test::OnOneDay([&](const std::string& name) {
      test::TempDir dir;
      test::WriteBytes(dir.file("DatabaseArchive.dat"), test::Pattern(100, 1));
      test::WriteBytes(dir.file("CableBoxArchive1.dat"), test::Pattern(100, 2));
      fs::permissions(dir.file("DatabaseArchive.dat"), c.database);
      fs::permissions(dir.file("CableBoxArchive1.dat"), c.cableBox);
      const std::string archive = dir.file(name);
      if (c.older >= 0) {
        test::WriteBytes(archive, test::ToBytes("older"));
        fs::permissions(archive, static_cast<P>(c.older));
      }
      test::ProcessResult r = test::RunVekcompress("AC ./", dir.path().string(),
                                                   std::string("umask ") + c.umask + " &&");
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(test::PermsOf(archive), c.expected) << "umask " << c.umask;
    });
  }
}

// A restore that waits on an archive arriving slowly through a FIFO: while the member is
// written its temporary file is the owner's alone; the stored file gets 0666 less the umask.
TEST(ProgramTest, ARestoredFileIsPrivateWhileItIsWritten) {
  VEK_SKIP_UNLESS_POSIX();
  test::TempDir dir;
  const test::Bytes content = test::Noise(300000, 5);  // an archive as large as its data
  const test::Bytes archive =
      test::ArchiveWriter().Member("DatabaseArchive.dat", content, true).bytes;
  ASSERT_EQ(std::system(("mkfifo " + ShellQuote(dir.file("slow.z"))).c_str()), 0);
  const std::string rc = dir.file("rc");
  const std::string start = "cd " + ShellQuote(dir.path().string()) + " && (umask 027; " +
                            ShellQuote(VEK_BINARY) + " AD ./ slow.z >/dev/null 2>&1; echo $? >" +
                            ShellQuote(rc) + ".part; mv " + ShellQuote(rc) + ".part " +
                            ShellQuote(rc) + ") &";
  ASSERT_EQ(std::system(start.c_str()), 0);
  std::ofstream fifo(dir.file("slow.z"), std::ios::binary);  // waits for the restore to open it
  const std::size_t firstPart = 100000;  // the member's header and its first block
  ASSERT_GT(archive.size(), firstPart);
  fifo.write(reinterpret_cast<const char*>(archive.data()), firstPart);
  fifo.flush();
  std::string temporary;
  for (int i = 0; i < 2000 && temporary.empty(); ++i) {
    for (const std::string& n : dir.Entries()) {
      if (n.rfind(kTemporaryPrefix, 0) == 0) temporary = dir.file(n);
    }
    if (temporary.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(temporary.empty()) << "the restore never created its temporary file";
  EXPECT_EQ(test::PermsOf(temporary), fs::perms::owner_read | fs::perms::owner_write);
  fifo.write(reinterpret_cast<const char*>(archive.data() + firstPart),
             static_cast<std::streamsize>(archive.size() - firstPart));
  fifo.close();
  for (int i = 0; i < 6000 && !fs::exists(rc); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(rc));
  EXPECT_EQ(test::ReadBytes(rc), test::ToBytes("0\n"));
  EXPECT_TRUE(test::ReadBytes(dir.file("DatabaseArchive.dat")) == content);
  EXPECT_EQ(test::PermsOf(dir.file("DatabaseArchive.dat")),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// As root, a restored file keeps the owner and group of the file it replaces, but never its
// set-user-id or set-group-id bit.
TEST(ProgramTest, RestoringAsRootKeepsTheReplacedFilesOwner) {
  VEK_SKIP_UNLESS_POSIX();
  if (!test::RunningAsRoot()) GTEST_SKIP() << "needs root";
  test::TempDir dir;
  test::WriteBytes(dir.file("x.z"), test::ArchiveWriter()
                                        .Member("VekArchive.cnf", test::Pattern(10, 1), false)
                                        .Member("ModelData.dat", test::Pattern(10, 2), true)
                                        .bytes);
  test::WriteBytes(dir.file("VekArchive.cnf"), test::ToBytes("old"));
  test::WriteBytes(dir.file("ModelData.dat"), test::ToBytes("old"));
  ASSERT_EQ(std::system(("chown 65534:65534 " + ShellQuote(dir.file("VekArchive.cnf"))).c_str()),
            0);
  ASSERT_EQ(std::system(("chmod 4755 " + ShellQuote(dir.file("VekArchive.cnf")) +
                         " && chmod 2755 " + ShellQuote(dir.file("ModelData.dat")))
                            .c_str()),
            0);
  test::ProcessResult r = test::RunVekcompress("AD ./ x.z", dir.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::OwnerOf(dir.file("VekArchive.cnf")), "65534:65534");
  EXPECT_EQ(test::PermsOf(dir.file("VekArchive.cnf")), static_cast<fs::perms>(0755));
  EXPECT_EQ(test::PermsOf(dir.file("ModelData.dat")), static_cast<fs::perms>(0755));
}

// As root, in a folder another user owns, over an archive of the day that user planted and
// with a data name linked to a file only root may read: the new archive is root's, in root's
// group, and as private as that file, so the folder's owner cannot read it.
TEST(ProgramTest, AnArchiveAsRootIsNeverHandedToAnotherUser) {
  VEK_SKIP_UNLESS_POSIX();
  if (!test::RunningAsRoot()) GTEST_SKIP() << "needs root";
  test::OnOneDay([&](const std::string& name) {
    test::TempDir secrets;
    test::TempDir dir;
    const test::Bytes secret = test::Pattern(5000, 9);
    test::WriteBytes(secrets.file("shadow"), secret);
    fs::permissions(secrets.file("shadow"), fs::perms::owner_read | fs::perms::owner_write);
    test::WriteBytes(dir.file("DatabaseArchive.dat"), test::Pattern(100, 1));
    fs::create_symlink(secrets.file("shadow"), dir.file("ModelWeek.dat"));
    const std::string archive = dir.file(name);
    test::WriteBytes(
        archive,
        test::ArchiveWriter().Member("DatabaseArchive.dat", test::Pattern(10, 1), true).bytes);
    fs::permissions(archive, static_cast<fs::perms>(0666));
    ASSERT_EQ(std::system(("chown -R 65534:65534 " + ShellQuote(dir.path().string())).c_str()), 0);
    test::ProcessResult r = test::RunVekcompress("AC ./", dir.path().string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::OwnerOf(archive), "0:0");
    EXPECT_EQ(test::PermsOf(archive), fs::perms::owner_read | fs::perms::owner_write);
    test::ProcessResult read = test::RunShell(
        "setpriv --reuid=65534 --regid=65534 --clear-groups cat " + ShellQuote(archive), "/");
    EXPECT_NE(read.exitCode, 0);
    EXPECT_EQ(read.out, "");
  });
}

}  // namespace
}  // namespace vek
