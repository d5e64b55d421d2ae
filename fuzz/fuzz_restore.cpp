// SPDX-License-Identifier: MIT
// Fuzz target: an archive tested, listed, restored and recovered in a scratch folder.
//
// One input in four (its first byte a multiple of 4) builds a sound archive of data files from
// the input's bytes and damages it once (a byte changed, bytes put in or taken out, a cut);
// every other input is taken as an archive as it stands.
//
// For every archive the reference decoder (shared with the tests) says where and why the walk
// must stop and which members it warns of. Testing must show exactly its messages and leave the
// folder as it was; listing must print the lines of the members it finds with the data
// skipped, then its messages; restoring must show the same messages as testing, leave no
// temporary file and nothing outside the folder, and leave exactly the members the reference
// finds complete, with their contents. So testing passes exactly when restoring brings back
// every member, also when the folder to restore into is not there.
//
// Recovering must restore at least what restoring does (under the data name a damaged name
// stands for, where it gives one back) and only true members: each file it leaves is a member
// that reads whole, every block inflating to its raw length in a stream that ends at its
// declared length, from some place of the input (its marker there, or damaged), under that
// name or a name it gave back. For a built archive it must besides restore every member that
// a careful scan of the damaged archive finds whole at its place, and restore each file with
// the bytes the undamaged archive holds for that name.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "format/messages.h"
#include "platform/codepage.h"
#include "platform/notice.h"
#include "restore/archive_lister.h"
#include "restore/archive_recoverer.h"
#include "restore/archive_restorer.h"
#include "restore/archive_tester.h"
#include "support/reference_decoder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;
namespace reference = vek::reference;

constexpr unsigned char kMore[4] = {0x6D, 0xC7, 0xAD, 0x43};
constexpr unsigned char kLast[4] = {0x3B, 0x89, 0xC1, 0xA7};

const fs::path& Scratch() {
  static const fs::path root = [] {
    fs::path p = fs::temp_directory_path() / ("vekfuzz-" + std::to_string(std::rand()) + "-" +
                                              std::to_string(reinterpret_cast<std::uintptr_t>(&p)));
    fs::create_directories(p / "box");
    return p;
  }();
  return root;
}

// Ends the run as a crash, saying which property failed.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_restore: %s\n", what);
  std::abort();
}

