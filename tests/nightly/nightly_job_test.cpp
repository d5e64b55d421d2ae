// SPDX-License-Identifier: MIT
// The nightly job in the test's own process, on Linux and under wine: real packs, copies and
// tests of a small data folder, with the clock, the copy folder's disk, faults and signals set
// through the test backend, so that twenty nights pass in a second and a pack crosses midnight
// on demand.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>

#include "nightly/nightly_job.h"
#include "platform/paths.h"
#include "shell/nightly_run.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The archive of day `day` of December 2026.
std::string Dec(int day) {
  return "ArchiveData-202612" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ".z";
}
std::string DecDay(int day) {
  return Dec(day).substr(12, 8);
}
// The archives of December 2026 from day `first` to `last`, both included, oldest first.
Names Days(int first, int last) {
  Names names;
  for (int d = first; d <= last; ++d)
    names.push_back(Dec(d));
  return names;
}

struct NightResult {
  int status = -1;
  std::string out;
  std::string err;
};

// A data folder with one data file, an empty copy folder that the backend puts on a disk of
// its own, and a sound archive of the data file's bytes to plant old archives with.
class NightlyJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(test::Utf8Path(data_));
    fs::create_directory(test::Utf8Path(copy_));
    test::WriteBytes(data_ + "CableBoxArchive1.dat", test::Pattern(70000, 3));
    OtherDiskForCopies();
    const NightResult first = Run("20000101", {"-k", "1", data_});
    ASSERT_EQ(first.status, 0) << first.err;
    sound_ = test::ReadBytes(data_ + "ArchiveData-20000101.z");
    fs::remove(test::Utf8Path(data_ + "ArchiveData-20000101.z"));
  }
  void TearDown() override { ClearStreamFaults(); }

  // The copy folder (any folder whose path holds "copy") on a device of its own.
  void OtherDiskForCopies() {
    SetFolderPlaceChange([](const std::string& dir, FolderPlace& place) {
      if (dir.find("copy") != std::string::npos) place.device ^= 0x5a5a;
    });
  }

  // Runs the job with `words` on day `today` (yyyymmdd) with `env`, outside systemd unless
  // `env` says otherwise.
  NightResult Run(const std::string& today, const std::vector<std::string>& words,
                  std::map<std::string, std::string> env = {}, int lockWait = 200) {
    SetLocalDate(today);
    NightResult r;
    const NightlyStreams streams{[&r](const std::string& t) { r.out += t; },
                                 [&r](const std::string& t) { r.err += t; }};
    r.status = RunNightlyWords(
        words,
        [&env](const std::string& name) -> std::optional<std::string> {
          auto it = env.find(name);
          if (it == env.end()) return std::nullopt;
          return it->second;
        },
        2, streams, lockWait);
    return r;
  }
  Names Entries(const std::string& folder) const {
    Names names;
    for (const auto& e : fs::directory_iterator(test::Utf8Path(folder)))
      names.push_back(test::Utf8Name(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }
  // The archives (only) of `folder`.
  Names Archives(const std::string& folder) const {
    Names names;
    for (const std::string& n : Entries(folder)) {
      if (n.rfind("ArchiveData-", 0) == 0) names.push_back(n);
    }
    return names;
  }
  void Plant(const Names& names, const std::string& folder) {
    for (const std::string& n : names)
      test::WriteBytes(folder + n, sound_);
  }
  void Damage(const std::string& path) { test::WriteBytes(path, test::ToBytes("damaged\n")); }

  test::TempDir dir_;
  std::string data_ = dir_.file("data/");
  std::string copy_ = dir_.file("copy/");
  test::Bytes sound_;
};

// Twenty nights with a copy: each keeps the newest five in both folders. The archive of the
// 7th, damaged after its night, is named every night after, counted as damaged in the summary,
// not counted among the five and never removed; its sound copy ages out of the copy folder.
TEST_F(NightlyJobTest, TwentyNightsKeepNSoundArchivesInBothFoldersAndNameTheDamagedOne) {
  for (int day = 1; day <= 20; ++day) {
    SCOPED_TRACE("night " + std::to_string(day));
    const NightResult r = Run(DecDay(day), {"-v", "-k", "05", "-c", copy_, data_});
    if (day == 7) Damage(data_ + Dec(7));
    if (day <= 7) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.rfind("vekcompress-nightly: " + data_ + Dec(7) + ": damaged: ", 0), 0u)
          << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_NE(r.out.find("; kept 5, removed " + std::string(day == 8 ? "0" : "1") +
                           ", damaged 1; copy "),
                std::string::npos)
          << r.out;
    }
    EXPECT_EQ(Archives(copy_), Days(std::max(1, day - 4), day));
    Names sound;
    for (int d = day; d >= 1 && sound.size() < 5; --d) {
      if (d != 7 || day == 7) sound.insert(sound.begin(), Dec(d));
    }
    if (day > 7) sound.push_back(Dec(7));
    std::sort(sound.begin(), sound.end());
    EXPECT_EQ(Archives(data_), sound);
  }
  EXPECT_EQ(test::ReadBytes(copy_ + Dec(20)), test::ReadBytes(data_ + Dec(20)));
  EXPECT_FALSE(dir_.HasTemporaryFile());
}

