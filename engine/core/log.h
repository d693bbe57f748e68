// Logging: console (stderr, so that stdout stays free for machine-readable output) and a log
// file in the app data folder. Secrets must never be passed here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

namespace engine::log {

enum class Level { Debug, Info, Warn, Error };

/// Sets up the sinks. Without a call, messages go to stderr only. Safe to call again (replaces
/// the sinks, e.g. when the data folder becomes known).
void init(const std::filesystem::path& logFile, bool console = true);
/// Turns the console sink on or off (the headless runner keeps stderr quiet unless asked).
void setConsole(bool on);
void setLevel(Level level);

void write(Level level, std::string_view message);

/// The newest lines written (oldest first), kept in memory for crash reports.
std::vector<std::string> recentLines();

template <class... A>
void debug(fmt::format_string<A...> f, A&&... a) {
  write(Level::Debug, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(fmt::format_string<A...> f, A&&... a) {
  write(Level::Info, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(fmt::format_string<A...> f, A&&... a) {
  write(Level::Warn, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void error(fmt::format_string<A...> f, A&&... a) {
  write(Level::Error, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace engine::log
