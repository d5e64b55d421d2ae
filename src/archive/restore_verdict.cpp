// SPDX-License-Identifier: MIT
#include "archive/restore_verdict.h"

#include "platform/notice.h"
#include "platform/paths.h"

namespace vek {

std::string RestorePathFor(const std::string& folder, const std::string& name) {
  if (folder.empty() || IsPathSeparator(folder.back())) return folder + name;
  return folder + kPathSeparator + name;
}

RestoreVerdict::RestoreVerdict(const std::string& folder, Scope scope, FileHandle archive)
    : folder_(folder), scope_(scope) {
  const std::string dir = DirectoryOf(RestorePathFor(folder, "x"));
  rules_ = QueryFolderNameRules(dir);
  if (scope_ == Scope::kNamesAndFolder) folderExists_ = IsExistingFolder(dir);
  if (archive != 0) {
    archivePath_ = StreamPath(archive);
    archiveKnown_ = do_fversion(archive, archiveVersion_);
  }
}

std::string RestoreVerdict::ReplacesWhatIsInUse(const std::string& name,
                                                const std::string& target) const {
  if (IsSameFileName(name, kFolderLockName) || MayBeShortNameOf(name, kFolderLockName))
    return "it would replace the folder's lock file";
  if (archivePath_.empty()) return std::string();
  // The entry itself: a symbolic link in the file's place is replaced, not what it leads to.
  FileVersion there;
  const bool sameFile =
      archiveKnown_ && QueryEntryVersion(target, there) && there.SameFile(archiveVersion_);
  const bool samePath = DirectoryOf(target) == DirectoryOf(archivePath_) &&
                        IsSameFileName(name, FileNameOf(archivePath_));
  return sameFile || samePath ? "it would replace the archive being read" : std::string();
}

namespace {

// Why `name` would land on the file of a member before it, or "" when it would not.
std::string EarlierMemberReason(const std::vector<std::string>& earlier, const std::string& name) {
  for (const std::string& e : earlier) {
    if (IsSameFileName(name, e)) return "an earlier member has the same name";
    if (MayBeShortNameOf(name, e)) return "the name may be the short name of an earlier member";
  }
  return std::string();
}

}  // namespace

bool RestoreVerdict::Admits(const std::string& name, std::string& detail) const {
  const std::string target = RestorePathFor(folder_, name);
  // A name the folder's file system refuses, a missing folder, a directory in the file's place
  // or a file marked read-only would only fail once the file is written, and a name that is
  // only another file's alias, the archive's or the lock's would replace that file: refuse the
  // member before that.
  std::string reason = NameFitsFolder(name, rules_)
                           ? ReplacesWhatIsInUse(name, target)
                           : std::string("the system cannot create a file of this name");
  if (reason.empty() && scope_ == Scope::kNamesAndFolder) {
    if (!folderExists_) {
      reason = "the folder to restore into does not exist or is not a folder";
    } else if (IsDirectory(target)) {
      reason = "is a folder";
    } else if (IsReadOnlyFile(target)) {
      reason = "the file is marked read-only";
    } else if (IsAliasOfOtherEntry(target)) {
      reason = "the name is the short name of another file";
    }
  }
  if (reason.empty()) return true;
  detail = PathDetail(target, reason);
  return false;
}

bool RestoreVerdict::AdmitsNext(const std::string& name, std::string& detail) {
  // An earlier member's name would replace what that member restored. Asked first, so that
  // restoring (where the earlier file is there by now) gives testing's reason.
  if (NameFitsFolder(name, rules_)) {
    const std::string reason = EarlierMemberReason(earlier_, name);
    if (!reason.empty()) {
      detail = PathDetail(RestorePathFor(folder_, name), reason);
      return false;
    }
  }
  if (!Admits(name, detail)) return false;
  earlier_.push_back(name);
  return true;
}

bool RestoreVerdict::IsEarlierMembersName(const std::string& name) const {
  return !EarlierMemberReason(earlier_, name).empty();
}

}  // namespace vek
