// Crash reports: named values (the signed-in user, the panel on screen), the handled failures and
// the newest log lines, written to "<data>/crashes/" when the process dies of a fatal signal.
//
// A signal handler may use only async-signal-safe calls, so the report's text is prepared ahead,
// on the main thread, whenever a key or a handled failure changes or refresh() is called; the
// handler only writes those bytes and a backtrace. Keys are written into files in the clear:
// never put a secret (password, token, key) into one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace engine {

class CrashReporter {
 public:
  /// Sets a named value; later reports carry the last value of each key.
  static void setKey(std::string_view key, std::string_view value);
  /// The value of a key, "" when it was never set.
  static std::string key(std::string_view key);
  /// Keeps a handled failure for the next report (the newest kMaxFailures are kept).
  static void recordFailure(std::string_view text);
  /// Takes the newest log lines into the prepared report. Keys and failures do this themselves;
  /// call it now and then (a timer) so that the lines in a report are recent.
  static void refresh();
  /// Forgets every key and failure (tests).
  static void clear();

  /// Installs handlers for SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL that write a report into
  /// `dataFolder`/crashes and then let the signal take its default course. Fails when that
  /// folder cannot be created. Installing again only moves the folder.
  static Result<void> install(const std::filesystem::path& dataFolder);
  /// Puts back the handlers that were there before install() (tests).
  static void uninstall();
  static bool installed();

  /// Writes the report for `signal` (the prepared text and a backtrace) to `fd`. This is what
  /// the handler runs; it is async-signal-safe.
  static void writeReport(int fd, int signal);

  /// Logs "Crash report from the last run: <file>" for each report in `dataFolder`/crashes not
  /// yet announced and marks it announced (the file gets ".seen" appended). Returns the reports'
  /// new paths, oldest first.
  static std::vector<std::filesystem::path> announcePrevious(
      const std::filesystem::path& dataFolder);

  static constexpr std::size_t kMaxFailures = 20;
  static constexpr std::string_view kFolder = "crashes";
};

}  // namespace engine
