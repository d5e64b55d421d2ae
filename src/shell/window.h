// SPDX-License-Identifier: MIT
// The program's one window, `Compress`, and its status label `laLabel`. The window is loaded
// before the command runs and unloaded after it; it is never drawn. The label's text is the
// program's status ("Decompressing" at first, "Compressing" while packing).
#pragma once

#include <functional>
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
  // Told of every new text, so that a terminal can show it as a status line.
  std::function<void(const std::string&)> onTextChanged;

  void SetText(const std::string& newText) {
    text = newText;
    if (onTextChanged) onTextChanged(text);
  }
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
