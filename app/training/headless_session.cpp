// Headless trainings in simulated time.
#include "app/training/headless_session.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <random>

#include <fmt/core.h>

#include "app/cloud/playfab_manager.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/content/workout.h"
#include "app/delivery/assets_manager.h"
#include "app/shell/app_services.h"
#include "app/shell/cloud_command.h"
#include "app/shell/run_loop.h"
#include "app/shell/services/amplitude_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/shell/ui_screen.h"
#include "app/training/game_controller.h"
#include "app/training/game_ui_controller.h"
#include "app/training/level_manager.h"
#include "app/training/mix.h"
#include "app/training/section_panel.h"
#include "app/training/sound_controller.h"
#include "app/training/sync_music_anim.h"
#include "app/training/training_scene.h"
#include "app/training/training_screen.h"
#include "engine/audio/device.h"
#include "engine/core/log.h"
#include "engine/net/http.h"
#include "engine/platform/clock.h"
#include "engine/platform/window.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find(sep, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

template <class T>
bool ParseNumber(const std::string& s, T& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
}

}  // namespace

engine::Result<UserAction> ParseUserAction(const std::string& text) {
  const auto parts = Split(text, ':');
  UserAction a;
  auto bad = [&] { return engine::fail("bad action \"" + text + "\""); };
  // Written so that NaN fails too; infinity and huge numbers would make a run that never ends.
  auto within = [](double v, double high) { return v >= 0 && v <= high; };
  if (parts.size() < 2 || !ParseNumber(parts[0], a.at)) return bad();
  if (!within(a.at, kMaxActionSeconds))
    return engine::fail("bad action \"" + text + "\": the time must be 0 … " +
                        std::to_string(static_cast<int>(kMaxActionSeconds)) + " training seconds");
  const std::string& kind = parts[1];
  if (kind == "skip" && parts.size() == 2) {
    a.kind = UserAction::Kind::Skip;
  } else if (kind == "rewind" && parts.size() == 2) {
    a.kind = UserAction::Kind::Rewind;
  } else if (kind == "pause" && parts.size() == 3) {
    a.kind = UserAction::Kind::Pause;
    if (!ParseNumber(parts[2], a.seconds)) return bad();
    if (!within(a.seconds, kMaxPauseSeconds))
      return engine::fail("bad action \"" + text + "\": a pause lasts 0 … " +
                          std::to_string(static_cast<int>(kMaxPauseSeconds)) + " seconds");
  } else if (kind == "round" && parts.size() == 4) {
    a.kind = UserAction::Kind::Round;
    a.round = parts[2];
    if (a.round.empty() || !ParseNumber(parts[3], a.positionInRound) || a.positionInRound < 0)
      return bad();
  } else if (kind == "sections" && parts.size() == 3) {
    a.kind = UserAction::Kind::Sections;
    if (!ParseNumber(parts[2], a.seconds)) return bad();
    if (!within(a.seconds, kMaxPauseSeconds))
      return engine::fail("bad action \"" + text + "\": the list stays open 0 … " +
                          std::to_string(static_cast<int>(kMaxPauseSeconds)) + " seconds");
  } else if (kind == "restart" && parts.size() == 2) {
    a.kind = UserAction::Kind::Restart;
  } else if (kind == "quit" && parts.size() == 2) {
    a.kind = UserAction::Kind::Quit;
  } else {
    return bad();
  }
  return a;
}

engine::Result<void> CheckUserActions(const std::vector<UserAction>& actions,
                                      const Workout& workout) {
  const auto& lines = workout.workoutLineList;
  for (const UserAction& a : actions) {
    if (a.kind != UserAction::Kind::Round) continue;
    const auto count = std::count_if(lines.begin(), lines.end(),
                                     [&](const WorkoutLine& l) { return l.round == a.round; });
    if (count == 0) {
      std::string rounds;
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (i == 0 || lines[i].round != lines[i - 1].round)
          rounds += (rounds.empty() ? "" : " ") + lines[i].round;
      return engine::fail("the action at " + fmt::format("{:g}", a.at) + " s goes to round \"" +
                          a.round + "\", which this training does not have (it has: " + rounds +
                          ")");
    }
    if (a.positionInRound >= count)
      return engine::fail("the action at " + fmt::format("{:g}", a.at) + " s goes to line " +
                          std::to_string(a.positionInRound) + " of round \"" + a.round +
                          "\", which has " + std::to_string(count) + " lines");
  }
  return {};
}

