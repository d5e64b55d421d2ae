// SPDX-License-Identifier: MIT
// What a pack or restore run tells of its progress as it goes, for whoever shows it (the
// shell's status line on a terminal). A run given no Progress tells nothing.
#pragma once

#include <cstdint>
#include <string>

namespace vek {

class Progress {
 public:
  virtual ~Progress() = default;
  // What the run is doing, in a word ("Compressing"); shown before the member's name.
  virtual void SetLabel(const std::string& text) = 0;
  // The byte count of the member being worked on (-1: unknown).
  virtual void SetTotal(std::int64_t total) = 0;
  // A new member named `name` (as it stands in the archive), with `done` of its bytes done.
  virtual void BeginMember(const std::string& name, std::int64_t done) = 0;
  // The member's bytes done so far.
  virtual void Advance(std::int64_t done) = 0;
  // The whole run's byte count (-1: unknown), and its bytes done so far.
  virtual void SetRunTotal(std::int64_t total) = 0;
  virtual void SetRunDone(std::int64_t done) = 0;
};

}  // namespace vek
