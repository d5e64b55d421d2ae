// SPDX-License-Identifier: MIT
// The program's one window, `Compress`, and its status label `laLabel`. The window is loaded
// before the command runs and unloaded after it; it is never drawn. The label's text is the
// command's first status ("Decompressing", or "Testing" for a test), which the status line
// starts with; the pack labels its progress "Compressing" itself.
#pragma once

#include <string>

namespace vek {

struct Label {
  std::string text = "Decompressing";
  // Colours as 0xRRGGBB; positions and sizes in twips.
  unsigned backColor = 0xFFFFFF;
  unsigned foreColor = 0xFF0000;
  bool centred = true;
  std::string fontName = "MS Sans Serif";
  int fontPoints = 24;
  bool bold = true;
  int left = 120, top = 120, width = 3735, height = 615;

  void SetText(const std::string& newText) { text = newText; }
};

struct Form {
  std::string caption = "VEK Compress";
  bool border = false;
  bool titleBar = false;
  unsigned backColor = 0xFFFFFF;
  bool showInTaskbar = false;
  bool centreOnScreen = true;
  int clientWidth = 3990, clientHeight = 825;  // twips
  bool loaded = false;
  bool visible = false;
  Label laLabel;
};

// The window as declared, loaded; its label's text is "Decompressing".
Form LoadCompressForm();
void UnloadForm(Form& form);

}  // namespace vek
