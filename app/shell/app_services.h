// AppServices: what lives for a whole run of the app beside the scenes — the settings, crash
// reporting and the analytics client with its on-disk queue. Made once after the Runtime, polled
// once per frame, torn down before the Runtime.
#pragma once

#include <memory>
#include <string>

#include "engine/core/result.h"

namespace engine {
class Clock;
class Runtime;
namespace analytics {
class UploadClient;
}
}  // namespace engine

namespace kavro {

class AppServices {
 public:
  struct Options {
    /// Where analytics go: an origin ("http://127.0.0.1:8080") or the full upload URL. Empty:
    /// the settings' URL when `analyticsFromSettings`, else no analytics client at all (events
    /// are dropped).
    std::string analyticsUrl;
    bool analyticsFromSettings = false;
    bool crashReports = true;
    /// Seconds the end of a run waits for queued analytics to be accepted; they stay queued on
    /// disk for the next run otherwise.
    double drainSeconds = 5;
  };

  /// Loads the settings, installs crash reporting (announcing reports of an earlier crash) and
  /// creates the analytics client. Only a failure to install crash reporting is logged and
  /// ignored; nothing here stops the app.
  static std::unique_ptr<AppServices> Start(engine::Runtime& runtime, const Options& options);
  ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  /// Once per frame.
  void Poll();
  /// Sends what is queued and waits up to the drain time; returns whether all was accepted.
  bool Drain();

  engine::analytics::UploadClient* analytics() const { return analytics_.get(); }

  /// The scheme and host of an upload URL ("https://host:port/2/httpapi" -> "https://host:port").
  static std::string OriginOf(const std::string& url);

 private:
  AppServices() = default;
  Options options_;
  const engine::Clock* clock_ = nullptr;
  double nextCrashRefresh_ = 0;
  std::unique_ptr<engine::analytics::UploadClient> analytics_;
  bool crashReporter_ = false;
};

}  // namespace kavro
