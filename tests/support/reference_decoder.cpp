// SPDX-License-Identifier: MIT
#include "support/reference_decoder.h"

#include <zlib.h>
#if VEK_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstdlib>

#include "platform/codepage.h"

namespace vek::reference {
namespace {

// The format's numbers, spelled out here rather than taken from the program's headers.
constexpr unsigned char kMore[4] = {0x6D, 0xC7, 0xAD, 0x43};
constexpr unsigned char kLast[4] = {0x3B, 0x89, 0xC1, 0xA7};
constexpr std::size_t kNameLimit = 512;  // the zero byte must come within this many bytes
constexpr std::int32_t kBlock = 65536;   // raw bytes of every block but the last
constexpr std::int32_t kMaxCompressed = 72090;
constexpr uLongf kInflateRoom = 72089;

// Built byte by byte, lowest first, so the host's byte order does not matter: 00 00 01 00 gives
// 65536. A top byte of 0x80 or more gives a negative number, which the range checks in Decode
// refuse.
std::int32_t Load(const unsigned char* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// The program's temporary files: ".vekcompress-", 12 lower-case hex digits, ".tmp".
bool TemporaryName(const std::string& name) {
  const std::string prefix = ".vekcompress-";
  // 13 characters of prefix, 12 digits and 4 of ".tmp" make 29. The length is tested first, so the
  // substr below cannot start outside the name.
  if (name.size() != prefix.size() + 16 || name.rfind(prefix, 0) != 0 ||
      name.substr(name.size() - 4) != ".tmp") {
    return false;
  }
  // The first character that is not a lower-case hex digit must be the dot of ".tmp", at index 25;
  // an upper-case digit or a second dot is found earlier and makes this an ordinary name.
  return name.find_first_not_of("0123456789abcdef", prefix.size()) == name.size() - 4;
}

// Inflates the zlib stream at in[0, n) into `out` (kInflateRoom bytes), setting the bytes made
// and the bytes of `in` the stream took; false when it does not inflate. With the library the
// build restores with: libdeflate where the build has it (which takes a few damaged streams
// that zlib refuses, such as an unused code of a Huffman table gone wrong, when the check value
// still holds), otherwise zlib's uncompress2.
bool Inflate(const unsigned char* in, std::size_t n, Bytes& out, std::size_t& length,
             std::size_t& taken) {
#if VEK_HAVE_LIBDEFLATE
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (d == nullptr) std::abort();
  const libdeflate_result r =
      libdeflate_zlib_decompress_ex(d, in, n, out.data(), kInflateRoom, &taken, &length);
  libdeflate_free_decompressor(d);
  return r == LIBDEFLATE_SUCCESS;
#else
  uLongf made = kInflateRoom;
  uLong took = static_cast<uLong>(n);
  if (uncompress2(out.data(), &made, in, &took) != Z_OK) return false;
  length = made;
  taken = took;
  return true;
#endif
}

// The lock file a store holds in its folder.
constexpr const char* kLockName = ".vekcompress.lock";

// The code points of a UTF-8 text, a byte that begins none counting as one of its own.
std::vector<std::string> CodePoints(const std::string& text) {
  std::vector<std::string> points;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 1;
    if (b >= 0xF0) {
      n = 4;
    } else if (b >= 0xE0) {
      n = 3;
    } else if (b >= 0xC0) {
      n = 2;
    }
    if (i + n > text.size()) n = text.size() - i;
    points.push_back(text.substr(i, n));
    i += n;
  }
  return points;
}

// Both slashes and the colon are refused on every system, so one archive gets the same verdict
// everywhere.
bool Plain(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos && !TemporaryName(name);
}

}  // namespace

bool IsDataName(const std::string& fileName) {
  static const std::vector<std::string> names = {
      "DatabaseArchive.dat",  "VekArchive.cnf",       "ModelData.dat",
      "ModelWeek.dat",        "CableBoxArchive9.dat", "CableBoxArchive8.dat",
      "CableBoxArchive7.dat", "CableBoxArchive6.dat", "CableBoxArchive5.dat",
      "CableBoxArchive4.dat", "CableBoxArchive3.dat", "CableBoxArchive2.dat",
      "CableBoxArchive1.dat"};
  return std::find(names.begin(), names.end(), fileName) != names.end();
}

std::string DataNameOneOff(const std::string& fileName) {
  const std::vector<std::string> points = CodePoints(fileName);
  std::vector<std::string> fits;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Each data name is ASCII: the candidate keeps every other point and puts one byte here.
    for (int c = 0x20; c < 0x7F; ++c) {
      if (points[i] == std::string(1, static_cast<char>(c))) continue;
      std::string candidate;
      for (std::size_t k = 0; k < points.size(); ++k)
        candidate += k == i ? std::string(1, static_cast<char>(c)) : points[k];
      if (IsDataName(candidate) && std::find(fits.begin(), fits.end(), candidate) == fits.end()) {
        fits.push_back(candidate);
      }
    }
  }
  return fits.size() == 1 ? fits.front() : std::string();
}

