// SPDX-License-Identifier: MIT
// One row of a pack's stream-fault table: which read or write call fails and how, the one
// message the pack must show for it, and the member it must cut out.
#pragma once

#include <cstdint>
#include <ostream>

#include "backend/stream_faults.h"

namespace vek::test {

struct StreamFaultRow {
  const char* what;  // the row's name
  bool onWrite;      // a write call fails; false: a read call
  std::int64_t nth;  // the failing call, counted from 1 among the calls the table counts
  StreamFault fault;
  const char* message;
  const char* lost = nullptr;  // the member cut out, where the test checks which one
};

inline void PrintTo(const StreamFaultRow& row, std::ostream* os) {
  *os << row.what;
}

// Injects the row's fault: its nth write, or its nth read of a stream of `readRole`.
inline void InjectRowFault(const StreamFaultRow& row, StreamRole readRole = StreamRole::kAny) {
  if (row.onWrite) {
    InjectWriteFault(row.nth, row.fault);
  } else {
    InjectReadFault(row.nth, row.fault, readRole);
  }
}

}  // namespace vek::test
