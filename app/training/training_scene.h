// The scenery scene of a training: the training controller with its collaborators.
#pragma once

#include <cstdint>

#include "app/training/sound_controller.h"
#include "app/training/standins.h"
#include "app/users/user.h"
#include "engine/scene/scene.h"

namespace kavro {

class GameController;

struct TrainingSceneOptions {
  const TrainingTrace* trace = nullptr;
  engine::audio::Device* audio = nullptr;  ///< null: silent
  /// The seed of the training's random choices: the controller's voices and the synchroniser's
  /// songs.
  std::uint32_t randomSeed = 0x4b617672u;
  /// Where instructor voices come from; empty: the voice bundle of the interface language.
  SoundController::VoiceLookup voices;
  /// The real coach (procedural man and woman with their movement clips) and the synchroniser
  /// that puts music, hit sounds, spoken names and movements on the beat; without, stand-ins.
  bool realCoach = false;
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

/// Owns the stand-ins that are plain objects rather than components.
class StandInHost : public engine::Component {
 public:
  StandInHost()
      : notifications(&log),
        manAvatar("man", &log),
        womanAvatar("woman", &log),
        sectionPanel(&log) {}
  CallLog log;
  StandInNotifications notifications;
  StandInAvatar manAvatar;
  StandInAvatar womanAvatar;
  StandInSectionPanel sectionPanel;

 protected:
  void awake() override;
  void onDestroy() override;
};

/// Fills a scenery scene ("99_BoxingGym", "99_Beach").
void BuildTrainingScene(engine::Scene& scene, const TrainingSceneOptions& options);

/// The training controller of the active scene, or null.
GameController* FindGameController();
/// The stand-ins of the active scene, or null.
StandInHost* FindStandIns();

}  // namespace kavro
