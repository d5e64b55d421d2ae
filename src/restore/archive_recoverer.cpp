// SPDX-License-Identifier: MIT
#include "restore/archive_recoverer.h"

#include "format/terminal_text.h"
#include "platform/interrupts.h"
#include "platform/notice.h"
#include "platform/paths.h"
#include "restore/restore_sink.h"

namespace vek {

RecoverOutcome RecoverArchive(const std::string& folder, const std::string& archiveName,
                              WorkerPool& pool, StatusLine* status) {
  RestoreSink sink(folder);
  ReadOptions options = RestoreSink::Options(folder);
  options.recovers = true;
  const int noticesBefore = NoticeCount();
  RecoverOutcome outcome;
  outcome.archivePath = ArchivePathOf(folder, archiveName);
  ReadFindings findings = ReadArchive(folder, archiveName, sink, options, &pool, status);
  outcome.opened = findings.opened;
  if (StopSignal() != 0 && findings.opened)
    ShowNotice(StoppedRestoreLine(outcome.archivePath, sink.restored()));
  outcome.whole = findings.whole;
  outcome.recovered = findings.membersRead;
  outcome.lost = std::move(findings.lost);
  // On a terminal a clean run leaves restoring's line.
  if (outcome.whole && outcome.lost.empty() && status != nullptr &&
      NoticeCount() == noticesBefore) {
    const int files = status->membersCounted();
    status->Conclude("restored " + std::to_string(files) + (files == 1 ? " file, " : " files, ") +
                     MebibytesText(status->bytesCounted()) + " MiB, into " +
                     (folder.empty() ? std::string(".") : folder));
  }
  return outcome;
}

std::vector<std::string> RecoverySummary(const RecoverOutcome& outcome) {
  std::vector<std::string> lines;
  if (!outcome.opened || (outcome.whole && outcome.lost.empty())) return lines;
  for (const LostMember& m : outcome.lost) {
    lines.push_back(
        outcome.archivePath + ": member " + std::to_string(m.member) + " (" +
        (m.name.empty() ? "byte " + std::to_string(m.offset) : EscapeForTerminal(m.name)) +
        ") lost: " + m.what);
  }
  const int members = outcome.recovered + static_cast<int>(outcome.lost.size());
  lines.push_back("recovered " + std::to_string(outcome.recovered) + " of " +
                  std::to_string(members) + (members == 1 ? " member" : " members"));
  return lines;
}

}  // namespace vek
