// SPDX-License-Identifier: MIT
// The recorder behind the timeline marks (platform/trace.h), the bench tool's own: it is built
// into the core only in a VEK_TRACE=ON build. Each thread keeps its own log (no lock per
// span); the logs are listed once, under a lock, when a thread records its first span, and
// are read only after the traced run has ended.
#include "platform/trace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vek::trace {
namespace {

using Clock = std::chrono::steady_clock;

struct Event {
  const char* name;
  std::int64_t begin;  // nanoseconds since the recorder started
  std::int64_t end;
  int depth;  // spans open around it on its thread
};

struct ThreadLog {
  int row = 0;  // the order in which threads recorded their first span, from 1
  std::string name;
  std::vector<Event> events;
  std::vector<std::size_t> open;  // indices of the open spans, innermost last
};

// A moment marked across every row, and its label.
struct Moment {
  std::int64_t at;
  std::string label;
};

struct Recorder {
  std::mutex mutex;
  Clock::time_point start = Clock::now();
  std::vector<std::unique_ptr<ThreadLog>> logs;
  std::vector<Moment> marks;
};

Recorder& TheRecorder() {
  static Recorder recorder;
  return recorder;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - TheRecorder().start)
      .count();
}

ThreadLog& ThisThread() {
  thread_local ThreadLog* log = nullptr;
  if (log == nullptr) {
    Recorder& r = TheRecorder();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.logs.push_back(std::make_unique<ThreadLog>());
    log = r.logs.back().get();
    log->row = static_cast<int>(r.logs.size());
    log->name = "thread " + std::to_string(log->row);
  }
  return *log;
}

// A colour per kind of span, so that one kind looks the same in every picture.
const char* ColourOf(const std::string& name) {
  static const std::map<std::string, const char*> known = {
      {"read", "#4e79a7"},           {"codec", "#59a14f"},           {"write", "#f28e2b"},
      {"wait for block", "#e15759"}, {"wait for read", "#bab0ac"},   {"wait for room", "#9c755f"},
      {"wait for codec", "#ff9da7"}, {"read back", "#76b7b2"},       {"sync", "#b07aa1"},
      {"rename", "#edc948"},         {"place file", "#edc948"},      {"sync file", "#b07aa1"},
      {"check older", "#8cd17d"},    {"wait for written", "#d4a6c8"}};
  const auto it = known.find(name);
  return it != known.end() ? it->second : "#79706e";
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '<') {
      out += "&lt;";
      continue;
    }
    out += c;
  }
  return out;
}

// Trace Event JSON: one complete event ("X") per span, one thread-name record per thread.
bool WriteJson(const std::vector<const ThreadLog*>& rows, const std::vector<Moment>& marks,
               const std::string& path) {
  std::ofstream json(path);
  json << "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n";
  for (const Moment& m : marks) {
    char line[64];
    std::snprintf(line, sizeof line, R"(,"ts":%.3f})", static_cast<double>(m.at) / 1e3);
    json << R"({"ph":"i","s":"g","pid":1,"tid":0,"name":")" << Escaped(m.label) << '"' << line
         << ",\n";
  }
  for (std::size_t t = 0; t < rows.size(); ++t) {
    json << (t == 0 ? "" : ",\n") << R"({"ph":"M","name":"thread_name","pid":1,"tid":)" << t
         << R"(,"args":{"name":")" << Escaped(rows[t]->name) << "\"}}";
    for (const Event& e : rows[t]->events) {
      char line[256];
      std::snprintf(line, sizeof line,
                    R"(,%s{"ph":"X","name":"%s","pid":1,"tid":%zu,"ts":%.3f,"dur":%.3f})", "\n",
                    e.name, t, static_cast<double>(e.begin) / 1e3,
                    static_cast<double>(e.end - e.begin) / 1e3);
      json << line;
    }
  }
  json << "\n]}\n";
  return static_cast<bool>(json);
}

constexpr int kLabelWidth = 150;
constexpr int kPlotWidth = 1100;
constexpr int kRowHeight = 16;
constexpr int kTop = 30;

