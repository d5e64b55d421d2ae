// SPDX-License-Identifier: MIT
#include "support/test_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "format/messages.h"
#include "format/names.h"
#include "format/number_fields.h"
#include "platform/files.h"

namespace vek::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path_ = fs::temp_directory_path() / ("vektest-" + std::to_string(rd()) + std::to_string(rd()));
    // create_directory returns false when the folder already exists, so a clash with another run
    // draws a new name instead of sharing that folder. Any other failure throws and ends the test.
    if (fs::create_directory(path_)) break;
  }
}

// The error_code overload keeps a failed removal, such as of a file still open on Windows, from
// throwing out of a destructor, which would end the whole test program.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::prefix() const {
  std::u8string p = path_.u8string();
  return std::string(p.begin(), p.end()) + "/";
}

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path_))
    names.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order, so sorting is what lets tests compare the result
  // with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

bool TempDir::HasTemporaryFile() const {
  for (const std::string& n : Entries()) {
    if (n.rfind(kTemporaryPrefix, 0) == 0) return true;
  }
  return false;
}

FolderState Snapshot(const TempDir& dir) {
  FolderState state;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    // Subfolders are not entered: one is recorded with no bytes, so a change inside it shows only
    // through its own modification time.
    Bytes bytes = e.is_directory() ? Bytes() : ReadBytes(dir.file(Utf8Name(e.path())));
    state.entries[Utf8Name(e.path())] = {bytes, fs::last_write_time(e.path())};
  }
  state.folderTime = fs::last_write_time(dir.path());
  return state;
}

std::filesystem::path Utf8Path(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Name(const std::filesystem::path& path) {
  std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  // EXPECT rather than ASSERT, since the function returns a value: an unreadable file fails the
  // test but the caller goes on with empty bytes.
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // ASSERT leaves only this function; the caller's test body carries on after the failure.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The standard fixes mt19937's output, so a seed gives the same bytes with every library. About
// one draw in eight adds a random byte and the others add a word, whose copying stops at `size`,
// so the length is exact even when the last word is cut.
Bytes Pattern(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  static const char kWords[][8] = {"alpha ", "beta ", "gamma ", "delta ", "box ", "42 ", "\n"};
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    if (rng() % 8 == 0) {
      out.push_back(static_cast<unsigned char>(rng()));
    } else {
      for (const char* w = kWords[rng() % 7]; *w != 0 && out.size() < size; ++w) {
        out.push_back(static_cast<unsigned char>(*w));
      }
    }
  }
  return out;
}

Bytes Noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out)
    b = static_cast<unsigned char>(rng() >> 24);
  return out;
}

NoticeCapture::NoticeCapture() : captured_(std::make_shared<Captured>()) {
  // The sink holds its own share of the lists instead of `this`, so they stay valid for as long as
  // any copy of the sink exists.
  auto sink = captured_;
  previous_ = SetNoticeSink([sink](const Notice& n) {
    if (n.text.ends_with(kNotADataFileName)) {
      // The early return drops the warning's details too, so lines() shows no trace of it.
      sink->nameWarnings.push_back(n.text);
      return;
    }
    sink->texts.push_back(n.text);
    sink->lines.push_back(n.text);
    sink->lines.insert(sink->lines.end(), n.details.begin(), n.details.end());
  });
}

NoticeCapture::~NoticeCapture() {
  // Nested captures must end in reverse order of creation, as each puts back the sink it found.
  SetNoticeSink(std::move(previous_));
}

