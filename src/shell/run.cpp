// SPDX-License-Identifier: MIT
#include "shell/run.h"

#include <exception>
#include <new>
#include <optional>

#include "format/messages.h"
#include "pack/archive_builder.h"
#include "pipeline/worker_pool.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/notice.h"
#include "platform/status_line.h"
#include "restore/archive_lister.h"
#include "restore/archive_recoverer.h"
#include "restore/archive_restorer.h"
#include "restore/archive_tester.h"
#include "shell/command_line.h"
#include "shell/version.h"
#include "shell/window.h"

namespace vek {
namespace {

// Lists the archive on stdout or, where the program shows a listing in a message box, in one
// box, read by a person: with the header and the totals, as on a terminal.
void ListForTheUser(const Command& command) {
  if (!ListingInMessageBox()) {
    ListArchive(command.folder, command.archiveName, WriteStdout, StdoutIsTerminal());
    return;
  }
  std::string listing;
  ListArchive(
      command.folder, command.archiveName,
      [&listing](const std::string& line) {
        listing += line;
        return true;
      },
      true);
  ShowOutputText(listing);
}

// Recovers, then shows what was lost and how many members came back, in one notice (one box
// where notices are boxes), unless nothing was lost.
void RecoverForTheUser(const Command& command, WorkerPool& pool, StatusLine* status) {
  const RecoverOutcome outcome = RecoverArchive(command.folder, command.archiveName, pool, status);
  if (StopSignal() != 0) return;
  std::vector<std::string> lines = RecoverySummary(outcome);
  if (lines.empty()) return;
  const std::string first = lines.front();
  lines.erase(lines.begin());
  ShowNotice(first, std::move(lines));
}

}  // namespace

int RunCommandText(const std::string& text, int threads) {
  if (text == "-h" || text == "--help") {
    return ShowOutputText(HelpText()) ? kExitOk : kExitFailed;
  }
  if (text == "-V" || text == "--version") {
    return ShowOutputText(VersionText()) ? kExitOk : kExitFailed;
  }
  Command command = ParseCommandText(text);
  if (command.kind == Command::Kind::kNone) {
    ShowUsageText(UsageLine());
    return kExitUsage;
  }
  // Resolved once, so that packing stores the names it read and restoring writes where it
  // read the archive.
  command.folder = ResolveFolderText(command.folder);
  Form form = LoadCompressForm();
  if (command.kind == Command::Kind::kTest) form.laLabel.SetText("Testing");
  // The label is shown as a status line when stderr is a terminal; a listing has none, as it
  // is quick and its lines go to the terminal too.
  std::unique_ptr<StatusLine> status =
      command.kind == Command::Kind::kList ? nullptr : StatusLineForStderr();
  if (status) {
    status->SetLabel(form.laLabel.text);
    form.laLabel.onTextChanged = [&status](const std::string& t) { status->SetLabel(t); };
  }
  const int noticesBefore = NoticeCount();
  // A signal stops packing, restoring and testing at their next item; a listing is quick and
  // writes nothing, so it keeps the system's handling.
  std::optional<StopOnSignals> stopOnSignals;
  if (command.kind != Command::Kind::kList) stopOnSignals.emplace();
  // One pool for the whole command: its workers serve every member.
  WorkerPool pool(threads);
  bool ended = false;
  try {
    switch (command.kind) {
      case Command::Kind::kPack:
        CompressFilesIntoArchive(
            command.folder, [&form](const std::string& t) { form.laLabel.SetText(t); }, pool,
            status.get());
        break;
      case Command::Kind::kRestore:
        UnCompressArchive(command.folder, command.archiveName, pool, status.get());
        break;
      case Command::Kind::kTest:
        TestArchive(command.folder, command.archiveName, pool, status.get());
        break;
      case Command::Kind::kList:
        ListForTheUser(command);
        break;
      case Command::Kind::kRecover:
        RecoverForTheUser(command, pool, status.get());
        break;
      case Command::Kind::kNone:
        break;
    }
  } catch (const std::bad_alloc&) {
    // Memory ran out on the command's own thread: the command failed as a whole, with its
    // own message; a pack has stored nothing, so the older archive stays.
    ShowNotice(command.kind == Command::Kind::kPack ? kArchiveWriteError : kMemberFailed,
               {"out of memory"});
    ended = true;
  } catch (const std::exception& e) {
    ShowNotice(e.what());
    ended = true;
  } catch (...) {
    ShowNotice("unknown run-time failure");
    ended = true;
  }
  status.reset();  // erases the status line
  UnloadForm(form);
  // Read before the handlers go (with stopOnSignals), which clears the request.
  if (int signal = StopSignal(); stopOnSignals && signal != 0) return kExitSignalBase + signal;
  return ended || NoticeCount() != noticesBefore ? kExitFailed : kExitOk;
}

}  // namespace vek
