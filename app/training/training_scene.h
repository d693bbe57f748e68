// The scenery scene of a training: the training controller with its collaborators.
#pragma once

#include <cstdint>

#include "app/training/standins.h"
#include "app/users/user.h"
#include "engine/scene/scene.h"

namespace kavro {

class GameController;

struct TrainingSceneOptions {
  const TrainingTrace* trace = nullptr;
  User user;
  std::uint32_t randomSeed = 0x4b617672u;
};

/// Owns the stand-ins that are plain objects rather than components.
class StandInHost : public engine::Component {
 public:
  explicit StandInHost(const User& user)
      : userManager(&log, user),
        achievements(&log),
        notifications(&log),
        manAvatar("man", &log),
        womanAvatar("woman", &log),
        sectionPanel(&log) {}
  CallLog log;
  StandInUserManager userManager;
  StandInAchievementController achievements;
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