// The moment just after the pack's own store: `act` runs there, once.
void AfterThePack(std::function<void()> act) {
  SetCommitHook(std::move(act));
}

// A copy that cannot be made, or may not be made there, names the copy folder and the reason
// and exits 1; the local archive stays byte for byte and its retention still runs, the copy
// folder keeps what it held with no temporary file, and nothing outside it is written: a link
// planted at the temporary name between its creation and its write is not followed.
TEST_F(NightlyJobTest, AFailedOrRefusedCopyNamesTheFolderAndLeavesTheLocalArchive) {
  const std::string victim = dir_.file("victim");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string said;  // the start of the one line on stderr, after the program's name
  };
  const std::vector<Case> cases = {
      {"missing folder", [&] { fs::remove_all(test::Utf8Path(copy_)); },
       copy_ + ": copy failed: no such folder"},
      {"full disk",
       [&] {
         AfterThePack(
             [] { InjectWriteFault(GetStreamCallCounts().writes + 1, StreamFault::kNoSpace); });
       },
       copy_ + ": copy failed: "},
      {"copy that does not test sound",
       [&] {
         SetWriteChange(
             [this](const std::string& path, std::int64_t at, std::vector<unsigned char>& b) {
               if (path.rfind(copy_, 0) == 0 && at == 0 && b.size() > 1000) b[b.size() / 2] ^= 0xff;
             });
       },
       copy_ + ": copy failed: the copy does not test sound: "},
      {"on the data's own disk", [] { SetFolderPlaceChange(nullptr); },
       copy_ + " is on the same disk as " + data_ +
           ": the second copy would not survive that disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearStreamFaults();
    OtherDiskForCopies();
    fs::remove_all(test::Utf8Path(data_));
    fs::remove_all(test::Utf8Path(copy_));
    fs::create_directory(test::Utf8Path(data_));
    fs::create_directory(test::Utf8Path(copy_));
    test::WriteBytes(data_ + "CableBoxArchive1.dat", test::Pattern(70000, 3));
    test::WriteBytes(victim, test::ToBytes("root's own\n"));
    Plant(Days(1, 3), data_);
    Plant({Dec(20)}, copy_);
    c.arrange();
    const NightResult r = Run(DecDay(21), {"-k", "2", "-c", copy_, data_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("vekcompress-nightly: " + c.said, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Archives(data_), (Names{Dec(3), Dec(21)}));
    EXPECT_EQ(test::DecodeArchive(test::ReadBytes(data_ + Dec(21))).size(), 1u);
    EXPECT_EQ(test::ReadBytes(victim), test::ToBytes("root's own\n"));
    if (HasEntry(copy_)) {
      EXPECT_EQ(Archives(copy_), Names{Dec(20)});
      EXPECT_FALSE(fs::exists(fs::symlink_status(test::Utf8Path(copy_ + Dec(21)))));
    }
  }
}

// A link that another user puts at the copy's temporary name between its creation and its
// write leads nowhere: the write goes to the file the job created, which is used only while it
// is still at its name, and the archive lands under its own name as a file of its own.
TEST_F(NightlyJobTest, ALinkPlantedAtTheCopysTemporaryNameIsNotFollowed) {
  VEK_SKIP_UNLESS_POSIX();
  const std::string victim = dir_.file("victim");
  test::WriteBytes(victim, test::ToBytes("root's own\n"));
  fs::permissions(test::Utf8Path(victim), fs::perms::owner_read | fs::perms::owner_write);
  std::string planted;
  AfterThePack([&] {
    SetCreateHook([&](const std::string& path) {
      planted = path;
      fs::remove(test::Utf8Path(path));
      fs::create_symlink(test::Utf8Path(victim), test::Utf8Path(path));
    });
  });
  const NightResult r = Run(DecDay(21), {"-c", copy_, data_});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(planted.rfind(copy_, 0), 0u) << planted;
  EXPECT_EQ(test::ReadBytes(victim), test::ToBytes("root's own\n"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(test::Utf8Path(copy_ + Dec(21)))));
  EXPECT_EQ(test::ReadBytes(copy_ + Dec(21)), test::ReadBytes(data_ + Dec(21)));
  EXPECT_EQ(test::PermsOf(copy_ + Dec(21)), fs::perms::owner_read | fs::perms::owner_write);
}

// A copy folder that other users may write is refused unless its sticky bit keeps them from
// replacing the job's files; the mode bits are the folder's own.
TEST_F(NightlyJobTest, ACopyFolderOthersMayWriteIsRefusedWithoutTheStickyBit) {
  VEK_SKIP_UNLESS_POSIX();
  struct Case {
    fs::perms mode;
    bool copied;
  };
  const Case cases[] = {
      {fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all, false},
      {fs::perms::owner_all | fs::perms::group_all, false},
      {fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all | fs::perms::sticky_bit,
       true},
      {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    fs::permissions(test::Utf8Path(copy_), c.mode);
    const NightResult r = Run(DecDay(21), {"-c", copy_, data_});
    if (c.copied) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(Archives(copy_), Names{Dec(21)});
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "vekcompress-nightly: " + copy_ +
                           ": copy failed: other users may replace files in it (it is writable "
                           "by them and has no sticky bit)\n");
      EXPECT_EQ(Archives(copy_), Names{});
    }
    fs::remove_all(test::Utf8Path(copy_));
    fs::create_directory(test::Utf8Path(copy_));
  }
}

// -k and VEKCOMPRESS_KEEP are decimal (leading zeros too) from 1 to 9999, checked before the
// pack: a wrong one is a usage error that packs and removes nothing.
TEST_F(NightlyJobTest, KeepIsADecimalFromOneTo9999CheckedBeforeThePack) {
  struct Case {
    std::vector<std::string> words;  // the folder is added last
    std::map<std::string, std::string> env;
    int kept;  // archives left of the 20 old ones and tonight's, or 0 for a usage error
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"-k", "0"}, {}, 0, "-k must be a whole number from 1 to 9999, not '0'"},
      {{"-k", "00"}, {}, 0, "-k must be a whole number from 1 to 9999, not '00'"},
      {{"-k", "010"}, {}, 10, ""},
      {{"-k08"}, {}, 8, ""},
      {{"-vk", "9999"}, {}, 21, ""},
      {{"-k", "10000"}, {}, 0, "-k must be a whole number from 1 to 9999, not '10000'"},
      {{"-k", "00000000000000000000003"}, {}, 3, ""},
      {{"-k", "abc"}, {}, 0, "-k must be a whole number from 1 to 9999, not 'abc'"},
      {{"-k", ""}, {}, 0, "-k must be a whole number from 1 to 9999, not ''"},
      {{"-k", "-1"}, {}, 0, "-k must be a whole number from 1 to 9999, not '-1'"},
      {{},
       {{"VEKCOMPRESS_KEEP", "abc"}},
       0,
       "VEKCOMPRESS_KEEP must be a whole number from 1 to 9999, not 'abc'"},
      {{}, {{"VEKCOMPRESS_KEEP", "012"}}, 12, ""},
      {{"-k", "4"}, {{"VEKCOMPRESS_KEEP", "abc"}}, 4, ""},
      {{}, {{"VEKCOMPRESS_KEEP", ""}}, 14, ""},
      {{}, {}, 14, ""},
      {{"-x"}, {}, 0, "unknown option -x"},
      {{"-c", ""}, {}, 0, "-c needs a folder"},
      {{"-c", "."}, {}, 0, ""},  // no usage error of its own: the folder is given twice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    fs::remove_all(test::Utf8Path(data_));
    fs::create_directory(test::Utf8Path(data_));
    test::WriteBytes(data_ + "CableBoxArchive1.dat", test::Pattern(70000, 3));
    Plant(Days(1, 20), data_);
    std::vector<std::string> words = c.words;
    if (words != std::vector<std::string>{"-c", "."}) words.push_back(data_);
    const NightResult r = Run(DecDay(21), words, c.env);
    if (c.kept == 0) {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err,
                (c.said.empty() ? "" : "vekcompress-nightly: " + c.said + "\n") +
                    "usage: vekcompress-nightly [-v] [-k N] [-c DIR] FOLDER (-h for help)\n");
      EXPECT_EQ(Archives(data_), Days(1, 20));
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(Archives(data_), Days(22 - c.kept, 21));
    }
  }
  // The value a wrong command line lacks, and the copy folder that is the folder itself.
  for (const auto& [words, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-k"}, "-k needs a value"},
           {{"-c", data_ + ".", data_},
            "-c " + data_ + "." + kPathSeparator + " is the folder itself"}}) {
    const NightResult r = Run(DecDay(21), words);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("vekcompress-nightly: " + said + "\n", 0), 0u) << r.err;
  }
}

