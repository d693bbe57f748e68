// The app on its window: the menu scene first, trainings loaded from it.
#include "app/catalogue/menu_app.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

#include "app/cloud/playfab_manager.h"
#include "app/content/my_constants.h"
#include "app/shell/app_services.h"
#include "app/shell/run_loop.h"
#include "app/shell/services/amplitude_manager.h"
#include "app/shell/ui_pictures.h"
#include "app/shell/ui_screen.h"
#include "app/training/game_ui_controller.h"
#include "app/training/headless_session.h"
#include "app/training/trace.h"
#include "app/training/training_screen.h"
#include "engine/core/log.h"
#include "engine/draw2d/gl/renderer2d.h"
#include "engine/platform/clock.h"
#include "engine/scene/runtime.h"
#include "engine/scene/scene.h"
#include "engine/ui/driver.h"

namespace kavro {

void registerAppScenes(const TrainingSceneOptions& training, const MenuSceneOptions& menu) {
  RegisterTrainingScenes(training);
  // The sceneries as the training registers them; the menu scene is the real one.
  engine::Runtime::the().scenes().registerScene(
      std::string(MyConstants::SCENE_START),
      [menu](engine::Scene& scene) { buildMenuScene(scene, menu); });
}

void dispatchAppInput(const engine::ui::InputEvent& event, bool windowed) {
  if (auto* keys = GameUIController::current()) {
    keys->hideControls = windowed;
    keys->noteInput();
    if (keys->onKey(event)) return;
  }
  CanvasHost::dispatch(event);
}

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "kavro: %s\n", message.c_str());
  return 1;
}

// The canvas that takes the input now; an empty one while no scene shows any.
engine::ui::Canvas& inputCanvas() {
  static engine::ui::Canvas none;
  auto* host = CanvasHost::inputTarget();
  return host ? host->canvas() : none;
}

}  // namespace

int runMenuApp(const MenuAppOptions& o) {
  // A picture without a script needs no window: it is drawn offscreen.
  const bool offscreen = o.headless || (!o.screenshot.empty() && o.script.empty());
  std::unique_ptr<engine::platform::Window> window;
  if (!offscreen) {
    engine::platform::WindowOptions wo;
    wo.size = o.size;
    wo.title = "Kavro";
    auto w = engine::platform::openSdlWindow(wo);
    if (w)
      window = std::move(w.value());
    else
      std::fprintf(stderr, "kavro: no window (%s); drawing offscreen\n", w.message().c_str());
  }
  if (!window) {
    auto w = engine::platform::NullWindow::withScreen({o.size, 1});
    if (!w) return fail("no screen: " + w.message());
    window = std::move(w.value());
  }
  const bool windowed = window->backend() == "sdl";
  // Scripts and pictures run on simulated time, so they come out the same every run.
  const bool simulated = !windowed || !o.script.empty();

  engine::ManualClock simulatedClock;
  engine::SteadyClock realClock;
  engine::SystemWallClock wallClock;
  std::unique_ptr<TrainingScreen> screen;
  // Declared before the Runtime so that it goes after it: the scenes' sounds need the audio
  // device until their objects are gone.
  std::unique_ptr<AppServices> services;
  engine::Runtime::Config config;
  config.dataDir = o.dataDir;
  config.resourcesDir = o.resourcesDir;
  config.clock = simulated ? static_cast<const engine::Clock*>(&simulatedClock) : &realClock;
  config.wallClock = &wallClock;
  const auto size = window->size();
  config.screen.width = size.width;
  config.screen.height = size.height;
  config.persistentPreferences = o.persistentPreferences;
  config.logToFile = o.logToFile;
  auto created = engine::Runtime::create(config);
  if (!created) return fail(created.message());
  auto& rt = *created.value();

  AppServices::Options serviceOptions;
  serviceOptions.analyticsFromSettings = true;
  serviceOptions.crashReports = o.crashReports;
  serviceOptions.hardwareAudio = windowed && !simulated;
  AmplitudeManager::Reset();
  auto started = AppServices::Start(rt, serviceOptions);
  if (!started) return fail(started.message());
  services = std::move(started).value();
  PlayFabManager::Reset();  // with the server of this run's settings

  auto made = TrainingScreen::create(*window, rt.resources());
  if (!made) return fail("cannot draw the screen: " + made.message());
  screen = std::move(made).value();
  UiPictures::attachScreen();
  struct PicturesGuard {
    ~PicturesGuard() { UiPictures::detachScreen(); }
  } picturesGuard;

  TrainingTrace trace;
  TrainingSceneOptions training{&trace, &services->audio(), std::random_device{}()};
  // Nobody to ask about a bundle that cannot be had when a script or a picture runs.
  training.unattended = simulated;
  MenuSceneOptions menu;
  menu.trace = &trace;
  menu.unattended = simulated;
  menu.cloud = PlayFabManager::Instance().IsConfigured();
  registerAppScenes(training, menu);
  (void)rt.scenes().loadSceneAsync(std::string(MyConstants::SCENE_START));

  RunLoop::Parts parts;
  parts.runtime = &rt;
  parts.services = services.get();
  parts.window = window.get();
  parts.simulatedClock = simulated ? &simulatedClock : nullptr;
  parts.frameSeconds = 1.0 / 60;
  RunLoop loop(parts);
  loop.onEvent = [windowed](const engine::platform::Event& e) {
    if (auto ui = toUiInput(e)) dispatchAppInput(*ui, windowed);
  };
  std::filesystem::path pendingShot;
  engine::Result<void> shotResult;
  // A window shows every frame; offscreen only the frames a picture is taken of (a training's
  // stage is costly to draw without a graphics card).
  loop.onDraw = [&] {
    if (!windowed && pendingShot.empty()) return;
    UiPictures::upload([&](const std::string& name, const engine::render::Image& image) {
      screen->ui().renderer().putTexture(name, image);
    });
    screen->draw();
  };
  loop.onDrawn = [&] {
    if (pendingShot.empty()) return;
    shotResult = RunLoop::Screenshot(*window, pendingShot);
    pendingShot.clear();
  };

  engine::ui::UiDriver driver(
      inputCanvas, [&](double) { loop.step(); }, parts.frameSeconds);
  if (windowed) driver.realSeconds = [&realClock] { return realClock.seconds(); };
  driver.screenshot = [&](const std::filesystem::path& png) -> engine::Result<void> {
    pendingShot = png;
    loop.step();
    if (!pendingShot.empty()) {
      pendingShot.clear();
      return engine::fail("the frame was not drawn");
    }
    return shotResult;
  };

  // The first frames load the menu scene, lay it out and settle its entrance.
  driver.frames(30);
  if (!o.script.empty())
    if (auto r = driver.runFile(o.script); !r) return fail(r.message());
  if (!o.screenshot.empty())
    if (auto r = driver.screenshot(o.screenshot); !r) return fail(r.message());
  const bool keepRunning = windowed && (o.script.empty() || o.quitAfter > 0);
  if (keepRunning) {
    const double begin = realClock.seconds();
    while (loop.step())
      if (o.quitAfter > 0 && realClock.seconds() - begin >= o.quitAfter) break;
  }
  // Events the service did not take stay queued on disk for the next run.
  if (!services->Drain()) engine::log::warn("analytics: some events stay queued for the next run");
  return 0;
}

}  // namespace kavro
