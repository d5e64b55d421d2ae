// How each system presents a notice. Shared by the platform's own files only.
#pragma once

#include <string>

namespace vek::native {

// Shows the notice to the user: on Linux one line on stderr, "vekcompress: <text>"; on
// Windows a message box, or that line when no desktop is there.
void PresentNotice(const std::string& text);

}  // namespace vek::native
