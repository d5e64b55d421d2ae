// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary command texts through the parser. The folder and the archive name
// are always pieces of the text, in that order, and the command follows the first two bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vek::Command c = vek::ParseCommandText(text);
  std::string_view prefix = text.substr(0, 2);
  vek::Command::Kind expected = prefix == "AC"   ? vek::Command::Kind::kPack
                                : prefix == "AD" ? vek::Command::Kind::kRestore
                                : prefix == "AT" ? vek::Command::Kind::kTest
                                : prefix == "AL" ? vek::Command::Kind::kList
                                : prefix == "AR" ? vek::Command::Kind::kRecover
                                                 : vek::Command::Kind::kNone;
  if (c.kind != expected) std::abort();
  if (c.kind == vek::Command::Kind::kNone && !(c.folder.empty() && c.archiveName.empty()))
    std::abort();
  if (c.kind == vek::Command::Kind::kPack && !c.archiveName.empty()) std::abort();
  std::size_t folderAt = c.folder.empty() ? 0 : text.find(c.folder, 2);
  if (folderAt == std::string_view::npos) std::abort();
  if (!c.archiveName.empty() &&
      text.find(c.archiveName, folderAt + c.folder.size()) == std::string_view::npos) {
    std::abort();
  }
  if (c.folder.size() + c.archiveName.size() > size) std::abort();
  // Testing, listing and recovering take their texts exactly as restoring does.
  if (c.kind == vek::Command::Kind::kTest || c.kind == vek::Command::Kind::kList ||
      c.kind == vek::Command::Kind::kRecover) {
    std::string asRestore = "AD" + std::string(text.substr(2));
    vek::Command r = vek::ParseCommandText(asRestore);
    if (r.folder != c.folder || r.archiveName != c.archiveName) std::abort();
  }
  // One word after the command is the archive's path: the folder and the name join to it.
  const std::size_t space = text.find(' ');
  if (c.kind != vek::Command::Kind::kNone && c.kind != vek::Command::Kind::kPack &&
      space != std::string_view::npos && space > 0 &&
      text.substr(space + 1).find(' ') == std::string_view::npos &&
      c.folder + c.archiveName != text.substr(space + 1)) {
    std::abort();
  }
  return 0;
}