Decoded Decode(const unsigned char* data, std::size_t size, const Options& options) {
  Decoded d;
  std::vector<std::string> admitted;
  int number = 0;
  std::size_t at = 0;
  auto stop = [&](Stop s, const char* why) {
    d.stop = s;
    d.why = why;
    return d;
  };
  for (;;) {
    d.at = at;
    const std::size_t start = at;
    if (at == size) return stop(Stop::kNoLastMember, "no member marked last");
    if (size - at < 4) return stop(Stop::kReadError, "marker cut off");
    Member m;
    ++number;
    m.last = std::equal(data + at, data + at + 4, kLast);
    if (!m.last && !std::equal(data + at, data + at + 4, kMore)) {
      return stop(Stop::kCorrupt, "bad marker");
    }
    at += 4;
    std::size_t k = 0;
    while (k < kNameLimit && at + k < size && data[at + k] != 0) {
      m.name += static_cast<char>(data[at + k]);
      ++k;
    }
    if (k == kNameLimit) {
      // The reader takes one byte more before it calls the name an overrun.
      return stop(at + k < size ? Stop::kOverrun : Stop::kReadError, "name overrun");
    }
    if (at + k >= size) return stop(Stop::kReadError, "name cut off");
    at += k + 1;
    // The name is converted as a whole, so a double-byte character is never split.
    m.fileName = AnsiToUtf8(m.name);
    if (!Plain(m.fileName)) return stop(Stop::kReadError, "name not plain");
    if (!IsDataName(m.fileName)) d.warned.emplace_back(number, m.fileName);
    if (m.fileName.size() > options.nameMax) return stop(Stop::kCantOpen, "name too long");
    if (std::find(admitted.begin(), admitted.end(), m.fileName) != admitted.end())
      return stop(Stop::kCantOpen, "an earlier member's name");
    if (m.fileName == kLockName) return stop(Stop::kCantOpen, "the lock file's name");
    if (!options.archiveName.empty() && m.fileName == options.archiveName)
      return stop(Stop::kCantOpen, "the archive's name");
    if (options.folderMissing) return stop(Stop::kCantOpen, "no folder to restore into");
    admitted.push_back(m.fileName);
    for (;;) {
      if (size - at < 4) return stop(Stop::kReadError, "compressed length cut off");
      const std::int32_t packed = Load(data + at);
      at += 4;
      if (packed == 0) {
        m.endMarker = true;
        break;
      }
      if (packed < 1 || packed > kMaxCompressed) return stop(Stop::kReadError, "bad length");
      if (size - at < 4) return stop(Stop::kReadError, "raw length cut off");
      const std::int32_t raw = Load(data + at);
      at += 4;
      if (raw < 0 || raw > kBlock) return stop(Stop::kReadError, "bad raw length");
      if (size - at < static_cast<std::size_t>(packed))
        return stop(Stop::kReadError, "data cut off");
      if (options.inflate) {
        Bytes out(kInflateRoom);
        std::size_t length = 0;
        std::size_t taken = 0;
        if (!Inflate(data + at, static_cast<std::size_t>(packed), out, length, taken) ||
            length != static_cast<std::size_t>(raw)) {
          return stop(Stop::kReadError, "data does not inflate to its raw length");
        }
        if (taken != static_cast<std::size_t>(packed))
          return stop(Stop::kReadError, "the stream ends before the block's declared length");
        m.content.insert(m.content.end(), out.begin(), out.begin() + raw);
      }
      at += static_cast<std::size_t>(packed);
      m.rawLengths.push_back(raw);
      if (raw < kBlock) break;
    }
    m.storedBytes = static_cast<std::int64_t>(at - start);
    d.members.push_back(std::move(m));
    if (d.members.back().last) {
      d.at = at;
      return stop(Stop::kSound, "");
    }
  }
}

std::vector<std::string> MessagesFor(Stop stop) {
  const std::string read = "Error reading archive file";
  const std::string failed = "UnCompressStreamIntoFiles failed";
  switch (stop) {
    case Stop::kSound:
      return {};
    case Stop::kNoLastMember:
    case Stop::kReadError:
      return {read, failed};
    case Stop::kCorrupt:
      return {"The achive file is corrupted and cannot be read.", failed};
    case Stop::kOverrun:
      return {"filename overrun", read, failed};
    case Stop::kCantOpen:
      return {"Can't open archive file", failed};
  }
  return {};
}

}  // namespace vek::reference
