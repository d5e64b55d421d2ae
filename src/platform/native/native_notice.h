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

}  // namespace vek::native
