// The scenery scene of a training.
#include "app/training/training_scene.h"

#include "app/training/mix.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "app/coach/avatar_controller.h"
#include "app/coach/bag_work.h"
#include "app/coach/coach_models.h"
#include "app/coach/punch_bag_controller.h"
#include "app/content/anim_info.h"
#include "app/content/installed_files.h"
#include "app/shell/services/crash_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/training/anim_functions.h"
#include "app/training/game_controller.h"
#include "app/training/sync_music_anim.h"
#include "app/users/achievement_controller.h"
#include "app/users/user_manager.h"
#include "engine/anim/clip.h"
#include "engine/anim/math.h"
#include "engine/audio/device.h"
#include "engine/core/log.h"
#include "engine/render/assets.h"
#include "engine/render/node.h"
#include "engine/scene/runtime.h"

namespace kavro {

// ---------------------------------------------------------------------------------------------

void UsersBridge::awake() {
  (void)InstanceLocator::Bind<IUserManager>(this, true);
  (void)InstanceLocator::Bind<IAchievementController>(this, true);
}

void UsersBridge::onDestroy() {
  InstanceLocator::Forget(this);
}

User UsersBridge::GetCurrentUser() {
  auto* users = InstanceLocator::Get<UserManager>();
  return users ? users->GetCurrentUser() : User{};
}

engine::Result<void> UsersBridge::SaveStat(const std::string& workoutId, int rounds, int punches,
                                           int kicks, float time, const std::string& mapName) {
  auto* users = InstanceLocator::Get<UserManager>();
  if (!users) return engine::fail("no users manager in this scene");
  users->SaveStat(workoutId, rounds, punches, kicks, time, mapName);
  if (users->hasUnsavedChanges()) return engine::fail(users->lastWriteError());
  return {};
}

void UsersBridge::Upload2Cloud() {
  if (auto* users = InstanceLocator::Get<UserManager>()) users->Upload2Cloud();
}

void UsersBridge::UpdateAchievements(const User& user,
                                     std::function<void()> onAchievementCompleted) {
  lastEarned_.clear();
  auto* users = InstanceLocator::Get<UserManager>();
  auto* achievements = InstanceLocator::Get<AchievementController>();
  if (!users || !achievements) return;
  // The training holds a copy taken when it started; the evaluation must see, and award to, the
  // stored profile that has just received the training's record.
  User* own = users->GetUserByID(user.id);
  if (!own) return;
  std::vector<std::string> before;
  for (const auto& a : own->achievements) before.push_back(a.id);
  achievements->UpdateAchievements(*own, std::move(onAchievementCompleted));
  for (const auto& a : own->achievements)
    if (std::find(before.begin(), before.end(), a.id) == before.end()) lastEarned_.push_back(a.id);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The coach's world: the render assets and the node tree the two models hang in. It lives with
// the scene, so the avatar controllers that point into it are gone before it.
class CoachStage : public engine::Component {
 public:
  engine::render::Assets assets;
  engine::render::Node root{"Scene"};
};

// The movement clips, read once per process and resources folder: they are built-in data.
const engine::anim::ClipFolder& MovementClips() {
  static std::map<std::filesystem::path, engine::anim::ClipFolder> byFolder;
  const auto path = movementClipsFolder(engine::Runtime::the().resources());
  auto it = byFolder.find(path);
  if (it == byFolder.end()) {
    auto folder = engine::anim::loadClipFolder(path);
    for (const auto& e : folder.errors) CrashManager::LogException("BuildTrainingScene.Clips", e);
    it = byFolder.emplace(path, std::move(folder)).first;
  }
  return it->second;
}

}  // namespace

void BuildTrainingScene(engine::Scene& scene, const TrainingSceneOptions& options) {
  if (options.audio) ConfigureMix(options.audio->mixer());
  scene.createObject("UserManager").addComponent<UserManager>();
  scene.createObject("AchievementController").addComponent<AchievementController>();
  scene.createObject("UsersBridge").addComponent<UsersBridge>();
  auto& parts = scene.createObject("HeadlessParts").addComponent<HeadlessParts>(options.trace);
  auto& sound = scene.createObject("SoundController")
                    .addComponent<SoundController>(options.audio, options.trace, options.voices);
  scene.createObject("MessagePanelController").addComponent<TracedMessagePanel>(options.trace);
  auto controller = std::make_shared<GameController*>(nullptr);
  TrainingCoach coachParts;
  if (options.coach) {
    coachParts = options.coach(scene);
  } else {
    auto& stage = scene.createObject("CoachStage").addComponent<CoachStage>();
    auto& coach = stage.root.addChild("Coach");
    auto& manAvatar = scene.createObject("ManAvatar")
                          .addComponent<AvatarController>(
                              stage.assets, BuildCoachModel(stage.assets, coach, AVATAR_MAN));
    auto& womanAvatar = scene.createObject("WomanAvatar")
                            .addComponent<AvatarController>(
                                stage.assets, BuildCoachModel(stage.assets, coach, AVATAR_WOMAN));
    for (auto* avatar : {&manAvatar, &womanAvatar}) {
      avatar->AddMovementStates(MovementClips());
      // The bag work clips knock on the bag; every movement's hit frame is traced, so a run
      // can be checked against its beats.
      auto& functions = avatar->gameObject().addComponent<AnimFunctions>();
      auto& animator = avatar->avatarAnimator();
      animator.setEventHandler("play_hit_sound", [&functions] { functions.play_hit_sound(); });
      if (options.trace && options.audio)
        avatar->onHitFrame = [&animator, trace = options.trace, audio = options.audio] {
          trace->emit({"strike", {{"name", animator.currentState()}, {"audio", audio->dspTime()}}});
        };
    }
    // The bag hangs at jab distance in front of the coach's home; each strike's hit frame dents
    // it where it lands and swings it.
    PunchBagModel bagModel = BuildPunchBag(stage.assets, stage.root);
    bagModel.root->position = {0, 0, coach::kLongRange + bagModel.radius};
    auto& bag = scene.createObject("PunchBag")
                    .addComponent<PunchBagController>(stage.assets, *bagModel.bag, bagModel.radius,
                                                      bagModel.height);
    bag.HangFrom(*bagModel.root, bagModel.root->position + bagModel.pivot);
    for (auto* avatar : {&manAvatar, &womanAvatar})
      avatar->onStrike = [&bag](engine::render::Vec3 point, float strength) {
        bag.Hit(point, strength);
      };
    coachParts.man = &manAvatar;
    coachParts.woman = &womanAvatar;
    SyncMusicAnim::Sources sources;
    sources.voiceFloor = &sound.voiceFloor();
    sources.trace = options.trace;
    // Its own stream of the training's seed: the songs do not follow the voices' choices.
    sources.seed = options.randomSeed ^ 0x9e3779b9u;
    // The icon beats light the controller's combo icons (made below, so reached through a
    // holder filled then); the inch worm turns the coach about the vertical axis.
    sources.playIconAnimation = [controller](int icon) {
      if (!*controller) return;
      const std::string id = "AnimIconAnimation" + std::to_string(icon);
      (*controller)->tweens.restart(id);
      (*controller)->tweens.play(id);
    };
    sources.rotateCoach = [&coach, trace = options.trace](float degrees) {
      coach.rotation = engine::anim::normalize(
          engine::anim::axisAngle({0, 1, 0}, engine::anim::degToRad(degrees)) * coach.rotation);
      if (trace) trace->emit({"turn", {{"degrees", static_cast<double>(degrees)}}});
    };
    coachParts.syncMusicAnim =
        &scene.createObject("SyncMusicAnim")
             .addComponent<SyncMusicAnim>(options.audio, AnimInfo{}, std::move(sources));
  }
  scene.createObject("LevelManager").addComponent<DirectLevelManager>(options.trace);

  TrainingServices services;
  services.syncMusicAnim = coachParts.syncMusicAnim;
  services.audio = &sound;
  services.manAvatarController = coachParts.man;
  services.womanAvatarController = coachParts.woman;
  services.changeWorkoutSection = &parts.sectionPanel;
  *controller = &scene.createObject("GameController")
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
HeadlessParts* FindHeadlessParts() {
  return FindInActiveScene<HeadlessParts>("HeadlessParts");
}
SyncMusicAnim* FindSyncMusicAnim() {
  return FindInActiveScene<SyncMusicAnim>("SyncMusicAnim");
}
SoundController* FindSoundController() {
  return FindInActiveScene<SoundController>("SoundController");
}

}  // namespace kavro
