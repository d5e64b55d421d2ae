// SPDX-License-Identifier: MIT
#include "nightly/nightly_options.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/streams.h"

namespace vek {
namespace {

// Sets `keep` from `text`, said to come from `where`; false with `error` set when it is not a
// whole number from 1 to 9999.
bool ParseKeep(const std::string& text, const std::string& where, int& keep, std::string& error) {
  // Index of the first digit that is not a leading zero: "0014" gives 2, which leaves the two
  // digits "14".
  std::size_t first = 0;
  bool digits = !text.empty();
  for (char c : text)
    digits = digits && c >= '0' && c <= '9';
  while (digits && first < text.size() && text[first] == '0')
    ++first;
  const std::size_t length = text.size() - first;
  // Nothing but zeros leaves a length of 0, so "000" is refused as zero. The upper bound is held
  // by the digit count alone: "10000" has five digits left and fails, and a bound other than 9999
  // would need a different test.
  if (!digits || length == 0 || length > 4) {
    error = where + " must be a whole number from 1 to 9999, not '" + text + "'";
    return false;
  }
  // At most four digits reach this call, so std::stoi can neither throw nor overflow.
  keep = std::stoi(text.substr(first));
  return true;
}

std::string WithSeparator(std::string folder) {
  // back() needs a non-empty string, so the empty test has to come first.
  if (folder.empty() || !IsPathSeparator(folder.back())) folder += kPathSeparator;
  return folder;
}

// True when `a` and `b` are the same existing folder under two names.
bool SameFolder(const std::string& a, const std::string& b) {
  FileVersion va;
  FileVersion vb;
  // A folder that does not exist yet counts as a different one.
  return IsExistingFolder(a) && IsExistingFolder(b) && QueryFileVersion(a, va) &&
         QueryFileVersion(b, vb) && va.SameFile(vb);
}

}  // namespace

NightlyCommand ParseNightlyCommand(const std::vector<std::string>& words,
                                   const EnvironmentLookup& environment) {
  NightlyCommand command;
  // Read before any word, so that a usage error carries the journal setting too; an empty value
  // counts as unset.
  const std::optional<std::string> journal = environment("JOURNAL_STREAM");
  command.journal = journal.has_value() && !journal->empty();
  NightlyOptions& o = command.options;
  o.journal = command.journal;
  o.verbose = command.journal;
  auto usage = [&command](std::string error) {
    command.kind = NightlyCommand::Kind::kUsage;
    command.usageError = std::move(error);
    return command;
  };
  // Only the first word is compared: further on, "--help" fails in the option loop as "unknown
  // option --".
  if (!words.empty() && words.front() == "--help") {
    command.kind = NightlyCommand::Kind::kHelp;
    return command;
  }
  // Held as text until the options end, so the last -k wins and a later -h still gives help after
  // a bad number.
  std::optional<std::string> keepText;
  std::optional<std::string> copy = environment("VEKCOMPRESS_COPY_TO");
  bool copyGiven = false;
  std::size_t at = 0;
  for (; at < words.size(); ++at) {
    const std::string& w = words[at];
    if (w == "--") {
      ++at;
      break;
    }
    // A lone "-" is taken as the folder, and options after the folder are not recognised: they
    // fail the count below.
    if (w.size() < 2 || w[0] != '-') break;
    for (std::size_t i = 1; i < w.size(); ++i) {
      const char c = w[i];
      if (c == 'h') {
        command.kind = NightlyCommand::Kind::kHelp;
        return command;
      }
      if (c == 'v') {
        o.verbose = true;
        continue;
      }
      if (c != 'k' && c != 'c') return usage(std::string("unknown option -") + c);
      std::string value;
      // The rest of the word is the value, so "-vk7" sets verbose and keeps 7. Otherwise the next
      // word is taken whatever it looks like: "-k -v" makes "-v" the number, which ParseKeep
      // refuses.
      if (i + 1 < w.size()) {
        value = w.substr(i + 1);
      } else if (at + 1 < words.size()) {
        value = words[++at];
      } else {
        return usage(std::string("-") + c + " needs a value");
      }
      if (c == 'k') {
        keepText = value;
      } else {
        copy = value;
        copyGiven = true;
      }
      break;
    }
  }
  // `at` never passes words.size(), so the unsigned subtraction cannot wrap.
  if (words.size() - at != 1) return usage("");
  std::string error;
  if (keepText) {
    // An empty -k value is an error here, while an empty VEKCOMPRESS_KEEP falls through to the
    // default.
    if (!ParseKeep(*keepText, "-k", o.keep, error)) return usage(error);
  } else if (std::optional<std::string> env = environment("VEKCOMPRESS_KEEP");
             env && !env->empty()) {
    if (!ParseKeep(*env, "VEKCOMPRESS_KEEP", o.keep, error)) return usage(error);
  } else {
    o.keep = kNightlyDefaultKeep;
  }
  // copyGiven implies that `copy` holds a value; an empty VEKCOMPRESS_COPY_TO just means no copy.
  if (copyGiven && copy->empty()) return usage("-c needs a folder");
  o.folder = WithSeparator(words[at]);
  if (copy && !copy->empty()) o.copyTo = WithSeparator(*copy);
  if (!o.copyTo.empty() && SameFolder(o.copyTo, o.folder)) {
    return usage(std::string(copyGiven ? "-c " : "VEKCOMPRESS_COPY_TO ") + o.copyTo +
                 " is the folder itself");
  }
  // The kind starts as kUsage and becomes kRun only here, after every check has passed.
  command.kind = NightlyCommand::Kind::kRun;
  return command;
}

std::string NightlyUsageLine() {
  return "usage: vekcompress-nightly [-v] [-k N] [-c DIR] FOLDER";
}

std::string NightlyHelpText() {
  // The default 14 and the limit 9999 are spelled out in this text, so a change to the constants
  // must be repeated here.
  return NightlyUsageLine() +
         "\n"
         "\n"
         "Packs FOLDER's data files into FOLDER/ArchiveData-yyyymmdd.z, copies that archive\n"
         "into DIR (-c), tests every other archive kept, keeps the newest N sound, complete\n"
         "archives in FOLDER and in DIR and removes the older ones. A damaged archive is named,\n"
         "not counted among the N and never removed; an archive stored with a member left out\n"
         "is named as incomplete, not counted, and removed once N complete ones are newer.\n"
         "\n"
         "  -k N    keep the newest N sound archives, 1 to 9999 (default 14, or VEKCOMPRESS_KEEP)\n"
         "  -c DIR  keep a second copy in DIR, on another disk, with the same retention\n"
         "          (or VEKCOMPRESS_COPY_TO)\n"
         "  -v      print one line on success (always under systemd)\n"
         "  -h      this help (also --help)\n"
         "\n"
         "Exit status: the pack's when it failed; 1 when a copy, a test or a removal failed or\n"
         "another night is running on FOLDER; 2 for a wrong command line; 128 + the signal's\n"
         "number when a signal stopped it; 0 otherwise. The systemd timer runs the job at 02:30\n"
         "every day (the Task Scheduler on Windows); see vekcompress-nightly(1).\n";
}

}  // namespace vek
