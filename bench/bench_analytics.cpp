// Logging one analytics event through AmplitudeManager into a client that only queues it in
// memory: the cost a panel or a training pays per event. Target: under 5 µs per event. The last
// case measures the same with the real upload client, whose queue is written in poll() only, so
// that it counts the event's serialisation and nothing of disk or network.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/content/game_data.h"
#include "app/shell/services/amplitude_manager.h"
#include "engine/analytics/analytics.h"
#include "engine/analytics/upload_client.h"
#include "engine/core/log.h"
#include "engine/platform/clock.h"
#include "engine/scene/runtime.h"

namespace {

namespace analytics = engine::analytics;

// Queues events as the upload client does before writing a batch; emptied when it gets long, so
// that memory stays bounded over millions of iterations.
class QueueClient final : public analytics::Client {
 public:
  void setUserId(std::string userId) override { userId_ = std::move(userId); }
  void logEvent(std::string eventType, analytics::Properties eventProperties) override {
    if (queue_.size() == 4096) queue_.clear();
    queue_.push_back({std::move(eventType), std::move(eventProperties)});
  }
  void setUserProperties(analytics::Properties userProperties) override {
    if (queue_.size() == 4096) queue_.clear();
    queue_.push_back({"$identify", std::move(userProperties)});
  }

 private:
  std::string userId_;
  std::vector<analytics::RecordingClient::Event> queue_;
};

// A runtime with in-memory preferences, for Init().
struct Fixture {
  engine::ManualClock clock;
  std::unique_ptr<engine::Runtime> runtime;
  QueueClient client;

  Fixture() {
    engine::log::setLevel(engine::log::Level::Warn);
    engine::Runtime::Config config;
    config.dataDir = std::filesystem::temp_directory_path() / "kavro-bench-analytics";
    // Another run of this benchmark (another worktree) may be using the folder: take turns.
    config.waitForDataFolder = true;
    config.resourcesDir = KAVRO_SOURCE_RESOURCES_DIR;
    config.clock = &clock;
    config.persistentPreferences = false;
    config.logToFile = false;
    config.system = engine::SystemInfo{"Bench", "Bench OS", "English", "en_US"};
    auto created = engine::Runtime::create(std::move(config));
    if (created) runtime = std::move(created).value();
    kavro::AmplitudeManager::Reset();
    kavro::AmplitudeManager::SetClient(&client);
    if (runtime) kavro::AmplitudeManager::Init();
  }
  ~Fixture() { kavro::AmplitudeManager::Reset(); }
};

void BM_VisitPanel(benchmark::State& state) {
  Fixture f;
  if (!f.runtime) return state.SkipWithError("no runtime");
  for (auto _ : state) kavro::AmplitudeManager::VisitPanel("WorkoutInfo_Panel");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VisitPanel);

// The event with the most properties.
void BM_StartWorkout(benchmark::State& state) {
  Fixture f;
  if (!f.runtime) return state.SkipWithError("no runtime");
  kavro::GameData::level = 2;
  kavro::GameData::rounds = 6;
  kavro::GameData::musicType = 1;
  kavro::GameData::workout_id = "b104";
  for (auto _ : state) kavro::AmplitudeManager::StartWorkout();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StartWorkout);

void BM_VisitPanelIntoUploadClient(benchmark::State& state) {
  Fixture f;
  if (!f.runtime) return state.SkipWithError("no runtime");
  analytics::UploadClient::Config config;
  // Never contacted: without poll() no request starts.
  config.serverOrigin = "http://127.0.0.1:9";
  config.apiKey = "0123456789abcdef0123456789abcdef";
  config.queueFile = f.runtime->dataFolder().root() / "bench-analytics-queue.jsonl";
  config.maxQueuedEvents = 4096;
  // Past the bound the client drops the oldest events and says so; that is not measured here.
  engine::log::setLevel(engine::log::Level::Error);
  engine::ManualWallClock wallClock;
  analytics::UploadClient client(config, f.clock, wallClock);
  kavro::AmplitudeManager::SetClient(&client);
  for (auto _ : state) kavro::AmplitudeManager::VisitPanel("WorkoutInfo_Panel");
  state.SetItemsProcessed(state.iterations());
  kavro::AmplitudeManager::SetClient(nullptr);
}
BENCHMARK(BM_VisitPanelIntoUploadClient);

}  // namespace