// The kind of span each pixel column of one thread's row shows on one level (depth 2 stands
// for every deeper one): the kind that took most of the column's time, or none when spans
// cover less than a third of it. So the picture stays small however many spans there were.
std::vector<std::string> ColumnKinds(const ThreadLog& log, int depth, double perPixel) {
  std::vector<std::map<std::string, double>> columns(kPlotWidth);
  for (const Event& e : log.events) {
    if (std::min(e.depth, 2) != depth) continue;
    const double from = static_cast<double>(e.begin) / perPixel;
    const double to = static_cast<double>(e.end) / perPixel;
    for (int c = static_cast<int>(from); c < kPlotWidth && c <= static_cast<int>(to); ++c)
      columns[c][e.name] += std::min<double>(to, c + 1) - std::max<double>(from, c);
  }
  std::vector<std::string> kind(kPlotWidth);
  for (int c = 0; c < kPlotWidth; ++c) {
    double covered = 0;
    double most = 0;
    for (const auto& [name, share] : columns[c]) {
      covered += share;
      if (share > most) {
        most = share;
        kind[c] = name;
      }
    }
    if (covered < 1.0 / 3) kind[c].clear();
  }
  return kind;
}

// The step of the time axis in milliseconds: 1, 2 or 5 times a power of ten, so that about ten
// ticks span `lastMs`.
double TickStep(double lastMs) {
  double step = 0.001;
  while (lastMs / step > 12) {
    for (double f : {2.0, 2.5, 2.0}) {
      step *= f;
      if (lastMs / step <= 12) break;
    }
  }
  return step;
}

// The time axis below the rows (ticks in milliseconds) and a line across every row at each mark,
// numbered from 1 above the rows, with the labels in order at the foot.
void WriteAxisAndMarks(std::ostream& svg, int rowsBottom, double perPixel,
                       const std::vector<Moment>& marks) {
  const double lastMs = perPixel * kPlotWidth / 1e6;
  const double step = TickStep(lastMs);
  svg << "<line x1=\"" << kLabelWidth << "\" y1=\"" << rowsBottom + 2 << "\" x2=\""
      << kLabelWidth + kPlotWidth << "\" y2=\"" << rowsBottom + 2 << R"(" stroke="black"/>)"
      << '\n';
  for (int k = 0; k * step <= lastMs + 1e-9; ++k) {
    const int x = kLabelWidth + static_cast<int>(k * step * 1e6 / perPixel);
    char label[32];
    std::snprintf(label, sizeof label, step < 1 ? "%.1f" : "%.0f", k * step);
    svg << "<line x1=\"" << x << "\" y1=\"" << rowsBottom + 2 << "\" x2=\"" << x << "\" y2=\""
        << rowsBottom + 6 << R"(" stroke="black"/><text x=")" << x << "\" y=\"" << rowsBottom + 17
        << R"(" text-anchor="middle">)" << label << "</text>\n";
  }
  svg << "<text x=\"" << kLabelWidth - 6 << "\" y=\"" << rowsBottom + 17
      << R"(" text-anchor="end">ms</text>)" << '\n';
  for (std::size_t m = 0; m < marks.size(); ++m) {
    const int x = kLabelWidth + static_cast<int>(static_cast<double>(marks[m].at) / perPixel);
    svg << "<line x1=\"" << x << "\" y1=\"" << kTop - 2 << "\" x2=\"" << x << "\" y2=\""
        << rowsBottom << R"(" stroke="black" stroke-width="0.6" stroke-dasharray="2,2"/>)"
        << "<text x=\"" << x + 2 << "\" y=\"" << kTop - 4 << R"(" font-size="9">)" << m + 1
        << "</text>\n";
  }
}

