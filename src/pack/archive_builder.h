// The pack command: the day's archive of a folder's data files.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/status_line.h"

namespace vek {

// Sets the text of the status label.
using SetStatusText = std::function<void(const std::string& text)>;

// One row of the fixed member list.
struct MemberRow {
  std::string name;
  bool optional;  // packed only when FileExists
  bool isLast;    // carries LastMemberMarker
};
// The members in archive order.
const std::vector<MemberRow>& MemberList();

// "ArchiveData-" + yyyymmdd + ".z" joined to `folder` with no separator.
std::string ArchivePathFor(const std::string& folder, const std::string& ymd);

// Packs the data files of `folder` (a plain text prefix: "/srv/data/" packs
// "/srv/data/DatabaseArchive.dat", "/srv/data" packs "/srv/dataDatabaseArchive.dat", and ""
// the current directory) into the day's archive beside them.
//
// The archive is built in a temporary file in the same directory and renamed over the day's
// archive only once it is complete and synced, so an older archive of that name survives any
// failure and a crash. A member that fails part-way is reported by the member compressor and
// cut back out of the archive, so the archive always restores every other member; a C++
// exception in one row is shown as a notice and handled the same way, and packing goes on.
// Shows "Couldn't open the archive <path>" when the archive cannot be created.
// `status`, when given, shows the progress of each member.
void CompressFilesIntoArchive(const std::string& folder, const SetStatusText& setStatus,
                              int threads, StatusLine* status = nullptr);

}  // namespace vek
