// SPDX-License-Identifier: MIT
#include "restore/archive_tester.h"

#include "archive/archive_reader.h"
#include "platform/notice.h"

namespace vek {
namespace {

// Has the reader apply restoring's verdict on each member's place, and drops the data.
class TestSink : public MemberSink {
 public:
  explicit TestSink(std::string folder) : folder_(std::move(folder)) {}
  bool ReadsData() const override { return true; }
  const std::string& Folder() const override { return folder_; }
  RestoreVerdict::Scope Checks() const override { return RestoreVerdict::Scope::kNamesAndFolder; }
  bool BeginMember(const std::string& /*name*/) override { return true; }
  bool TakeBlock(const unsigned char* /*raw*/, std::int32_t /*rawLength*/) override { return true; }
  bool EndMember(std::int64_t /*storedBytes*/) override { return true; }

 private:
  std::string folder_;
};

}  // namespace

bool TestArchive(const std::string& folder, const std::string& archiveName, WorkerPool& pool,
                 StatusLine* status) {
  TestSink sink(folder);
  const int noticesBefore = NoticeCount();
  const bool sound = ReadArchive(folder, archiveName, sink, &pool, status);
  // On a terminal a sound archive leaves one line: "<archive>: OK, 13 members, 256.0 MiB".
  if (sound && status != nullptr && NoticeCount() == noticesBefore) {
    const int members = status->membersCounted();
    status->Conclude(folder + archiveName + ": OK, " + std::to_string(members) +
                     (members == 1 ? " member, " : " members, ") +
                     MebibytesText(status->bytesCounted()) + " MiB");
  }
  return sound;
}

}  // namespace vek
