#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/files.h"

namespace vek::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path_ = fs::temp_directory_path() / ("vektest-" + std::to_string(rd()) + std::to_string(rd()));
    if (fs::create_directory(path_)) break;
  }
}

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
  std::sort(names.begin(), names.end());
  return names;
}

bool TempDir::HasTemporaryFile() const {
  for (const std::string& n : Entries()) {
    if (n.rfind(kTemporaryPrefix, 0) == 0) return true;
  }
  return false;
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
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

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

NoticeCapture::NoticeCapture() : notices_(std::make_shared<std::vector<std::string>>()) {
  auto sink = notices_;
  previous_ = SetNoticeSink([sink](const std::string& t) { sink->push_back(t); });
  ResetNoticeCount();
}

NoticeCapture::~NoticeCapture() {
  SetNoticeSink(std::move(previous_));
}

Bytes ZlibCompress(const Bytes& raw) {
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
    if (n == 0) return Long(EndMarker);
    Block(Bytes(content.begin() + static_cast<std::ptrdiff_t>(at),
                content.begin() + static_cast<std::ptrdiff_t>(at + n)));
    at += n;
    if (n < static_cast<std::size_t>(BlockSize)) return *this;
  }
}

namespace {

std::int32_t LoadLong(const Bytes& b, std::size_t at) {
  std::uint32_t u = 0;
  for (int k = 3; k >= 0; --k)
    u = (u << 8) | b[at + static_cast<std::size_t>(k)];
  return static_cast<std::int32_t>(u);
}

}  // namespace

std::vector<DecodedMember> DecodeArchive(const Bytes& a) {
  std::vector<DecodedMember> members;
  std::size_t at = 0;
  while (at < a.size()) {
    DecodedMember m;
    if (at + 4 > a.size()) {
      ADD_FAILURE() << "marker cut off at " << at;
      return members;
    }
    Bytes marker(a.begin() + static_cast<std::ptrdiff_t>(at),
                 a.begin() + static_cast<std::ptrdiff_t>(at + 4));
    if (std::equal(marker.begin(), marker.end(), LastMemberMarker.begin())) {
      m.last = true;
    } else if (!std::equal(marker.begin(), marker.end(), MoreMembersMarker.begin())) {
      ADD_FAILURE() << "bad marker at " << at;
      return members;
    }
    at += 4;
    while (at < a.size() && a[at] != 0)
      m.name += static_cast<char>(a[at++]);
    if (at >= a.size()) {
      ADD_FAILURE() << "name cut off";
      return members;
    }
    ++at;
    for (;;) {
      if (at + 4 > a.size()) {
        ADD_FAILURE() << "length cut off in " << m.name;
        return members;
      }
      std::int32_t clen = LoadLong(a, at);
      at += 4;
      if (clen == 0) {
        m.endMarker = true;
        break;
      }
      if (at + 4 > a.size()) {
        ADD_FAILURE() << "raw length cut off in " << m.name;
        return members;
      }
      std::int32_t rawLength = LoadLong(a, at);
      at += 4;
      if (clen < 0 || clen > CompressCapacity || rawLength < 0 || rawLength > BlockSize ||
          at + static_cast<std::size_t>(clen) > a.size()) {
        ADD_FAILURE() << "bad block in " << m.name;
        return members;
      }
      Bytes raw(static_cast<std::size_t>(BlockSize));
      uLongf length = raw.size();
      if (uncompress(raw.data(), &length, a.data() + at, static_cast<uLong>(clen)) != Z_OK ||
          length != static_cast<uLongf>(rawLength)) {
        ADD_FAILURE() << "block does not inflate to its raw length in " << m.name;
        return members;
      }
      at += static_cast<std::size_t>(clen);
      m.content.insert(m.content.end(), raw.begin(), raw.begin() + rawLength);
      m.rawLengths.push_back(rawLength);
      if (rawLength < BlockSize) break;
    }
    members.push_back(std::move(m));
    if (members.back().last) break;
  }
  return members;
}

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

std::string SystemDateYmd() {
  std::time_t now = std::time(nullptr);
  char text[16];
  EXPECT_EQ(std::strftime(text, sizeof text, "%Y%m%d", std::localtime(&now)), 8u);
  return text;
}

ProcessResult RunVekcompress(const std::string& args, const std::string& cwd,
                             const std::string& launcher) {
  TempDir capture;
  std::string outPath = capture.file("out");
  std::string errPath = capture.file("err");
  std::string command = "cd " + ShellQuote(cwd) + " && " + launcher + " " + ShellQuote(VEK_BINARY) +
                        " " + args + " >" + ShellQuote(outPath) + " 2>" + ShellQuote(errPath) +
                        " </dev/null";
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
  if (std::system(full.c_str()) < 0) return std::string();
  Bytes out = ReadBytes(outPath);
  std::string text(out.begin(), out.end());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string OwnerOf(const std::string& path) {
  return ShellOutput("stat -c %u:%g " + ShellQuote(path));
}

bool RunningAsRoot() {
  return ShellOutput("id -u") == "0";
}

}  // namespace vek::test