std::uint32_t trainingSeed(const HeadlessOptions& options) {
  if (options.seed) return *options.seed;
  return std::random_device{}();
}

engine::Result<void> SelectWorkout(const HeadlessOptions& o) {
  auto& rt = engine::Runtime::the();
  auto catalogue = LoadAllWorkouts(rt.resources());
  if (!catalogue) return catalogue.error();
  GameData::allWorkouts = std::move(catalogue).value();

  const auto& list = GameData::allWorkouts.list;
  // Without an id the demo plays the catalogue's first workout.
  auto it = o.workoutId.empty() ? list.begin()
                                : std::find_if(list.begin(), list.end(), [&](const WorkoutInfo& w) {
                                    return w.id == o.workoutId;
                                  });
  if (it == list.end()) return engine::fail("no workout with id \"" + o.workoutId + "\"");
  if (o.scenery < 0 || o.scenery >= MyConstants::MAX_SCENERY)
    return engine::fail("scenery must be 0 … " + std::to_string(MyConstants::MAX_SCENERY - 1));

  GameData::rounds = it->rounds;
  GameData::level = it->level;
  GameData::musicType = o.musicType.value_or(MyConstants::GetMusic(it->music));
  GameData::workout_id = it->id;
  GameData::workoutInfo = *it;
  GameData::mapName = std::string(MyConstants::SCENERIES_SCENES_IDS[o.scenery]);
  GameData::switchStance = o.switchStance;
  GameData::includeWarmup = o.includeWarmup;
  GameData::includeFunctional = o.includeFunctional;
  GameData::includeCooldown = o.includeCooldown;
  GameData::roundTimeSeconds = o.roundSeconds.value_or(MyConstants::TIME_BOXING);
  GameData::restTimeSeconds = o.restSeconds.value_or(MyConstants::TIME_RECOVERY);
  return {};
}

// The asset packs the app installs, opened when the content bundle manager starts.
const std::vector<std::string>& InstalledPacks() {
  static const std::vector<std::string> packs = {
      std::string(MyConstants::ASSET_BUNDLE_VOICES_ENGLISH),
      std::string(MyConstants::ASSET_BUNDLE_VOICES_SPANISH),
      std::string(MyConstants::ASSET_BUNDLE_VOICES_GERMAN),
      std::string(MyConstants::ASSET_BUNDLE_VOICES_ITALIAN),
      std::string(MyConstants::ASSET_BUNDLE_VOICES_FRENCH),
      std::string(MyConstants::ASSET_BUNDLE_VOICES_PORTUGUESE),
      "music_edm",
      "collectionsimagesbundle",
      "workoutsimagesbundle"};
  return packs;
}

void RegisterTrainingScenes(const TrainingSceneOptions& sceneOptions) {
  auto& scenes = engine::Runtime::the().scenes();
  const bool bundles = sceneOptions.contentBundles;
  LevelManager::Options level;
  level.trace = sceneOptions.trace;
  level.unattended = sceneOptions.unattended;
  // With a cloud server configured the menu signs in and merges, as the app's menu does.
  const bool cloud = PlayFabManager::Instance().IsConfigured();
  scenes.registerScene(std::string(MyConstants::SCENE_START),
                       [bundles, cloud, level](engine::Scene& s) {
                         s.createObject("Menu");
                         // Every scene changes scenes through its level manager.
                         s.createObject("LevelManager").addComponent<LevelManager>(level);
                         if (cloud) AddMenuCloudObjects(s);
                         // The content bundle manager lives across scenes; the menu scene makes it
                         // once.
                         if (bundles && !AssetsManager::Instance()) {
                           auto& object = s.createObject("AssetsManager");
                           object.addComponent<AssetsManager>(InstalledPacks());
                           object.dontDestroyOnLoad();
                         }
                       });
  for (const auto& name : MyConstants::SCENERIES_SCENES_IDS)
    scenes.registerScene(std::string(name),
                         [sceneOptions](engine::Scene& s) { BuildTrainingScene(s, sceneOptions); });
}