// Ends the run as a crash when the notices shown are not the ones due, listing both.
void ExpectNotices(const std::vector<std::string>& shown, const std::vector<std::string>& due,
                   const char* what) {
  if (shown == due) return;
  for (const std::string& n : shown)
    std::fprintf(stderr, "fuzz_restore: shown: %s\n", n.c_str());
  for (const std::string& n : due)
    std::fprintf(stderr, "fuzz_restore: due: %s\n", n.c_str());
  Fail(what);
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

void WriteAll(const fs::path& p, const Bytes& bytes) {
  if (std::FILE* f = std::fopen(p.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// The regular files in `dir`; `folder`, when not empty, is the one directory allowed there.
std::map<std::string, Bytes> Present(const fs::path& dir, const std::string& folder = "") {
  std::map<std::string, Bytes> present;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!folder.empty() && name == folder && e.is_directory()) continue;
    if (!e.is_regular_file()) Fail("only files are ever created");
    present[name] = ReadAll(e.path());
  }
  return present;
}

void Clear(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    fs::remove_all(e.path());
}

// A name as the notices and the listing show it: bytes below 0x20, 0x7F and both bytes of a
// C1 control (C2 80 to C2 9F) as \xHH.
std::string Shown(const std::string& fileName) {
  std::string name;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    auto byte = static_cast<unsigned char>(fileName[i]);
    auto next = i + 1 < fileName.size() ? static_cast<unsigned char>(fileName[i + 1]) : 0;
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
  return name;
}

// The lines the listing prints for what the reference found with the data skipped.
std::string Listing(const reference::Decoded& d) {
  std::string lines;
  for (const reference::Member& m : d.members) {
    std::int64_t raw = 0;
    for (std::int32_t r : m.rawLengths)
      raw += r;
    lines += std::to_string(raw) + "\t" + std::to_string(m.storedBytes) + "\t" + Shown(m.fileName) +
             "\n";
  }
  return lines;
}

// The notices a walk that found `d` shows for the archive at `path`: a warning for each member
// whose name is none of the data files', then the messages of where it stopped.
std::vector<std::string> NoticesFor(const reference::Decoded& d, const std::string& path) {
  std::vector<std::string> notices;
  for (const auto& [member, name] : d.warned) {
    notices.push_back(path + ": member " + std::to_string(member) + " (" + Shown(name) +
                      "): " + vek::kNotADataFileName);
  }
  for (const std::string& m : reference::MessagesFor(d.stop))
    notices.push_back(m);
  return notices;
}

// The bytes of `text` followed by a zero byte: a name field.
Bytes NameField(const std::string& text) {
  Bytes field(text.begin(), text.end());
  field.push_back(0);
  return field;
}

bool Holds(const Bytes& input, const Bytes& bytes) {
  return std::search(input.begin(), input.end(), bytes.begin(), bytes.end()) != input.end();
}

// The name recovering restores a member of `fileName` under, after members restored under
// `earlier`: the one data name it is a character away from, when the input holds no name field
// of that data name and no earlier member took it; otherwise its own name.
std::string RecoveredName(const std::string& fileName, const Bytes& input,
                          const std::vector<std::string>& earlier) {
  if (reference::IsDataName(fileName)) return fileName;
  const std::string fit = reference::DataNameOneOff(fileName);
  if (fit.empty() || Holds(input, NameField(fit)) ||
      std::find(earlier.begin(), earlier.end(), fit) != earlier.end()) {
    return fileName;
  }
  return fit;
}

// The contents of the members named `fileName` that read whole from some place of `input`:
// wherever the name field occurs, a marker of either kind (or damaged) before it, and every
// block inflating to its raw length in a stream that ends at its declared length.
std::vector<Bytes> WholeMembersNamed(const Bytes& input, const std::string& fileName) {
  std::vector<Bytes> found;
  const Bytes field = NameField(vek::Utf8ToAnsi(fileName));
  auto from = input.begin();
  while (true) {
    const auto hit = std::search(from, input.end(), field.begin(), field.end());
    if (hit == input.end()) return found;
    from = hit + 1;
    const auto q = static_cast<std::size_t>(hit - input.begin());
    if (q < 4) continue;
    Bytes tail(input.begin() + static_cast<std::ptrdiff_t>(q - 4), input.end());
    std::copy(kMore, kMore + 4, tail.begin());
    const reference::Decoded d = reference::Decode(tail);
    if (!d.members.empty() && d.members.front().fileName == fileName)
      found.push_back(d.members.front().content);
  }
}

// A built archive: the members, where each begins and ends, and the damage done to it.
struct Built {
  std::vector<std::string> names;
  std::vector<Bytes> contents;
  std::vector<std::size_t> start, end;
  Bytes sound;
  enum class Damage { kChange, kPutIn, kTakeOut, kCut } damage = Damage::kChange;
  std::size_t at = 0;
  std::size_t length = 0;  // bytes put in or taken out
};

void Long(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Builds the sound archive the pack would write of the last members of the data files' list,
// their contents cut from the input, and damages it as the input's first bytes say.
Bytes BuildAndDamage(const std::uint8_t* data, std::size_t size, Built& b) {
  static const std::vector<std::string> order = {
      "DatabaseArchive.dat",  "VekArchive.cnf",       "ModelData.dat",
      "ModelWeek.dat",        "CableBoxArchive9.dat", "CableBoxArchive8.dat",
      "CableBoxArchive7.dat", "CableBoxArchive6.dat", "CableBoxArchive5.dat",
      "CableBoxArchive4.dat", "CableBoxArchive3.dat", "CableBoxArchive2.dat",
      "CableBoxArchive1.dat"};
  const std::size_t n = 1 + (data[1] & 0x0F) % 13;
  b.damage = static_cast<Built::Damage>((data[1] >> 4) % 4);
  const std::size_t repeat = 1 + data[6] % 4;
  const std::uint8_t* rest = data + 8;
  const std::size_t restSize = size - 8;
  for (std::size_t i = 0; i < n; ++i) {
    b.names.push_back(order[13 - n + i]);
    const std::uint8_t* piece = rest + restSize * i / n;
    const std::uint8_t* pieceEnd = rest + restSize * (i + 1) / n;
    Bytes content;
    for (std::size_t r = 0; r < repeat; ++r)
      content.insert(content.end(), piece, pieceEnd);
    b.contents.push_back(content);
    b.start.push_back(b.sound.size());
    b.sound.insert(b.sound.end(), i + 1 == n ? kLast : kMore, (i + 1 == n ? kLast : kMore) + 4);
    b.sound.insert(b.sound.end(), b.names.back().begin(), b.names.back().end());
    b.sound.push_back(0);
    for (std::size_t off = 0;; off += 65536) {
      if (off == content.size() && off > 0) {
        Long(b.sound, 0);  // a whole number of full blocks
        break;
      }
      const std::size_t raw = std::min<std::size_t>(65536, content.size() - off);
      uLongf packed = compressBound(static_cast<uLong>(raw));
      Bytes out(packed);
      compress2(out.data(), &packed, content.data() + off, static_cast<uLong>(raw), 9);
      Long(b.sound, static_cast<std::uint32_t>(packed));
      Long(b.sound, static_cast<std::uint32_t>(raw));
      b.sound.insert(b.sound.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(packed));
      if (raw < 65536) break;
    }
    b.end.push_back(b.sound.size());
  }
  Bytes damaged = b.sound;
  b.at =
      (data[2] | static_cast<std::size_t>(data[3]) << 8 | static_cast<std::size_t>(data[4]) << 16) %
      damaged.size();
  b.length = 1 + data[5] % 4;
  switch (b.damage) {
    case Built::Damage::kChange:
      damaged[b.at] ^= static_cast<unsigned char>(data[5] | 1);
      break;
    case Built::Damage::kPutIn:
      damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(b.at), b.length, data[7]);
      break;
    case Built::Damage::kTakeOut:
      b.length = std::min(b.length, damaged.size() - b.at);
      damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(b.at),
                    damaged.begin() + static_cast<std::ptrdiff_t>(b.at + b.length));
      break;
    case Built::Damage::kCut:
      damaged.resize(b.at);
      break;
  }
  return damaged;
}

// True when the damage of `b` falls inside a member's header (its marker, where bytes put in or
// taken out move the name, or its name field), so that the member may have another name, even
// another member's: a careful scan cannot tell which of the two is the data file of that name.
bool DamageInAName(const Built& b) {
  if (b.damage == Built::Damage::kCut) return false;
  for (std::size_t i = 0; i < b.names.size(); ++i) {
    const std::size_t nameAt = b.start[i];
    const std::size_t nameEnd = nameAt + 4 + b.names[i].size() + 1;
    const std::size_t last = b.damage == Built::Damage::kTakeOut ? b.at + b.length : b.at + 1;
    if (b.at < nameEnd && last > nameAt) return true;
  }
  return false;
}

// The careful scan of a built archive after its damage: each member that still reads whole at
// its place (moved by bytes put in or taken out before it), with its name and contents.
std::map<std::string, Bytes> CarvedMembers(const Built& b, const Bytes& damaged) {
  std::map<std::string, Bytes> carved;
  for (std::size_t i = 0; i < b.names.size(); ++i) {
    std::size_t at = b.start[i];
    if (at >= b.at && b.damage == Built::Damage::kPutIn) at += b.length;
    if (at >= b.at + b.length && b.damage == Built::Damage::kTakeOut) at -= b.length;
    if (at >= damaged.size()) continue;
    const reference::Decoded d = reference::Decode(damaged.data() + at, damaged.size() - at);
    if (d.members.empty() || d.members.front().fileName != b.names[i] ||
        d.members.front().content != b.contents[i]) {
      continue;
    }
    carved[b.names[i]] = b.contents[i];
  }
  return carved;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    vek::SetNoticeSink([](const vek::Notice& n) { Notices().push_back(n.text); });
    return true;
  }();
  (void)quiet;
  const fs::path box = Scratch() / "box";
  Clear(box);
  Built built;
  const bool builds = size > 8 && data[0] % 4 == 0;
  const Bytes input = builds ? BuildAndDamage(data, size, built) : Bytes(data, data + size);
  const std::size_t length = input.size();
  // One length in four restores into a folder that is not there: the folder text "nf" opens
  // the archive "nfin.z" beside it and would put the members into "nf/".
  const bool noFolder = length % 4 == 3;
  const std::string archiveFile = noFolder ? "nfin.z" : "in.z";
  WriteAll(box / archiveFile, input);
  const std::string folder = box.string() + (noFolder ? "/nf" : "/");
  const std::string archivePath = folder + "in.z";
  // Two workers for odd lengths, so the parallel reader and writer are fuzzed too.
  const int threads = length % 2 == 0 ? 1 : 2;
  reference::Options restoring;
  restoring.nameMax = 255;
  restoring.folderMissing = noFolder;
  if (!noFolder) restoring.archiveName = archiveFile;
  const reference::Decoded expected = reference::Decode(input, restoring);
  const std::vector<std::string> messages = NoticesFor(expected, archivePath);

  Notices().clear();
  vek::WorkerPool pool(threads);
  vek::TestArchive(folder, "in.z", pool);
  ExpectNotices(Notices(), messages, "testing shows the reference's notices");
  const std::map<std::string, Bytes> untouched = {{archiveFile, input}};
  if (Present(box) != untouched) Fail("testing writes nothing");

  // Listing applies the folder's name rules but not its state.
  reference::Options listing = restoring;
  listing.inflate = false;
  listing.folderMissing = false;
  const reference::Decoded listed = reference::Decode(input, listing);
  std::string lines;
  Notices().clear();
  vek::ListArchive(
      folder, "in.z",
      [&lines](const std::string& l) {
        lines += l;
        return true;
      },
      false);
  ExpectNotices(Notices(), NoticesFor(listed, archivePath),
                "listing shows the reference's notices");
  if (lines != Listing(listed)) Fail("listing prints the reference's lines");

  Notices().clear();
  vek::UnCompressArchive(folder, "in.z", pool);
  ExpectNotices(Notices(), messages, "restoring shows what testing shows");
  std::map<std::string, Bytes> files;
  for (const reference::Member& m : expected.members)
    files[m.fileName] = m.content;
  files[archiveFile] = input;  // never replaced
  if (Present(box) != files) Fail("restoring leaves the reference's files");
  std::size_t outside = 0;
  for (const auto& e : fs::directory_iterator(Scratch())) {
    (void)e;
    ++outside;
  }
  if (outside != 1) Fail("nothing but the box beside it");

  // Recovering, into the folder it creates when it is not there.
  Clear(box);
  WriteAll(box / archiveFile, input);
  Notices().clear();
  const vek::RecoverOutcome outcome = vek::RecoverArchive(folder, "in.z", pool);
  const fs::path into = noFolder ? box / "nf" : box;
  if (noFolder && Present(box, "nf") != untouched) Fail("recovering writes only into its folder");
  std::map<std::string, Bytes> recovered;
  if (fs::is_directory(into)) recovered = Present(into);
  if (!noFolder && recovered[archiveFile] != input) Fail("recovering keeps the archive");
  recovered.erase(archiveFile);
  // At least what restoring restores into a folder that is there, under the names recovering
  // gives back.
  reference::Options intoFolder = restoring;
  intoFolder.folderMissing = false;
  const reference::Decoded walked = reference::Decode(input, intoFolder);
  std::vector<std::string> names;
  std::map<std::string, Bytes> restored;
  for (const reference::Member& m : walked.members) {
    names.push_back(RecoveredName(m.fileName, input, names));
    restored[names.back()] = m.content;
  }
  for (const auto& [name, bytes] : restored) {
    const auto found = recovered.find(name);
    if (found == recovered.end() || found->second != bytes)
      Fail("recovering restores what restoring restores");
  }
  // A sound archive recovers as it restores, with its warnings and no other notice.
  if (walked.stop == reference::Stop::kSound) {
    if (recovered != restored) Fail("a sound archive recovers as it restores");
    for (const std::string& n : Notices()) {
      if (!n.ends_with(vek::kNotADataFileName)) Fail("a sound archive recovers without notices");
    }
  }
  // Only true members.
  for (const auto& [name, bytes] : recovered) {
    std::vector<std::string> stored = {name};
    for (const vek::RenamedMember& r : outcome.renamed) {
      if (r.restoredAs == name) stored.push_back(r.name);
    }
    bool one = false;
    for (const std::string& s : stored) {
      for (const Bytes& b : WholeMembersNamed(input, s))
        one = one || b == bytes;
    }
    if (!one) {
      std::fprintf(stderr, "fuzz_restore: %s (%zu bytes)\n", name.c_str(), bytes.size());
      Fail("recovering restores only true members");
    }
  }
  if (static_cast<std::size_t>(outcome.recovered) < recovered.size())
    Fail("recovering counts what it restores");
  if (builds) {
    // Every member a careful scan finds whole comes back, and each file with the bytes the
    // undamaged archive holds for its name (or, after damage to a name, for the member whose
    // name it was).
    const bool nameDamaged = DamageInAName(built);
    if (!nameDamaged) {
      for (const auto& [name, bytes] : CarvedMembers(built, input)) {
        const auto found = recovered.find(name);
        if (found == recovered.end() || found->second != bytes) {
          std::fprintf(stderr, "fuzz_restore: %s (%zu bytes), damage %d at %zu length %zu\n",
                       name.c_str(), bytes.size(), static_cast<int>(built.damage), built.at,
                       built.length);
          Fail("recovering restores what a careful scan finds");
        }
      }
    }
    for (const auto& [name, bytes] : recovered) {
      bool sound = false;
      for (std::size_t i = 0; i < built.names.size(); ++i) {
        sound = sound || ((built.names[i] == name || nameDamaged) && built.contents[i] == bytes);
      }
      if (!sound) {
        std::fprintf(stderr, "fuzz_restore: %s (%zu bytes), damage %d at %zu length %zu\n",
                     name.c_str(), bytes.size(), static_cast<int>(built.damage), built.at,
                     built.length);
        Fail("recovering restores the undamaged bytes of each name");
      }
    }
  }
  return 0;
}
