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
#include "app/scenery/scenery.h"
#include "app/shell/services/crash_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/shell/ui_panels.h"
#include "app/shell/ui_screen.h"
#include "app/training/anim_functions.h"
#include "app/training/captions.h"
#include "app/training/cine_machine.h"
#include "app/training/game_controller.h"
#include "app/training/game_ui_controller.h"
#include "app/training/level_manager.h"
#include "app/training/message_panel.h"
#include "app/training/section_panel.h"
#include "app/training/sync_music_anim.h"
#include "app/users/achievement_controller.h"
#include "app/users/user_manager.h"
#include "engine/anim/clip.h"
#include "engine/anim/math.h"
#include "engine/audio/device.h"
#include "engine/core/log.h"
#include "engine/render/assets.h"
#include "engine/render/mesh_builder.h"
#include "engine/render/node.h"
#include "engine/scene/runtime.h"

namespace kavro {

// ---------------------------------------------------------------------------------------------

void TrainingStage::useScenery(std::string_view sceneName, const SceneryOptions& options) {
  // On success `stage` points into the scenery, so it lasts as long as scenery_ does, while the
  // light is copied into this component. On failure the training goes on: scenery() stays null,
  // and BuildTrainingScene tests for that before it asks for a bag, a far plane or the camera's
  // reach.
  auto built = BuildScenery(sceneName, assets, root, options);
  if (built) {
    scenery_ = std::move(built.value());
    stage = &scenery_->stage();
    lighting = scenery_->lighting();
    return;
  }
  engine::log::warn("TrainingStage -- {}", built.message());
  useBareStage();
  // A floor for the coach and the bag to stand on without a scenery.
  engine::render::MeshBuilder floor;
  // Facing up: edges along +Z then +X.
  floor.quad({-6, 0, -4}, {0, 0, 12}, {12, 0, 0});
  // The floor hangs from the root, beside the stage node. It covers x from -6 to 6 and z from -4
  // to 8, longer on the +Z side because the substitute bag is placed there.
  auto& node = root.addChild("Floor");
  auto& r = node.addRenderer();
  r.mesh = assets.addMesh(floor.take("Floor"));
  engine::render::Material m("Floor", {0.34f, 0.32f, 0.30f, 1});
  m.roughness = 0.85f;
  r.materials = {assets.addMaterial(std::move(m))};
}

// Adds the node just when `stage` is still null, so a second call neither makes another stage nor
// moves what already stands on the first.
void TrainingStage::useBareStage() {
  if (!stage) stage = &root.addChild("Stage");
}

// The sea and the leaves move on in real time, paused training or not. Reduced graphics (the
// training camera without shadows) bring out the scenery's soft stand-in shadows.
void TrainingStage::update() {
  if (!scenery_) return;
  scenery_->Animate(static_cast<float>(runtime().time().realTime()));
  if (GameController* game = FindGameController()) {
    const bool reduced = !game->mainCamera.shadows;
    // The scenery is told on a change, not per frame. The flag starts as false, so a run that
    // begins with shadows makes no call until they are switched off.
    if (reduced != reducedGraphics_) scenery_->SetReducedGraphics(reducedGraphics_ = reduced);
  }
}

namespace {
// One slot for the whole process, made on first use. It is static because the listener is set
// without a stage at hand and outlives the single scenes.
std::function<void(const engine::render::Assets&)>& stageGone() {
  static std::function<void(const engine::render::Assets&)> onGone;
  return onGone;
}
}  // namespace

// Replaces the previous listener; an empty function clears the slot, which TrainingScreen's
// destructor relies on.
void TrainingStage::setOnGone(std::function<void(const engine::render::Assets&)> onGone) {
  stageGone() = std::move(onGone);
}

// Runs while `assets` is still a live member, so the listener can use it as the key to what it
// uploaded. Headless runs set no listener, hence the test.
void TrainingStage::onDestroy() {
  if (stageGone()) stageGone()(assets);
}

// ---------------------------------------------------------------------------------------------

void UsersBridge::awake() {
  (void)InstanceLocator::Bind<IUserManager>(this, true);
  (void)InstanceLocator::Bind<IAchievementController>(this, true);
}

// Counterpart of the two Bind calls in awake: the locator must not keep a pointer to this
// component once it is gone.
void UsersBridge::onDestroy() {
  InstanceLocator::Forget(this);
}

// Without a users manager the caller gets a default User, so there is no null to test for. The
// result is a copy; changing it does not change the stored profile.
User UsersBridge::GetCurrentUser() {
  auto* users = InstanceLocator::Get<UserManager>();
  return users ? users->GetCurrentUser() : User{};
}

// The manager's SaveStat reports nothing that is read here; success is judged afterwards by
// whether changes are still unsaved. The record may therefore be held in memory although this
// returns an error, whose text is the last write error.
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
  // Cleared before the early returns, so a call that cannot evaluate anything leaves an empty list
  // and not the achievements of the training before.
  lastEarned_.clear();
  auto* users = InstanceLocator::Get<UserManager>();
  auto* achievements = InstanceLocator::Get<AchievementController>();
  if (!users || !achievements) return;
  // The training holds a copy taken when it started; the evaluation must see, and award to, the
  // stored profile that has just received the training's record.
  User* own = users->GetUserByID(user.id);
  if (!own) return;
  // The ids are copied, not pointed at, since the evaluation may change the list they come from.
  // With "a" and "b" before and "a", "b", "c" after, lastEarned_ becomes just "c".
  std::vector<std::string> before;
  for (const auto& a : own->achievements) before.push_back(a.id);
  achievements->UpdateAchievements(*own, std::move(onAchievementCompleted));
  for (const auto& a : own->achievements)
    if (std::find(before.begin(), before.end(), a.id) == before.end()) lastEarned_.push_back(a.id);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The movement clips, read once per process and resources folder: they are built-in data.
const engine::anim::ClipFolder& MovementClips() {
  // Keyed by folder. Elements of a std::map keep their address when others are added, so the
  // returned reference stays good for the rest of the process.
  static std::map<std::filesystem::path, engine::anim::ClipFolder> byFolder;
  const auto path = movementClipsFolder(engine::Runtime::the().resources());
  auto it = byFolder.find(path);
  if (it == byFolder.end()) {
    auto folder = engine::anim::loadClipFolder(path);
    // A clip that fails is logged and the rest of the folder is still used. The folder is cached
    // either way, so its errors are reported once and not with each new scene.
    for (const auto& e : folder.errors) CrashManager::LogException("BuildTrainingScene.Clips", e);
    it = byFolder.emplace(path, std::move(folder)).first;
  }
  return it->second;
}

}  // namespace

