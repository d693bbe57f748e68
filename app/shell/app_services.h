// AppServices: what lives for a whole run of the app beside the scenes — the settings, crash
// reporting and the analytics client with its on-disk queue. Made once after the Runtime, polled
// once per frame, torn down before the Runtime.
#pragma once

#include <memory>
#include <string>

#include "engine/core/result.h"

namespace engine {
class Clock;
class FolderLock;
class Runtime;
namespace analytics {
class UploadClient;
}
namespace audio {
class Device;
class WavRecorder;
}  // namespace audio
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
    /// The sound card, or the null device that renders only as time passes (headless).
    bool hardwareAudio = false;
    /// Writes the mix to this WAV file (null device only).
    std::string recordAudio;
    /// Seconds the end of a run waits for queued analytics to be accepted; they stay queued on
    /// disk for the next run otherwise.
    double drainSeconds = 5;
  };

  /// Loads the settings, installs crash reporting (announcing reports of an earlier crash),
  /// opens the audio device and creates the analytics client. Fails only when the audio
  /// recording file can't be created; other failures are logged and the app goes on without.
  static engine::Result<std::unique_ptr<AppServices>> Start(engine::Runtime& runtime,
                                                            const Options& options);
  ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  /// Once per frame, before the frame runs (after the clock has moved on): analytics,
  /// crash-report refresh, and the audio up to the real time that frame will have.
  void Poll();
  /// Finishes the audio recording; its failure is returned (the old file, if any, is kept).
  engine::Result<void> FinishRecording();
  /// Sends what is queued and waits up to the drain time; returns whether all was accepted.
  bool Drain();

  engine::analytics::UploadClient* analytics() const { return analytics_.get(); }
  engine::audio::Device& audio() const { return *audio_; }

  /// The scheme and host of an upload URL ("https://host:port/2/httpapi" -> "https://host:port").
  static std::string OriginOf(const std::string& url);

 private:
  AppServices() = default;
  // The analytics queue is written when the services go, after the Runtime: the data folder
  // stays locked until then (declared first, so released last).
  std::shared_ptr<const engine::FolderLock> folderLock_;
  Options options_;
  const engine::Clock* clock_ = nullptr;
  double nextCrashRefresh_ = 0;
  std::unique_ptr<engine::analytics::UploadClient> analytics_;
  std::unique_ptr<engine::audio::Device> audio_;
  std::unique_ptr<engine::audio::WavRecorder> recorder_;
  bool crashReporter_ = false;
};

}  // namespace kavro
