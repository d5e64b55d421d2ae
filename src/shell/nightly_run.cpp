// SPDX-License-Identifier: MIT
#include "shell/nightly_run.h"

#include <exception>

#include "format/terminal_text.h"
#include "nightly/nightly_job.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/notice.h"
#include "platform/system_log.h"

namespace vek {
namespace {

// Runs one night's job from its argument words to an exit status. RunNightlyWords answers help and
// usage errors at once; otherwise it routes the job's own lines and the notices shown during the
// run into one NightlyLines, which writes them to stderr and collects the errors. The notice sink
// is set before RunNight starts and put back once the worker pool and signal handling are gone.
// The outcome then decides the status, the summary on stdout and the report of a failed night.
constexpr const char* kJob = "vekcompress-nightly: ";
constexpr const char* kCore = "vekcompress: ";

// The lines of one run on stderr, each with its priority under systemd.
class NightlyLines {
 public:
  // Keeps a reference to the streams, which must outlive this object.
  NightlyLines(const NightlyStreams& streams, bool journal)
      : streams_(streams), journal_(journal) {}
  // One line of the program `who` ("vekcompress-nightly: " or "vekcompress: ").
  void Say(NightLineKind kind, const char* who, const std::string& line) {
    // Without the journal the priority is empty, so the substr below removes nothing; with it, the
    // three characters "<3>" are cut from the collected reasons.
    const char* priority = !journal_ ? "" : kind == NightLineKind::kError ? "<3>" : "<4>";
    const std::string text = priority + std::string(who) + EscapeForTerminal(line) + "\n";
    if (kind == NightLineKind::kError) reasons_ += text.substr(std::string(priority).size());
    streams_.err(text);
  }
  // What went wrong tonight, a line each, for the system's log.
  const std::string& reasons() const { return reasons_; }

 private:
  const NightlyStreams& streams_;
  bool journal_;
  std::string reasons_;
};

// Only 1 takes the singular: "1 member", but "0 members".
std::string Count(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string TallyText(const FolderTally& t) {
  return "kept " + std::to_string(t.kept) + ", removed " + std::to_string(t.removed) +
         ", damaged " + std::to_string(t.damaged);
}

// "stored <archive>: 13 members, <raw> bytes in, <stored> bytes out; kept 14, removed 1,
// damaged 0; copy <copy>: kept 14, removed 1, damaged 0"
std::string SummaryLine(const NightOutcome& o) {
  // A negative count means the pack gave no size, so the archive file's length is used, or 0 when
  // that cannot be read.
  std::int64_t out = o.pack.bytesOut;
  if (out < 0 && !QueryFileLength(o.pack.archivePath, out)) out = 0;
  std::string line = "stored " + o.pack.archivePath + ": " +
                     Count(static_cast<int>(o.pack.membersStored.size()), "member", "members") +
                     ", " + std::to_string(o.pack.bytesIn) + " bytes in, " + std::to_string(out) +
                     " bytes out; " + TallyText(o.local);
  switch (o.copy) {
    case NightOutcome::Copy::kNone:
      return line + "; no copy";
    case NightOutcome::Copy::kFailed:
      return line + "; copy failed";
    case NightOutcome::Copy::kStored:
      return line + "; copy " + o.copyPath + ": " + TallyText(o.copied);
  }
  return line;
}

// The order is the precedence: a stop signal outranks a busy folder, which outranks the pack's own
// status. `failed` counts only when none of these applies.
int ExitStatusOf(const NightOutcome& o) {
  if (o.stopSignal != 0) return kExitSignalBase + o.stopSignal;
  if (o.busy) return 1;
  if (o.packStatus != 0) return o.packStatus;
  return o.failed ? 1 : 0;
}

}  // namespace

int RunNightlyWords(const std::vector<std::string>& words, const EnvironmentLookup& environment,
                    int threads, const NightlyStreams& streams, int lockWaitMilliseconds) {
  const NightlyCommand command = ParseNightlyCommand(words, environment);
  NightlyLines lines(streams, command.journal);
  switch (command.kind) {
    case NightlyCommand::Kind::kHelp:
      streams.out(NightlyHelpText());
      return 0;
    case NightlyCommand::Kind::kUsage: {
      if (!command.usageError.empty()) lines.Say(NightLineKind::kError, kJob, command.usageError);
      streams.err(std::string(command.journal ? "<3>" : "") + NightlyUsageLine() +
                  " (-h for help)\n");
      return 2;
    }
    case NightlyCommand::Kind::kRun:
      break;
  }
  const NightLineSink say = [&lines](NightLineKind kind, const std::string& line) {
    lines.Say(kind, kJob, line);
  };
  // The pack's and the tests' notices are lines of the night too, and say why it failed.
  SetNoticeEscape(nullptr);
  // The sink holds `lines` by reference, so the previous one must be back before this function
  // returns. The text and each detail become separate error lines, and Say escapes them.
  NoticeSink previous = SetNoticeSink([&lines](const Notice& n) {
    lines.Say(NightLineKind::kError, kCore, n.text);
    for (const std::string& d : n.details)
      lines.Say(NightLineKind::kError, kCore, d);
  });
  NightOutcome outcome;
  {
    const StopOnSignals stopOnSignals;
    // Declared after the signal handling and so destroyed before it: the workers are gone while
    // the handlers still live.
    WorkerPool pool(threads);
    try {
      // If this throws, nothing is assigned and the outcome keeps its initial values apart from
      // `failed`.
      outcome = RunNight(command.options, pool, say, lockWaitMilliseconds);
    } catch (const std::exception& e) {
      lines.Say(NightLineKind::kError, kJob, e.what());
      outcome.failed = true;
    }
    // Read while the handlers live, which clear the request when they go.
    if (outcome.stopSignal == 0) outcome.stopSignal = StopSignal();
  }
  SetNoticeSink(std::move(previous));
  const int status = ExitStatusOf(outcome);
  // `failed` is not asked here: a night whose copy failed still prints its summary, ending in
  // "copy failed", and returns 1.
  const bool stored = !outcome.busy && outcome.packStatus == 0 && outcome.stopSignal == 0;
  if (stored && command.options.verbose)
    streams.out(kJob + EscapeForTerminal(SummaryLine(outcome)) + "\n");
  // Help and usage errors have returned earlier and are not reported here.
  if (status != 0) ReportFailedNight(command.options.folder, status, lines.reasons());
  return status;
}

}  // namespace vek
