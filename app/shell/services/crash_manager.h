// CrashManager: the app's named values for crash reports (the signed-in user, the panel being
// left and the one being shown: MyConstants::CRASHMANAGER_*) and its handled failures. Never put
// a secret into a key: reports are plain files.
#pragma once

#include <string_view>

namespace kavro {

class CrashManager {
 public:
  /// Later crash reports carry the last value of each key.
  static void RecordKey(std::string_view key, std::string_view value);
  /// Logs "exceptionName -- message" as an error and keeps it for the next crash report.
  /// exceptionName is "Class.Method" of where the failure was handled. Nothing is thrown.
  static void LogException(std::string_view exceptionName, std::string_view message);
};

}  // namespace kavro
