// SPDX-License-Identifier: MIT
#include "restore/archive_recoverer.h"

#include "format/messages.h"
#include "format/terminal_text.h"
#include "platform/interrupts.h"
#include "platform/notice.h"
#include "platform/paths.h"
#include "restore/restore_sink.h"

namespace vek {

RecoverOutcome RecoverArchive(const std::string& folder, const std::string& archiveName,
                              WorkerPool& pool, Progress* status) {
  RestoreSink sink(folder, true);
  // Starting from restoring's own options keeps the two commands' checks alike; only `recovers`
  // differs, and no recovery hint is set, since this already is the recovery.
  ReadOptions options = RestoreSink::Options(folder);
  options.recovers = true;
  RecoverOutcome outcome;
  outcome.archivePath = ArchivePathOf(folder, archiveName);
  ReadFindings findings = ReadArchive(folder, archiveName, sink, options, &pool, status);
  outcome.opened = findings.opened;
  // An archive that never opened has no restored files to report, even when a stop signal came.
  if (StopSignal() != 0 && findings.opened)
    ShowNotice(StoppedRestoreLine(outcome.archivePath, sink.restored()));
  outcome.whole = findings.whole;
  outcome.recovered = findings.membersRead;
  outcome.bytes = findings.bytesRead;
  // `findings` is not const so that both lists can be moved out; they are not read from it again.
  outcome.lost = std::move(findings.lost);
  outcome.renamed = std::move(findings.renamed);
  outcome.cut = findings.cut;
  return outcome;
}

std::vector<std::string> RecoverySummary(const RecoverOutcome& outcome) {
  std::vector<std::string> lines;
  // A whole archive still gets a summary when a member was renamed, because its file is not under
  // the stored name.
  if (!outcome.opened || (outcome.whole && outcome.lost.empty() && outcome.renamed.empty())) {
    return lines;
  }
  auto lost = outcome.lost.begin();
  auto renamed = outcome.renamed.begin();
  // Merges two lists that must each be in ascending member order. Lost 2 and 5 with renamed 3 come
  // out as 2, 3, 5: 2 is below 3, then 5 is not, then only the lost list is left.
  while (lost != outcome.lost.end() || renamed != outcome.renamed.end()) {
    const std::string where = EscapeForTerminal(outcome.archivePath) + ": member ";
    if (renamed == outcome.renamed.end() ||
        (lost != outcome.lost.end() && lost->member < renamed->member)) {
      // An empty name means that none could be read, so the member's offset in the archive
      // identifies it instead.
      lines.push_back(where + std::to_string(lost->member) + " (" +
                      (lost->name.empty() ? "byte " + std::to_string(lost->offset)
                                          : EscapeForTerminal(lost->name)) +
                      ") lost: " + lost->what);
      ++lost;
    } else {
      lines.push_back(where + std::to_string(renamed->member) + " (" +
                      EscapeForTerminal(renamed->name) + ") restored as " + renamed->restoredAs +
                      ": " + kNameWasDamaged);
      ++renamed;
    }
  }
  // The cut comes after the merged lines because it concerns the archive's end. `inside` decides
  // whether member n had begun or is missing altogether.
  if (outcome.cut) {
    const std::string n = std::to_string(outcome.cut->member);
    lines.push_back(
        outcome.cut->inside
            ? "the archive ends inside member " + n + "; any members after it are missing"
            : "the archive ends before member " + n + "; it and any members after it are missing");
  }
  // Renamed members are already among the recovered, so only the lost are added: 3 recovered and 1
  // lost give "recovered 3 of 4 members".
  const int members = outcome.recovered + static_cast<int>(outcome.lost.size());
  lines.push_back("recovered " + std::to_string(outcome.recovered) + " of " +
                  std::to_string(members) + (members == 1 ? " member" : " members"));
  return lines;
}

}  // namespace vek
