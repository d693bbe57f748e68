// The narrow interfaces through which the training controller reaches the rest of the system:
// the real controllers answer them, and so do the headless parts (headless_parts.h) where a
// panel or a platform service does not exist yet.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/coach/avatar.h"
#include "app/content/enums.h"
#include "app/training/training_ui.h"
#include "app/users/user.h"
#include "engine/core/result.h"

namespace kavro {

struct WorkoutLine;
class Workout;

/// Puts the coach's movements, hit sounds and spoken names on the beat of the music.
class ISyncMusicAnim {
 public:
  virtual ~ISyncMusicAnim() = default;
  virtual void InitMusic(std::function<void()> onChangeComboCompleted) = 0;
  virtual void PlayMusic(int bpm) = 0;
  virtual void StopAnimations() = 0;
  virtual void ChangeCombo(const WorkoutLine& workoutLine, const Workout& workout) = 0;
  virtual void InitSoundsSettings() = 0;
  virtual int punchCounter() const = 0;
  virtual int kickCounter() const = 0;
  /// How far the music is prepared to start, 0 … 1: 0 until the first song is chosen, then the
  /// part of it decoded ahead; 1 once it can play (or when there is no music to wait for). The
  /// loading screen may show it and stay until it is 1.
  virtual float musicReadiness() const { return 1.0f; }

  /// The coach whose animator the synchroniser drives.
  IAvatarController* avatarAnimator = nullptr;
  /// Called after the last icon of a combo lit up: the icon rows move to the next combo.
  std::function<void()> onLoadNextCombo;
};

/// Bells and instructor voices.
class ISoundController {
 public:
  virtual ~ISoundController() = default;
  virtual void PlaySound(SOUNDS sound) = 0;
  /// Waits `wait` seconds of training time, then plays the voice (cutting the one playing).
  virtual void PlayVoice(VOICES voice, float wait) = 0;
  virtual void WaitAndPlayVoice(VOICES voice, float wait) = 0;
};

/// What is said aloud, for the captions on screen: an instructor line (its voice clip's name,
/// "COMBO_1") or a movement's spoken name ("ANIM_JAB"), and the audio time it starts at.
class ICaptions {
 public:
  virtual ~ICaptions() = default;
  virtual void said(const std::string& clip, double audioTime) = 0;
};

/// The global pause of every sound but those marked to keep playing.
class IAudioPause {
 public:
  virtual ~IAudioPause() = default;
  virtual void SetPaused(bool paused) = 0;
};

/// The big titles of the training with an optional message and the gloves bar.
class IMessagePanelController {
 public:
  virtual ~IMessagePanelController() = default;
  virtual void ShowPanel(const std::string& titleText, const std::string& messageText,
                         float totalTime) = 0;
};

class ILevelManager {
 public:
  virtual ~ILevelManager() = default;
  virtual void LoadLevel(const std::string& levelName) = 0;
  virtual void RestartLevel() = 0;
};

class IUserManager {
 public:
  virtual ~IUserManager() = default;
  virtual User GetCurrentUser() = 0;
  /// Fails when the record could not be written (it stays in memory and is written later).
  virtual engine::Result<void> SaveStat(const std::string& workoutId, int rounds, int punches,
                                        int kicks, float time, const std::string& mapName) = 0;
  virtual void Upload2Cloud() = 0;
};

class IAchievementController {
 public:
  virtual ~IAchievementController() = default;
  /// Evaluates the user's achievements; calls onAchievementCompleted for each one earned.
  virtual void UpdateAchievements(const User& user,
                                  std::function<void()> onAchievementCompleted) = 0;
  /// The ids the last evaluation earned, in the order earned.
  virtual std::vector<std::string> LastEarned() const { return {}; }
};

class INotificationsController {
 public:
  virtual ~INotificationsController() = default;
  virtual void ScheduleAllNotifications(int days) = 0;
};

/// The in-training list of sections from which the user jumps to any point.
class ISectionPanel {
 public:
  virtual ~ISectionPanel() = default;
  using GoToWorkoutLineFn = std::function<void(const WorkoutLine&, int)>;
  using GoToRoundFn = std::function<void(const std::string&, int)>;
  virtual void Setup(const WorkoutLine* currentWorkoutLine, GoToWorkoutLineFn onGoToWorkoutLine,
                     GoToRoundFn onGoToRound, std::function<void()> onCloseButton) = 0;
};

/// The training controller's own scene references; all pointers are required. The shared
/// controllers (sounds, message panel, level manager, users, achievements, notifications) are not
/// here: they bind themselves in the InstanceLocator under these interface types and the
/// controller looks them up on every use.
struct TrainingServices {
  ISyncMusicAnim* syncMusicAnim = nullptr;
  IAudioPause* audio = nullptr;
  IAvatarController* manAvatarController = nullptr;
  IAvatarController* womanAvatarController = nullptr;
  ISectionPanel* changeWorkoutSection = nullptr;
  /// Where the panels go on the scene's canvas; unset: a tree of the controller's own.
  TrainingLayers ui;
};

}  // namespace kavro
