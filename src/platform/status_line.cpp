// SPDX-License-Identifier: MIT
#include "platform/status_line.h"

#include <chrono>
#include <cstdio>

#include "platform/notice.h"
#include "platform/terminal_text.h"

namespace vek {
namespace {

constexpr std::int64_t kRedrawMillis = 250;
// Return to the first column, then the terminal's sequence for clearing to the end of the line.
constexpr const char* kEraseLine = "\r\x1b[K";

std::string Mebibytes(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

StatusLine::StatusLine(Output output, Clock clock, int width)
    : output_(std::move(output)), clock_(std::move(clock)), width_(width) {
  // The hook holds `this`, so the object must stay in place and the destructor must take the hook
  // out. Nested status lines have to end in reverse order to restore the right one.
  previousHook_ = SetBeforeNoticeHook([this] { Erase(); });
}

StatusLine::~StatusLine() {
  Erase();
  SetBeforeNoticeHook(std::move(previousHook_));
}

std::int64_t StatusLine::MonotonicMillis() {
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
  // Bytes done before this member began are kept out of its rate.
  doneAtStart_ = done;
  memberStart_ = clock_();
  MaybeDraw();
}

void StatusLine::Advance(std::int64_t done) {
  done_ = done;
  MaybeDraw();
}

void StatusLine::Erase() {
  if (!shown_) return;
  output_(kEraseLine);
  shown_ = false;
  // A negative time switches off the interval check in MaybeDraw.
  lastDraw_ = -1;  // draw again at the next update
}

void StatusLine::MaybeDraw() {
  std::int64_t now = clock_();
  // After a draw at 1000 ms, updates up to 1249 are dropped and one at 1250 draws; the values
  // themselves are already stored.
  if (lastDraw_ >= 0 && now - lastDraw_ < kRedrawMillis) return;
  lastDraw_ = now;
  std::string line = label_;
  line.append(" ").append(member_).append(" ").append(Mebibytes(done_));
  if (total_ >= 0) line.append("/").append(Mebibytes(total_));
  line.append(" MiB");
  std::int64_t elapsed = now - memberStart_;
  if (elapsed > 0) {
    char rate[32];
    // Bytes / 1000 / milliseconds is decimal megabytes per second: 5,000,000 bytes in 2000 ms give
    // 2.5.
    std::snprintf(
        rate, sizeof rate, " %.1f MB/s",
        static_cast<double>(done_ - doneAtStart_) / 1000.0 / static_cast<double>(elapsed));
    line += rate;
  }
  // Keep to one line of the terminal, without splitting a character.
  if (width_ > 1 && line.size() >= static_cast<std::size_t>(width_)) {
    // Width 80 keeps 79 bytes, leaving the last column free so the line cannot wrap. Trailing
    // UTF-8 continuation bytes and then their lead byte are dropped, even if that character was
    // whole.
    line.resize(static_cast<std::size_t>(width_ - 1));
    while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
      line.pop_back();
    if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0xC0) line.pop_back();
  }
  // Writes over the old line and clears what a longer one left behind, without a blank moment in
  // between.
  output_("\r" + line + "\x1b[K");
  shown_ = true;
}

}  // namespace vek
