// SPDX-License-Identifier: MIT
#include "archive/data_names.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "format/data_files.h"
#include "format/messages.h"
#include "format/terminal_text.h"
#include "platform/interrupts.h"

namespace vek {
namespace {

// True when the bytes `needle` occur in `archive` from its start; false also when it cannot be read
// from there. Reads in large pieces, keeping a needle's length less one byte across each end.
bool ArchiveHolds(FileHandle archive, const std::vector<unsigned char>& needle) {
  constexpr std::int32_t kPiece = std::int32_t{1} << 20;
  const auto keep = static_cast<std::int64_t>(needle.size()) - 1;
  std::vector<unsigned char> piece(kPiece);
  std::int64_t at = 0;
  while (StopSignal() == 0 && do_fseek(archive, at)) {
    const std::int32_t got = do_fread(piece.data(), 1, kPiece, archive);
    if (got <= 0) return false;
    const auto end = piece.begin() + got;
    if (std::search(piece.begin(), end, needle.begin(), needle.end()) != end) return true;
    if (got < kPiece) return false;
    at += got - keep;
  }
  return false;
}

}  // namespace

std::string NotADataFileNameWarning(const std::string& archivePath, int member,
                                    const std::string& name) {
  return archivePath + ": member " + std::to_string(member) + " (" + EscapeForTerminal(name) +
         "): " + kNotADataFileName;
}

std::string DataNameForDamagedName(FileHandle archive, const std::string& name) {
  if (IsDataFileName(name)) return std::string();
  std::string fit = DataFileNameOneOff(name);
  if (fit.empty()) return std::string();
  const std::int64_t position = do_ftell(archive);
  if (position < 0) return std::string();
  // A data name is ASCII, the same bytes in every code page the archive may use.
  std::vector<unsigned char> field(fit.begin(), fit.end());
  field.push_back(0);
  const bool held = ArchiveHolds(archive, field);
  if (!do_fseek(archive, position) || held || StopSignal() != 0) return std::string();
  return fit;
}

}  // namespace vek