namespace {

// How long (real seconds) a run waits for the cloud to sync, before and after the training.
constexpr double kCloudWaitSeconds = 30;

// What the scene loader does before a training: wait until the style's music and the
// language's voices are loaded, or have failed (then the training goes on without them, and
// says so). Downloads take real time, so the wait counts real seconds, not simulated ones.
engine::Result<void> WaitForTrainingBundles(RunLoop& loop, double maxSeconds,
                                            const TrainingTrace& trace) {
  const auto musicType = static_cast<MusicType>(GameData::musicType);
  const auto music = MyConstants::MUSIC_TYPE_ASSET_BUNDLE_ID.count(musicType)
                         ? MyConstants::MUSIC_TYPE_ASSET_BUNDLE_ID.at(musicType)
                         : MyConstants::MUSIC_TYPE_ASSET_BUNDLE_ID.at(MusicType::EDM);
  const std::vector<std::string> needed = {std::string(music),
                                           std::string(MyConstants::GetBundleVoice())};
  engine::SteadyClock real;
  const double deadline = real.seconds() + maxSeconds;
  // A style whose music lives in the content storage is downloaded when it is chosen; only then
  // can it load. Its failure is what the training hears about.
  std::map<std::string, std::string, std::less<>> failed;
  bool downloadStarted = false;
  auto settled = [&](AssetsManager& am) {
    return std::all_of(needed.begin(), needed.end(), [&](const std::string& name) {
      if (failed.count(name)) return true;
      if (MyConstants::MUSIC_TYPE_ASSET_BUNDLE_VERSIONS.count(name) &&
          !am.IsAssetBundleAvailable(name)) {
        if (!downloadStarted) {
          downloadStarted = true;
          am.startCoroutine(am.AWSDownloadAssetPack(
              name, {}, [&failed, name](std::string error) { failed[name] = std::move(error); }));
        }
        return false;
      }
      return am.IsBundleLoaded(name) || am.IsBundleFailed(name);
    });
  };
  while (loop.step()) {
    auto* am = AssetsManager::Instance();
    if (am && settled(*am)) break;
    if (real.seconds() > deadline) break;
    if (am) am->http().wait(0.005);
  }
  auto* am = AssetsManager::Instance();
  if (!am) return engine::fail("no content bundle manager");
  for (const auto& name : needed) {
    const bool loaded = am->IsBundleLoaded(name);
    std::string error = loaded ? "" : failed.count(name) ? failed[name] : am->lastError(name);
    if (!loaded && error.empty()) error = "not loaded in time";
    if (!loaded) engine::log::warn("training goes on without \"{}\": {}", name, error);
    trace.emit({"bundle", {{"name", name}, {"loaded", loaded}, {"error", error}}});
  }
  return {};
}

// Presses the buttons a user would press for an action; false while it cannot be taken yet.
// Everything but pausing starts from the pause panel.
bool Perform(const UserAction& a, GameController& gc, double& continueAt, double& closeSectionsAt) {
  auto& rt = engine::Runtime::the();
  if (!gc.pauseButton->press()) return false;
  switch (a.kind) {
    case UserAction::Kind::Skip:
      return gc.skipComboButton->press();
    case UserAction::Kind::Rewind:
      return gc.rewindComboButton->press();
    case UserAction::Kind::Pause:
      continueAt = rt.time().realTime() + a.seconds;
      return true;
    case UserAction::Kind::Round: {
      if (!gc.changeWorkoutSectionButton->press()) return false;
      auto* panel = FindSectionPanel();
      auto* round = panel ? panel->roundItem(a.round) : nullptr;
      if (!round) {
        // No such round: the user closes the list again.
        if (panel) panel->OnCloseButton();
        return true;
      }
      if (a.positionInRound == 0 || round->items().empty())
        round->select();
      else
        round
            ->items()[std::min<std::size_t>(static_cast<std::size_t>(a.positionInRound),
                                            round->items().size() - 1)]
            ->select();
      return true;
    }
    case UserAction::Kind::Sections:
      if (!gc.changeWorkoutSectionButton->press()) return false;
      closeSectionsAt = rt.time().realTime() + a.seconds;
      return true;
    case UserAction::Kind::Restart:
      return gc.restartButton->press();
    case UserAction::Kind::Quit:
      return gc.quitButton->press();
  }
  return false;
}

}  // namespace

