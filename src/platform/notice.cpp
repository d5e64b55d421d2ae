// SPDX-License-Identifier: MIT
// Notices: the sink, the count and what runs before each notice, shared by both systems.
#include "platform/notice.h"

#include <utility>

#include "platform/files.h"
#include "platform/native/native_notice.h"

namespace vek {
namespace {

// The notice sink: the platform's other piece of mutable global state.
struct NoticeState {
  NoticeSink sink;
  BeforeNotice beforeNotice;
  NoticeEscape escape = nullptr;
  int count = 0;
  int holding = 0;           // how many NoticeHolds are keeping notices back
  std::vector<Notice> held;  // what it kept, in order
};

NoticeState& State() {
  static NoticeState state;
  return state;
}

// Hands `notice` to the sink, or to the system where none is set.
void Present(const Notice& notice) {
  NoticeState& s = State();
  if (s.beforeNotice) s.beforeNotice();
  if (s.sink) {
    s.sink(notice);
  } else {
    native::PresentNotice(notice);
  }
}

}  // namespace

void ShowNotice(const std::string& text) {
  ShowNotice(text, {});
}

void ShowNotice(const std::string& text, std::vector<std::string> details) {
  NoticeState& s = State();
  ++s.count;
  // Names and folders reach the notice inside its text and details; every line goes through
  // the escape, so no control byte in a name can clear the screen, set a title or start a line
  // of its own. The fixed texts hold none.
  auto shown = [&s](const std::string& line) { return s.escape ? s.escape(line) : line; };
  Notice notice{shown(text), {}};
  for (std::string& d : details) {
    if (!d.empty()) notice.details.push_back(s.escape ? shown(d) : std::move(d));
  }
  if (s.holding) {
    s.held.push_back(std::move(notice));
    return;
  }
  Present(notice);
}

NoticeHold::NoticeHold() {
  ++State().holding;
}

NoticeHold::~NoticeHold() {
  Release();
}

void NoticeHold::Release(const CombineNotices& combine) {
  if (!held_) return;
  held_ = false;
  NoticeState& s = State();
  if (--s.holding > 0) return;
  std::vector<Notice> kept = std::move(s.held);
  s.held.clear();
  if (combine && !kept.empty()) {
    Present(combine(kept));
    return;
  }
  for (const Notice& n : kept)
    Present(n);
}

std::string PathDetail(const std::string& path, const std::string& reason) {
  return reason.empty() ? path : path + ": " + reason;
}

std::string MissingSeparatorHint(const std::string& folder) {
  // Checked with a separator added, so a symlink to a directory counts as the folder it opens.
  if (folder.empty() || IsPathSeparator(folder.back()) || !IsDirectory(folder + kPathSeparator))
    return "";
  return "hint: " + folder + " is a folder; did you mean " + folder + kPathSeparator + " ?";
}

std::string native::NoticeLines(const Notice& notice) {
  std::string lines = "vekcompress: " + notice.text + "\n";
  for (const std::string& d : notice.details)
    lines.append("vekcompress: ").append(d).append("\n");
  return lines;
}

void SetNoticeEscape(NoticeEscape escape) {
  State().escape = escape;
}

NoticeSink SetNoticeSink(NoticeSink sink) {
  NoticeSink old = std::move(State().sink);
  State().sink = std::move(sink);
  return old;
}

BeforeNotice SetBeforeNotice(BeforeNotice action) {
  BeforeNotice old = std::move(State().beforeNotice);
  State().beforeNotice = std::move(action);
  return old;
}

int NoticeCount() {
  return State().count;
}

}  // namespace vek
