// Fuzz target: arbitrary bytes restored as an archive in a scratch folder.
//
// After every input it checks that nothing was created outside the folder, that no temporary
// file is left, and that the files present are exactly the members that a straightforward
// decoding of the same bytes finds complete, with their contents.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "format/archive_constants.h"
#include "format/names.h"
#include "platform/codepage.h"
#include "platform/notice.h"
#include "restore/archive_restorer.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

const fs::path& Scratch() {
  static const fs::path root = [] {
    fs::path p = fs::temp_directory_path() / ("vekfuzz-" + std::to_string(std::rand()) + "-" +
                                              std::to_string(reinterpret_cast<std::uintptr_t>(&p)));
    fs::create_directories(p / "box");
    return p;
  }();
  return root;
}

std::int32_t Load(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// The members the restore must bring back: decoded one after another until the one marked
// last, or until the first that is not complete. Later members of a name replace earlier.
std::map<std::string, Bytes> Expected(const std::uint8_t* data, std::size_t size) {
  std::map<std::string, Bytes> files;
  std::size_t at = 0;
  for (;;) {
    if (size - at < 4) return files;
    bool last = std::equal(data + at, data + at + 4, vek::LastMemberMarker.begin());
    if (!last && !std::equal(data + at, data + at + 4, vek::MoreMembersMarker.begin()))
      return files;
    at += 4;
    std::size_t k = 0;
    while (at + k < size && k < static_cast<std::size_t>(vek::FileNameLimit) && data[at + k] != 0)
      ++k;
    if (at + k >= size || k >= static_cast<std::size_t>(vek::FileNameLimit)) return files;
    std::string name =
        vek::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(data + at), k));
    at += k + 1;
    if (!vek::IsPlainFileName(name) || name.size() > 255) return files;
    Bytes content;
    for (;;) {
      if (size - at < 4) return files;
      std::int32_t clen = Load(data + at);
      at += 4;
      if (clen == 0) break;
      if (clen < 1 || clen > vek::CompressCapacity || size - at < 4) return files;
      std::int32_t raw = Load(data + at);
      at += 4;
      if (raw < 0 || raw > vek::BlockSize || size - at < static_cast<std::size_t>(clen))
        return files;
      Bytes out(vek::InflateCapacity);
      uLongf length = out.size();
      if (uncompress(out.data(), &length, data + at, static_cast<uLong>(clen)) != Z_OK ||
          length != static_cast<uLongf>(raw)) {
        return files;
      }
      at += static_cast<std::size_t>(clen);
      content.insert(content.end(), out.begin(), out.begin() + raw);
      if (raw < vek::BlockSize) break;
    }
    files[name] = content;
    if (last) return files;
  }
}

Bytes ReadAll(const fs::path& p) {
  Bytes b;
  if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
    unsigned char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
      b.insert(b.end(), buf, buf + n);
    std::fclose(f);
  }
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    vek::SetNoticeSink([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  const fs::path box = Scratch() / "box";
  for (const auto& e : fs::directory_iterator(box))
    fs::remove_all(e.path());
  const Bytes input(data, data + size);
  if (std::FILE* f = std::fopen((box / "in.z").c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  // Two workers, so the parallel reader and writer are fuzzed too.
  vek::UnCompressArchive(box.string() + "/", "in.z", size % 2 == 0 ? 1 : 2);

  std::map<std::string, Bytes> expected = Expected(data, size);
  if (expected.count("in.z") == 0) expected["in.z"] = input;
  std::map<std::string, Bytes> present;
  for (const auto& e : fs::directory_iterator(box)) {
    if (!e.is_regular_file()) std::abort();  // only files are ever created
    present[e.path().filename().string()] = ReadAll(e.path());
  }
  if (present != expected) std::abort();
  std::size_t outside = 0;
  for (const auto& e : fs::directory_iterator(Scratch())) {
    (void)e;
    ++outside;
  }
  if (outside != 1) std::abort();  // nothing but the box beside it
  return 0;
}
