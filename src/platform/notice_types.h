// SPDX-License-Identifier: MIT
// A notice as the notice layer (notice.h) and each system's presenter (native_notice.h) both
// see it.
#pragma once

#include <string>
#include <vector>

namespace vek {

// One notice: the fixed message text, then what the program adds about it (which path and the
// system's reason, a hint, where in an archive the damage is), one line each. The text always
// comes first and stands alone on its line, so that anything matching on it still does.
struct Notice {
  std::string text;
  std::vector<std::string> details;
};

}  // namespace vek
