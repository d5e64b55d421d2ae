// SPDX-License-Identifier: MIT
// Writes a deterministic folder of the thirteen data files that the pack command looks for.
//
//   vek_sample <folder> [total-bytes]     (default 4 MiB)
//
// The content behaves like an installation's data: text records, little-endian tables whose
// values vary slowly, and about a tenth that is already compressed (random bytes). The same
// size always gives the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A xorshift generator with a final multiplication. The state must not be zero, since it would
// then stay zero and give only zeros; none of the thirteen seeds used in main leads there.
struct Rng {
  std::uint64_t s;
  std::uint64_t Next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1DULL;
  }
  // Gives 0 to n - 1; `n` must not be 0.
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
};

void AppendText(std::vector<unsigned char>& out, std::size_t bytes, Rng& rng) {
  static const char* kStatus[] = {"active", "suspended", "pending", "closed"};
  static const char* kCity[] = {"Aarhus", "Bergen", "Cork", "Delft", "Espoo", "Faro"};
  char line[160];
  while (bytes > 0) {
    int n = std::snprintf(
        line, sizeof line, "%07u;2026-%02u-%02u;customer-%05u;%s;box-%03u;%s;%u.%02u\n",
        rng.Below(10000000), 1 + rng.Below(12), 1 + rng.Below(28), rng.Below(40000),
        kCity[rng.Below(6)], rng.Below(400), kStatus[rng.Below(4)], rng.Below(500), rng.Below(100));
    // The last record is cut to the bytes still wanted, so a segment may end in the middle of a
    // line. The longest record has 66 characters, so `n` stays within `line`.
    std::size_t take = std::min<std::size_t>(bytes, static_cast<std::size_t>(n));
    out.insert(out.end(), line, line + take);
    bytes -= take;
  }
}

void AppendTable(std::vector<unsigned char>& out, std::size_t bytes, Rng& rng) {
  // Static, so the tables run on from one segment and one file to the next. The bytes of a file
  // therefore depend on the files made before it, and reordering them changes the content.
  static std::uint32_t stamp = 1700000000;
  static std::int32_t level = 5000;
  while (bytes > 0) {
    // Each row is 60 to 62 later than the one before, and the level moves by at most 10 either
    // way.
    stamp += 60 + rng.Below(3);
    level += static_cast<std::int32_t>(rng.Below(21)) - 10;
    unsigned char row[12];
    for (int k = 0; k < 4; ++k)
      row[k] = static_cast<unsigned char>(stamp >> (8 * k));
    for (int k = 0; k < 4; ++k)
      row[4 + k] = static_cast<unsigned char>(static_cast<std::uint32_t>(level) >> (8 * k));
    // About three rows in four have zero flags, and the second number is drawn only for the
    // others.
    std::uint32_t flags = rng.Below(4) == 0 ? rng.Below(16) : 0;
    for (int k = 0; k < 4; ++k)
      row[8 + k] = static_cast<unsigned char>(flags >> (8 * k));
    std::size_t take = std::min<std::size_t>(bytes, sizeof row);
    out.insert(out.end(), row, row + take);
    bytes -= take;
  }
}

void AppendRandom(std::vector<unsigned char>& out, std::size_t bytes, Rng& rng) {
  for (std::size_t i = 0; i < bytes; ++i)
    out.push_back(static_cast<unsigned char>(rng.Next() >> 56));
}

std::vector<unsigned char> MakeContent(std::size_t size, std::uint64_t seed) {
  Rng rng{seed * 0x9E3779B97F4A7C15ULL + 1};
  std::vector<unsigned char> out;
  out.reserve(size);
  while (out.size() < size) {
    // A segment is 16384 to 65535 bytes, or what is left if that is less, so `out` ends at exactly
    // `size`.
    std::size_t segment = std::min<std::size_t>(size - out.size(), 16384 + rng.Below(49152));
    // Of twenty values, nine give text, nine a table and two random bytes, which makes the random
    // tenth.
    unsigned kind = rng.Below(20);
    if (kind < 9) {
      AppendText(out, segment, rng);
    } else if (kind < 18) {
      AppendTable(out, segment, rng);
    } else {
      AppendRandom(out, segment, rng);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: vek_sample <folder> [total-bytes]\n");
    return 2;
  }
  std::string folder = argv[1];
  // An empty folder argument stays empty, so the files go to the current folder.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::uint64_t total = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 4u << 20;
  struct Share {
    std::string name;
    unsigned permille;
  };
  // The shares add up to 994 thousandths with the nine files below, so the folder comes out a
  // little smaller than the total asked for.
  std::vector<Share> files = {{"DatabaseArchive.dat", 400},
                              {"VekArchive.cnf", 2},
                              {"ModelData.dat", 150},
                              {"ModelWeek.dat", 100}};
  for (int k = 9; k >= 1; --k)
    files.push_back({"CableBoxArchive" + std::to_string(k) + ".dat", 38});
  std::uint64_t seed = 1;
  for (const Share& f : files) {
    // Dividing first drops the remainder: the default 4194304 gives 4194, and a share of 38 is
    // then 159372 bytes. Totals under 1000 make every file empty.
    std::size_t size = static_cast<std::size_t>(total / 1000 * f.permille);
    // Keep one file on a whole number of blocks, so the end marker is exercised too.
    if (f.name == "CableBoxArchive5.dat") size = size / 65536 * 65536;
    std::vector<unsigned char> content = MakeContent(size, seed++);
    std::string path = folder + f.name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    // The order matters: nothing is written without an open file, empty content skips fwrite, and
    // fclose comes last because buffered bytes may fail to reach the disk only then.
    if (out == nullptr ||
        (!content.empty() &&
         std::fwrite(content.data(), 1, content.size(), out) != content.size()) ||
        std::fclose(out) != 0) {
      std::fprintf(stderr, "vek_sample: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
