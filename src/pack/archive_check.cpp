#include "pack/archive_check.h"

#include "restore/archive_reader.h"

namespace vek {
namespace {

// Takes every member and keeps the reader's findings to itself.
class QuietSink : public MemberSink {
 public:
  bool ReadsData() const override { return true; }
  bool BeginMember(const std::string& /*name*/) override { return true; }
  bool TakeBlock(const unsigned char* /*raw*/, std::int32_t /*rawLength*/) override { return true; }
  bool EndMember(std::int64_t /*storedBytes*/) override { return true; }
  void Report(const std::string& /*text*/, std::vector<std::string> /*details*/) override {}
};

}  // namespace

bool IsSoundArchive(const std::string& path, WorkerPool& pool, FileVersion& version) {
  StreamCloser archive(do_fopen(path, "rb"));
  if (archive.get() == 0) return false;
  if (!do_fversion(archive.get(), version)) return false;
  QuietSink sink;
  return ReadMembers(archive.get(), sink, &pool, nullptr);
}

}  // namespace vek
