// AppServices.
#include "app/shell/app_services.h"

#include "app/content/app_settings.h"
#include "app/shell/services/amplitude_manager.h"
#include "engine/analytics/upload_client.h"
#include "engine/audio/device.h"
#include "engine/audio/wav_recorder.h"
#include "engine/core/log.h"
#include "engine/platform/crash_reporter.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {
constexpr const char* kQueueFile = "analytics-queue.jsonl";
}

std::string AppServices::OriginOf(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const auto path = url.find('/', scheme + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

// Brings the services up in order. A failed crash reporter install only logs a warning, while a
// recording that cannot be set up fails the whole start. An early return destroys the half-built
// object, which is why the destructor tests each service before shutting it down.
engine::Result<std::unique_ptr<AppServices>> AppServices::Start(engine::Runtime& runtime,
                                                                const Options& options) {
  std::unique_ptr<AppServices> services(new AppServices());
  services->options_ = options;
  services->clock_ = &runtime.clock();
  services->folderLock_ = runtime.folderLock();
  // Must come before the analytics part below, which reads AppSettings::current().
  AppSettings::Load(runtime.resources());

  const auto& dataFolder = runtime.dataFolder().root();
  if (options.crashReports) {
    if (auto installed = engine::CrashReporter::install(dataFolder); installed) {
      services->crashReporter_ = true;
      engine::CrashReporter::announcePrevious(dataFolder);
    } else {
      engine::log::warn("AppServices.Start -- no crash reports: {}", installed.message());
    }
  }

  services->audio_ = engine::audio::openDevice(
      options.hardwareAudio ? engine::audio::Output::Hardware : engine::audio::Output::Null);
  if (!options.recordAudio.empty()) {
    // The sink exists on the null device, so asking for a recording together with hardware audio
    // ends in the error below.
    auto* null = dynamic_cast<engine::audio::NullDevice*>(services->audio_.get());
    if (!null) return engine::fail("--record-audio needs the headless audio device");
    auto recorder = engine::audio::WavRecorder::open(options.recordAudio,
                                                     engine::audio::WavRecorder::Format::Pcm16);
    if (!recorder) return recorder.error();
    services->recorder_ = std::move(recorder).value();
    // The sink holds a plain pointer to the recorder, so it has to be detached before the recorder
    // goes; FinishRecording does that. A failed write is logged and the sink stays in place.
    null->setSink([rec = services->recorder_.get()](std::span<const float> frames) {
      if (auto written = rec->write(frames); !written)
        engine::log::error("AppServices.Record -- {}", written.message());
    });
  }

  std::string url = options.analyticsUrl;
  // A URL in the options takes precedence; the settings are consulted only when the options allow
  // it. With neither, analytics_ stays null, which Poll, Drain and the destructor all check.
  if (url.empty() && options.analyticsFromSettings) url = AppSettings::current().analyticsUrl;
  if (url.empty()) {
    engine::log::info(
        "analytics: no service is configured (analyticsUrl is empty); no events are "
        "sent");
  } else {
    const auto& settings = AppSettings::current();
    const auto& system = runtime.system();
    engine::analytics::UploadClient::Config config;
    config.serverOrigin = OriginOf(url);
    config.apiKey = settings.analyticsApiKey;
    config.queueFile = dataFolder / kQueueFile;
    config.appVersion = settings.appVersion;
    config.osVersion = system.operatingSystem;
    config.deviceModel = system.deviceModel;
    config.language = runtime.localization().currentLanguageCode();
    services->analytics_ = std::make_unique<engine::analytics::UploadClient>(
        std::move(config), runtime.clock(), runtime.wallClock());
    // AmplitudeManager gets a plain pointer while this object keeps ownership, so the destructor
    // clears it before destroying the client.
    AmplitudeManager::SetClient(services->analytics_.get());
  }
  return services;
}

AppServices::~AppServices() {
  // A destructor cannot return the result, so a caller who needs to know whether the file closed
  // properly must call FinishRecording first.
  if (recorder_) (void)FinishRecording();
  if (analytics_) {
    AmplitudeManager::SetClient(nullptr);
    analytics_.reset();  // writes the queue
  }
  if (crashReporter_) engine::CrashReporter::uninstall();
}

// Succeeds at once when nothing is being recorded, so a second call does nothing. The sink is
// removed before the recorder is closed and freed, or later audio would reach a dead pointer.
engine::Result<void> AppServices::FinishRecording() {
  if (!recorder_) return {};
  if (auto* null = dynamic_cast<engine::audio::NullDevice*>(audio_.get())) null->setSink({});
  auto closed = recorder_->close();
  recorder_.reset();
  return closed;
}

void AppServices::Poll() {
  // Called before the frame, the audio is rendered up to the frame's own time: what the frame
  // starts, starts then, and the audio clock the frame reads is its present.
  audio_->update(engine::Runtime::the().time().realTimeAt(clock_->seconds()));
  if (analytics_) analytics_->poll();
  // A crash report carries the newest log lines; they are gathered here, once a second, because
  // the signal handler itself may only write what is ready.
  if (crashReporter_ && clock_->seconds() >= nextCrashRefresh_) {
    engine::CrashReporter::refresh();
    // Counted from now, not from the last due time: after a long pause there is one refresh, with
    // no catching up. A refresh at 14.3 makes the next due at 15.3.
    nextCrashRefresh_ = clock_->seconds() + 1.0;
  }
}

bool AppServices::Drain() {
  // Without a client there is nothing to send, which counts as drained.
  if (!analytics_) return true;
  return analytics_->drain(options_.drainSeconds);
}

}  // namespace kavro
