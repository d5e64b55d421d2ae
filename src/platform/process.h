// What the process was started with.
#pragma once

#include <string>

namespace vek {

// The one command text of this process. On Linux the argument words argv[1..] joined with
// single spaces; on Windows the process's own command line after the program's name, as the
// system hands it over (not split into words; quotes mean nothing in it).
std::string ProcessCommandText(int argc, const char* const* argv);

}  // namespace vek