Bytes ZlibCompress(const Bytes& raw) {
  // compressBound gives the worst-case size, so compress2 cannot run out of room; it then sets
  // `length` to the bytes really written, and the buffer is cut to that.
  uLongf length = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(length);
  EXPECT_EQ(compress2(out.data(), &length, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
  out.resize(length);
  return out;
}

ArchiveWriter& ArchiveWriter::Marker(const vek::Marker& m) {
  bytes.insert(bytes.end(), m.begin(), m.end());
  return *this;
}

ArchiveWriter& ArchiveWriter::Raw(const Bytes& b) {
  bytes.insert(bytes.end(), b.begin(), b.end());
  return *this;
}

ArchiveWriter& ArchiveWriter::Long(std::int32_t v) {
  // Going through unsigned makes the shifts well defined for negative values, which tests can
  // write as bad lengths: 65536 becomes 00 00 01 00 and -1 becomes FF FF FF FF.
  auto u = static_cast<std::uint32_t>(v);
  for (int k = 0; k < 4; ++k)
    bytes.push_back(static_cast<unsigned char>(u >> (8 * k)));
  return *this;
}

ArchiveWriter& ArchiveWriter::Name(const std::string& ansiName) {
  bytes.insert(bytes.end(), ansiName.begin(), ansiName.end());
  bytes.push_back(0);
  return *this;
}

ArchiveWriter& ArchiveWriter::Block(const Bytes& raw) {
  Bytes packed = ZlibCompress(raw);
  Long(static_cast<std::int32_t>(packed.size()));
  Long(static_cast<std::int32_t>(raw.size()));
  return Raw(packed);
}

ArchiveWriter& ArchiveWriter::Member(const std::string& ansiName, const Bytes& content, bool last) {
  Marker(last ? LastMemberMarker : MoreMembersMarker);
  Name(ansiName);
  std::size_t at = 0;
  for (;;) {
    std::size_t n = std::min<std::size_t>(BlockSize, content.size() - at);
    // Reached for empty content or after a full last block. With 65536-byte blocks, 70000 bytes
    // give blocks of 65536 and 4464 and no end marker, since the short block ends the member;
    // 65536 bytes give one full block and then the end marker.
    if (n == 0) return Long(EndMarker);
    Block(Bytes(content.begin() + static_cast<std::ptrdiff_t>(at),
                content.begin() + static_cast<std::ptrdiff_t>(at + n)));
    at += n;
    if (n < static_cast<std::size_t>(BlockSize)) return *this;
  }
}

std::vector<DecodedMember> DecodeArchive(const Bytes& a) {
  reference::Decoded d = reference::Decode(a);
  if (d.stop != reference::Stop::kSound && d.stop != reference::Stop::kNoLastMember) {
    ADD_FAILURE() << "archive damaged at " << d.at << ": " << d.why;
  }
  // After damage the caller still gets the members that ended cleanly before it.
  return d.members;
}

// Nothing is special to a POSIX shell inside single quotes except the quote itself, so each one
// closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// word becomes '' and so remains an argument.
std::string ShellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string ReadFileName(FileHandle handle) {
  NameFieldStatus field = NameFieldStatus::kNone;
  std::string name = vek::ReadFileName(handle, field);
  if (field == NameFieldStatus::kOverrun) ShowNotice(kFilenameOverrun);
  return name;
}

bool FileExists(const std::string& path) {
  try {
    std::int64_t length = 0;
    return QueryFileLength(path, length);
  } catch (...) {
    return false;
  }
}

std::int32_t ReadLong(FileHandle handle) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  // A short read leaves the zeroed tail in place: bytes 05 01 alone count as 05 01 00 00, which is
  // 261.
  if (do_fread(bytes, 1, 4, handle) <= 0) return 0;
  return static_cast<std::int32_t>(std::lround(BytesToNumEx(bytes, 0, 3, false)));
}

std::string ShortNameOf(const TempDir& dir, const std::string& name) {
  if (kPosix) return std::string();
  // cmd's "dir /x" shows each entry's short name, where it has one, just before its long
  // name.
  std::string folder = dir.prefix();
  // Without this the path would end in a backslash right before the closing quote of the command.
  folder.pop_back();
  for (char& c : folder)
    if (c == '/') c = '\\';
  // The listing goes to a second folder so that it does not appear among the entries of `dir`.
  TempDir capture;
  std::string out = capture.file("dir.txt");
  std::string command = "dir /x \"" + folder + "\" > \"" + out + "\"";
  if (std::system(command.c_str()) != 0) return std::string();
  Bytes listing = ReadBytes(out);
  std::string text(listing.begin(), listing.end());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    // The name must end the line with a space before it, so ModelData.dat does not match a line
    // for OldModelData.dat. The length test comes first because it guarantees that the character
    // before the name exists.
    if (line.size() <= name.size() ||
        line.compare(line.size() - name.size(), name.size(), name) != 0 ||
        line[line.size() - name.size() - 1] != ' ') {
      continue;
    }
    line.resize(line.size() - name.size() - 1);
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    std::string alias = line.substr(line.find_last_of(' ') + 1);
    // An entry without a short name leaves another column, such as the file size, as the last
    // word; the missing '~' tells the two apart.
    return alias.find('~') != std::string::npos ? alias : std::string();
  }
  return std::string();
}

