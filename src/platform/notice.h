// SPDX-License-Identifier: MIT
// Notices: the program's only way of telling a person that something failed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notice_types.h"

namespace vek {

// Shows `text` to the user. By default one line on stderr: "vekcompress: <text>", and after
// it one line "vekcompress: <detail>" per non-empty detail; on Windows the lines form the
// one message box. The text and every detail go through the escape SetNoticeEscape gave, if
// any, before a sink sees them. Every call counts once towards NoticeCount.
void ShowNotice(const std::string& text);
void ShowNotice(const std::string& text, std::vector<std::string> details);

// The detail line about a path: "<path>: <reason>", or the path alone when no reason is known.
std::string PathDetail(const std::string& path, const std::string& reason);
// The hint for a folder text that names an existing directory but does not end in a path
// separator, so that the program joined names to it as a plain prefix: "hint: <folder> is a
// folder; did you mean <folder>/ ?" (with '\\' on Windows). Empty for any other folder text.
std::string MissingSeparatorHint(const std::string& folder);

// Where notices go. An empty sink restores the default (stderr). Returns the previous sink.
using NoticeSink = std::function<void(const Notice& notice)>;
NoticeSink SetNoticeSink(NoticeSink sink);

// Passes the text and every detail of each notice through `escape` before any sink sees them;
// nullptr (the default) leaves them as they are. The shell gives it the terminal escaping of
// names, so that no control byte of a name or folder reaches the terminal and no notice spans
// more lines than it has.
using NoticeEscape = std::string (*)(std::string_view line);
void SetNoticeEscape(NoticeEscape escape);

// Called just before a notice is printed, so that a status line on the terminal can be
// erased first. Returns the previous one.
using BeforeNotice = std::function<void()>;
BeforeNotice SetBeforeNotice(BeforeNotice action);

// While a NoticeHold lives, every notice shown is counted as always but kept back; Release
// (or the hold's end) presents the kept notices in order, or, given `combine`, the one notice
// it makes of them all. For output that must come before the notices its own making raised (a
// listing shown in one message box), and for a run whose notices are to be one box. Holds
// nest: only the outermost one's Release presents anything.
using CombineNotices = std::function<Notice(const std::vector<Notice>& notices)>;
class NoticeHold {
 public:
  NoticeHold();
  ~NoticeHold();
  NoticeHold(const NoticeHold&) = delete;
  NoticeHold& operator=(const NoticeHold&) = delete;
  void Release(const CombineNotices& combine = nullptr);

 private:
  bool held_ = true;
};
// True when each notice is a modal message box of its own (the Windows GUI program with a
// desktop); a run then gathers its notices into one.
bool NoticesAreBoxes();
// How many notices have been shown since the program started.
int NoticeCount();

// The notice of a failed write to stdout; the system's reason follows it.
inline constexpr const char* kStdoutWriteErrorPrefix = "write error on standard output: ";
// Writes `text` to stdout: the listing, the help and the version texts. False when it could not
// be written whole (a full disk, a closed stdout, an I/O error, a pipe whose reader is gone while
// SIGPIPE is ignored); the notice kStdoutWriteErrorPrefix + the system's reason has then been
// shown, and the caller stops.
bool WriteStdout(const std::string& text);
// Writes the shell's usage text to stderr. Nothing is left to report a failure to.
void WriteStderr(const std::string& text);
// True when stdout is a terminal (a console on Windows), not a pipe or a file.
bool StdoutIsTerminal();
// True when stderr is a terminal (on Windows a console that takes the erase sequence, which is
// then turned on) on which a status line can be drawn; `width` is set to its width in columns
// (0: unknown).
bool StderrTakesStatusLine(int& width);

// The text of --help or --version for the user: on stdout, as WriteStdout writes it; from the
// Windows program built for the GUI subsystem (vekcompressw.exe) in a message box instead, or
// on stdout when no box can be shown. False as WriteStdout.
bool ShowOutputText(const std::string& text);
// The usage line (without its newline) for the user: on stderr; from the GUI program in a
// message box instead, or on stderr when no box can be shown.
void ShowUsageText(const std::string& text);
// True when a listing is to be shown in one message box (ShowOutputText) rather than written
// to stdout: from the GUI program when the process has no stdout, as when Explorer or the Task
// Scheduler starts it.
bool ListingInMessageBox();

}  // namespace vek
