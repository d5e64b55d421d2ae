// SPDX-License-Identifier: MIT
// How each system presents a notice. Shared by the platform's own files only.
#pragma once

#include <string>

#include "platform/notice_types.h"

namespace vek::native {

// Shows the notice to the user: on Linux one line on stderr per line of the notice, each
// "vekcompress: <line>"; on Windows one message box holding every line, or those lines on
// stderr when no desktop is there.
void PresentNotice(const Notice& notice);

// The notice as lines on a stream: "vekcompress: <line>\n" for the text and each detail.
std::string NoticeLines(const Notice& notice);

#ifdef _WIN32
// True for the program built for the GUI subsystem (vekcompressw.exe): it has no console of
// its own, so it shows what it has to say in message boxes.
bool IsGuiProgram();
// Shows `text` in a modal message box with one OK button, no icon and the program's title;
// false when no box could be shown (no desktop, as in a service's session).
bool ShowMessageBox(const std::string& text);
// True when the process has a stdout: a GUI program started from Explorer or the Task
// Scheduler has none.
bool HasStdout();
#endif

}  // namespace vek::native
