// SyncMusicAnim: keeps the coach on the beat. Plays a song of the line's tempo and runs a beat
// grid on the audio clock; one beat ahead of each beat it schedules the hit sound and the spoken
// movement name sample-exactly and starts the coach's movement so that its hit frame lands on the
// beat. On combo lines it lights the icons beat by beat and counts punches and kicks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/content/anim_info.h"
#include "app/training/beat_grid.h"
#include "app/training/collaborators.h"
#include "app/training/trace.h"
#include "engine/audio/mixer.h"
#include "engine/core/result.h"
#include "engine/scene/object.h"

namespace engine::audio {
class Device;
}
namespace engine::anim {
class Animator;
}

namespace kavro {

class SyncMusicAnim : public engine::Component, public ISyncMusicAnim {
 public:
  /// Where the synchroniser gets its clips and reaches the rest of the scene. Every member has a
  /// default that uses the app's own services, so the scene only fills what it has.
  struct Sources {
    /// The song names of a music bundle; an error when the bundle is not loaded. Default:
    /// AssetsManager.
    std::function<engine::Result<std::vector<std::string>>(const std::string& bundle)> musicNames;
    /// One song of a music bundle, decoded; an error when it cannot be. Songs are decoded when
    /// they are first chosen (a decoded song takes tens of megabytes). Default: AssetsManager.
    std::function<engine::Result<engine::audio::ClipPtr>(const std::string& bundle,
                                                         const std::string& name)>
        musicClip;
    /// The spoken name clip ("ANIM_" + name) of the voice bundle, or null. Default: AssetsManager.
    std::function<engine::audio::ClipPtr(const std::string& assetName)> voiceClip;
    /// The hit sounds of codes "0" … "3". Default: HIT_0 … HIT_3 of the generated sounds.
    std::array<engine::audio::ClipPtr, 4> hitClips{};
    /// The coach's animator, or null while there is none. Default: the animator of
    /// `avatarAnimator` when that is an AvatarController.
    std::function<engine::anim::Animator*()> animator;
    /// Restarts and plays the icon tween "AnimIconAnimation" + icon.
    std::function<void(int icon)> playIconAnimation;
    /// Turns the coach about the vertical axis (inch worm).
    std::function<void(float degrees)> rotateCoach;
    /// Song choice among equally played candidates.
    std::uint32_t seed = 5489u;
    /// Receives "music", "hit", "spoken" and "anim" events; may be null.
    const TrainingTrace* trace = nullptr;
  };

  /// `device` may be null: then nothing sounds, but movements and counting still run on the
  /// training clock. An empty `animInfo` is replaced by the built-in "AnimInfo" at awake().
  SyncMusicAnim(engine::audio::Device* device, AnimInfo animInfo, Sources sources);
  SyncMusicAnim(engine::audio::Device* device, AnimInfo animInfo);
  ~SyncMusicAnim() override;

  // ISyncMusicAnim
  void InitMusic(std::function<void()> onChangeComboCompleted) override;
  void PlayMusic(int bpm) override;
  void StopAnimations() override;
  void ChangeCombo(const WorkoutLine& workoutLine, const Workout& workout) override;
  void InitSoundsSettings() override;
  int punchCounter() const override { return punchCounter_; }
  int kickCounter() const override { return kickCounter_; }

  std::optional<Song> GetSong(int bpmIn);
  void PlayAnimation(const std::string& anim, float transitionDuration);
  void AnimIconAnimation(const std::string& anim);
  void LoadNextCombo();
  int GetPunches() const { return punchCounter_; }
  int GetKicks() const { return kickCounter_; }

  // State, readable for the scene and tests.
  bool isMusicInit() const { return isMusicInit_; }
  bool isMusicPlaying() const { return isMusicPlaying_; }
  bool animationsON() const { return animationsON_; }
  bool avatarInBag() const { return avatarInBag_; }
  int currentBPM() const { return currentBPM_; }
  double beatLength() const { return grid_.beatLength(); }
  double hitSoundNextPlayTime() const { return grid_.nextBeatTime(); }
  const BeatGrid& beatGrid() const { return grid_; }
  const std::optional<Song>& currentSong() const { return currentSong_; }
  const std::vector<Song>& songsList() const { return songsList_; }
  int currentComboIcon() const { return currentComboIcon_; }
  const std::string& prevAnim() const { return prevAnim_; }
  engine::audio::SourceId musicAudioSource() const { return music_; }
  engine::audio::SourceId hitAudioSource(int sound, int player) const {
    return hits_[static_cast<std::size_t>(sound * 2 + player)];
  }
  engine::audio::SourceId voiceAnimAudioSource(int player) const {
    return voices_[static_cast<std::size_t>(player)];
  }

 protected:
  void awake() override;
  void update() override;
  void onDestroy() override;

 private:
  engine::Task StartAnimations();
  engine::Task PlayAnimationSync(std::string anim, std::string nextAnimT, double lead,
                                 double beatTime);
  engine::Task IconAfter(std::string anim, double wait);
  engine::Task LoadNextComboAfter(double wait);
  void Beat(double now, bool trainingPaused);
  void ScheduleHit(int sound);
  /// PlayAnimation, the state beginning `startTime` clip seconds in; `beatTime` is the audio
  /// time its hit frame is aimed at, when it is.
  void StartMovement(const std::string& anim, float transitionDuration,
                     std::optional<double> beatTime, float startTime);
  /// The song's clip, decoded on first use; keeps the current and the previous song decoded.
  engine::audio::ClipPtr DecodedClip(Song& song);
  void Trace(TraceEvent event) const;
  engine::anim::Animator* Anim() const;
  bool IsLoop(const std::string& anim) const;
  void Fail(std::string_view where, std::string_view message) const;

  engine::audio::Device* device_;
  AnimInfo animInfo_;
  Sources sources_;
  std::mt19937 random_;

  engine::audio::SourceId music_;
  std::array<engine::audio::SourceId, 8> hits_{};
  std::array<engine::audio::SourceId, 2> voices_{};
  std::array<int, 4> toggleAS_{};
  int toggleVoiceAnim_ = 0;

  std::vector<Song> songsList_;
  std::optional<Song> currentSong_;
  int currentBPM_ = 0;
  bool isMusicInit_ = false;
  bool isMusicPlaying_ = false;
  bool animationsON_ = false;
  BeatGrid grid_{engine::audio::kSampleRate};
  std::string musicBundle_;
  std::string previousSong_;
  std::vector<std::string> animList_;
  std::size_t currentAnim_ = 0;
  std::size_t nextAnim_ = 0;
  std::string prevAnim_;
  bool isSyncCombo_ = false;
  bool isQuickPunches_ = false;
  bool isInchWorm_ = false;
  bool avatarInBag_ = true;
  bool rotateInchWorm_ = false;
  int punchCounter_ = 0;
  int kickCounter_ = 0;
  int syncComboPlayVoicesCounter_ = 0;
  std::function<void()> onChangeComboCompleted_;
  int currentComboIcon_ = 0;
  bool isMusicOn_ = true;
  bool isSoundsOn_ = true;
  bool isVoicesOn_ = true;
  engine::RoutineId syncRoutine_ = 0;
};

}  // namespace kavro
