// Notices on stderr.
#include <unistd.h>

#include <cerrno>

#include "platform/notice.h"

namespace vek {
namespace {

// The notice sink: the platform's other piece of mutable global state.
struct NoticeState {
  NoticeSink sink;
  BeforeNoticeHook beforeNotice;
  int count = 0;
};

// Built at the first call, so a notice shown during static initialisation finds a constructed
// state.
NoticeState& State() {
  static NoticeState state;
  return state;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
    } else if (!(w < 0 && errno == EINTR)) {
      return;  // nowhere left to report to
    }
  }
}

}  // namespace

// Counts the notice even when a sink takes it. The hook runs before the text goes anywhere, which
// lets StatusLine erase its line first.
void ShowNotice(const std::string& text) {
  NoticeState& s = State();
  ++s.count;
  if (s.beforeNotice)
    s.beforeNotice();
  if (s.sink) {
    s.sink(text);
  } else {
    WriteAll(STDERR_FILENO, "vekcompress: " + text + "\n");
  }
}

// Hands back the previous sink so that the caller can restore it; an empty sink sends notices to
// stderr again.
NoticeSink SetNoticeSink(NoticeSink sink) {
  NoticeSink old = std::move(State().sink);
  State().sink = std::move(sink);
  return old;
}

// Only one hook is held at a time: the new one replaces the old, which is returned and not
// chained.
BeforeNoticeHook SetBeforeNoticeHook(BeforeNoticeHook hook) {
  BeforeNoticeHook old = std::move(State().beforeNotice);
  State().beforeNotice = std::move(hook);
  return old;
}

int NoticeCount() {
  return State().count;
}
void ResetNoticeCount() {
  State().count = 0;
}

void WriteStdout(const std::string& text) {
  WriteAll(STDOUT_FILENO, text);
}
void WriteStderr(const std::string& text) {
  WriteAll(STDERR_FILENO, text);
}

}  // namespace vek
