// A whole 8-round training with every part, simulated at 60 frames per second of training time.
// Target: at least 3,000 times faster than real time (the "speedup" counter).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/content/workout.h"
#include "app/training/headless_session.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"

namespace {

std::string EightRoundWorkout() {
  engine::Resources resources(KAVRO_SOURCE_RESOURCES_DIR);
  auto catalogue = kavro::LoadAllWorkouts(resources);
  if (!catalogue) return {};
  for (const auto& w : catalogue->list)
    if (w.rounds == 8) return w.id;
  return {};
}

void BM_EightRoundTraining(benchmark::State& state) {
  const std::string id = EightRoundWorkout();
  if (id.empty()) {
    state.SkipWithError("no 8-round workout in the catalogue");
    return;
  }
  engine::log::setLevel(engine::log::Level::Warn);
  kavro::HeadlessOptions o;
  o.workoutId = id;
  o.persistentPreferences = false;
  o.logToFile = false;
  o.crashReports = false;
  o.bundleWaitSeconds = 0;
  o.dataDir = std::filesystem::temp_directory_path() / "kavro-bench";
  double trained = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    auto r = kavro::RunHeadlessTraining(o, {});
    if (!r) {
      state.SkipWithError(r.message().c_str());
      return;
    }
    trained += r->trainingSeconds;
    frames += r->frames;
  }
  // Simulated training seconds per second of the machine's time.
  state.counters["speedup"] = benchmark::Counter(trained, benchmark::Counter::kIsRate);
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EightRoundTraining)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
