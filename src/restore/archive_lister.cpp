// SPDX-License-Identifier: MIT
#include "restore/archive_lister.h"

#include <cstdio>
#include <new>

#include "archive/archive_reader.h"
#include "format/messages.h"
#include "format/terminal_text.h"
#include "platform/notice.h"

namespace vek {
namespace {

// Adds up each member's raw lengths and prints its line when it has ended.
class ListSink : public MemberSink {
 public:
  // Keeps only a reference to `out`, so the function must outlive the sink; in List both last
  // until the call returns.
  explicit ListSink(const ListOutput& out) : out_(out) {}
  bool BeginMember(const std::string& name) override {
    name_ = name;
    // The sum starts afresh for each member, while the totals run on across the archive.
    raw_ = 0;
    return true;
  }
  // Only the length is used: List reads with `readsData` false, so there are no contents to look
  // at.
  bool TakeBlock(const unsigned char* /*raw*/, std::int32_t rawLength,
                 std::uint32_t /*crc*/) override {
    raw_ += rawLength;
    return true;
  }
  bool EndMember(std::int64_t storedBytes) override {
    // The name was kept from BeginMember because only the stored size arrives here. Counts and
    // totals grow after the line is accepted, so a refused member is in neither.
    if (!out_(std::to_string(raw_) + "\t" + std::to_string(storedBytes) + "\t" +
              EscapeForTerminal(name_) + "\n")) {
      // Lets StoppedOnItsOwn tell a refused line from damage in the archive, as `out` has already
      // shown its own notice.
      outputFailed_ = true;
      return false;
    }
    ++members_;
    totalRaw_ += raw_;
    totalStored_ += storedBytes;
    return true;
  }
  bool StoppedOnItsOwn() const override { return outputFailed_; }

  int members() const { return members_; }
  std::int64_t totalRaw() const { return totalRaw_; }
  std::int64_t totalStored() const { return totalStored_; }

 private:
  const ListOutput& out_;
  std::string name_;
  std::int64_t raw_ = 0;
  int members_ = 0;
  std::int64_t totalRaw_ = 0;
  std::int64_t totalStored_ = 0;
  bool outputFailed_ = false;
};

}  // namespace

namespace {

ReadCommandOutcome List(const std::string& folder, const std::string& archiveName,
                        const ListOutput& out, bool forTerminal) {
  // A refused header line ends the command before the archive is opened.
  if (forTerminal && !out("raw\tstored\tname\n")) return {};
  ListSink sink(out);
  // The names are held to the folder's name rules, not its state; the data is skipped.
  const ReadOptions options{.folder = folder,
                            .checks = RestoreVerdict::Scope::kNames,
                            .readsData = false,
                            .namesDataFiles = true};
  // With nothing to inflate, no worker pool is passed, and no progress display either.
  ReadCommandOutcome outcome =
      OutcomeOf(ReadArchive(folder, archiveName, sink, options, nullptr, nullptr));
  // A listing that failed gets no totals line, so partial sums never pass for the whole archive's.
  if (outcome.ok && forTerminal) {
    char ratio[32];
    // Raw over stored: 3000 raw bytes in 1200 stored give "2.50". With nothing stored the ratio is
    // 0.00 instead of a division by zero.
    std::snprintf(ratio, sizeof ratio, "%.2f",
                  sink.totalStored() > 0 ? static_cast<double>(sink.totalRaw()) /
                                               static_cast<double>(sink.totalStored())
                                         : 0.0);
    // The archive was read well by now, but a refused totals line still turns the outcome into a
    // failure.
    outcome.ok = out(std::to_string(sink.totalRaw()) + "\t" + std::to_string(sink.totalStored()) +
                     "\t" + std::to_string(sink.members()) +
                     (sink.members() == 1 ? " member" : " members") + ", ratio " + ratio + "\n");
  }
  return outcome;
}

}  // namespace

ReadCommandOutcome ListArchive(const std::string& folder, const std::string& archiveName,
                               const ListOutput& out, bool forTerminal) {
  try {
    return List(folder, archiveName, out, forTerminal);
  } catch (const std::bad_alloc&) {
    ShowNotice(kMemberFailed, {"out of memory"});
    return {};
  }
}

}  // namespace vek
