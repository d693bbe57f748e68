// The scenery scene of a training: the training controller with its collaborators.
#pragma once

#include <cstdint>
#include <functional>

#include "app/training/headless_parts.h"
#include "app/training/sound_controller.h"
#include "app/users/user.h"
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
};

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
/// The headless parts of the active scene (reminders, section list), or null.
HeadlessParts* FindHeadlessParts();
class SyncMusicAnim;
/// The active scene's synchroniser and sound controller, or null.
SyncMusicAnim* FindSyncMusicAnim();
SoundController* FindSoundController();

}  // namespace kavro