// Only a real date up to tomorrow counts; any other name is named and stays, and a folder
// named like an archive is neither tested nor counted. Tomorrow's archive (a clock set back)
// takes a slot, and tonight's stays whatever the count.
TEST_F(NightlyJobTest, OnlyRealDatesUpToTomorrowCountAndTheRestIsNamedAndKept) {
  const Names odd = {"ArchiveData-00001221.z", "ArchiveData-19000229.z", "ArchiveData-20250229.z",
                     "ArchiveData-20260230.z", "ArchiveData-20261224.z", "ArchiveData-20261300.z",
                     "ArchiveData-20269999.z"};
  Plant(odd, data_);
  Plant({"ArchiveData-20000229.z", "ArchiveData-20240229.z", Dec(21), Dec(23), "ArchiveData-2026.z",
         "notes.txt"},
        data_);
  fs::create_directory(test::Utf8Path(data_ + Dec(20)));
  const NightResult r = Run(DecDay(22), {"-k", "1", data_});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string p = "vekcompress-nightly: " + data_ + "ArchiveData-";
  EXPECT_EQ(r.err, p + "20269999.z: not counted: 20269999 is not a date\n" + p +
                       "20261300.z: not counted: 20261300 is not a date\n" + p +
                       "20261224.z: not counted: dated after tomorrow\n" + p +
                       "20260230.z: not counted: 20260230 is not a date\n" + p +
                       "20250229.z: not counted: 20250229 is not a date\n" + p +
                       "19000229.z: not counted: 19000229 is not a date\n" + p +
                       "00001221.z: not counted: 00001221 is not a date\n");
  Names left = odd;
  left.insert(left.end(), {"ArchiveData-2026.z", Dec(20), Dec(22), Dec(23)});
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Archives(data_), left);
}

