// SPDX-License-Identifier: MIT
// The status label on a terminal: one line on stderr that shows the label's text, the member
// being worked on and its bytes done (of its total, when known), then the whole run: bytes
// done of its total, the share done, the rate and the time left, redrawn in place at most four
// times a second:
//   Compressing ModelData.dat 12.0/40.0 MiB all 120.0/256.0 MiB 47 % 65.2 MiB/s 0:02 left
// It is erased before every notice (so a notice never shares its line) and when it goes away;
// Conclude replaces it with a line that stays.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pipeline/progress.h"

namespace vek {

// The progress of a pack or restore run, as the line shows it.
class StatusLine : public Progress {
 public:
  using Output = std::function<void(const std::string& bytes)>;
  using Clock = std::function<std::int64_t()>;  // milliseconds, monotonic

  // Draws through `output`, cut to `width` columns (0: no limit), timed by `clock`.
  StatusLine(Output output, Clock clock, int width);
  ~StatusLine() override;
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  void SetLabel(const std::string& text) override;
  // The byte count that Advance counts towards (-1: unknown, the default).
  void SetTotal(std::int64_t total) override;
  // A new member, with `done` bytes done so far; the rate counts from there. The name is
  // shown through EscapeForTerminal, so control bytes in it never reach the terminal raw.
  void BeginMember(const std::string& name, std::int64_t done) override;
  void Advance(std::int64_t done) override;
  // The whole run's byte count (-1: unknown) and its bytes done so far; the rate and the time
  // left count from when the line was made.
  void SetRunTotal(std::int64_t total) override;
  void SetRunDone(std::int64_t done) override;
  // Seconds since the line was made.
  double ElapsedSeconds() const;
  // Erases the line and writes `summary` (shown through EscapeForTerminal) on a line of its
  // own that stays; nothing is drawn after it.
  void Conclude(const std::string& summary);
  // Removes the line from the terminal; the next update draws it again.
  void Erase();

  // Milliseconds of a monotonic clock.
  static std::int64_t MonotonicMillis();

 private:
  void MaybeDraw();

  Output output_;
  Clock clock_;
  int width_;
  std::string label_;
  std::string member_;
  std::int64_t total_ = -1;
  std::int64_t done_ = 0;
  std::int64_t memberStart_ = 0;
  std::int64_t doneAtStart_ = 0;
  std::int64_t lastDraw_ = -1;
  std::int64_t runStart_ = 0;
  std::int64_t runTotal_ = -1;
  std::int64_t runDone_ = 0;
  bool runShown_ = false;  // SetRunTotal was called
  bool shown_ = false;
  bool concluded_ = false;
  std::function<void()> previousHook_;
};

// `bytes` in MiB with one decimal ("256.0"), as the status line and the summaries show them.
std::string MebibytesText(std::int64_t bytes);

// A status line on stderr when stderr is a terminal that takes it; nullptr otherwise, so that
// piped output holds nothing but the notices.
std::unique_ptr<StatusLine> StatusLineForStderr();

}  // namespace vek
