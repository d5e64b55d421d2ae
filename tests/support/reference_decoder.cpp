// SPDX-License-Identifier: MIT
#include "support/reference_decoder.h"

#include <zlib.h>

#include <algorithm>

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

std::int32_t Load(const unsigned char* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// The program's temporary files: ".vekcompress-", 12 lower-case hex digits, ".tmp".
bool TemporaryName(const std::string& name) {
  const std::string prefix = ".vekcompress-";
  if (name.size() != prefix.size() + 16 || name.rfind(prefix, 0) != 0 ||
      name.substr(name.size() - 4) != ".tmp") {
    return false;
  }
  return name.find_first_not_of("0123456789abcdef", prefix.size()) == name.size() - 4;
}

bool Plain(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos && !TemporaryName(name);
}

}  // namespace

Decoded Decode(const unsigned char* data, std::size_t size, const Options& options) {
  Decoded d;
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
    if (m.fileName.size() > options.nameMax) return stop(Stop::kCantOpen, "name too long");
    if (options.folderMissing) return stop(Stop::kCantOpen, "no folder to restore into");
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
        uLongf length = kInflateRoom;
        uLong taken = static_cast<uLong>(packed);
        if (uncompress2(out.data(), &length, data + at, &taken) != Z_OK ||
            length != static_cast<uLongf>(raw)) {
          return stop(Stop::kReadError, "data does not inflate to its raw length");
        }
        if (taken != static_cast<uLong>(packed))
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
