// SPDX-License-Identifier: MIT
// Helpers shared by the tests: scratch folders, file bytes, captured notices, and a small
// writer and reader of raw archive members.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backend/stream_faults.h"
#include "format/archive_constants.h"
#include "platform/files.h"
#include "platform/notice.h"
#include "platform/streams.h"
#include "support/reference_decoder.h"

namespace vek::test {

// Tests of POSIX behaviour (permission bits, symlinks, the shell) skip themselves elsewhere.
inline constexpr bool kPosix = kPathSeparator == '/';
#define VEK_SKIP_UNLESS_POSIX()                              \
  do {                                                       \
    if (!::vek::test::kPosix) GTEST_SKIP() << "needs POSIX"; \
  } while (0)

using Bytes = std::vector<unsigned char>;

// A fresh folder that is removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The folder as a UTF-8 prefix with a trailing '/'.
  std::string prefix() const;
  std::string file(const std::string& name) const { return prefix() + name; }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const;
  // True when a temporary file of the program is in the folder.
  bool HasTemporaryFile() const;

 private:
  std::filesystem::path path_;
};

// Every entry of a folder with its bytes and modification time, and the folder's own
// modification time, which changes when anything is created in it or removed from it.
struct FolderState {
  std::map<std::string, std::pair<Bytes, std::filesystem::file_time_type>> entries;
  std::filesystem::file_time_type folderTime;
  bool operator==(const FolderState&) const = default;
};
FolderState Snapshot(const TempDir& dir);

// Paths and names are the program's UTF-8 texts, on every system.
std::filesystem::path Utf8Path(const std::string& utf8);
std::string Utf8Name(const std::filesystem::path& path);

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ToBytes(const std::string& text);
// Deterministic content of `size` bytes that compresses somewhat (text-like with noise).
Bytes Pattern(std::size_t size, std::uint32_t seed);
// Deterministic bytes that do not compress.
Bytes Noise(std::size_t size, std::uint32_t seed);

// Collects the notices shown while it lives; the default sink comes back afterwards.
// notices() holds their texts; lines() holds every line shown, each text followed by its
// details. The warnings for members whose names are none of the data files' (most fixtures
// name their members otherwise) are kept apart, in nameWarnings(), and in neither list.
class NoticeCapture {
 public:
  NoticeCapture();
  ~NoticeCapture();
  NoticeCapture(const NoticeCapture&) = delete;
  NoticeCapture& operator=(const NoticeCapture&) = delete;
  const std::vector<std::string>& notices() const { return captured_->texts; }
  const std::vector<std::string>& lines() const { return captured_->lines; }
  const std::vector<std::string>& nameWarnings() const { return captured_->nameWarnings; }

 private:
  struct Captured {
    std::vector<std::string> texts;
    std::vector<std::string> lines;
    std::vector<std::string> nameWarnings;
  };
  std::shared_ptr<Captured> captured_;
  NoticeSink previous_;
};

// Clears the stream seam when created and again when it goes away.
struct StreamFaultReset {
  StreamFaultReset() { ClearStreamFaults(); }
  ~StreamFaultReset() { ClearStreamFaults(); }
};

// zlib's compress2 at level 9 of `raw`.
Bytes ZlibCompress(const Bytes& raw);

// Writes raw archive members, for crafting damaged archives byte by byte.
struct ArchiveWriter {
  Bytes bytes;
  ArchiveWriter& Marker(const vek::Marker& m);
  ArchiveWriter& Raw(const Bytes& b);
  ArchiveWriter& Long(std::int32_t v);
  ArchiveWriter& Name(const std::string& ansiName);  // the bytes, then a zero byte
  // One block: compressed length, raw length, zlib data.
  ArchiveWriter& Block(const Bytes& raw);
  // A whole member of `content`, blocked as the packer does.
  ArchiveWriter& Member(const std::string& ansiName, const Bytes& content, bool last);
};

// The members of an archive as the reference decoder finds them; fails the current test on
// any damage. An archive that ends after a member with no member marked last (as packing one
// file with `last` false makes) is accepted.
using DecodedMember = reference::Member;
std::vector<DecodedMember> DecodeArchive(const Bytes& archive);

// The format's procedures under their own names, as the program's description has them; the
// program reaches the same rules another way, so only tests need these faces.
//
// ReadFileName(handle, fault) that shows "filename overrun" itself on an overrun.
std::string ReadFileName(FileHandle handle);
// True when the length of the file at `path` can be queried: an existing file that is not a
// directory, length 0 included. Never fails and shows nothing.
bool FileExists(const std::string& path);
// Reads up to four bytes in one read call and returns them as a signed little-endian number.
// Bytes not read count as zeros, and a read that brings nothing gives 0.
std::int32_t ReadLong(FileHandle handle);

// The 8.3 short name that leads to the file `name` in `dir` on a Windows file system that
// makes short names ("DATABA~1.DAT" on NTFS, a hashed one under wine), or "" when none of
// the names such systems give it leads there (and always on POSIX).
std::string ShortNameOf(const TempDir& dir, const std::string& name);

// Today's local date as the C library gives it, strftime("%Y%m%d"): the archive names that
// tests expect are built from this, not from the program's own date function.
std::string SystemDateYmd();
// The name of today's archive, "ArchiveData-<SystemDateYmd>.z".
std::string ArchiveNameToday();
// Runs `run` with today's archive name. When the date changes during the run (a run that
// crosses midnight, where the program stores under the new day's name), the run's failures
// are dropped and it runs once more with the new name; otherwise they are reported as they
// were. The day changes at most once in a run of a test, so the second run is on one day.
void OnOneDay(const std::function<void(const std::string& archiveName)>& run);

// Sizes for the thirteen data files of a full pack, in MemberList's order: empty, one byte,
// either side of a block and two blocks exactly, among a few blocks and a few bytes.
inline constexpr std::array<std::size_t, 13> kMemberSizes = {
    140000, 3000, 65536, 0, 70000, 1, 131072, 2000, 65535, 5, 99999, 40, 200000};

// The permission bits of the file at `path` (a symlink is not followed).
std::filesystem::perms PermsOf(const std::string& path);

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs the built vekcompress with `args` (passed through the shell as they stand) in `cwd`.
// `launcher`, when given, is shell text put just before the program, such as "umask 077 &&"
// or "timeout 60".
ProcessResult RunVekcompress(const std::string& args, const std::string& cwd,
                             const std::string& launcher = "");
// Runs `command` through the shell and returns what it printed on stdout, without a final
// newline.
std::string ShellOutput(const std::string& command);
// The "user:group" ids of the file at `path` (a symlink is not followed).
std::string OwnerOf(const std::string& path);
// True when the tests run as root.
bool RunningAsRoot();
// Runs a shell script in `cwd` and captures its output and exit status.
ProcessResult RunShell(const std::string& script, const std::string& cwd);
// Quotes a word for the shell.
std::string ShellQuote(const std::string& word);

}  // namespace vek::test
