// SPDX-License-Identifier: MIT
#include "nightly/nightly_job.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "format/messages.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/notice.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "restore/archive_tester.h"

namespace vek {
namespace {

constexpr const char* kArchivePrefix = "ArchiveData-";
constexpr const char* kArchiveSuffix = ".z";
constexpr std::size_t kArchiveNameLength = 12 + 8 + 2;
constexpr std::int32_t kCopyChunk = 1 << 20;

// The yyyymmdd of an archive name "ArchiveData-yyyymmdd.z", or "" for any other name.
std::string DateOfArchiveName(const std::string& name) {
  if (name.size() != kArchiveNameLength || name.rfind(kArchivePrefix, 0) != 0 ||
      name.compare(name.size() - 2, 2, kArchiveSuffix) != 0) {
    return "";
  }
  std::string date = name.substr(12, 8);
  for (char c : date) {
    if (c < '0' || c > '9') return "";
  }
  return date;
}

int DaysIn(int year, int month) {
  switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28;
    default:
      return 31;
  }
}

// True when the eight digits `ymd` are a date of the calendar, from year 1 on.
bool IsRealDate(const std::string& ymd) {
  const int y = std::stoi(ymd.substr(0, 4));
  const int m = std::stoi(ymd.substr(4, 2));
  const int d = std::stoi(ymd.substr(6, 2));
  return y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= DaysIn(y, m);
}

// The day after the real date `ymd`, as yyyymmdd.
std::string NextDay(const std::string& ymd) {
  int y = std::stoi(ymd.substr(0, 4));
  int m = std::stoi(ymd.substr(4, 2));
  int d = std::stoi(ymd.substr(6, 2));
  if (d < DaysIn(y, m)) {
    ++d;
  } else {
    d = 1;
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
  return text;
}

// The notices shown while it lives, gathered into one line joined by "; " instead of shown.
class NoticeGather {
 public:
  NoticeGather()
      : previous_(SetNoticeSink([this](const Notice& n) {
          Add(n.text);
          for (const std::string& d : n.details)
            Add(d);
        })) {}
  ~NoticeGather() { SetNoticeSink(std::move(previous_)); }
  NoticeGather(const NoticeGather&) = delete;
  NoticeGather& operator=(const NoticeGather&) = delete;
  const std::string& line() const { return line_; }

 private:
  void Add(const std::string& text) {
    if (!line_.empty()) line_ += "; ";
    line_ += text;
  }
  std::string line_;
  NoticeSink previous_;
};

// Tests the archive `name` in `dir` as "AT" does. True when it is sound; otherwise `said` holds
// the test's notices on one line.
bool TestGathered(const std::string& dir, const std::string& name, WorkerPool& pool,
                  std::string& said) {
  NoticeGather gather;
  const bool sound = TestArchive(dir, name, pool).ok;
  said = gather.line();
  return sound;
}

// The members the record of `archive` in `dir` names, or none when it has no record.
std::vector<std::string> ReadIncompleteRecord(const std::string& dir, const std::string& archive) {
  std::vector<std::string> members;
  const std::string path = dir + IncompleteRecordName(archive);
  if (!HasEntry(path)) return members;
  FileHandle h = do_fopen(path, "rb");
  StreamCloser closer(h);
  std::string text;
  char buffer[4096];
  for (std::int32_t n; h != 0 && (n = do_fread(buffer, 1, sizeof buffer, h)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  std::size_t from = 0;
  for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
    if (nl > from) members.push_back(text.substr(from, nl - from));
  }
  // A record that cannot be read still says the archive is incomplete.
  if (members.empty()) members.emplace_back("a member");
  return members;
}

std::string JoinMembers(const std::vector<std::string>& members) {
  std::string joined;
  for (const std::string& m : members)
    joined += (joined.empty() ? "" : ", ") + m;
  return joined;
}

// Makes the record of tonight's archive say what the pack left out: written in full before it
// takes its place, or removed when nothing was left out. False with a line said when it could
// not be.
bool RecordLeftOut(const std::string& folder, const PackCommandOutcome& pack,
                   const NightLineSink& say) {
  const std::string name = pack.archivePath.substr(folder.size());
  const std::string path = folder + IncompleteRecordName(name);
  std::string text;
  for (const MemberLeftOut& m : pack.leftOut) {
    if (m.cutBack) text += m.name + "\n";
  }
  if (text.empty()) {
    if (!HasEntry(path) || RemoveFile(path)) return true;
    say(NightLineKind::kError, path + kNightNotRemoved + LastFailureReason());
    return false;
  }
  PendingFile record(path, PendingFile::Mode::kFresh);
  const bool written = record.handle() != 0 &&
                       do_fwrite(text.data(), 1, static_cast<std::int32_t>(text.size()),
                                 record.handle()) == static_cast<std::int32_t>(text.size()) &&
                       record.Commit();
  if (!written) {
    say(NightLineKind::kError,
        path + ": not written: " +
            (record.failureDetail().empty() ? LastFailureReason() : record.failureDetail()));
  }
  return written;
}

// Copies the archive at `source` into `dir` under `name`: into a private temporary file there,
// synced, tested as "AT" tests, renamed over the name (a symlink there is replaced, not
// followed) and the folder synced. False when it was not stored, with `reason` set, or with
// nothing set when a stop was asked for; the source is only read.
bool CopyArchive(const std::string& source, const std::string& dir, const std::string& name,
                 WorkerPool& pool, std::string& reason) {
  FileHandle in = do_fopen(source, "rb");
  StreamCloser inCloser(in);
  if (in == 0) {
    reason = PathDetail(source, LastFailureReason());
    return false;
  }
  PendingFile copy(dir + name, PendingFile::Mode::kFresh);
  // The copy stays its owner's alone, as the folder may be shared.
  copy.ShareNoMoreThan(0700);
  copy.ShareNoMoreThan(do_fpermissions(in));
  if (copy.handle() == 0) {
    reason = LastFailureReason();
    return false;
  }
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    if (StopRequested()) return false;
    const std::int32_t n = do_fread(buffer.data(), 1, kCopyChunk, in);
    if (n > 0 && do_fwrite(buffer.data(), 1, n, copy.handle()) != n) {
      reason = LastFailureReason();
      return false;
    }
    if (n < kCopyChunk) {
      if (do_feof(in) == 0) {
        reason = PathDetail(source, LastFailureReason());
        return false;
      }
      break;
    }
  }
  // Synced before its test, so that the test reads what the disk holds.
  if (!do_fsync(copy.handle())) {
    reason = LastFailureReason();
    return false;
  }
  const std::string temporaryName = copy.temporaryPath().substr(dir.size());
  std::string said;
  bool sound = false;
  copy.CheckBeforeStoring([&] {
    sound = TestGathered(dir, temporaryName, pool, said);
    return sound;
  });
  if (copy.Commit()) return true;
  if (StopRequested() || copy.stopped()) return false;
  if (!sound && copy.failureDetail().empty()) {
    reason = kNightCopyNotSound + said;
  } else {
    reason = copy.failureDetail();
  }
  return false;
}

// The archives of `dir` that retention looks at: names "ArchiveData-" + eight digits + ".z"
// that are files (or symlinks to files), newest name first.
std::vector<std::string> ArchivesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::int64_t length = 0;
  for (std::string& name : ListFolder(dir)) {
    if (DateOfArchiveName(name).empty()) continue;
    const std::string path = dir + name;
    if (IsDirectory(path) || !QueryFileLength(path, length)) continue;
    names.push_back(std::move(name));
  }
  std::sort(names.rbegin(), names.rend());
  return names;
}

// What retention of one folder needs to know about tonight.
struct Night {
  std::string fresh;     // the archive stored tonight, tested already
  std::string packDay;   // the day the pack named it after
  std::string today;     // the day after the pack
  std::string tomorrow;  // the day after today
  int keep = 0;
};

// Tests every archive of `dir` but tonight's, newest first, keeps the newest `night.keep` sound,
// complete ones (and the archives of the pack's day and of today), and removes the older sound
// ones. A damaged archive is named and kept; an incomplete one is named, not counted, and
// removed once `night.keep` complete archives are newer. Sets `outcome.failed` on damage or a
// failed removal and `outcome.stopSignal` when a stop ends the walk.
FolderTally Prune(const std::string& dir, const Night& night, WorkerPool& pool,
                  const NightLineSink& say, NightOutcome& outcome) {
  FolderTally tally;
  for (const std::string& archive : ArchivesIn(dir)) {
    const std::string path = dir + archive;
    const std::string date = DateOfArchiveName(archive);
    if (!IsRealDate(date)) {
      std::string line = path;
      line.append(kNightNotCounted).append(date).append(kNightNotADate);
      say(NightLineKind::kWarning, line);
      continue;
    }
    if (date > night.tomorrow) {
      say(NightLineKind::kWarning, path + kNightAfterTomorrow);
      continue;
    }
    if (archive != night.fresh) {
      std::string said;
      const bool sound = TestGathered(dir, archive, pool, said);
      if (StopSignal() != 0) {
        outcome.stopSignal = StopSignal();
        return tally;
      }
      if (!sound) {
        // Removed while it was tested (by hand, or by a run that took no lock): nothing to say.
        if (!HasEntry(path)) continue;
        say(NightLineKind::kError, path + kNightDamaged + (said.empty() ? "not sound" : said));
        ++tally.damaged;
        outcome.failed = true;
        continue;
      }
    }
    const bool ours = date == night.packDay || date == night.today;
    const std::vector<std::string> leftOut = ReadIncompleteRecord(dir, archive);
    if (!leftOut.empty()) {
      say(NightLineKind::kWarning, path + kNightIncomplete + JoinMembers(leftOut) + kNightLeftOut);
      if (ours || tally.kept < night.keep) continue;
    } else if (ours || tally.kept < night.keep) {
      ++tally.kept;
      continue;
    }
    if (RemoveFile(path)) {
      ++tally.removed;
      const std::string record = dir + IncompleteRecordName(archive);
      if (!leftOut.empty() && HasEntry(record)) (void)RemoveFile(record);
    } else {
      say(NightLineKind::kError, path + kNightNotRemoved + LastFailureReason());
      outcome.failed = true;
    }
  }
  return tally;
}

// Whether the copy folder can hold a second copy that survives the data folder's disk and that
// no other user can swap; false with a line said when not.
bool CopyFolderFits(const NightlyOptions& o, const NightLineSink& say) {
  if (!IsExistingFolder(o.copyTo)) {
    say(NightLineKind::kError, o.copyTo + kNightCopyFailed + kNightNoSuchFolder);
    return false;
  }
  FolderPlace copy;
  FolderPlace data;
  if (!QueryFolderPlace(o.copyTo, copy)) {
    say(NightLineKind::kError, o.copyTo + kNightCopyFailed + LastFailureReason());
    return false;
  }
  if (copy.othersMayReplaceEntries) {
    say(NightLineKind::kError, o.copyTo + kNightCopyFailed + kNightOthersMayWrite);
    return false;
  }
  if (QueryFolderPlace(o.folder, data) && data.device == copy.device) {
    say(NightLineKind::kError, o.copyTo + kNightSameDisk + o.folder + kNightSameDiskWhy);
    return false;
  }
  return true;
}

}  // namespace