// The picture: one row per thread, time across with an axis in milliseconds, a span inside
// another drawn thinner, a dashed line where each member starts; columns of one kind in a row
// make one rectangle.
bool WriteSvg(const std::vector<const ThreadLog*>& rows, const std::vector<Moment>& marks,
              std::int64_t last, const std::string& title, const std::string& path) {
  const int rowsBottom = kTop + static_cast<int>(rows.size()) * kRowHeight;
  const int height = rowsBottom + 110;
  std::ofstream svg(path);
  svg << R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" << kLabelWidth + kPlotWidth + 20
      << "\" height=\"" << height << R"(" font-family="sans-serif" font-size="11">)" << '\n'
      << R"(<rect width="100%" height="100%" fill="white"/>)" << '\n';
  char head[160];
  std::snprintf(head, sizeof head, "%s (%.1f ms)", title.c_str(), static_cast<double>(last) / 1e6);
  svg << "<text x=\"4\" y=\"18\" font-size=\"13\">" << Escaped(head) << "</text>\n";
  const double perPixel = static_cast<double>(last) / kPlotWidth;
  std::map<std::string, const char*> legend;
  for (std::size_t t = 0; t < rows.size(); ++t) {
    const int y = kTop + static_cast<int>(t) * kRowHeight;
    svg << "<text x=\"4\" y=\"" << y + 12 << "\">" << Escaped(rows[t]->name) << "</text>\n";
    for (int depth = 0; depth < 3; ++depth) {
      const std::vector<std::string> kind = ColumnKinds(*rows[t], depth, perPixel);
      for (int c = 0; c < kPlotWidth;) {
        int end = c + 1;
        while (end < kPlotWidth && kind[end] == kind[c])
          ++end;
        if (!kind[c].empty()) {
          legend[kind[c]] = ColourOf(kind[c]);
          svg << "<rect x=\"" << kLabelWidth + c << "\" y=\"" << y + 1 + depth * 4 << "\" width=\""
              << end - c << "\" height=\"" << kRowHeight - 2 - depth * 8 << "\" fill=\""
              << ColourOf(kind[c]) << "\"/>\n";
        }
        c = end;
      }
    }
  }
  WriteAxisAndMarks(svg, rowsBottom, perPixel, marks);
  int x = 4;
  const int legendY = rowsBottom + 32;
  for (const auto& [name, colour] : legend) {
    svg << "<rect x=\"" << x << "\" y=\"" << legendY << R"(" width="10" height="10" fill=")"
        << colour << "\"/><text x=\"" << x + 14 << "\" y=\"" << legendY + 9 << "\">"
        << Escaped(name) << "</text>\n";
    x += 22 + 7 * static_cast<int>(name.size());
  }
  // The marks' labels, numbered as above the rows, wrapped to the picture's width.
  std::string line;
  int lineY = legendY + 28;
  for (std::size_t m = 0; m < marks.size(); ++m) {
    const std::string entry = std::to_string(m + 1) + " " + marks[m].label;
    if (!line.empty() && (line.size() + entry.size()) * 6 > kLabelWidth + kPlotWidth) {
      svg << "<text x=\"4\" y=\"" << lineY << "\">" << Escaped(line) << "</text>\n";
      line.clear();
      lineY += 14;
    }
    line += (line.empty() ? "" : ";  ") + entry;
  }
  if (!line.empty()) svg << "<text x=\"4\" y=\"" << lineY << "\">" << Escaped(line) << "</text>\n";
  svg << "</svg>\n";
  return static_cast<bool>(svg);
}

}  // namespace

void Begin(const char* name) {
  ThreadLog& log = ThisThread();
  const std::int64_t now = Now();
  log.events.push_back({name, now, now, static_cast<int>(log.open.size())});
  log.open.push_back(log.events.size() - 1);
}

void End() {
  ThreadLog& log = ThisThread();
  if (log.open.empty()) return;
  log.events[log.open.back()].end = Now();
  log.open.pop_back();
}

void Mark(const std::string& label) {
  const std::int64_t now = Now();
  Recorder& r = TheRecorder();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.marks.push_back({now, label});
}

void NameThread(const std::string& name) {
  ThreadLog& log = ThisThread();
  log.name = name + " " + std::to_string(log.row);
}

void Clear() {
  Recorder& r = TheRecorder();
  const std::lock_guard<std::mutex> lock(r.mutex);
  for (auto& log : r.logs) {
    log->events.clear();
    log->open.clear();
  }
  r.marks.clear();
  r.start = Clock::now();
}

bool Write(const std::string& jsonPath, const std::string& svgPath, const std::string& title) {
  Recorder& r = TheRecorder();
  const std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<const ThreadLog*> rows;
  std::int64_t last = 1;
  for (const auto& log : r.logs) {
    if (log->events.empty()) continue;
    rows.push_back(log.get());
    for (const Event& e : log->events)
      last = std::max(last, e.end);
  }
  const bool json = WriteJson(rows, r.marks, jsonPath);
  return WriteSvg(rows, r.marks, last, title, svgPath) && json;
}

}  // namespace vek::trace
