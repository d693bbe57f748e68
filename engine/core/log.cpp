// Logging on top of spdlog: a console sink on stderr, an optional file sink and an in-memory ring
// of the newest lines for crash reports. The ring survives init() so that lines written before
// the data folder was known still reach a crash report.
#include "engine/core/log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace engine::log {
namespace {

constexpr std::size_t kRecentLines = 200;
constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] %v";

spdlog::level::level_enum toSpd(Level level) {
  switch (level) {
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Info:
      return spdlog::level::info;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Error:
      return spdlog::level::err;
  }
  return spdlog::level::info;
}

// All sinks are single-threaded; this state's mutex serialises every use of them.
struct State {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::stderr_sink_st> console =
      std::make_shared<spdlog::sinks::stderr_sink_st>();
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_st> ring =
      std::make_shared<spdlog::sinks::ringbuffer_sink_st>(kRecentLines);
  std::shared_ptr<spdlog::sinks::basic_file_sink_st> file;
  std::unique_ptr<spdlog::logger> logger;
  bool consoleOn = true;
  Level level = Level::Info;

  State() { rebuild(); }

  void rebuild() {
    std::vector<spdlog::sink_ptr> sinks{ring};
    if (consoleOn) sinks.push_back(console);
    if (file) sinks.push_back(file);
    logger = std::make_unique<spdlog::logger>("kavro", sinks.begin(), sinks.end());
    logger->set_pattern(kPattern);
    logger->set_level(toSpd(level));
    // Flushing on every line keeps the file complete up to a crash; the volume is small.
    logger->flush_on(spdlog::level::debug);
  }
};

State& state() {
  static State s;
  return s;
}

}  // namespace

void init(const std::filesystem::path& logFile, bool console) {
  State& s = state();
  std::string failure;
  {
    std::lock_guard lock(s.mutex);
    s.consoleOn = console;
    s.file.reset();
    try {
      s.file = std::make_shared<spdlog::sinks::basic_file_sink_st>(logFile.string(), false);
    } catch (const spdlog::spdlog_ex& e) {
      failure = e.what();
    }
    s.rebuild();
  }
  if (!failure.empty()) warn("log file {} cannot be opened: {}", logFile.string(), failure);
}

void setConsole(bool on) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.consoleOn == on) return;
  s.consoleOn = on;
  s.rebuild();
}

void setLevel(Level level) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.level = level;
  s.logger->set_level(toSpd(level));
}

void write(Level level, std::string_view message) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  try {
    s.logger->log(toSpd(level), message);
  } catch (const std::exception& e) {
    // A full disk must not take the app down; tell stderr as a last resort.
    std::fprintf(stderr, "log failure: %s\n", e.what());
  }
}

std::vector<std::string> recentLines() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> lines = s.ring->last_formatted();
  for (auto& line : lines) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  }
  return lines;
}

}  // namespace engine::log