// Order matters here: the collaborators are made first, then the GameController that takes
// pointers to them, then what needs the controller's panels. The object names are part of the
// contract too, because the Find functions at the end look components up by them.
void BuildTrainingScene(engine::Scene& scene, const TrainingSceneOptions& options) {
  if (options.audio) ConfigureMix(options.audio->mixer());
  scene.createObject("UserManager").addComponent<UserManager>();
  scene.createObject("AchievementController").addComponent<AchievementController>();
  scene.createObject("UsersBridge").addComponent<UsersBridge>();
  scene.createObject("HeadlessParts").addComponent<HeadlessParts>(options.trace);
  auto& sound = scene.createObject("SoundController")
                    .addComponent<SoundController>(options.audio, options.trace, options.voices);
  // The scene's panels on one canvas, in layers: overlays, titles, panels, the finish window.
  auto& canvas = scene.createObject("Canvas").addComponent<CanvasHost>(0);
  const TrainingLayers layers = makeTrainingLayers(canvas.canvas().root());
  auto& messages = scene.createObject("MessagePanelController")
                       .addComponent<MessagePanelController>(layers.messages, options.trace);
  auto& sections = scene.createObject("ChangeWorkoutSection")
                       .addComponent<ChangeWorkoutSection_PanelViewPresenter>(layers.panels);
  auto& stage = scene.createObject("TrainingStage").addComponent<TrainingStage>();
  // Shared, because the icon callback keeps it after this function has returned. It stays null
  // until the GameController exists.
  auto controller = std::make_shared<GameController*>(nullptr);
  TrainingCoach coachParts;
  // A supplied coach gets a bare stage without floor, scenery or bag, and whatever pointers it
  // leaves null reach the controller as null.
  if (options.coach) {
    stage.useBareStage();
    coachParts = options.coach(scene);
  } else {
    // The bag hangs at jab distance in front of the coach's home.
    SceneryOptions look;
    // The distance is measured to the bag's axis, so the radius is added to bring its surface to
    // long range. A range of 1.0 and a radius of 0.2 would put the axis at 1.2.
    look.bagDistance = coach::kLongRange + coach::kBag.radius;
    stage.useScenery(scene.name(), look);
    // Both models hang from this one node, so a turn applied to it holds for the man and the woman
    // alike. useScenery has set `stage` by now, even when it failed.
    auto& coach = stage.stage->addChild("Coach");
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
      // The handlers below keep references to this animator and to `functions`, so they depend on
      // both staying in place while the avatar can play clips.
      auto& animator = avatar->avatarAnimator();
      animator.setEventHandler("play_hit_sound", [&functions] { functions.play_hit_sound(); });
      // Needs both: the trace to write to and the device for the time. The pointers are copied
      // into the callback because `options` may not outlive this call.
      if (options.trace && options.audio)
        avatar->onHitFrame = [&animator, trace = options.trace, audio = options.audio] {
          trace->emit({"strike", {{"name", animator.currentState()}, {"audio", audio->dspTime()}}});
        };
    }
    // The scenery's bag (or one of its own without a scenery); each strike's hit frame dents it
    // where it lands and swings it.
    PunchBagModel bagModel;
    if (stage.scenery()) {
      bagModel = stage.scenery()->bag();
    } else {
      // Placed at the same distance the scenery was asked for, so the coach's reach fits either
      // bag.
      bagModel = BuildPunchBag(stage.assets, stage.root);
      bagModel.root->position = {0, 0, look.bagDistance};
    }
    auto& bag = scene.createObject("PunchBag")
                    .addComponent<PunchBagController>(stage.assets, *bagModel.bag, bagModel.radius,
                                                      bagModel.height);
    // The pivot is an offset from the bag's root. A root at (0, 0, 1.2) with a pivot of (0, 2.5,
    // 0) would hang it from (0, 2.5, 1.2).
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
      // The turn is added to the present rotation, so two calls with 90 leave the coach turned by
      // 180. Normalizing keeps rounding errors from building up over many turns.
      coach.rotation = engine::anim::normalize(
          engine::anim::axisAngle({0, 1, 0}, engine::anim::degToRad(degrees)) * coach.rotation);
      if (trace) trace->emit({"turn", {{"degrees", static_cast<double>(degrees)}}});
    };
    coachParts.syncMusicAnim =
        &scene.createObject("SyncMusicAnim")
             .addComponent<SyncMusicAnim>(options.audio, AnimInfo{}, std::move(sources));
  }
  LevelManager::Options level;
  level.trace = options.trace;
  level.unattended = options.unattended;
  scene.createObject("LevelManager").addComponent<LevelManager>(level);

  TrainingServices services;
  services.syncMusicAnim = coachParts.syncMusicAnim;
  services.audio = &sound;
  services.manAvatarController = coachParts.man;
  services.womanAvatarController = coachParts.woman;
  services.changeWorkoutSection = &sections;
  services.ui = layers;
  auto& game = scene.createObject("GameController")
                   .addComponent<GameController>(services, options.trace, options.randomSeed);
  *controller = &game;
  // Wired only now because the message panel is made before the controller that owns the panels.
  messages.onVeil = [&game](float amount) { game.panels().showVeil(amount); };

  auto& camera = scene.createObject("CineMachineController")
                     .addComponent<CineMachineController>(stage.stage, options.trace,
                                                          options.randomSeed ^ 0x43616d73u);
  camera.setButton(game.panels().cameraButton(), game.panels().cameraRandomIcon(),
                   game.panels().cameraNumber());
  if (stage.scenery()) camera.farPlane = stage.scenery()->farPlane();
  // TrainingScreen draws no 3D picture while this is null.
  stage.camera = &camera;
  if (Scenery* scenery = stage.scenery())
    camera.reach = [scenery](engine::render::Vec3 focus, engine::render::Vec3 direction) {
      return scenery->CameraReach(focus, direction);
    };
  // Stays an empty function in a silent run, so the captions can tell that there is no audio
  // clock.
  std::function<double()> audioNow;
  if (options.audio) audioNow = [audio = options.audio] { return audio->dspTime(); };
  scene.createObject("Captions")
      .addComponent<CaptionsController>(
          std::move(audioNow), [&game](std::string_view name) { return game.panels().find(name); });
  scene.createObject("GameUIController").addComponent<GameUIController>(game, &camera, &sections);
  // Comes last, once the components above have had their layers and the controller its panels.
  applyPanelLook(canvas.canvas());
}

namespace {
// Looks the object up anew on each call and keeps nothing, so a change of scene cannot leave a
// stale pointer. A missing scene or object gives null, so callers must test the result.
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
ChangeWorkoutSection_PanelViewPresenter* FindSectionPanel() {
  return FindInActiveScene<ChangeWorkoutSection_PanelViewPresenter>("ChangeWorkoutSection");
}
TrainingStage* FindTrainingStage() {
  return FindInActiveScene<TrainingStage>("TrainingStage");
}
// Can be null in a running training: with a supplied coach, BuildTrainingScene makes no object of
// this name.
SyncMusicAnim* FindSyncMusicAnim() {
  return FindInActiveScene<SyncMusicAnim>("SyncMusicAnim");
}
SoundController* FindSoundController() {
  return FindInActiveScene<SoundController>("SoundController");
}

}  // namespace kavro