std::string IncompleteRecordName(const std::string& archiveName) {
  return "." + archiveName + ".incomplete";
}

NightOutcome RunNight(const NightlyOptions& options, WorkerPool& pool, const NightLineSink& say,
                      int lockWaitMilliseconds) {
  NightOutcome outcome;
  LockFileHold night(options.folder, kNightLockName);
  switch (night.Take(lockWaitMilliseconds)) {
    case LockFileHold::Taken::kHeld:
      break;
    case LockFileHold::Taken::kBusy:
      if (StopSignal() != 0) {
        outcome.stopSignal = StopSignal();
        return outcome;
      }
      outcome.busy = true;
      say(NightLineKind::kError, kNightBusy + options.folder);
      return outcome;
    case LockFileHold::Taken::kFailed:
      // A folder that is not there is the pack's to report, as its own first line.
      if (IsExistingFolder(options.folder)) {
        say(NightLineKind::kError, night.failureDetail());
        outcome.packStatus = 1;
        return outcome;
      }
      break;
  }
  outcome.pack = CompressFilesIntoArchive(options.folder, pool);
  if (StopSignal() != 0) {
    outcome.stopSignal = StopSignal();
    return outcome;
  }
  const bool recorded = !outcome.pack.stored || RecordLeftOut(options.folder, outcome.pack, say);
  if (!outcome.pack.ok()) {
    outcome.packStatus = 1;
    return outcome;
  }
  outcome.failed = !recorded;
  const std::string name = outcome.pack.archivePath.substr(options.folder.size());
  Night n;
  n.fresh = name;
  n.packDay = DateOfArchiveName(name);
  n.today = LocalDateYmd();
  n.tomorrow = NextDay(std::max(n.today, n.packDay));
  n.keep = options.keep;

  if (!options.copyTo.empty()) {
    outcome.copy = NightOutcome::Copy::kFailed;
    std::string reason;
    if (CopyFolderFits(options, say)) {
      if (CopyArchive(outcome.pack.archivePath, options.copyTo, name, pool, reason)) {
        outcome.copy = NightOutcome::Copy::kStored;
        outcome.copyPath = options.copyTo + name;
      } else if (StopSignal() != 0) {
        outcome.stopSignal = StopSignal();
        return outcome;
      } else {
        say(NightLineKind::kError, options.copyTo + kNightCopyFailed + reason);
      }
    }
    if (outcome.copy != NightOutcome::Copy::kStored) outcome.failed = true;
  }
  outcome.local = Prune(options.folder, n, pool, say, outcome);
  if (outcome.stopSignal != 0) return outcome;
  if (outcome.copy == NightOutcome::Copy::kStored)
    outcome.copied = Prune(options.copyTo, n, pool, say, outcome);
  return outcome;
}

}  // namespace vek
