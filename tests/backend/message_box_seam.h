// SPDX-License-Identifier: MIT
// The message boxes in the tests' backend (test_backend.cpp): a test runs the shell as the
// Windows program built for the GUI subsystem (vekcompressw.exe) or as the console one, with or
// without a stdout, and sees each box's text instead of a box waiting for a click. Only Windows
// shows message boxes; elsewhere setting them changes nothing.
#pragma once

#include <functional>
#include <string>

namespace vek {

struct MessageBoxSeam {
  bool guiProgram = false;  // act as vekcompressw.exe (true) or as vekcompress.exe
  bool hasStdout = true;    // whether the process has a stdout at all
  // Called with the text of each message box in place of showing it, a desktop being there;
  // answers whether the box was shown (false: as when it cannot be).
  std::function<bool(const std::string& text)> box;
};
// From now on the program is of the seam's kind, with or without a stdout, and shows its
// message boxes through seam.box, until ClearMessageBoxSeam.
void SetMessageBoxSeam(const MessageBoxSeam& seam);
void ClearMessageBoxSeam();

}  // namespace vek
