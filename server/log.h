// Structured log lines of the server: one JSON object per line on stderr, with the time, the
// level, a message and named fields. Never pass a password, ticket, token or signed URL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kavro::cloud {

enum class LogLevel { Debug, Info, Warn, Error };

struct LogField {
  std::string name;
  std::variant<std::string, std::int64_t, double, bool> value;
};

void Log(LogLevel level, std::string_view message, std::vector<LogField> fields = {});
/// Lines below this level are dropped (Info by default).
void SetLogLevel(LogLevel level);
/// Sends the lines to `sink` instead of stderr (tests); null restores stderr.
void SetLogSink(void (*sink)(std::string_view line));

inline void LogInfo(std::string_view message, std::vector<LogField> fields = {}) {
  Log(LogLevel::Info, message, std::move(fields));
}
inline void LogWarn(std::string_view message, std::vector<LogField> fields = {}) {
  Log(LogLevel::Warn, message, std::move(fields));
}
inline void LogError(std::string_view message, std::vector<LogField> fields = {}) {
  Log(LogLevel::Error, message, std::move(fields));
}

}  // namespace kavro::cloud
