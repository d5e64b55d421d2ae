// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes tested, listed and restored as an archive in a scratch folder.
//
// For every input the reference decoder (shared with the tests) says where and why the walk
// must stop. Testing must show exactly its messages and leave the folder as it was; listing
// must print the lines of the members it finds with the data skipped, then its messages;
// restoring must show the same messages as testing, leave no temporary file and nothing outside
// the folder, and leave exactly the members the reference finds complete, with their contents.
// So testing passes exactly when restoring brings back every member, also when the folder to
// restore into is not there. Recovering must restore at least the names restoring does, and
// only true members: each file it leaves is the first member the reference finds complete in
// the input cut at some marker.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/notice.h"
#include "restore/archive_lister.h"
#include "restore/archive_recoverer.h"
#include "restore/archive_restorer.h"
#include "restore/archive_tester.h"
#include "support/reference_decoder.h"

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

std::vector<std::string>& Notices() {
  static std::vector<std::string> notices;
  return notices;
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

std::map<std::string, Bytes> Present(const fs::path& box) {
  std::map<std::string, Bytes> present;
  for (const auto& e : fs::directory_iterator(box)) {
    if (!e.is_regular_file()) std::abort();  // only files are ever created
    present[e.path().filename().string()] = ReadAll(e.path());
  }
  return present;
}

// The lines the listing prints for what the reference found with the data skipped.
std::string Listing(const vek::reference::Decoded& d) {
  std::string lines;
  for (const vek::reference::Member& m : d.members) {
    std::int64_t raw = 0;
    for (std::int32_t r : m.rawLengths)
      raw += r;
    // Bytes below 0x20, 0x7F and both bytes of a C1 control (C2 80 to C2 9F) as \xHH.
    std::string name;
    for (std::size_t i = 0; i < m.fileName.size(); ++i) {
      auto byte = static_cast<unsigned char>(m.fileName[i]);
      auto next = i + 1 < m.fileName.size() ? static_cast<unsigned char>(m.fileName[i + 1]) : 0;
      char hex[9];
      if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
        std::snprintf(hex, sizeof hex, "\\x%02X\\x%02X", byte, next);
        name += hex;
        ++i;
      } else if (byte < 0x20 || byte == 0x7F) {
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        name += hex;
      } else {
        name += static_cast<char>(byte);
      }
    }
    lines += std::to_string(raw) + "\t" + std::to_string(m.storedBytes) + "\t" + name + "\n";
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    vek::SetNoticeSink([](const vek::Notice& n) { Notices().push_back(n.text); });
    return true;
  }();
  (void)quiet;
  const fs::path box = Scratch() / "box";
  for (const auto& e : fs::directory_iterator(box))
    fs::remove_all(e.path());
  const Bytes input(data, data + size);
  // One size in four restores into a folder that is not there: the folder text "nf" opens the
  // archive "nfin.z" beside it and would put the members into "nf/".
  const bool noFolder = size % 4 == 3;
  const std::string archiveFile = noFolder ? "nfin.z" : "in.z";
  if (std::FILE* f = std::fopen((box / archiveFile).c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const std::string folder = box.string() + (noFolder ? "/nf" : "/");
  // Two workers for odd sizes, so the parallel reader and writer are fuzzed too.
  const int threads = size % 2 == 0 ? 1 : 2;
  vek::reference::Options restoring;
  restoring.nameMax = 255;
  restoring.folderMissing = noFolder;
  const vek::reference::Decoded expected = vek::reference::Decode(data, size, restoring);
  const std::vector<std::string> messages = vek::reference::MessagesFor(expected.stop);

  Notices().clear();
  vek::WorkerPool pool(threads);
  vek::TestArchive(folder, "in.z", pool);
  if (Notices() != messages) std::abort();
  const std::map<std::string, Bytes> untouched = {{archiveFile, input}};
  if (Present(box) != untouched) std::abort();  // testing writes nothing

  // Listing applies the folder's name rules but not its state.
  vek::reference::Options listing;
  listing.inflate = false;
  listing.nameMax = 255;
  const vek::reference::Decoded listed = vek::reference::Decode(data, size, listing);
  std::string lines;
  Notices().clear();
  vek::ListArchive(
      folder, "in.z",
      [&lines](const std::string& l) {
        lines += l;
        return true;
      },
      false);
  if (Notices() != vek::reference::MessagesFor(listed.stop) || lines != Listing(listed)) {
    std::abort();
  }

  Notices().clear();
  vek::UnCompressArchive(folder, "in.z", pool);
  if (Notices() != messages) std::abort();  // restoring and testing agree
  std::map<std::string, Bytes> files;
  for (const vek::reference::Member& m : expected.members)
    files[m.fileName] = m.content;  // a later member of a name replaces an earlier one
  if (noFolder) files.clear();
  if (files.count(archiveFile) == 0) files[archiveFile] = input;
  if (Present(box) != files) std::abort();
  std::size_t outside = 0;
  for (const auto& e : fs::directory_iterator(Scratch())) {
    (void)e;
    ++outside;
  }
  if (outside != 1) std::abort();  // nothing but the box beside it

  // Recovering restores at least every name restoring does, and each file it restores is the
  // first member that restoring would bring back from the archive cut at some marker: a true
  // member, never one made of a false marker.
  // (A member of the archive's own name may have replaced it.)
  for (const auto& e : fs::directory_iterator(box))
    fs::remove_all(e.path());
  if (std::FILE* f = std::fopen((box / archiveFile).c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  Notices().clear();
  const vek::RecoverOutcome outcome = vek::RecoverArchive(folder, "in.z", pool);
  const std::map<std::string, Bytes> recovered = Present(box);
  for (const auto& [name, bytes] : files) {
    if (name != archiveFile && recovered.count(name) == 0) std::abort();
  }
  if (messages.empty() && (recovered != files || !Notices().empty())) std::abort();
  std::map<std::string, std::vector<Bytes>> whole;  // the first member from each marker
  for (std::size_t at = 0; at + 4 <= size; ++at) {
    const bool marker =
        (data[at] == 0x6D && data[at + 1] == 0xC7 && data[at + 2] == 0xAD &&
         data[at + 3] == 0x43) ||
        (data[at] == 0x3B && data[at + 1] == 0x89 && data[at + 2] == 0xC1 && data[at + 3] == 0xA7);
    if (!marker) continue;
    const vek::reference::Decoded tail = vek::reference::Decode(data + at, size - at, restoring);
    if (!tail.members.empty())
      whole[tail.members.front().fileName].push_back(tail.members.front().content);
  }
  for (const auto& [name, bytes] : recovered) {
    if (name == archiveFile) continue;
    const auto found = whole.find(name);
    if (found == whole.end()) std::abort();
    bool one = false;
    for (const Bytes& b : found->second)
      one = one || b == bytes;
    if (!one) std::abort();
  }
  if (static_cast<std::size_t>(outcome.recovered) + 1 < recovered.size()) std::abort();
  return 0;
}
