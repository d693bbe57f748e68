// Expanding the whole built-in catalogue into timelines, as the workout detail does one at a time.
// Target: under 1 ms for all of it.
#include <benchmark/benchmark.h>

#include "app/content/game_data.h"
#include "app/content/workout.h"
#include "engine/platform/clock.h"
#include "engine/scene/runtime.h"

namespace {

void BM_ExpandCatalogue(benchmark::State& state) {
  engine::ManualClock clock;
  engine::Runtime::Config config;
  config.clock = &clock;
  config.persistentPreferences = false;
  config.logToFile = false;
  config.dataDir = std::filesystem::temp_directory_path() / "kavro-bench";
  // Another run of this benchmark (another worktree) may be using the folder: take turns.
  config.waitForDataFolder = true;
  config.resourcesDir = KAVRO_SOURCE_RESOURCES_DIR;
  auto rt = engine::Runtime::create(config);
  if (!rt) {
    state.SkipWithError(rt.message().c_str());
    return;
  }
  auto catalogue = kavro::LoadAllWorkouts(rt.value()->resources());
  if (!catalogue) {
    state.SkipWithError(catalogue.message().c_str());
    return;
  }
  std::size_t lines = 0;
  for (auto _ : state) {
    for (const auto& entry : catalogue->list) {
      auto w = kavro::WorkoutBase::LoadWorkout(entry, false);
      if (!w) {
        state.SkipWithError(w.message().c_str());
        return;
      }
      lines += w->workoutLineList.size();
    }
  }
  benchmark::DoNotOptimize(lines);
  state.counters["workouts"] = static_cast<double>(catalogue->list.size());
}
BENCHMARK(BM_ExpandCatalogue)->Unit(benchmark::kMicrosecond);

}  // namespace
