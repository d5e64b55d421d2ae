// SPDX-License-Identifier: MIT
// Timeline marks for a traced build: VEK_TRACE_SPAN("name") records, on the thread that runs
// it, the span from the mark to the end of its scope, and VEK_TRACED("name", expression) the
// span of one expression, whose value it gives back. A build configured with VEK_TRACE=ON
// (the benchmark's own timeline build) records them and can write them out; every other build,
// the shipped program among them, compiles the marks to nothing.
#pragma once

#if VEK_TRACE
#include <cstdint>
#include <string>

namespace vek::trace {

// Opens a span named `name` (a string literal) on the calling thread.
void Begin(const char* name);
// Closes the calling thread's innermost open span.
void End();
// Marks the moment as `label` across every row (where a member starts).
void Mark(const std::string& label);
// Names the calling thread in the timeline ("worker 3", "writer").
void NameThread(const std::string& name);
// Forgets every span recorded so far, so that the next run starts a fresh timeline.
void Clear();
// Writes what was recorded as Trace Event JSON (for Perfetto or chrome://tracing) to
// `jsonPath` and as an SVG picture (one row per thread, time across) to `svgPath`, titled
// `title`; false when a file could not be written.
bool Write(const std::string& jsonPath, const std::string& svgPath, const std::string& title);

// Holds a span open for its scope.
class Span {
 public:
  explicit Span(const char* name) { Begin(name); }
  ~Span() { End(); }
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
};

// Runs `call` inside a span named `name` and gives back what it returns.
template <typename Call>
decltype(auto) Traced(const char* name, Call&& call) {
  const Span span(name);
  return call();
}

}  // namespace vek::trace

#define VEK_TRACE_JOIN2(a, b) a##b
#define VEK_TRACE_JOIN(a, b) VEK_TRACE_JOIN2(a, b)
#define VEK_TRACE_SPAN(name) const ::vek::trace::Span VEK_TRACE_JOIN(vekTraceSpan, __LINE__)(name)
#define VEK_TRACE_THREAD(name) ::vek::trace::NameThread(name)
#define VEK_TRACE_MARK(label) ::vek::trace::Mark(label)
#define VEK_TRACED(name, expression) ::vek::trace::Traced(name, [&] { return expression; })
#else
#define VEK_TRACE_SPAN(name) static_cast<void>(0)
#define VEK_TRACE_THREAD(name) static_cast<void>(0)
#define VEK_TRACE_MARK(label) static_cast<void>(0)
#define VEK_TRACED(name, expression) (expression)
#endif
