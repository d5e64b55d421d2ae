// SPDX-License-Identifier: MIT
#include "codec/libdeflate_codec.h"

#include <libdeflate.h>

#include <new>

#include "codec/block_codec.h"

namespace vek {

namespace {
// Wraps libdeflate's zlib-format calls for single blocks, each object allocating its library state
// when built and freeing it when destroyed. Failure shows as a non-zero return with the output
// lengths at 0.
constexpr int kBufError = -5;  // zlib's Z_BUF_ERROR, so messages read the same for both libraries
}

LibdeflateCompressor::LibdeflateCompressor()
    : compressor_(libdeflate_alloc_compressor(kCompressionLevel)) {
  if (compressor_ == nullptr) throw std::bad_alloc();
}

LibdeflateCompressor::~LibdeflateCompressor() {
  libdeflate_free_compressor(compressor_);
}

int LibdeflateCompressor::Compress(const unsigned char* in, std::int32_t n, unsigned char* out,
                                   std::int32_t room, std::int32_t& outLength) {
  std::size_t produced = libdeflate_zlib_compress(compressor_, in, static_cast<std::size_t>(n), out,
                                                  static_cast<std::size_t>(room));
  outLength = static_cast<std::int32_t>(produced);
  // A zlib stream has a header and a checksum even for n = 0, so 0 bytes produced can only mean
  // that it did not fit.
  return produced == 0 ? kBufError : 0;
}

LibdeflateInflater::LibdeflateInflater() : decompressor_(libdeflate_alloc_decompressor()) {
  if (decompressor_ == nullptr) throw std::bad_alloc();
}

LibdeflateInflater::~LibdeflateInflater() {
  libdeflate_free_decompressor(decompressor_);
}

int LibdeflateInflater::Inflate(const unsigned char* in, std::int32_t n, unsigned char* out,
                                std::int32_t room, std::int32_t& outLength,
                                std::int32_t& consumed) {
  std::size_t taken = 0;
  std::size_t produced = 0;
  // Passing &produced lets a block shorter than `room` succeed; with null there, libdeflate
  // requires the output to fill `room` exactly.
  libdeflate_result r =
      libdeflate_zlib_decompress_ex(decompressor_, in, static_cast<std::size_t>(n), out,
                                    static_cast<std::size_t>(room), &taken, &produced);
  outLength = r == LIBDEFLATE_SUCCESS ? static_cast<std::int32_t>(produced) : 0;
  consumed = r == LIBDEFLATE_SUCCESS ? static_cast<std::int32_t>(taken) : 0;
  // On failure this is libdeflate's own code, not a zlib status, so callers can rely only on zero
  // or non-zero.
  return static_cast<int>(r);
}

}  // namespace vek
