// Notices: the sink, the count and the hook, shared by both systems.
#include "platform/notice.h"

#include "platform/native_notice.h"

namespace vek {
namespace {

// The notice sink: the platform's other piece of mutable global state.
struct NoticeState {
  NoticeSink sink;
  BeforeNoticeHook beforeNotice;
  int count = 0;
};

NoticeState& State() {
  static NoticeState state;
  return state;
}

}  // namespace

void ShowNotice(const std::string& text) {
  NoticeState& s = State();
  ++s.count;
  if (s.beforeNotice) s.beforeNotice();
  if (s.sink) {
    s.sink(text);
  } else {
    native::PresentNotice(text);
  }
}

NoticeSink SetNoticeSink(NoticeSink sink) {
  NoticeSink old = std::move(State().sink);
  State().sink = std::move(sink);
  return old;
}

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

}  // namespace vek
