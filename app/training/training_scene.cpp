// The scenery scene of a training.
#include "app/training/training_scene.h"

#include <map>
#include <memory>

#include "app/content/movement_names.h"
#include "app/training/game_controller.h"
#include "app/ui/instance_locator.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {

// Movement types by name, read once per process: the list is built-in and never changes.
const std::map<std::string, std::string, std::less<>>& MovementTypes() {
  static const auto types = [] {
    std::map<std::string, std::string, std::less<>> m;
    auto names = LoadMovementNames(engine::Runtime::the().resources());
    if (!names) {
      engine::log::error("BuildTrainingScene -- {}", names.message());
      return m;
    }
    for (const auto& n : names.value()) m.emplace(n.name, n.type);
    return m;
  }();
  return types;
}

}  // namespace

void StandInHost::awake() {
  (void)InstanceLocator::Bind<IUserManager>(&userManager, true);
  (void)InstanceLocator::Bind<IAchievementController>(&achievements, true);
  (void)InstanceLocator::Bind<INotificationsController>(&notifications, true);
}

void StandInHost::onDestroy() {
  InstanceLocator::Forget(&userManager);
  InstanceLocator::Forget(&achievements);
  InstanceLocator::Forget(&notifications);
}

void BuildTrainingScene(engine::Scene& scene, const TrainingSceneOptions& options) {
  auto& host = scene.createObject("StandIns").addComponent<StandInHost>(options.user);
  auto& sound = scene.createObject("SoundController")
                    .addComponent<StandInSoundController>(options.trace, &host.log);
  scene.createObject("MessagePanelController")
      .addComponent<StandInMessagePanel>(options.trace, &host.log);
  const auto& types = MovementTypes();
  auto& sync = scene.createObject("SyncMusicAnim")
                   .addComponent<StandInSyncMusicAnim>(
                       [&types](const std::string& name) {
                         auto it = types.find(name);
                         return it == types.end() ? std::string() : it->second;
                       },
                       &host.log);
  scene.createObject("LevelManager").addComponent<StandInLevelManager>(options.trace, &host.log);

  TrainingServices services;
  services.syncMusicAnim = &sync;
  services.audio = &sound;
  services.manAvatarController = &host.manAvatar;
  services.womanAvatarController = &host.womanAvatar;
  services.changeWorkoutSection = &host.sectionPanel;
  scene.createObject("GameController")
      .addComponent<GameController>(services, options.trace, options.randomSeed);
}

namespace {
template <class T>
T* FindInActiveScene(std::string_view objectName) {
  auto* scene = engine::Runtime::the().scenes().activeScene();
  if (!scene) return nullptr;
  auto* object = scene->find(objectName);
  return object ? object->getComponent<T>() : nullptr;
}
}  // namespace

GameController* FindGameController() {
  return FindInActiveScene<GameController>("GameController");
}
StandInHost* FindStandIns() {
  return FindInActiveScene<StandInHost>("StandIns");
}

}  // namespace kavro
