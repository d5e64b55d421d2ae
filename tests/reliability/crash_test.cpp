// SPDX-License-Identifier: MIT
// A run killed part-way (SIGKILL) leaves the older archive, or the older restored file,
// whole; the next run succeeds and clears what the killed run left behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "pack/archive_builder.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

// Starts `command` in the background in `cwd`, waits until a temporary file of the program
// in `watch` has grown past 1 MB, then kills the process with SIGKILL. True if it was killed
// part-way (the temporary file was seen).
bool KillPartWay(const std::string& command, const std::string& cwd, const std::string& watch) {
  std::string script = "cd " + ShellQuote(cwd) + " && { " + command +
                       " >/dev/null 2>&1 & pid=$!; seen=1; for i in $(seq 3000); do "
                       "for f in " +
                       ShellQuote(watch) +
                       "/.vekcompress-*.tmp; do "
                       "[ -f \"$f\" ] && [ $(stat -c %s \"$f\") -gt 1000000 ] && seen=0; done; "
                       "[ $seen = 0 ] && break; sleep 0.005; done; kill -9 $pid; wait $pid; "
                       "exit $seen; }";
  return std::system(("bash -c " + ShellQuote(script)).c_str()) == 0;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VEK_SKIP_UNLESS_POSIX();
    fs::create_directory(dir_.file("data"));
    std::string sample =
        std::string(VEK_SAMPLE_BINARY) + " " + ShellQuote(dir_.file("data")) + " 268435456";
    ASSERT_EQ(std::system(sample.c_str()), 0);
  }
  test::TempDir dir_;
  std::string archive_;
};

TEST_F(CrashTest, KilledPackKeepsTheOlderArchive) {
  // Runs again on the new day when the run crosses midnight.
  test::OnOneDay([&](const std::string& name) {
    archive_ = name;
    const std::string data = dir_.file("data");
    test::WriteBytes(data + "/" + archive_, test::ToBytes("the older archive"));
    ASSERT_TRUE(KillPartWay(ShellQuote(VEK_BINARY) + " AC " + ShellQuote(data + "/"),
                            dir_.path().string(), data));
    EXPECT_EQ(test::ReadBytes(data + "/" + archive_), test::ToBytes("the older archive"));

    test::ProcessResult again =
        test::RunVekcompress("AC " + ShellQuote(data + "/"), dir_.path().string());
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(test::DecodeArchive(test::ReadBytes(data + "/" + archive_)).size(), 13u);
    for (const auto& e : fs::directory_iterator(data)) {
      EXPECT_NE(e.path().filename().string().rfind(kTemporaryPrefix, 0), 0u) << e.path();
    }
  });
}

TEST_F(CrashTest, KilledRestoreKeepsTheOlderFile) {
  // Runs again on the new day when the run crosses midnight.
  test::OnOneDay([&](const std::string& name) {
    archive_ = name;
    const std::string data = dir_.file("data");
    test::ProcessResult pack =
        test::RunVekcompress("AC " + ShellQuote(data + "/"), dir_.path().string());
    ASSERT_EQ(pack.exitCode, 0);
    const std::string out = dir_.file("out");
    fs::create_directory(out);
    fs::copy_file(data + "/" + archive_, out + "/" + archive_);
    test::WriteBytes(out + "/DatabaseArchive.dat", test::ToBytes("the older file"));
    ASSERT_TRUE(
        KillPartWay(ShellQuote(VEK_BINARY) + " AD " + ShellQuote(out + "/") + " " + archive_,
                    dir_.path().string(), out));
    EXPECT_EQ(test::ReadBytes(out + "/DatabaseArchive.dat"), test::ToBytes("the older file"));

    test::ProcessResult again =
        test::RunVekcompress("AD " + ShellQuote(out + "/") + " " + archive_, dir_.path().string());
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(test::ReadBytes(out + "/DatabaseArchive.dat") ==
                test::ReadBytes(data + "/DatabaseArchive.dat"));
    for (const auto& e : fs::directory_iterator(out)) {
      EXPECT_NE(e.path().filename().string().rfind(kTemporaryPrefix, 0), 0u) << e.path();
    }
  });
}

}  // namespace
}  // namespace vek
