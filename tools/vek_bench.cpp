// SPDX-License-Identifier: MIT
// Benchmark helper: runs the library's pack and restore at a given thread count, and the bare
// block loop of a codec (level 9 on each 64 KiB block of the same files, writing the same
// framing), which is the floor the program is measured against.
//
//   vek_bench pack <folder/> <threads> [without-read-back]
//       (the program always reads its archive back; this can leave that out, to measure it)
//   vek_bench restore <folder/> <archive> <threads>
//   vek_bench floor <folder/> <out> <threads> zlib|libdeflate
//   vek_bench codec                  (prints the program's block codec)
//   vek_bench timeline <folder/> <restore-folder/> <threads> <out-prefix>
//       (a VEK_TRACE=ON build only) packs the folder and restores its archive into the
//       restore folder, and writes each run's timeline as <out-prefix>-pack.json and .svg and
//       <out-prefix>-restore.json and .svg
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codec/block_codec.h"
#include "codec/zlib_codec.h"
#if VEK_HAVE_LIBDEFLATE
#include "codec/libdeflate_codec.h"
#endif
#include "format/archive_constants.h"
#include "pack/archive_builder.h"
#include "platform/files.h"
#include "platform/notice.h"
#include "platform/trace.h"
#include "restore/archive_restorer.h"

namespace {

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::vector<unsigned char> data;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  unsigned char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

// Reads every member file, compresses all their blocks on `threads` threads at once (no
// pipeline, no per-member pause), then writes the archive's framing and data in order: the
// least work that gives the same archive.
int Floor(const std::string& folder, const std::string& out, int threads,
          const std::string& codec) {
  struct Block {
    std::size_t file, at;
    std::int32_t n;
    std::vector<unsigned char> packed;
  };
  std::vector<std::vector<unsigned char>> files;
  std::vector<Block> blocks;
  for (const vek::MemberRow& row : vek::MemberList()) {
    files.push_back(ReadAll(folder + row.name));
    const std::vector<unsigned char>& data = files.back();
    for (std::size_t at = 0; at < data.size(); at += vek::BlockSize) {
      auto n = static_cast<std::int32_t>(std::min<std::size_t>(vek::BlockSize, data.size() - at));
      blocks.push_back({files.size() - 1, at, n, {}});
    }
  }
  std::atomic<std::size_t> next{0};
  (void)codec;  // only libdeflate builds have a choice
  auto work = [&] {
#if VEK_HAVE_LIBDEFLATE
    vek::LibdeflateCompressor ld;
#endif
    std::vector<unsigned char> room(vek::CompressCapacity);
    for (std::size_t b; (b = next.fetch_add(1)) < blocks.size();) {
      Block& k = blocks[b];
      const unsigned char* in = files[k.file].data() + k.at;
      std::int32_t length = 0;
      int status;
#if VEK_HAVE_LIBDEFLATE
      if (codec == "libdeflate") {
        status = ld.Compress(in, k.n, room.data(), vek::CompressCapacity, length);
      } else
#endif
      {
        status = vek::ZlibCompressBlock(in, k.n, room.data(), vek::CompressCapacity, length);
      }
      if (status != 0) std::abort();
      k.packed.assign(room.begin(), room.begin() + length);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t)
    pool.emplace_back(work);
  work();
  for (std::thread& t : pool)
    t.join();

  std::FILE* archive = std::fopen(out.c_str(), "wb");
  if (archive == nullptr) return 1;
  std::size_t b = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const vek::MemberRow& row = vek::MemberList()[f];
    const std::string& name = row.name;
    const bool last = f + 1 == files.size();
    std::fwrite((last ? vek::LastMemberMarker : vek::MoreMembersMarker).data(), 1, 4, archive);
    std::fwrite(name.c_str(), 1, name.size() + 1, archive);
    std::int32_t lastRaw = 0;
    for (; b < blocks.size() && blocks[b].file == f; ++b) {
      std::uint32_t fields[2] = {static_cast<std::uint32_t>(blocks[b].packed.size()),
                                 static_cast<std::uint32_t>(blocks[b].n)};
      std::fwrite(fields, 4, 2, archive);
      std::fwrite(blocks[b].packed.data(), 1, blocks[b].packed.size(), archive);
      lastRaw = blocks[b].n;
    }
    if (lastRaw == 0 || lastRaw == vek::BlockSize) {
      std::uint32_t end = 0;
      std::fwrite(&end, 4, 1, archive);
    }
  }
  return std::fclose(archive) == 0 ? 0 : 1;
}

#if VEK_TRACE
// One traced pack of `folder` and one traced restore of its archive into `restoreFolder`.
int Timeline(const std::string& folder, const std::string& restoreFolder, int threads,
             const std::string& prefix) {
  VEK_TRACE_THREAD("main");
  const std::string archive = vek::ArchivePathFor(folder, vek::LocalDateYmd());
  const std::string cores = std::to_string(threads) + " threads";
  vek::trace::Clear();
  {
    vek::WorkerPool pool(threads);
    vek::CompressFilesIntoArchive(folder, pool);
  }
  if (!vek::trace::Write(prefix + "-pack.json", prefix + "-pack.svg", "pack, " + cores)) return 1;
  vek::trace::Clear();
  {
    vek::WorkerPool pool(threads);
    vek::UnCompressArchive(restoreFolder, archive, pool);
  }
  if (!vek::trace::Write(prefix + "-restore.json", prefix + "-restore.svg", "restore, " + cores))
    return 1;
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "codec") {
    std::printf("%s\n", vek::BlockCodecName());
  } else if (mode == "pack" &&
             (argc == 4 || (argc == 5 && argv[4] == std::string("without-read-back")))) {
    vek::WorkerPool pool(std::atoi(argv[3]));
    vek::CompressFilesIntoArchive(argv[2], pool, nullptr, argc == 4);
  } else if (mode == "restore" && argc == 5) {
    vek::WorkerPool pool(std::atoi(argv[4]));
    vek::UnCompressArchive(argv[2], argv[3], pool);
  } else if (mode == "timeline" && argc == 6) {
#if VEK_TRACE
    if (Timeline(argv[2], argv[3], std::atoi(argv[4]), argv[5]) != 0) return 1;
#else
    std::fprintf(stderr, "vek_bench: timeline needs a build configured with -DVEK_TRACE=ON\n");
    return 2;
#endif
  } else if (mode == "floor" && argc == 6) {
    return Floor(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
  } else {
    std::fprintf(stderr, "usage: vek_bench pack|restore|floor ...\n");
    return 2;
  }
  return vek::NoticeCount() == 0 ? 0 : 1;
}
