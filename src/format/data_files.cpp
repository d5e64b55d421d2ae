// SPDX-License-Identifier: MIT
#include "format/data_files.h"

#include <algorithm>
#include <cstddef>

namespace vek {
namespace {

// The characters of a UTF-8 text, each as the bytes that make it up. A byte that cannot begin
// a character counts as one of its own, so any text splits.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> characters;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - at);
    characters.push_back(text.substr(at, length));
    at += length;
  }
  return characters;
}

// True when `a` and `b` differ in exactly one character and have as many.
bool OneCharacterApart(const std::vector<std::string>& a, const std::string& b) {
  if (a.size() != b.size()) return false;  // a data name's characters are its ASCII bytes
  int different = 0;
  for (std::size_t i = 0; i < a.size() && different < 2; ++i)
    different += a[i] != std::string(1, b[i]) ? 1 : 0;
  return different == 1;
}

}  // namespace

const std::vector<std::string>& DataFileNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {"DatabaseArchive.dat", "VekArchive.cnf", "ModelData.dat",
                                  "ModelWeek.dat"};
    for (int k = 9; k >= 1; --k)
      n.push_back("CableBoxArchive" + std::to_string(k) + ".dat");
    return n;
  }();
  return names;
}

bool IsDataFileName(const std::string& name) {
  const std::vector<std::string>& names = DataFileNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string DataFileNameOneOff(const std::string& name) {
  const std::vector<std::string> characters = Characters(name);
  std::string fit;
  for (const std::string& data : DataFileNames()) {
    if (!OneCharacterApart(characters, data)) continue;
    if (!fit.empty()) return std::string();
    fit = data;
  }
  return fit;
}

}  // namespace vek