engine::Result<HeadlessSummary> RunHeadlessTraining(
    const HeadlessOptions& options,
    const std::function<void(const TraceEvent&, double, double)>& sink) {
  // Frames of simulated time: too fine a step and the run never ends.
  if (!(options.framesPerSecond >= 1 && options.framesPerSecond <= 1000))
    return engine::fail("frames per second must be 1 … 1000");
  const bool windowed = options.screen.kind == ScreenOptions::Kind::Window;
  engine::ManualClock clock;
  engine::SteadyClock realClock;
  engine::SystemWallClock wallClock;
  // The screen goes after the runtime and the scenes (its renderer frees what they uploaded).
  std::unique_ptr<engine::platform::Window> window;
  std::unique_ptr<TrainingScreen> screen;
  // Declared before the Runtime so that it goes after it: the scenes' sounds need the audio
  // device until their objects are gone.
  std::unique_ptr<AppServices> services;
  engine::Runtime::Config config;
  config.dataDir = options.dataDir;
  config.waitForDataFolder = options.waitForDataFolder;
  config.resourcesDir = options.resourcesDir;
  config.clock = windowed ? static_cast<const engine::Clock*>(&realClock) : &clock;
  config.wallClock = &wallClock;
  config.screen.width = options.screen.width;
  config.screen.height = options.screen.height;
  config.persistentPreferences = options.persistentPreferences;
  config.logToFile = options.logToFile;
  auto created = engine::Runtime::create(config);
  if (!created) return created.error();
  auto& rt = *created.value();

  if (!options.language.empty() &&
      !rt.localization().setCurrentLanguage(options.language, &rt.prefs()))
    return engine::fail("unknown language \"" + options.language + "\"");

  AppServices::Options serviceOptions;
  serviceOptions.analyticsUrl = options.analyticsUrl;
  serviceOptions.crashReports = options.crashReports;
  serviceOptions.recordAudio = options.recordAudio;
  serviceOptions.hardwareAudio = windowed && options.recordAudio.empty();
  // Each run starts as a fresh app would (tests run several in one process).
  AmplitudeManager::Reset();
  auto servicesStarted = AppServices::Start(rt, serviceOptions);
  if (!servicesStarted) return servicesStarted.error();
  services = std::move(servicesStarted).value();
  PlayFabManager::Reset();  // with the server of this run's settings
  const bool cloud = PlayFabManager::Instance().IsConfigured();
  // What the menu scene does when it is created: the app-open event.
  AmplitudeManager::Init();

  if (auto selected = SelectWorkout(options); !selected) return selected.error();
  // Every action must be possible before the training starts, not found out half-way.
  if (auto timeline = WorkoutBase::LoadWorkout(GameData::workoutInfo, true); !timeline) {
    return timeline.error();
  } else if (auto checked = CheckUserActions(options.actions, *timeline); !checked) {
    return checked.error();
  }

  if (options.screen.kind != ScreenOptions::Kind::None) {
    const engine::platform::Size size{std::max(1, options.screen.width),
                                      std::max(1, options.screen.height)};
    if (windowed) {
      engine::platform::WindowOptions w;
      w.size = size;
      w.title = "Kavro";
      auto opened = engine::platform::openSdlWindow(w);
      if (!opened) return engine::fail("no window: " + opened.message());
      window = std::move(opened).value();
    } else {
      // An offscreen screen that follows scripted resizes, as a window would.
      auto opened = engine::platform::NullWindow::withScreen({size, 1});
      if (!opened) return engine::fail("no offscreen screen: " + opened.message());
      window = std::move(opened).value();
    }
    auto made = TrainingScreen::create(*window, rt.resources());
    if (!made) return engine::fail("cannot draw the screen: " + made.message());
    screen = std::move(made).value();
  }

  std::unique_ptr<engine::audio::MixMeter> meter;
  if (options.mixReport) {
    auto created = engine::audio::MixMeter::create(MixMeterOptions());
    if (!created) return created.error();
    meter = std::move(created).value();
    services->audio().mixer().setTap(meter.get());
  }
  // Whatever way the run ends, the mixer stops calling the meter before it goes.
  struct TapGuard {
    engine::audio::Mixer* mixer;
    ~TapGuard() {
      if (mixer) mixer->setTap(nullptr);
    }
  } tapGuard{meter ? &services->audio().mixer() : nullptr};

  TrainingTrace trace;
  HeadlessSummary summary;
  bool finishedSeen = false;
  std::optional<std::string> loadError;
  double finishedAtReal = 0;
  trace.setSink([&](const TraceEvent& e) {
    if (e.name == "finish") {
      finishedSeen = true;
      finishedAtReal = rt.time().realTime();
      const auto* saved = e.find("saved");
      summary.saved = saved && std::holds_alternative<bool>(*saved) && std::get<bool>(*saved);
      summary.saveError = e.text("saveError");
    }
    if (e.name == "error") loadError = e.text("message");
    if (sink) sink(e, rt.time().time(), rt.time().realTime());
  });

  const std::uint32_t seed = trainingSeed(options);
  engine::log::info("training: seed {} (--seed {} plays the same choices again)", seed, seed);
  TrainingSceneOptions sceneOptions{&trace, &services->audio(), seed};
  sceneOptions.contentBundles = options.bundleWaitSeconds > 0;
  // A window has a user to ask when a bundle cannot be had.
  sceneOptions.unattended = !windowed;
  RegisterTrainingScenes(sceneOptions);
  // The menu scene comes first, as in the app: it opens the content bundles.
  (void)rt.scenes().loadSceneAsync(std::string(MyConstants::SCENE_START));
  RunLoop::Parts parts;
  parts.runtime = &rt;
  parts.services = services.get();
  parts.simulatedClock = windowed ? nullptr : &clock;
  parts.paced = windowed;
  parts.frameSeconds = 1.0 / 60;
  RunLoop bundleLoop(parts);
  // A window shows the loading screen instead, which waits and asks itself; the menu scene is
  // up first, as in the app.
  if (options.bundleWaitSeconds > 0 && !windowed) {
    auto waited = WaitForTrainingBundles(bundleLoop, options.bundleWaitSeconds, trace);
    if (!waited) return waited.error();
  }
  for (int i = 0; i < 600 && rt.scenes().activeSceneName() != MyConstants::SCENE_START; ++i)
    if (!bundleLoop.step()) break;
  if (cloud) {
    // A device signed in to an account fetches the account's users data before it trains.
    const bool settled = RunUntilCloudIdle([&] { return bundleLoop.step(); }, kCloudWaitSeconds);
    const PlayFabManager& c = PlayFabManager::Instance();
    trace.emit(
        {"cloud", {{"signedIn", c.isLogged}, {"account", c.PlayFabId}, {"settled", settled}}});
  }
  if (auto* levels = InstanceLocator::Get<ILevelManager>())
    levels->LoadLevel(GameData::mapName);
  else
    (void)rt.scenes().loadSceneAsync(GameData::mapName);

  std::vector<UserAction> actions = options.actions;
  std::stable_sort(actions.begin(), actions.end(),
                   [](const UserAction& a, const UserAction& b) { return a.at < b.at; });
  std::size_t nextAction = 0;
  double continueAt = -1;
  double closeSectionsAt = -1;

  parts.frameSeconds = 1.0 / std::max(1.0, options.framesPerSecond);
  parts.window = window.get();
  RunLoop loop(parts);
  auto shots = options.screen.screenshots;
  std::stable_sort(shots.begin(), shots.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t nextShot = 0;
  auto resizes = options.screen.resizes;
  std::stable_sort(resizes.begin(), resizes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t nextResize = 0;
  std::optional<std::string> shotError;
  bool shotDue = false;
  if (screen) {
    loop.onEvent = [windowed](const engine::platform::Event& e) {
      auto ui = toUiInput(e);
      if (!ui) return;
      auto* keys = GameUIController::current();
      if (keys) {
        keys->hideControls = windowed;
        keys->noteInput();
      }
      if (keys && keys->onKey(*ui)) return;
      CanvasHost::dispatch(*ui);
    };
    // A window shows every frame; an offscreen screen draws only the frames it is asked for.
    // A picture is taken the frame after its time comes, so what the user does at that moment
    // (a pause, a panel opened) is on it.
    loop.onDraw = [&] {
      if (windowed || (nextShot < shots.size() && shotDue)) screen->draw();
    };
    loop.onDrawn = [&] {
      const bool due = shotDue;
      shotDue = nextShot < shots.size() && rt.time().time() >= shots[nextShot].first;
      if (!due) return;
      while (nextShot < shots.size() && rt.time().time() >= shots[nextShot].first) {
        auto written = RunLoop::Screenshot(*window, shots[nextShot].second);
        if (!written) shotError = written.message();
        if (sink)
          sink({"screenshot", {{"file", shots[nextShot].second.string()}, {"ok", written.ok()}}},
               rt.time().time(), rt.time().realTime());
        ++nextShot;
      }
    };
  }
  // Whole trainings last under two hours; anything beyond is a training that cannot end.
  const double realLimit = 6 * 3600.0 + [&] {
    double pauses = 0;
    for (const auto& a : actions) pauses += a.seconds;
    return pauses;
  }();
  bool started = false;
  // After the finish the last bell and voice ring out, then the music fades and the run ends in
  // silence (the recording too).
  bool fading = false;
  auto RungOut = [&](double sinceFinish) {
    constexpr double kMusicFade = 2.0, kLongest = 20.0;
    if (sinceFinish < 1.0) return false;
    if (sinceFinish > kLongest) return true;
    auto* sound = FindSoundController();
    auto* sync = FindSyncMusicAnim();
    if (sound && (sound->IsVoicePlaying() || sound->IsSoundPlaying())) return false;
    if (sync && !fading) {
      sync->FadeOutMusic(kMusicFade);
      fading = true;
    }
    return !sync || !sync->MusicSounding();
  };

  while (loop.step()) {
    ++summary.frames;
    if (shotError) return engine::fail("screenshot: " + *shotError);
    if (auto* null = dynamic_cast<engine::platform::NullWindow*>(window.get())) {
      while (nextResize < resizes.size() && rt.time().time() >= resizes[nextResize].first) {
        const auto [w, h] = resizes[nextResize].second;
        null->push(engine::platform::Event::resized({w, h}, {w, h}, 1));
        ++nextResize;
      }
    }
    if (windowed && options.screen.quitAfterSeconds > 0 &&
        rt.time().realTime() >= options.screen.quitAfterSeconds)
      break;

    auto* gc = FindGameController();
    if (loadError) return engine::fail("the training could not start: " + *loadError);
    if (gc && gc->workout) started = true;
    if (started && rt.scenes().activeSceneName() == MyConstants::SCENE_START) break;
    // The pictures asked for are taken before a run without a user ends.
    const bool shotsLeft = nextShot < shots.size();
    if (!windowed && finishedSeen && RungOut(rt.time().realTime() - finishedAtReal) &&
        (!shotsLeft || rt.time().realTime() >= finishedAtReal + 60.0)) {
      summary.finished = true;
      break;
    }
    if (rt.time().realTime() > realLimit) return engine::fail("the training did not end");
    if (!gc || gc->isStopped) continue;

    if (closeSectionsAt >= 0 && rt.time().realTime() >= closeSectionsAt) {
      if (auto* panel = FindSectionPanel(); panel && panel->shown()) panel->OnCloseButton();
      closeSectionsAt = -1;
    }
    if (continueAt >= 0 && rt.time().realTime() >= continueAt) {
      gc->continueButton->press();
      continueAt = -1;
    }
    if (continueAt < 0 && closeSectionsAt < 0 && nextAction < actions.size() &&
        rt.time().time() >= actions[nextAction].at && !gc->isPaused) {
      if (Perform(actions[nextAction], *gc, continueAt, closeSectionsAt)) ++nextAction;
    }
  }
  if (cloud) {
    // The training's upload (and any merge before it) finishes before the app goes.
    const bool settled = RunUntilCloudIdle([&] { return loop.step(); }, kCloudWaitSeconds);
    const bool pending = rt.prefs().getInt(MyConstants::PP_CLOUD_USERS_FILE_PENDING) == 1;
    trace.emit({"cloud", {{"synced", settled && !pending}}});
  }
  summary.trainingSeconds = rt.time().time();
  summary.realSeconds = rt.time().realTime();
  if (meter) {
    services->audio().mixer().setTap(nullptr);
    const TraceEvent report = MixReportEvent(meter->report());
    if (sink) sink(report, rt.time().time(), rt.time().realTime());
  }
  // Events the service did not take stay queued on disk for the next run.
  if (!services->Drain()) engine::log::warn("analytics: some events stay queued for the next run");
  if (auto recorded = services->FinishRecording(); !recorded) return recorded.error();
  return summary;
}

}  // namespace kavro
