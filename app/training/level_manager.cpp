// LevelManager: scene changes behind the loading screen.
#include "app/training/level_manager.h"

#include <algorithm>
#include <map>

#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/delivery/assets_manager.h"
#include "app/shell/services/crash_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/shell/ui_panels.h"
#include "app/shell/ui_screen.h"
#include "app/training/terms.h"
#include "app/training/training_ui.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"
#include "engine/ui/widgets.h"

namespace kavro {

namespace {

// Seconds the new scene's manager keeps the outgoing one before removing it.
constexpr double kRemoveOutgoingSeconds = 0.5;
// Seconds the hide tweens take.
constexpr double kHideSeconds = 0.45;
// Seconds between the bundles being ready and the scene load starting.
constexpr double kBeforeSceneSeconds = 0.3;
// The loading screen draws over every panel of the scenes.
constexpr int kLoadingScreenOrder = 100;

// A prefix test: with start position 0, rfind can match only at index 0, so "music_" later in a
// name does not count. Names that fail it are treated as voices by showMissing.
bool IsMusicBundle(std::string_view name) {
  return name.rfind("music_", 0) == 0;
}

std::string_view BuiltInMusic() {
  return MyConstants::MUSIC_TYPE_ASSET_BUNDLE_ID.at(MusicType::EDM);
}

// A style that cannot be had gives way to the music that comes with the app, when it is there:
// a training without music has no beat for the coach to move to.
bool BuiltInMusicStandsIn(std::string_view missing) {
  // The built-in bundle cannot stand in for itself, so when it is the missing one the answer is
  // false, as it is without an AssetsManager.
  auto* am = AssetsManager::Instance();
  return IsMusicBundle(missing) && missing != BuiltInMusic() && am &&
         am->IsBundleLoaded(std::string(BuiltInMusic()));
}

}  // namespace

// Static because it carries a message from one manager to the next: LoadLevel raises it, and the
// awake of the new scene's manager reads it and lowers it. A failed scene load lowers it too,
// since no new manager comes.
bool LevelManager::levelChanged = false;

LevelManager::LevelManager(Options options) : options_(options) {}
LevelManager::~LevelManager() = default;

// Reads GameData at the moment of the call, so the selection must be in place before LoadLevel
// starts its routine. The list always has two entries, music first, and loadRoutine gives each an
// equal share of the bar's first half.
std::vector<std::string> LevelManager::neededBundles() {
  const auto type = static_cast<MusicType>(GameData::musicType);
  const auto& ids = MyConstants::MUSIC_TYPE_ASSET_BUNDLE_ID;
  // No style counts as the default one.
  const auto music = ids.count(type) ? ids.at(type) : ids.at(MusicType::EDM);
  return {std::string(music), std::string(MyConstants::GetBundleVoice())};
}

void LevelManager::awake() {
  (void)InstanceLocator::Bind<ILevelManager>(this, true);
  (void)InstanceLocator::Bind<LevelManager>(this, true);
  // The manager starts the scene load from its own coroutine and covers the change with its own
  // canvas, so its object has to outlive the scene it belongs to.
  gameObject().dontDestroyOnLoad();
  // The canvas must exist before buildScreen, which hands the widget tree and its tweens to it.
  host_ = &gameObject().addComponent<CanvasHost>(kLoadingScreenOrder);
  buildScreen();

  if (!levelChanged) {
    if (levelChangeUI) levelChangeUI->setActive(false);
    return;
  }
  // This scene was loaded by the outgoing manager, whose screen still covers it: this one
  // takes the screen over where it stands and uncovers the new scene.
  levelChanged = false;
  // The outgoing manager's bar runs up to 1 as the scene loads, so this one starts full and the
  // switch between the two screens does not show as a jump.
  setProgress(1);
  if (levelChangeUI) levelChangeUI->setActive(true);
  auto& scene = gameObject().scene();
  // LoadLevel gave the outgoing object this name. Its canvas is hidden at once because otherwise
  // it would still cover the new scene while this screen fades away.
  if (auto* outgoing = scene.find(GAME_OBJECT_TO_DESTROY)) {
    if (auto* old = outgoing->getComponent<CanvasHost>()) old->canvas().root().setActive(false);
  }
  if (panel_) {
    panel_->tweens().play("HideLevelChangeBG");
    panel_->tweens().play("HideLoadingBar");
  }
  // Once faded, the screen is out of the way of the scene's input.
  invoke(
      [this] {
        // A LoadLevel within the 0.45 s of the fade has put the screen to use again; hiding it now
        // would uncover the scene in the middle of that change.
        if (!levelChangeUI || loading()) return;
        levelChangeUI->setActive(false);
        levelChangeUI->alpha = 1;
        if (loadingBar) loadingBar->alpha = 1;
      },
      kHideSeconds);
  invoke(
      [this] {
        if (auto* outgoing = gameObject().scene().find(GAME_OBJECT_TO_DESTROY)) outgoing->destroy();
      },
      kRemoveOutgoingSeconds);
}

void LevelManager::onDestroy() {
  InstanceLocator::Forget(this);
  // The canvas was given the tweens owned by panel_, so they are taken out before panel_ is
  // destroyed with this object. After a failed buildScreen panel_ is null and there is nothing to
  // take out.
  if (host_ && panel_) host_->canvas().removeTweens(panel_->tweens());
}

// If the panel cannot be loaded, the failure is logged and every widget pointer stays null, which
// is why the rest of the class tests them before use.
void LevelManager::buildScreen() {
  auto loaded = loadTrainingPanel("loading_screen");
  if (!loaded) {
    CrashManager::LogException("LevelManager.buildScreen", loaded.message());
    return;
  }
  panel_ = std::move(loaded).value();
  auto& root = panel_->root();
  levelChangeUI = &root;
  background = root.findAs<engine::ui::Image>("background");
  loadingBar = root.find("loadingBar");
  slider = root.findAs<engine::ui::Slider>("slider");
  statusText = root.findAs<engine::ui::Text>("statusText");
  errorPanel = root.find("errorPanel");
  errorTitle = root.findAs<engine::ui::Text>("errorTitle");
  errorText = root.findAs<engine::ui::Text>("errorText");
  retryButton = root.findAs<engine::ui::Button>("retryButton");
  withoutButton = root.findAs<engine::ui::Button>("withoutButton");
  if (retryButton) retryButton->onClick.connect([this] { onRetryButton(); });
  if (withoutButton) withoutButton->onClick.connect([this] { onTrainWithoutButton(); });
  if (errorPanel) errorPanel->setActive(false);
  // From here the canvas owns the widgets, and the pointers found above only refer to them. panel_
  // is kept for its tweens, which awake and LoadLevel start by name.
  host_->canvas().root().adopt(panel_->takeRoot());
  host_->canvas().addTweens(panel_->tweens());
  applyPanelLook(host_->canvas());
}

void LevelManager::setProgress(float value) {
  if (slider) slider->setValue(std::clamp(value, 0.0f, 1.0f), false);
}

void LevelManager::trace(TraceEvent event) const {
  if (options_.trace) options_.trace->emit(std::move(event));
}

void LevelManager::LoadLevel(const std::string& levelName) {
  // One change at a time: a second request while loading is a double press.
  if (loading()) return;
  trace({"level", {{"name", levelName}}});
  // The flag and the object's name are what the next manager's awake looks for, so both are set
  // before the routine that loads the scene starts.
  levelChanged = true;
  gameObject().setName(std::string(GAME_OBJECT_TO_DESTROY));
  // A scene left while its time was slowed or stopped would otherwise pass that scale on to the
  // change and to the next scene.
  runtime().time().setTimeScale(1);
  if (levelChangeUI) {
    levelChangeUI->setActive(true);
    levelChangeUI->alpha = 1;
  }
  if (statusText) statusText->text = term("LOADING");
  if (panel_) {
    panel_->tweens().restart("ShowLevelChangeBG");
    panel_->tweens().restart("ShowLoadingBar");
  }
  startCoroutine(loadRoutine(levelName));
}

void LevelManager::RestartLevel() {
  LoadLevel(runtime().scenes().activeSceneName());
}

void LevelManager::QuitGame() {
  runtime().requestQuit();
}

// Needs at least one name, because the log line at the end uses the first. It only sets up the
// screen and the stage; loadRoutine then waits until a button handler sets choiceMade_.
void LevelManager::showMissing(std::vector<std::string> names, const std::string& reason) {
  missing_ = std::move(names);
  choiceMade_ = false;
  stage_ = Stage::Missing;
  const bool music = std::any_of(missing_.begin(), missing_.end(), IsMusicBundle);
  const bool voices = std::any_of(missing_.begin(), missing_.end(),
                                  [](const std::string& n) { return !IsMusicBundle(n); });
  std::string title = music && voices ? term("LOADING_MISSING_BOTH")
                      : music         ? term("LOADING_MISSING_MUSIC")
                                      : term("LOADING_MISSING_VOICES");
  if (errorTitle) errorTitle->text = title;
  // In plain words with what to do; the technical reason goes to the log.
  if (errorText)
    errorText->text = reason == term("LOADING_TOO_SLOW") ? reason : term("LOADING_MISSING_HINT");
  // This changes the button's label only when music alone is missing; with voices missing too, the
  // label for both is used.
  const bool standIn =
      music && std::any_of(missing_.begin(), missing_.end(),
                           [](const std::string& n) { return BuiltInMusicStandsIn(n); });
  if (withoutButton) {
    auto* label = withoutButton->findAs<engine::ui::Text>("label");
    if (label)
      label->text = term(music && voices ? "LOADING_WITHOUT_BOTH"
                         : standIn       ? "LOADING_WITH_BUILT_IN_MUSIC"
                         : music         ? "LOADING_WITHOUT_MUSIC"
                                         : "LOADING_WITHOUT_VOICES");
  }
  if (errorPanel) errorPanel->setActive(true);
  if (loadingBar) loadingBar->setActive(false);
  engine::log::warn("[LevelManager] cannot load {}: {}", missing_.front(), reason);
}

// Only notes the answer. loadRoutine acts on retry_ in its next pass, where it forgets the old
// failure and starts the load or download again.
void LevelManager::onRetryButton() {
  if (stage_ != Stage::Missing) return;
  for (const auto& n : missing_) retry_.insert(n);
  choiceMade_ = true;
}

// Names in without_ count as loaded in loadRoutine, and they stay there for the life of this
// manager.
void LevelManager::onTrainWithoutButton() {
  if (stage_ != Stage::Missing) return;
  for (const auto& n : missing_) without_.insert(n);
  choiceMade_ = true;
}

// Polls the bundles once a frame until each is loaded or given up, then loads the scene; the bar's
// first half is for bundles, the second for the scene. The name is taken by value because the
// coroutine still needs it after LoadLevel has returned.
engine::Task LevelManager::loadRoutine(std::string levelName) {
  stage_ = Stage::Bundles;
  const std::vector<std::string> needed = neededBundles();
  setProgress(0);
  // Shared with the download's callback, which may outlive this routine.
  auto downloadFailed = std::make_shared<std::map<std::string, std::string, std::less<>>>();
  // The loop comes past each bundle every frame; this set keeps it from starting the same download
  // again each time.
  std::set<std::string, std::less<>> downloadStarted;
  float lastProgress = -1;
  double stalledSince = runtime().time().realTime();

  for (;;) {
    auto* am = AssetsManager::Instance();
    if (!am) break;  // nothing delivers bundles in this run
    int loaded = 0;
    std::vector<std::string> failed;
    std::string reason;
    for (const auto& name : needed) {
      if (without_.count(name)) {
        ++loaded;
        continue;
      }
      if (retry_.count(name)) {
        // The user asked again: the old failure no longer counts.
        retry_.erase(name);
        downloadFailed->erase(name);
        downloadStarted.erase(name);
        // Covers a bundle that is already available but failed to load. One that still has to be
        // downloaded is started by the branch below, now that its name is out of downloadStarted.
        if (am->IsAssetBundleAvailable(name) && !am->IsBundleLoaded(name) &&
            !am->IsBundleBeingLoaded(name))
          am->TriggerAssetBundleLoading(name, {});
      }
      // A style whose music lives in the content storage is downloaded first.
      if (MyConstants::MUSIC_TYPE_ASSET_BUNDLE_VERSIONS.count(name) &&
          !am->IsAssetBundleAvailable(name)) {
        if (auto f = downloadFailed->find(name); f != downloadFailed->end()) {
          failed.push_back(name);
          reason = f->second;
        } else if (!downloadStarted.count(name)) {
          downloadStarted.insert(name);
          // The download runs on the AssetsManager, not on this object, so it is not tied to this
          // manager's life.
          am->startCoroutine(
              am->AWSDownloadAssetPack(name, {}, [downloadFailed, name](std::string error) {
                (*downloadFailed)[name] = std::move(error);
              }));
        }
        continue;
      }
      if (am->IsBundleLoaded(name)) {
        ++loaded;
      } else if (am->IsBundleFailed(name)) {
        failed.push_back(name);
        reason = am->lastError(name);
      }
    }
    const int n = static_cast<int>(needed.size());
    if (loaded == n) break;

    // With two bundles, one loaded and the other at 0.5, this gives 0.25 + 0.125 = 0.375. The loop
    // has already ended when all are loaded, so n is never zero here.
    const float progress =
        std::min(0.5f, loaded * 0.5f / static_cast<float>(n) +
                           0.5f / static_cast<float>(n) * am->loadAssetBundleProgress);
    setProgress(progress);
    const double now = runtime().time().realTime();
    // Any change at all counts as progress and restarts the stall clock. Starting from -1 makes
    // the first pass count as a change.
    if (progress != lastProgress) {
      lastProgress = progress;
      stalledSince = now;
    }
    // Without a reported failure, more than 20 real seconds at the same progress makes every
    // bundle that is not yet loaded count as failed.
    if (failed.empty() && now - stalledSince > kBundleStallSeconds) {
      for (const auto& name : needed)
        if (!without_.count(name) && !am->IsBundleLoaded(name)) failed.push_back(name);
      reason = term("LOADING_TOO_SLOW");
    }
    if (!failed.empty()) {
      if (options_.unattended) {
        for (const auto& f : failed) without_.insert(f);
        // Goes round again without waiting for a frame. It cannot spin for ever: each such pass
        // adds a name to without_, and names in there are not reported as failed again.
        continue;
      }
      showMissing(failed, reason);
      while (!choiceMade_) co_await engine::NextFrame{};
      if (errorPanel) errorPanel->setActive(false);
      if (loadingBar) loadingBar->setActive(true);
      missing_.clear();
      stage_ = Stage::Bundles;
      // The time the user took to answer must not count as a stall, so the clock starts afresh.
      stalledSince = runtime().time().realTime();
      lastProgress = -1;
    }
    co_await engine::NextFrame{};
  }

  for (const auto& name : without_) {
    if (BuiltInMusicStandsIn(name)) {
      // For this training only: the style chosen stays the user's.
      GameData::musicType = static_cast<int>(MusicType::EDM);
      CrashManager::LogException("LevelManager.LoadLevel",
                                 "training with " + std::string(BuiltInMusic()) + " for " + name);
      continue;
    }
    CrashManager::LogException("LevelManager.LoadLevel", "training without " + name);
  }
  stage_ = Stage::Scene;
  setProgress(0.5f);
  co_await engine::WaitForSecondsRealtime{kBeforeSceneSeconds};
  auto op = runtime().scenes().loadSceneAsync(levelName);
  while (!op->done && !op->failed) {
    // Maps the scene's progress onto the second half of the bar: 0.4 shows as 0.7.
    setProgress(0.5f + 0.5f * op->progress);
    co_await engine::NextFrame{};
  }
  if (op->failed) {
    // Nothing replaced this scene: uncover it again.
    CrashManager::LogException("LevelManager.LoadLevel", "no scene \"" + levelName + "\"");
    // Undoes what LoadLevel set up, so that this object is no longer marked for removal and a
    // manager that wakes later does not take itself for the successor in a change.
    levelChanged = false;
    gameObject().setName("LevelManager");
    if (levelChangeUI) levelChangeUI->setActive(false);
  }
  // Ends loading(), so LoadLevel accepts requests again.
  stage_ = Stage::Idle;
}

// ---------------------------------------------------------------------------------------------

void Initialization::awake() {
  runtime().time().setTargetFrameRate(60);
}

}  // namespace kavro
