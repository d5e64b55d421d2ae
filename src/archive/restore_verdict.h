// SPDX-License-Identifier: MIT
// The one verdict on whether an archive's members can be restored into a folder: every check
// that depends only on the archive and on the folder's state before anything is written, made
// by the one reader for restoring, testing and listing alike, so that testing passes exactly
// when restoring would bring back every member, apart from what writing itself can cause (a
// full disk, a folder without write permission, a file held open by another program).
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace vek {

// The path a member named `name` is restored to: folder + separator + name, or folder + name
// when the folder is empty (the current directory) or already ends in a separator.
std::string RestorePathFor(const std::string& folder, const std::string& name);

class RestoreVerdict {
 public:
  enum class Scope {
    kNames,           // listing: the name rules of the folder's file system alone
    kNamesAndFolder,  // restoring and testing: the folder's state as well
  };
  // Asks, once and before anything is written, the file system of the folder that members of
  // `folder` go to for its name rules and, for kNamesAndFolder, whether the folder is there.
  // `archive`, when open, is the archive being read: no member may be restored over it.
  RestoreVerdict(const std::string& folder, Scope scope, FileHandle archive = 0);

  // True when the member named `name`, a plain file name, can be restored as far as anything
  // before writing can tell: the name fits the folder's file system (its length in the units
  // the file system counts and, on Windows, its characters and device names); the file would
  // be neither the archive being read (by its path, or as the same file under any name: a hard
  // link, another case, a short name) nor the folder's lock file; for
  // kNamesAndFolder also the folder exists and is a directory, no directory stands in the
  // file's place, no file marked read-only is there to be replaced and the name is no alias
  // (an 8.3 short name) of a file of another name. False with `detail` set to the detail line
  // (the path and why) for the "Can't open archive file" the caller shows; shows nothing
  // itself. Changes nothing, so any thread may ask.
  bool Admits(const std::string& name, std::string& detail) const;
  // Admits for the next member of the walk, asked once per member in archive order by the one
  // thread that takes the members: besides, the name is neither an earlier member's name as
  // the system compares names (on Windows without regard to case) nor a possible alias of
  // one, so that no two members of an archive land on one file. An admitted name is
  // remembered as an earlier member's.
  bool AdmitsNext(const std::string& name, std::string& detail);
  // True when AdmitsNext would refuse `name` as an earlier member's name or a possible alias
  // of one.
  bool IsEarlierMembersName(const std::string& name) const;

 private:
  // Why restoring `name` to `target` would replace the archive or the folder's lock file, or
  // "" when it would not.
  std::string ReplacesWhatIsInUse(const std::string& name, const std::string& target) const;

  std::string folder_;
  Scope scope_;
  std::string archivePath_;  // "" when no archive was given
  FileVersion archiveVersion_;
  bool archiveKnown_ = false;  // archiveVersion_ was read from the open archive
  FolderNameRules rules_;
  bool folderExists_ = false;
  std::vector<std::string> earlier_;  // the names admitted so far
};

}  // namespace vek
