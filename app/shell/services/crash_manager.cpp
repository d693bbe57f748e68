// CrashManager: the app's side of the engine's crash reporter.
#include "app/shell/services/crash_manager.h"

#include <string>

#include "engine/core/log.h"
#include "engine/platform/crash_reporter.h"

namespace kavro {

void CrashManager::RecordKey(std::string_view key, std::string_view value) {
  engine::CrashReporter::setKey(key, value);
}

void CrashManager::LogException(std::string_view exceptionName, std::string_view message) {
  std::string text;
  text.reserve(exceptionName.size() + message.size() + 4);
  text.append(exceptionName).append(" -- ").append(message);
  engine::log::error("{}", text);
  // After the log line, so that the report's recent lines include it.
  engine::CrashReporter::recordFailure(text);
}

}  // namespace kavro
