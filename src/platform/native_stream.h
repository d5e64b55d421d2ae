// The calls each system's backend provides to the portable stream layer (streams.cpp).
// Shared by the platform's own files only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/streams.h"

namespace vek::native {

using Native = std::intptr_t;  // a descriptor or a HANDLE
inline constexpr Native kNone = -1;

// Opens an existing file ("rb") or creates or cuts one ("wb"); kNone on failure and for a
// directory.
Native Open(const std::string& path, bool forWriting);
// Creates a new file; kNone if anything exists there or on any other failure.
Native CreateExclusive(const std::string& path);
// Reads up to `bytes`: the count read, 0 at the end of the file, -1 on an error.
long Read(Native n, void* buffer, std::size_t bytes);
// Writes up to `bytes`: the count written (more than 0), or -1 on an error.
long Write(Native n, const void* buffer, std::size_t bytes);
bool Close(Native n);
std::int64_t Tell(Native n);
bool Truncate(Native n, std::int64_t length);
bool Sync(Native n);
// Starts writing bytes [from, from + length) to storage without waiting; may do nothing.
void StartWriteback(Native n, std::uint64_t from, std::uint64_t length);
// Makes the system's last error say "access denied", for an injected open fault.
void SetAccessDenied();

}  // namespace vek::native

namespace vek {
// The native descriptor or HANDLE behind an open stream, or native::kNone.
native::Native StreamNative(FileHandle handle);
}  // namespace vek
