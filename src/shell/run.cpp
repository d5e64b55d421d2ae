// SPDX-License-Identifier: MIT
#include "shell/run.h"

#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>

#include "format/messages.h"
#include "format/terminal_text.h"
#include "pack/archive_builder.h"
#include "pipeline/worker_pool.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/notice.h"
#include "platform/paths.h"
#include "restore/archive_lister.h"
#include "restore/archive_recoverer.h"
#include "restore/archive_restorer.h"
#include "restore/archive_tester.h"
#include "shell/command_line.h"
#include "shell/status_line.h"
#include "shell/version.h"
#include "shell/window.h"

namespace vek {
namespace {

// The most lines a listing box holds: at the system font's line height a box of 40 lines
// and its button fit a screen 768 pixels high.
constexpr std::size_t kBoxLines = 40;

// `text` as one message box shows it: whole when it fits, otherwise its first lines and, on
// its last line, how many more there are and `whereWhole`, which says where they all are.
std::string FitToBox(const std::string& text, const char* whereWhole) {
  std::size_t lines = 0;
  std::size_t cut = std::string::npos;  // where the box's own lines end
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\n') continue;
    if (++lines == kBoxLines - 1) cut = at + 1;
  }
  if (!text.empty() && text.back() != '\n') ++lines;
  if (lines <= kBoxLines || cut == std::string::npos) return text;
  return text.substr(0, cut) + "... and " + std::to_string(lines - (kBoxLines - 1)) +
         " more lines (" + whereWhole + ")\n";
}

std::string FitListingToBox(const std::string& listing) {
  return FitToBox(listing, "with its output redirected to a file the listing is whole");
}

// The notices of a run as the one box that shows them all: every line of each in turn, cut
// as a listing is.
Notice OneBoxOf(const std::vector<Notice>& notices) {
  std::string text;
  for (const Notice& n : notices) {
    text.append(n.text).append("\n");
    for (const std::string& d : n.details)
      text.append(d).append("\n");
  }
  text = FitToBox(text, "vekcompress.exe writes them all to stderr");
  Notice box;
  std::size_t from = 0;
  for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
    std::string line = text.substr(from, nl - from);
    if (from == 0) {
      box.text = std::move(line);
    } else {
      box.details.push_back(std::move(line));
    }
  }
  return box;
}

// Lists the archive on stdout or, where the program shows a listing in a message box, in one
// box, read by a person: with the header and the totals, as on a terminal. The box comes
// before the boxes of what the listing met (damage, a refused name), which it leads up to.
// True when the listing was whole and shown.
bool ListForTheUser(const Command& command) {
  if (!ListingInMessageBox()) {
    return ListArchive(command.folder, command.archiveName, WriteStdout, StdoutIsTerminal()).ok;
  }
  std::string listing;
  NoticeHold hold;
  const bool listed = ListArchive(
                          command.folder, command.archiveName,
                          [&listing](const std::string& line) {
                            listing += line;
                            return true;
                          },
                          true)
                          .ok;
  // What was listed before a failure is shown too, before the notices of what stopped it.
  const bool shown = listing.empty() || ShowOutputText(FitListingToBox(listing));
  hold.Release();
  return shown && listed;
}

// "N file(s)" or "N member(s)".
std::string Count(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The line that stays on the terminal after a clean pack:
// "packed 13 files, 256.0 MiB -> 86.1 MiB (2.97:1), into <archive> in 2.3 s".
void ConcludePack(StatusLine& status, const PackCommandOutcome& outcome) {
  if (outcome.bytesOut < 0) return;
  const std::int64_t raw = outcome.bytesIn;
  const std::int64_t stored = outcome.bytesOut;
  char figures[96];
  std::snprintf(figures, sizeof figures, " (%.2f:1), into ",
                stored > 0 ? static_cast<double>(raw) / static_cast<double>(stored) : 0.0);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, " in %.1f s", status.ElapsedSeconds());
  status.Conclude("packed " +
                  Count(static_cast<int>(outcome.membersStored.size()), "file", "files") + ", " +
                  MebibytesText(raw) + " MiB -> " + MebibytesText(stored) + " MiB" + figures +
                  outcome.archivePath + seconds);
}

// The line that stays on the terminal after a clean restore:
// "restored 13 files, 256.0 MiB, into <folder>".
void ConcludeRestore(StatusLine& status, const Command& command, int files, std::int64_t bytes) {
  status.Conclude("restored " + Count(files, "file", "files") + ", " + MebibytesText(bytes) +
                  " MiB, into " + (command.folder.empty() ? std::string(".") : command.folder));
}

// Recovers, then shows what was lost and how many members came back, in one notice (one box
// where notices are boxes), unless nothing was lost. True when the archive opened and nothing
// was lost.
bool RecoverForTheUser(const Command& command, WorkerPool& pool, StatusLine* status) {
  RecoverOutcome outcome;
  try {
    outcome = RecoverArchive(command.folder, command.archiveName, pool, status);
  } catch (const std::bad_alloc&) {
    ShowNotice(kMemberFailed, {"out of memory"});
    return false;
  }
  if (StopSignal() != 0) return false;
  std::vector<std::string> lines = RecoverySummary(outcome);
  if (lines.empty()) {
    // On a terminal a clean run leaves restoring's line.
    if (outcome.opened && status != nullptr)
      ConcludeRestore(*status, command, outcome.recovered, outcome.bytes);
    return outcome.opened;
  }
  const std::string first = lines.front();
  lines.erase(lines.begin());
  ShowNotice(first, std::move(lines));
  return false;
}

