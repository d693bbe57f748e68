// SyncMusicAnim: keeps the coach on the beat. Plays a song of the line's tempo and runs a beat
// grid on the audio clock; one beat ahead of each beat it schedules the hit sound and the spoken
// movement name sample-exactly and starts the coach's movement so that its hit frame lands on the
// beat. On combo lines it lights the icons beat by beat and counts punches and kicks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/content/anim_info.h"
#include "app/training/beat_grid.h"
#include "app/training/collaborators.h"
#include "app/training/trace.h"
#include "app/training/voice_floor.h"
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
    /// One song of a music bundle, ready to be played streamed (kept encoded); an error when it
    /// cannot be read. Songs are read when they are first chosen. Default: AssetsManager.
    std::function<engine::Result<engine::audio::StreamSourcePtr>(const std::string& bundle,
                                                                 const std::string& name)>
        musicClip;
    /// A clip of the voice bundle by asset name, or null. Default: AssetsManager. A movement's
    /// spoken name is "ANIM_" + name; shorter deliveries of it may sit beside it: "FAST_ANIM_",
    /// "CALL_" (the short callout) and "FAST_CALL_" + name.
    std::function<engine::audio::ClipPtr(const std::string& assetName)> voiceClip;
    /// The floor names share with the instructor (one voice at a time); null: names alone.
    VoiceFloor* voiceFloor = nullptr;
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
  float musicReadiness() const override;

  std::optional<Song> GetSong(int bpmIn);
  /// Fades the music out over `seconds` and lets no other song follow (a run that ends).
  void FadeOutMusic(double seconds);
  /// Whether a song still sounds (or waits to start).
  bool MusicSounding() const;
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
  double hitSoundNextPlayTime() const { return grid_.NextBeatTime(); }
  const BeatGrid& beatGrid() const { return grid_; }
  const std::optional<Song>& currentSong() const { return currentSong_; }
  const std::vector<Song>& songsList() const { return songsList_; }
  int currentComboIcon() const { return currentComboIcon_; }
  const std::string& prevAnim() const { return prevAnim_; }
  /// The player of the song playing now (two take turns, so that songs follow without a gap).
  engine::audio::SourceId musicAudioSource() const { return music_[musicTurn_]; }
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
  /// The song's clip, read on first use; only the playing and the following song keep theirs.
  engine::audio::StreamSourcePtr songClip(Song& song);
  /// A song of `songBpm` for the next start: another of the tempo, the current one again, or,
  /// when the tempo has none, the nearest song played at this tempo. Null: no music at all.
  Song* ChooseSong(int songBpm);
  /// The next song, queued to start on the very sample the playing one ends.
  void QueueNextSong();
  void FollowSongs(std::int64_t nowFrames);
  /// The spoken name of the beat at `beatFrame`: the longest delivery that ends before the next
  /// voice; null when none fits (the beat then keeps its hit sound).
  engine::audio::ClipPtr NameThatFits(const std::string& anim, std::int64_t beatFrame);
  const std::vector<engine::audio::ClipPtr>& NameDeliveries(const std::string& anim);
  /// Where the next name of this line would start, after the beat being scheduled.
  std::int64_t NextNameFrame();
  void Trace(TraceEvent event) const;
  engine::anim::Animator* Anim() const;
  bool IsLoop(const std::string& anim) const;
  void Fail(std::string_view where, std::string_view message) const;

  engine::audio::Device* device_;
  AnimInfo animInfo_;
  Sources sources_;
  std::mt19937 random_;

  std::array<engine::audio::SourceId, 2> music_{};
  std::size_t musicTurn_ = 0;
  std::int64_t songEnd_ = 0;  // frame where the playing song ends
  std::optional<Song> queued_;
  std::int64_t queuedStart_ = 0;
  std::int64_t songPaused_ = 0;
  bool clickWithoutMusic_ = false;
  std::map<std::string, std::vector<engine::audio::ClipPtr>> deliveries_;
  std::string deliveriesBundle_;
  VoiceFloor ownFloor_;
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
