// Notices: the program's only way of telling a person that something failed.
#pragma once

#include <functional>
#include <string>

namespace vek {

// Shows `text` to the user. By default one line on stderr: "vekcompress: <text>".
// Every call counts towards NoticeCount, which decides the exit status.
void ShowNotice(const std::string& text);

// Where notices go. An empty sink restores the default (stderr). Returns the previous sink.
using NoticeSink = std::function<void(const std::string& text)>;
NoticeSink SetNoticeSink(NoticeSink sink);

// Called just before a notice is printed, so that a status line on the terminal can be
// erased first. Returns the previous hook.
using BeforeNoticeHook = std::function<void()>;
BeforeNoticeHook SetBeforeNoticeHook(BeforeNoticeHook hook);

int NoticeCount();
void ResetNoticeCount();

// Writes a line to stdout or stderr as the shell's usage text.
void WriteStdout(const std::string& text);
void WriteStderr(const std::string& text);
// True when stdout is a terminal (a console on Windows), not a pipe or a file.
bool StdoutIsTerminal();

}  // namespace vek