std::string SystemDateYmd() {
  std::time_t now = std::time(nullptr);
  char text[16];
  EXPECT_EQ(std::strftime(text, sizeof text, "%Y%m%d", std::localtime(&now)), 8u);
  return text;
}

std::string ArchiveNameToday() {
  return "ArchiveData-" + SystemDateYmd() + ".z";
}

void OnOneDay(const std::function<void(const std::string& archiveName)>& run) {
  for (int attempt = 0;; ++attempt) {
    const std::string day = SystemDateYmd();
    ::testing::TestPartResultArray results;
    {
      ::testing::ScopedFakeTestPartResultReporter capture(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
      run("ArchiveData-" + day + ".z");
    }
    // The inner scope has ended by now, so the reporter is gone and failures replayed below reach
    // the real one instead of `results`. A first run that crossed midnight skips the replay, and
    // its results vanish with the loop body.
    if (SystemDateYmd() == day || attempt > 0) {
      for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        ::testing::internal::AssertHelper(result.type(), result.file_name(), result.line_number(),
                                          result.message()) = ::testing::Message();
      }
      return;
    }
  }
}

fs::perms PermsOf(const std::string& path) {
  return fs::symlink_status(Utf8Path(path)).permissions() & fs::perms::mask;
}

ProcessResult RunVekcompress(const std::string& args, const std::string& cwd,
                             const std::string& launcher) {
  // Only the program's path is quoted; callers must quote any word in `args` that holds spaces or
  // shell characters.
  return RunShell(launcher + " " + ShellQuote(VEK_BINARY) + " " + args, cwd);
}

ProcessResult RunShell(const std::string& script, const std::string& cwd) {
  TempDir capture;
  std::string outPath = capture.file("out");
  std::string errPath = capture.file("err");
  // The newline before the brace ends the script even when its last line is a comment. The
  // redirections cover the whole group, and /dev/null as input makes a prompt meet end of file
  // instead of hanging the test. If cd fails, the script does not run and the capture files are
  // not made, so ReadBytes reports failures as well.
  std::string command = "cd " + ShellQuote(cwd) + " && { " + script + "\n} >" +
                        ShellQuote(outPath) + " 2>" + ShellQuote(errPath) + " </dev/null";
  int status = std::system(command.c_str());
  ProcessResult r;
  // std::system returns a wait status; the exit code is in its second byte.
  r.exitCode = status < 0 ? -1 : (status >> 8) & 0xFF;
  Bytes out = ReadBytes(outPath);
  Bytes err = ReadBytes(errPath);
  r.out.assign(out.begin(), out.end());
  r.err.assign(err.begin(), err.end());
  return r;
}

std::string ShellOutput(const std::string& command) {
  TempDir capture;
  std::string outPath = capture.file("out");
  std::string full = "{ " + command + "; } >" + ShellQuote(outPath) + " 2>/dev/null";
  // The command's exit status is ignored and its stderr dropped, so a failing command shows only
  // as missing output.
  if (std::system(full.c_str()) < 0) return std::string();
  Bytes out = ReadBytes(outPath);
  std::string text(out.begin(), out.end());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string OwnerOf(const std::string& path) {
  // The -c option is GNU stat's; a path that does not exist gives "".
  return ShellOutput("stat -c %u:%g " + ShellQuote(path));
}

bool RunningAsRoot() {
  // The comparison relies on ShellOutput having removed the final newline that id prints.
  return ShellOutput("id -u") == "0";
}

}  // namespace vek::test
