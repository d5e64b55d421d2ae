// SPDX-License-Identifier: MIT
#include "platform/native/temp_names.h"

#include <chrono>
#include <cstdint>
#include <random>

#include "platform/files.h"

namespace vek {

// Builds a random name without looking at the disk, so a creator must still handle one already
// taken.
std::string NewTemporaryName() {
  // One generator per thread, so concurrent calls need no lock.
  static thread_local std::mt19937_64 rng{
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  static const char kDigits[] = "0123456789abcdef";
  std::uint64_t v = rng();
  std::string name = kTemporaryPrefix;
  // Lowest four bits first: a value ending in 0x2f starts the digits with "f2"; 48 of 64 bits are
  // used.
  for (int i = 0; i < 12; ++i, v >>= 4)
    name += kDigits[v & 0xF];
  return name + ".tmp";
}

bool IsTemporaryName(const std::string& name) {
  const std::string prefix = kTemporaryPrefix;
  // The length test runs first: on a name shorter than four characters, size() - 4 would wrap and
  // compare would throw.
  if (name.size() != prefix.size() + 12 + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - 4, 4, ".tmp") != 0) {
    return false;
  }
  for (std::size_t i = prefix.size(); i < prefix.size() + 12; ++i) {
    char c = name[i];
    // Uppercase hex is refused, since NewTemporaryName writes only lowercase.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace vek