// A pack that starts before midnight and stores after it stored the archive of the day it
// started on: that is the one copied, and neither it nor the new day's archive is removed.
TEST_F(NightlyJobTest, APackAcrossMidnightCopiesTheArchiveItStored) {
  Plant({Dec(22)}, data_);
  Plant({Dec(22)}, copy_);
  AfterThePack([] { SetLocalDate(DecDay(22)); });
  const NightResult r = Run(DecDay(21), {"-k", "1", "-c", copy_, data_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Archives(data_), (Names{Dec(21), Dec(22)}));
  EXPECT_EQ(Archives(copy_), (Names{Dec(21), Dec(22)}));
  EXPECT_EQ(test::ReadBytes(copy_ + Dec(21)), test::ReadBytes(data_ + Dec(21)));
  EXPECT_EQ(test::ReadBytes(copy_ + Dec(22)), sound_);
}

// A failed pack ends the night with its status: nothing copied, tested or removed. A removal
// that fails names the file and the reason, and the night exits 1.
TEST_F(NightlyJobTest, AFailedPackOrRemovalIsTheNightsStatus) {
  Plant(Days(1, 20), data_);
  fs::remove(test::Utf8Path(data_ + "CableBoxArchive1.dat"));
  NightResult r = Run(DecDay(21), {"-c", copy_, data_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("vekcompress: No data file found", 0), 0u) << r.err;
  EXPECT_EQ(Archives(data_), Days(1, 20));
  EXPECT_EQ(Entries(copy_), Names{});

  test::WriteBytes(data_ + "CableBoxArchive1.dat", test::Pattern(70000, 3));
  RefuseRemovalOf(data_ + Dec(2));
  r = Run(DecDay(21), {"-k", "3", data_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("vekcompress-nightly: " + data_ + Dec(2) + ": not removed: ", 0), 0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(Archives(data_), (Names{Dec(2), Dec(19), Dec(20), Dec(21)}));
}

// A signal during the copy or a re-test ends the night with 128 + its number: the copy's
// temporary file is gone, nothing stopped is named as damaged, and nothing after it is counted
// or removed.
TEST_F(NightlyJobTest, ASignalEndsTheNightWithItsStatusAndLeavesNoTemporaryFile) {
  // A suite started in the background of a script inherits SIGINT ignored, which the job
  // keeps ignored; this test is about a SIGINT that is delivered.
  struct DeliveredInterrupt {
    void (*previous)(int) = std::signal(SIGINT, SIG_DFL);
    ~DeliveredInterrupt() { std::signal(SIGINT, previous); }
  } delivered;
  for (const bool duringCopy : {true, false}) {
    SCOPED_TRACE(duringCopy ? "copy" : "re-test");
    ClearStreamFaults();
    OtherDiskForCopies();
    Plant(Days(1, 20), data_);
    AfterThePack([duringCopy] {
      if (duringCopy) {
        RaiseSignalAt(StreamCall::kWrite, GetStreamCallCounts().writes + 1, SIGINT);
      } else {
        RaiseSignalAt(StreamCall::kRead, GetStreamCallCounts().reads + 1, SIGINT);
      }
    });
    const NightResult r =
        Run(DecDay(21), duringCopy ? std::vector<std::string>{"-k", "2", "-c", copy_, data_}
                                   : std::vector<std::string>{"-k", "2", data_});
    EXPECT_EQ(r.status, 130) << r.err;
    // Nothing stopped is taken for damage.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Archives(data_), Days(1, 21));
    EXPECT_EQ(Entries(copy_), Names{});
    EXPECT_FALSE(dir_.HasTemporaryFile());
  }
}

// One line on stdout, with -v or under systemd: what was stored, and what each folder kept.
// Without either a sound night prints nothing. Under systemd every line that says why a night
// failed, the pack's own included, carries the error priority, and a name that does not count
// the warning priority; names are escaped.
TEST_F(NightlyJobTest, SaysWhatTheNightStoredAndGivesEveryLineItsPriority) {
  Plant(Days(19, 20), data_);
  NightResult r = Run(DecDay(21), {"-v", "-k", "2", data_});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string bytes = std::to_string(test::ReadBytes(data_ + Dec(21)).size());
  EXPECT_EQ(r.out, "vekcompress-nightly: stored " + data_ + Dec(21) +
                       ": 1 member, 70000 bytes in, " + bytes +
                       " bytes out; kept 2, removed 1, damaged 0; no copy\n");
  r = Run(DecDay(22), {"-c", copy_, data_},
          {{"JOURNAL_STREAM", "8:4242"}, {"VEKCOMPRESS_KEEP", "2"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "vekcompress-nightly: stored " + data_ + Dec(22) +
                       ": 1 member, 70000 bytes in, " + bytes +
                       " bytes out; kept 2, removed 1, damaged 0; copy " + copy_ + Dec(22) +
                       ": kept 1, removed 0, damaged 0\n");
  r = Run(DecDay(23), {data_}, {{"VEKCOMPRESS_COPY_TO", copy_}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Archives(copy_), (Names{Dec(22), Dec(23)}));

  Plant({"ArchiveData-20269999.z", Dec(1)}, data_);
  RefuseRemovalOf(data_ + Dec(1));
  r = Run(DecDay(23), {"-k", "2", data_}, {{"JOURNAL_STREAM", "8:4242"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("<4>vekcompress-nightly: " + data_ +
                            "ArchiveData-20269999.z: not counted: 20269999 is not a date\n"
                            "<3>vekcompress-nightly: " +
                            data_ + Dec(1) + ": not removed: ",
                        0),
            0u)
      << r.err;
  fs::remove(test::Utf8Path(data_ + "CableBoxArchive1.dat"));
  r = Run(DecDay(24), {data_}, {{"JOURNAL_STREAM", "8:4242"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("<3>vekcompress: No data file found"), std::string::npos) << r.err;
  for (std::size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1)
    EXPECT_EQ(r.err.compare(at, 3, "<3>"), 0) << r.err.substr(at);

  // A name with a line break stays on its line.
  const std::string odd = dir_.file("new\nline/");
  std::error_code made;
  fs::create_directory(test::Utf8Path(odd), made);
  if (!made) {
    test::WriteBytes(odd + "CableBoxArchive1.dat", test::Pattern(100, 1));
    r = Run(DecDay(24), {"-v", odd});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_NE(r.out.find("new\\x0Aline/"), std::string::npos) << r.out;
  }
  for (const std::vector<std::string>& help :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"-k", "3", "-h", data_}}) {
    r = Run(DecDay(24), help);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: vekcompress-nightly [-v] [-k N] [-c DIR] FOLDER\n", 0), 0u);
    EXPECT_NE(r.out.find("at 02:30"), std::string::npos);
  }
}

// An archive the pack stored with a member left out is named as incomplete every night after,
// is not counted among the N, and goes only once N complete archives are newer; a complete
// pack of the same day takes its record away.
TEST_F(NightlyJobTest, AnIncompleteArchiveIsNamedNotCountedAndRemovedOnlyOnceNCompleteAreNewer) {
  test::WriteBytes(data_ + "DatabaseArchive.dat", test::Pattern(1000, 5));
  const std::string older = "ArchiveData-20261130.z";
  Plant({older}, data_);
  // The first data file cannot be opened: it is left out, the rest is stored.
  ClearStreamFaults();
  InjectOpenFault(1, StreamFault::kFail, StreamRole::kDataFile);
  NightResult r = Run(DecDay(1), {"-k", "2", data_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Archives(data_), (Names{older, Dec(1)}));
  const std::string incomplete =
      "vekcompress-nightly: " + data_ + Dec(1) + ": incomplete: DatabaseArchive.dat left out\n";
  ClearStreamFaults();
  r = Run(DecDay(2), {"-k", "2", data_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, incomplete);
  // Not counted: the complete older archive is still among the two kept.
  EXPECT_EQ(Archives(data_), (Names{older, Dec(1), Dec(2)}));
  r = Run(DecDay(3), {"-k", "2", data_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, incomplete);
  EXPECT_EQ(Archives(data_), (Names{Dec(2), Dec(3)}));
  EXPECT_EQ(Entries(data_), (Names{Dec(2), Dec(3), "CableBoxArchive1.dat", "DatabaseArchive.dat"}));

  // Left out tonight, packed whole on a second run of the same day: counted again.
  ClearStreamFaults();
  InjectOpenFault(1, StreamFault::kFail, StreamRole::kDataFile);
  fs::remove(test::Utf8Path(data_ + Dec(3)));
  r = Run(DecDay(3), {"-k", "1", data_});
  EXPECT_EQ(r.status, 1);
  ClearStreamFaults();
  r = Run(DecDay(3), {"-k", "1", data_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Archives(data_), Names{Dec(3)});
}

// One night at a time on a folder: a second waits a bounded time for the first and then
// exits 1 with a line that says so, packing nothing; an archive that another run removes while
// the night tests is not taken for a damaged one.
TEST_F(NightlyJobTest, OneNightAtATimeAndAnArchiveRemovedMeanwhileIsNotDamaged) {
  Plant(Days(1, 20), data_);
  {
    LockFileHold other(data_, kNightLockName);
    ASSERT_EQ(other.Take(0), LockFileHold::Taken::kHeld);
    const NightResult r = Run(DecDay(21), {"-k", "2", data_}, {}, 100);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vekcompress-nightly: another night is running on " + data_ + "\n");
    EXPECT_EQ(Archives(data_), Days(1, 20));
  }
  AfterThePack([this] {
    SetReadHook([this](std::int64_t) { fs::remove(test::Utf8Path(data_ + Dec(19))); });
  });
  const NightResult r = Run(DecDay(21), {"-k", "30", data_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(HasEntry(data_ + kNightLockName));
}

// The copy is synced before it is tested, so that the test reads what the disk holds, and its
// folder is synced after the rename; a failed sync of either fails the copy with its reason.
TEST_F(NightlyJobTest, TheCopyIsSyncedBeforeItsTestAndItsFolderAfterTheRename) {
  std::atomic<std::int64_t> base{0};
  std::atomic<bool> lastReadSynced{false};
  AfterThePack([&] {
    base = GetStreamCallCounts().syncs;
    SetReadHook([&](std::int64_t) { lastReadSynced = GetStreamCallCounts().syncs > base; });
  });
  NightResult r = Run(DecDay(21), {"-c", copy_, data_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(lastReadSynced);
  EXPECT_EQ(Archives(copy_), Names{Dec(21)});

  // The syncs from the pack's look at its target on: the pack's archive and folder, then the
  // copy's before its test, its own at the store, and its folder's.
  struct Case {
    int nth;
    std::string said;
    bool stored;
  };
  const Case cases[] = {
      {3, "vekcompress-nightly: " + copy_ + ": copy failed: ", false},
      {5, "vekcompress-nightly: " + copy_ + ": copy failed: " + copy_.substr(0, copy_.size() - 1),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nth);
    fs::remove(test::Utf8Path(copy_ + Dec(22)));
    AfterThePack(
        [&c] { InjectSyncFault(GetStreamCallCounts().syncs + c.nth, SyncFault::kIoError); });
    r = Run(DecDay(22), {"-c", copy_, data_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.said, 0), 0u) << r.err;
    if (c.stored) {
      EXPECT_NE(r.err.find("the folder could not be synced"), std::string::npos) << r.err;
    }
    EXPECT_EQ(HasEntry(copy_ + Dec(22)), c.stored);
    EXPECT_FALSE(dir_.HasTemporaryFile());
  }
}

// A failed night leaves one entry in the system's log (the Windows event log) with the folder,
// the exit status and the lines that say why; a clean night, and a name that only does not
// count, leave none.
TEST_F(NightlyJobTest, AFailedNightWritesOneEntryToTheSystemsLog) {
  ClearStreamFaults();
  Plant({"ArchiveData-20269999.z"}, data_);
  NightResult r = Run(DecDay(21), {data_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(SystemLogEntries(), std::vector<std::string>{});
  fs::remove(test::Utf8Path(data_ + "CableBoxArchive1.dat"));
  r = Run(DecDay(22), {data_});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> entries = SystemLogEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].rfind("vekcompress-nightly: the night of " + data_ +
                                 " failed with exit status 1\nvekcompress: No data file found",
                             0),
            0u)
      << entries[0];
  EXPECT_EQ(entries[0].find("not counted"), std::string::npos) << entries[0];
}

}  // namespace
}  // namespace vek