// Packs, and says what became of the day's archive where it is not plain: the one line of
// an archive not stored (unless a stop asked for that), or of a stop that came once it was
// stored, which then counts for nothing (`stopCameLate`). True when the pack did all it was
// asked.
bool PackForTheUser(const Command& command, WorkerPool& pool, StatusLine* status,
                    bool& stopCameLate) {
  const PackCommandOutcome outcome = CompressFilesIntoArchive(command.folder, pool, status);
  if (outcome.stored && StopSignal() != 0) {
    stopCameLate = true;
    ShowNotice(PathDetail(outcome.archivePath, kStoredBeforeStop));
  } else if (!outcome.stored && StopSignal() == 0) {
    ShowNotice(PathDetail(outcome.archivePath,
                          outcome.olderThere ? kNotStoredOlderKept : kNotStoredNoneThere));
  }
  if (outcome.ok() && status != nullptr) ConcludePack(*status, outcome);
  return outcome.ok();
}

// Runs `command` and returns true when it did all it was asked (and so showed nothing); on a
// terminal a clean pack, restore or test leaves its summary line in place of `status`.
// `stopCameLate` is set when a stop signal came only after the pack had stored its archive.
bool RunCommand(const Command& command, WorkerPool& pool, StatusLine* status, bool& stopCameLate) {
  switch (command.kind) {
    case Command::Kind::kPack:
      return PackForTheUser(command, pool, status, stopCameLate);
    case Command::Kind::kRestore: {
      const ReadCommandOutcome outcome =
          UnCompressArchive(command.folder, command.archiveName, pool, status);
      if (outcome.ok && status != nullptr)
        ConcludeRestore(*status, command, outcome.members, outcome.bytes);
      return outcome.ok;
    }
    case Command::Kind::kTest: {
      const ReadCommandOutcome outcome =
          TestArchive(command.folder, command.archiveName, pool, status);
      // "<archive>: OK, 13 members, 256.0 MiB"
      if (outcome.ok && status != nullptr) {
        status->Conclude(ArchivePathOf(command.folder, command.archiveName) + ": OK, " +
                         Count(outcome.members, "member", "members") + ", " +
                         MebibytesText(outcome.bytes) + " MiB");
      }
      return outcome.ok;
    }
    case Command::Kind::kList:
      return ListForTheUser(command);
    case Command::Kind::kRecover:
      return RecoverForTheUser(command, pool, status);
    case Command::Kind::kNone:
      break;
  }
  return false;
}

}  // namespace

int RunCommandText(const std::string& text, int threads) {
  return RunCommandLine(text, {}, threads);
}

int RunCommandLine(const std::string& text, const std::vector<std::string>& words, int threads) {
  // Every name and folder a notice holds is shown as the listing and the status line show it.
  SetNoticeEscape(EscapeForTerminal);
  if (text == "-h" || text == "--help") {
    // The Windows programs have a help of their own: Windows' stops, paths and scheduler.
    const bool windows = kPathSeparator == '\\';
    return ShowOutputText(windows ? WindowsHelpText() : HelpText()) ? kExitOk : kExitFailed;
  }
  if (text == "-V" || text == "--version") {
    return ShowOutputText(VersionText()) ? kExitOk : kExitFailed;
  }
  Command command = words.empty() ? ParseCommandText(text) : ParseCommandWords(words);
  if (text.empty()) {
    ShowUsageText(UsageLine());
    return kExitUsage;
  }
  if (const std::string wrong = UsageErrorText(text, command); !wrong.empty()) {
    ShowNotice(wrong);
    return kExitUsage;
  }
  // Where each notice would be a modal box, the run's notices are gathered into one, shown
  // once the command has ended.
  std::optional<NoticeHold> gathered;
  if (NoticesAreBoxes()) gathered.emplace();
  // Resolved once, so that packing stores the names it read and restoring writes where it
  // read the archive.
  command.folder = ResolveFolderText(command.folder);
  Form form = LoadCompressForm();
  if (command.kind == Command::Kind::kTest) form.laLabel.SetText("Testing");
  // The label is shown as a status line when stderr is a terminal; a listing has none, as it
  // is quick and its lines go to the terminal too.
  std::unique_ptr<StatusLine> status =
      command.kind == Command::Kind::kList ? nullptr : StatusLineForStderr();
  if (status) status->SetLabel(form.laLabel.text);
  // A signal stops packing, restoring and testing at their next item; a listing is quick and
  // writes nothing, so it keeps the system's handling.
  std::optional<StopOnSignals> stopOnSignals;
  if (command.kind != Command::Kind::kList) stopOnSignals.emplace();
  // One pool for the whole command: its workers serve every member.
  WorkerPool pool(threads);
  bool ok = false;
  bool stopCameLate = false;
  try {
    ok = RunCommand(command, pool, status.get(), stopCameLate);
  } catch (const std::exception& e) {
    ShowNotice(e.what());
  } catch (...) {
    ShowNotice("unknown run-time failure");
  }
  status.reset();  // erases the status line
  UnloadForm(form);
  if (gathered) gathered->Release(OneBoxOf);
  // Read before the handlers go (with stopOnSignals), which clears the request.
  if (int signal = StopSignal(); stopOnSignals && signal != 0 && !stopCameLate)
    return kExitSignalBase + signal;
  // A stop after the store ends the run with the stored run's status, its line said.
  return ok ? kExitOk : kExitFailed;
}

}  // namespace vek
