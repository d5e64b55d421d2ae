// SPDX-License-Identifier: MIT
// The Windows backend's HANDLEs as the portable stream layer's Native values, and back.
// Shared by the platform's Windows files only.
#pragma once

#include "platform/native/native_stream.h"
#include "platform/windows/windows_text.h"

namespace vek::native {

inline HANDLE H(Native n) {
  return reinterpret_cast<HANDLE>(n);
}
// INVALID_HANDLE_VALUE, the failure of CreateFileW, becomes kNone.
inline Native N(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? kNone : reinterpret_cast<Native>(h);
}

}  // namespace vek::native
