#include "pack/archive_check.h"

#include "platform/paths.h"
#include "restore/archive_reader.h"

namespace vek {
namespace {

// Takes every member and keeps the reader's findings to itself. The members' names are held
// to the rules of the archive's own folder; the state of that folder is no matter of the
// archive's.
class QuietSink : public MemberSink {
 public:
  explicit QuietSink(std::string folder) : folder_(std::move(folder)) {}
  bool ReadsData() const override { return true; }
  const std::string& Folder() const override { return folder_; }
  RestoreVerdict::Scope Checks() const override { return RestoreVerdict::Scope::kNames; }
  bool BeginMember(const std::string& /*name*/) override { return true; }
  bool TakeBlock(const unsigned char* /*raw*/, std::int32_t /*rawLength*/) override { return true; }
  bool EndMember(std::int64_t /*storedBytes*/) override { return true; }
  void Report(const std::string& /*text*/, std::vector<std::string> /*details*/) override {}

 private:
  std::string folder_;
};

}  // namespace

bool IsSoundArchive(const std::string& path, WorkerPool& pool, FileVersion& version) {
  StreamCloser archive(do_fopen(path, "rb"));
  if (archive.get() == 0) return false;
  if (!do_fversion(archive.get(), version)) return false;
  QuietSink sink(DirectoryOf(path));
  return ReadMembers(archive.get(), sink, &pool, nullptr);
}

}  // namespace vek
