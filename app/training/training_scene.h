// The scenery scene of a training: the training controller with its collaborators.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "app/scenery/scenery.h"
#include "app/training/headless_parts.h"
#include "app/training/sound_controller.h"
#include "app/users/user.h"
#include "engine/render/assets.h"
#include "engine/render/node.h"
#include "engine/render/renderer.h"
#include "engine/scene/scene.h"

namespace kavro {

class GameController;

/// The coach and the synchroniser a scene trains with.
struct TrainingCoach {
  ISyncMusicAnim* syncMusicAnim = nullptr;
  IAvatarController* man = nullptr;
  IAvatarController* woman = nullptr;
};

struct TrainingSceneOptions {
  const TrainingTrace* trace = nullptr;
  engine::audio::Device* audio = nullptr;  ///< null: silent
  /// The seed of the training's random choices: the controller's voices and the synchroniser's
  /// songs.
  std::uint32_t randomSeed = 0x4b617672u;
  /// Where instructor voices come from; empty: the voice bundle of the interface language.
  SoundController::VoiceLookup voices;
  /// Makes the coach and the synchroniser in the scene; none: the real ones (the procedural man
  /// and woman with every movement clip, and the synchroniser on the music).
  std::function<TrainingCoach(engine::Scene&)> coach;
  /// The menu scene opens the content bundles (voices, music, pictures).
  bool contentBundles = true;
  /// Nobody watches the run: a content bundle that cannot be had is left out at once instead
  /// of asking.
  bool unattended = true;
};

class CineMachineController;

/// The scene's world as the screen shows it: the render assets, the node tree with the stage
/// the coach stands on (and the bag in front), the light, and the camera that films it. Headless
/// runs keep it as data; the window renders it behind the panels.
class TrainingStage : public engine::Component {
 public:
  engine::render::Assets assets;
  engine::render::Node root{"Scene"};
  /// Where the coach stands; set by useScenery or useBareStage.
  engine::render::Node* stage = nullptr;
  engine::render::Lighting lighting;
  CineMachineController* camera = nullptr;

  /// Builds the scenery of `sceneName` with its light; a scene without one gets a plain floor.
  void useScenery(std::string_view sceneName, const SceneryOptions& options);
  /// A stage node of its own, nothing around it.
  void useBareStage();
  Scenery* scenery() const { return scenery_.get(); }

  /// Told when a stage goes with its scene, so a renderer frees what it uploaded of it.
  static void setOnGone(std::function<void(const engine::render::Assets&)> onGone);

 protected:
  void update() override;
  void onDestroy() override;

 private:
  std::unique_ptr<Scenery> scenery_;
  bool reducedGraphics_ = false;
};

/// The training stage of the active scene, or null.
TrainingStage* FindTrainingStage();

/// Connects the training to the users manager and the achievements of the scene: the
/// training's narrow interfaces, answered by the scene's UserManager and AchievementController
/// (looked up on every call, like every shared controller).
class UsersBridge : public engine::Component, public IUserManager, public IAchievementController {
 public:
  User GetCurrentUser() override;
  engine::Result<void> SaveStat(const std::string& workoutId, int rounds, int punches, int kicks,
                                float time, const std::string& mapName) override;
  void Upload2Cloud() override;
  void UpdateAchievements(const User& user, std::function<void()> onAchievementCompleted) override;
  std::vector<std::string> LastEarned() const override { return lastEarned_; }

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  std::vector<std::string> lastEarned_;
};

/// Fills a scenery scene ("99_BoxingGym", "99_Beach").
void BuildTrainingScene(engine::Scene& scene, const TrainingSceneOptions& options);

/// The training controller of the active scene, or null.
GameController* FindGameController();
/// The headless parts of the active scene (reminders), or null.
HeadlessParts* FindHeadlessParts();
class ChangeWorkoutSection_PanelViewPresenter;
/// The section panel of the active scene, or null.
ChangeWorkoutSection_PanelViewPresenter* FindSectionPanel();
class SyncMusicAnim;
/// The active scene's synchroniser and sound controller, or null.
SyncMusicAnim* FindSyncMusicAnim();
SoundController* FindSoundController();

}  // namespace kavro
