// SPDX-License-Identifier: MIT
// The status label on a terminal: one line on stderr that shows the label's text, the member
// being worked on, bytes done of its total and the rate, redrawn in place at most four times a
// second. It is erased before every notice (so a notice never shares its line) and when it
// goes away.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vek {

class StatusLine {
 public:
  using Output = std::function<void(const std::string& bytes)>;
  using Clock = std::function<std::int64_t()>;  // milliseconds, monotonic

  // Draws through `output`, cut to `width` columns (0: no limit), timed by `clock`.
  StatusLine(Output output, Clock clock, int width);
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  void SetLabel(const std::string& text);
  // The byte count that Advance counts towards (-1: unknown, the default).
  void SetTotal(std::int64_t total);
  // A new member, with `done` bytes done so far; the rate counts from there. The name is
  // shown through EscapeForTerminal, so control bytes in it never reach the terminal raw.
  void BeginMember(const std::string& name, std::int64_t done);
  void Advance(std::int64_t done);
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
  bool shown_ = false;
  std::function<void()> previousHook_;
};

// A status line on stderr when stderr is a terminal; nullptr otherwise, so that piped output
// holds nothing but the notices.
std::unique_ptr<StatusLine> StatusLineForStderr();

}  // namespace vek
