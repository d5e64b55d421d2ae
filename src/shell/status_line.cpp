// SPDX-License-Identifier: MIT
#include "shell/status_line.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "format/terminal_text.h"
#include "platform/notice.h"

namespace vek {
namespace {

// Keeps one terminal line of progress up to date by drawing over it in place. Callers report
// positions through BeginMember and Advance, which store them and go through MaybeDraw, where
// redraws are limited by time; the totals and the run's progress are only stored and appear with
// the next draw. A hook set for the object's lifetime erases the line before a notice is shown.
// Conclude replaces the line with a lasting summary, after which nothing more is drawn.
constexpr std::int64_t kRedrawMillis = 250;
// Returns to the first column and clears to the end of the line. There is no newline, so the
// cursor stays where the next draw begins.
constexpr const char* kEraseLine = "\r\x1b[K";

std::string Mebibytes(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// "m:ss", or "h:mm:ss" from an hour on.
std::string Duration(std::int64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    // For 3725 seconds this gives "1:02:05": 3725 / 60 is 62, and 62 % 60 leaves 2 minutes.
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

}  // namespace

std::string MebibytesText(std::int64_t bytes) {
  return Mebibytes(bytes);
}

StatusLine::StatusLine(Output output, Clock clock, int width)
    : output_(std::move(output)), clock_(std::move(clock)), width_(width) {
  runStart_ = clock_();
  // The hook holds this object's address, so the object must not move while it is installed.
  previousHook_ = SetBeforeNotice([this] { Erase(); });
}

// Puts back the hook found at construction, so status lines whose lifetimes overlap must be
// destroyed in reverse order. After Conclude the erase does nothing and the summary stays.
StatusLine::~StatusLine() {
  Erase();
  SetBeforeNotice(std::move(previousHook_));
}

std::int64_t StatusLine::MonotonicMillis() {
  // A steady clock keeps rates and redraw times right when the system time is changed. Only
  // differences between its values mean anything.
  return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
}

void StatusLine::SetLabel(const std::string& text) {
  label_ = text;
  if (!member_.empty()) MaybeDraw();  // nothing is shown before the first member
}

void StatusLine::SetTotal(std::int64_t total) {
  total_ = total;
}

void StatusLine::BeginMember(const std::string& name, std::int64_t done) {
  member_ = EscapeForTerminal(name);
  done_ = done;
  // Positions need not start at 0 for a member: one that begins at 50 MiB and has reached 60 MiB
  // counts as 10 MiB in its rate.
  doneAtStart_ = done;
  memberStart_ = clock_();
  MaybeDraw();
}

void StatusLine::Advance(std::int64_t done) {
  done_ = done;
  MaybeDraw();
}

void StatusLine::SetRunTotal(std::int64_t total) {
  runTotal_ = total;
  // Switches the rate from the member to the whole run, even when the total is 0.
  runShown_ = true;
}

void StatusLine::SetRunDone(std::int64_t done) {
  runDone_ = done;
}

double StatusLine::ElapsedSeconds() const {
  return static_cast<double>(clock_() - runStart_) / 1000.0;
}

void StatusLine::Conclude(const std::string& summary) {
  // Erasing first keeps the tail of a longer status line from showing behind the summary.
  Erase();
  output_(EscapeForTerminal(summary) + "\n");
  concluded_ = true;
}

void StatusLine::Erase() {
  // Without this check a second call would wipe a terminal line that something else has written
  // since.
  if (!shown_) return;
  output_(kEraseLine);
  shown_ = false;
  lastDraw_ = -1;  // draw again at the next update
}

void StatusLine::MaybeDraw() {
  if (concluded_) return;
  std::int64_t now = clock_();
  if (lastDraw_ >= 0 && now - lastDraw_ < kRedrawMillis) return;
  lastDraw_ = now;
  // The member's part: its name and bytes.
  std::string member = " " + member_ + " " + Mebibytes(done_);
  if (total_ >= 0) member.append("/").append(Mebibytes(total_));
  member.append(" MiB");
  // The rate, in MiB/s like the sizes: of the whole run where it is followed, else of the
  // member.
  const std::int64_t elapsed = runShown_ ? now - runStart_ : now - memberStart_;
  const std::int64_t counted = runShown_ ? runDone_ : done_ - doneAtStart_;
  const double rate = elapsed > 0 ? static_cast<double>(counted) / 1048576.0 /
                                        (static_cast<double>(elapsed) / 1000.0)
                                  : 0.0;
  // The run's part: its bytes, percentage, rate and time left.
  std::string run;
  char text[64];
  if (runShown_) {
    run.append(" all ").append(Mebibytes(runDone_));
    if (runTotal_ > 0) {
      // Rounded, but 100 only once everything is done.
      const std::int64_t percent =
          runDone_ >= runTotal_
              ? 100
              : std::min<std::int64_t>(99, (runDone_ * 200 + runTotal_) / (2 * runTotal_));
      run.append("/").append(Mebibytes(runTotal_)).append(" MiB ");
      run.append(std::to_string(percent)).append(" %");
    } else {
      run.append(" MiB");
    }
  }
  if (elapsed > 0) {
    std::snprintf(text, sizeof text, " %.1f MiB/s", rate);
    run += text;
    if (runShown_ && runTotal_ > 0 && rate > 0) {
      const double left =
          static_cast<double>(std::max<std::int64_t>(0, runTotal_ - runDone_)) / 1048576.0 / rate;
      run.append(" ").append(Duration(std::llround(left))).append(" left");
    }
  }
  // Keep to one line of the terminal (a line that filled the last column would wrap): where
  // the whole line does not fit and the run is followed, the member's part goes first; what
  // still does not fit is cut, without splitting a character.
  std::string line = label_ + member + run;
  const auto fits = [this](const std::string& l) {
    return width_ <= 1 || l.size() < static_cast<std::size_t>(width_);
  };
  if (!fits(line) && runShown_) line = label_ + run;
  if (!fits(line)) {
    line.resize(static_cast<std::size_t>(width_ - 1));
    while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
      line.pop_back();
    if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0xC0) line.pop_back();
  }
  output_("\r" + line + "\x1b[K");
  shown_ = true;
}

std::unique_ptr<StatusLine> StatusLineForStderr() {
  int width = 0;
  // Callers take a null result as "show no progress" and test the pointer before use.
  if (!StderrTakesStatusLine(width)) return nullptr;
  return std::make_unique<StatusLine>([](const std::string& bytes) { WriteStderr(bytes); },
                                      &StatusLine::MonotonicMillis, width);
}

}  // namespace vek
