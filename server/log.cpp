// JSON log lines, written whole under a lock so that threads never interleave them.
#include "server/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <fmt/core.h>

#include "engine/core/json.h"

namespace kavro::cloud {

namespace {

// Held as an int so that Log can compare levels by order; atomic because the level may be changed
// while other threads are logging.
std::atomic<int> g_level{static_cast<int>(LogLevel::Info)};
std::atomic<void (*)(std::string_view)> g_sink{nullptr};
std::mutex g_write;

std::string_view Name(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warn:
      return "warn";
    case LogLevel::Error:
      return "error";
  }
  return "info";
}

std::string Now() {
  const auto now = std::chrono::system_clock::now();
  // Seconds and milliseconds come from one reading, so they always belong together: 1,234,567
  // microseconds give second 1 and 1234 % 1000 = 234, written ".234".
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (micros / 1000) % 1000);
}

}  // namespace

void SetLogLevel(LogLevel level) {
  g_level = static_cast<int>(level);
}

void SetLogSink(void (*sink)(std::string_view line)) {
  g_sink = sink;
}

void Log(LogLevel level, std::string_view message, std::vector<LogField> fields) {
  // Tested first, so that a dropped line costs no formatting.
  if (static_cast<int>(level) < g_level.load()) return;
  engine::json::Writer w;
  w.beginObject();
  w.key("time");
  w.value(Now());
  w.key("level");
  w.value(Name(level));
  w.key("msg");
  w.value(message);
  for (const auto& f : fields) {
    w.key(f.name);
    // Picks the writer's overload for the type the field holds, so numbers and booleans are not
    // quoted as strings.
    std::visit([&](const auto& v) { w.value(v); }, f.value);
  }
  w.endObject();
  std::string line = w.take();
  if (auto* sink = g_sink.load()) {
    // The sink gets the line without a newline and is called outside g_write, so it may be entered
    // by several threads at once.
    sink(line);
    return;
  }
  line += '\n';
  // The line is complete by now; the lock covers only the write and the flush.
  std::lock_guard lock(g_write);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kavro::cloud
