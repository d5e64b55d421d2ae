// SPDX-License-Identifier: MIT
#include "restore/archive_recoverer.h"

#include "format/terminal_text.h"
#include "platform/interrupts.h"
#include "platform/notice.h"
#include "platform/paths.h"
#include "restore/restore_sink.h"

namespace vek {

// Restores what it can by running the reader in its recovering mode over a RestoreSink, then
// copies the findings into an outcome. RecoverySummary later turns that outcome into the closing
// lines and shows nothing itself.
RecoverOutcome RecoverArchive(const std::string& folder, const std::string& archiveName,
                              WorkerPool& pool, Progress* status) {
  RestoreSink sink(folder);
  ReadOptions options = RestoreSink::Options(folder);
  options.recovers = true;
  RecoverOutcome outcome;
  outcome.archivePath = ArchivePathOf(folder, archiveName);
  ReadFindings findings = ReadArchive(folder, archiveName, sink, options, &pool, status);
  outcome.opened = findings.opened;
  if (StopSignal() != 0 && findings.opened)
    ShowNotice(StoppedRestoreLine(outcome.archivePath, sink.restored()));
  outcome.whole = findings.whole;
  outcome.recovered = findings.membersRead;
  outcome.bytes = findings.bytesRead;
  // Moved out of findings, so its lost list must not be read after this.
  outcome.lost = std::move(findings.lost);
  return outcome;
}

std::vector<std::string> RecoverySummary(const RecoverOutcome& outcome) {
  std::vector<std::string> lines;
  // Both conditions count: a run that lost no member but did not reach a whole archive still gets
  // its closing line.
  if (!outcome.opened || (outcome.whole && outcome.lost.empty())) return lines;
  for (const LostMember& m : outcome.lost) {
    lines.push_back(
        outcome.archivePath + ": member " + std::to_string(m.member) + " (" +
        (m.name.empty() ? "byte " + std::to_string(m.offset) : EscapeForTerminal(m.name)) +
        ") lost: " + m.what);
  }
  // The total covers only members restored or recorded as lost: 3 restored and 1 lost give
  // "recovered 3 of 4 members".
  const int members = outcome.recovered + static_cast<int>(outcome.lost.size());
  lines.push_back("recovered " + std::to_string(outcome.recovered) + " of " +
                  std::to_string(members) + (members == 1 ? " member" : " members"));
  return lines;
}

}  // namespace vek
