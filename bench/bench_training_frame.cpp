// One frame of a training during a combo line, with the real coach, the panels and the camera.
// - BM_TrainingFrameCpu: the frame's CPU work without any GPU: the scene's components (clocks,
//   synchroniser, animation, camera rig, captions), the canvas's update and layout, and the draw
//   list of every canvas. Target under 2 ms.
// - BM_TrainingFrameSoftware1280x720: the same frame drawn on the software renderer (llvmpipe)
//   offscreen at 1280×720, the 3D stage at full quality and the panels over it, read back so
//   the GPU work is finished. Reported, no target.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/delivery/assets_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/shell/ui_screen.h"
#include "app/training/game_controller.h"
#include "app/training/headless_session.h"
#include "app/training/training_scene.h"
#include "app/training/training_screen.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/draw2d/draw_list.h"
#include "engine/platform/clock.h"
#include "engine/platform/window.h"
#include "engine/scene/runtime.h"
#include "engine/text/fonts.h"
#include "engine/ui/draw.h"

namespace {

constexpr double kDt = 1.0 / 60;

// A runtime in simulated time with the training scenes, standing in a combo line.
struct Training {
  engine::ManualClock clock;
  std::unique_ptr<engine::Runtime> rt;

  bool Start(int width, int height) {
    engine::log::setLevel(engine::log::Level::Warn);
    engine::Runtime::Config config;
    config.clock = &clock;
    config.persistentPreferences = false;
    config.logToFile = false;
    config.dataDir = std::filesystem::temp_directory_path() / "kavro-bench-frame";
    config.screen = {width, height, 96};
    auto created = engine::Runtime::create(config);
    if (!created) return false;
    rt = std::move(created).value();
    kavro::HeadlessOptions o;
    o.workoutId = "b102";
    o.includeWarmup = false;
    if (!kavro::SelectWorkout(o)) return false;
    // The menu scene opens the installed bundles, so the synchroniser has its music.
    kavro::TrainingSceneOptions scene;
    kavro::RegisterTrainingScenes(scene);
    (void)rt->scenes().loadSceneAsync(std::string(kavro::MyConstants::SCENE_START));
    for (int i = 0; i < 600; ++i) {
      Frame();
      auto* am = kavro::AssetsManager::Instance();
      if (am && am->IsBundleLoaded("music_edm") && am->IsBundleLoaded("voices_english")) break;
    }
    auto* levels = kavro::InstanceLocator::Get<kavro::ILevelManager>();
    if (!levels) return false;
    levels->LoadLevel(kavro::GameData::mapName);
    // Past round 1's change-over into its combo line.
    for (int i = 0; i < 60 * 20; ++i) Frame();
    auto* gc = kavro::FindGameController();
    return gc && !gc->isStopped && !gc->isLoadingNewLine && gc->isSyncCombo;
  }
  void Frame() {
    clock.advance(kDt);
    rt->frame();
  }
};

void BM_TrainingFrameCpu(benchmark::State& state) {
  Training t;
  const engine::Resources resources(KAVRO_SOURCE_RESOURCES_DIR);
  auto fonts = engine::text::Fonts::load(engine::text::Fonts::defaultDir(resources));
  if (!fonts) {
    state.SkipWithError(fonts.message().c_str());
    return;
  }
  engine::ui::FontMeasurer measurer(**fonts);
  kavro::CanvasHost::setScreen(&measurer, 1);
  if (!t.Start(1280, 720)) {
    state.SkipWithError("the training did not reach its combo line");
    return;
  }
  engine::draw2d::DrawList list;
  std::size_t commands = 0;
  for (auto _ : state) {
    t.Frame();
    (*fonts)->beginFrame();
    for (auto* host : kavro::CanvasHost::live()) {
      if (!host->shown()) continue;
      engine::ui::emitDrawList(host->canvas(), list, &measurer);
      commands += list.commands().size();
    }
  }
  kavro::CanvasHost::setScreen(nullptr, 1);
  state.counters["canvases"] = static_cast<double>(kavro::CanvasHost::live().size());
  state.counters["draw_commands"] =
      benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TrainingFrameCpu)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_TrainingFrameSoftware1280x720(benchmark::State& state) {
  Training t;
  auto window = engine::platform::NullWindow::withScreen({{1280, 720}, 1});
  if (!window) {
    state.SkipWithError(window.message().c_str());
    return;
  }
  if (!t.Start(1280, 720)) {
    state.SkipWithError("the training did not reach its combo line");
    return;
  }
  auto screen = kavro::TrainingScreen::create(**window, t.rt->resources());
  if (!screen) {
    state.SkipWithError(screen.message().c_str());
    return;
  }
  for (auto _ : state) {
    t.Frame();
    (*screen)->draw();
    auto pixels = (*window)->gl()->readScreen();
    benchmark::DoNotOptimize(pixels);
  }
  state.counters["draw_calls_3d"] = (*screen)->stage().drawCalls;
}
BENCHMARK(BM_TrainingFrameSoftware1280x720)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
