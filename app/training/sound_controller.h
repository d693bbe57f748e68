// SoundController: the training's fixed sounds (bells, punch-bag thump, tempo click) and the
// recorded instructor voice of the interface language.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "app/content/enums.h"
#include "app/training/collaborators.h"
#include "app/training/trace.h"
#include "app/training/voice_floor.h"
#include "engine/audio/clip.h"
#include "engine/audio/mixer.h"
#include "engine/coro/task.h"
#include "engine/scene/object.h"

namespace engine::audio {
class Device;
}

namespace kavro {

/// Binds itself in the InstanceLocator under ISoundController when it wakes and forgets itself
/// when destroyed. Without a device it stays silent but still times and traces its voices.
class SoundController : public engine::Component, public ISoundController, public IAudioPause {
 public:
  /// The clip named `assetName` of the bundle `bundleName`, or null (when the clip or the bundle
  /// is missing). The default asks the content bundle manager.
  using VoiceLookup = std::function<engine::audio::ClipPtr(std::string_view assetName,
                                                           std::string_view bundleName)>;
  /// The clip of a fixed sound, or null. The default decodes "sounds/<NAME>.ogg" of the generated
  /// assets once per process.
  using SoundLookup = std::function<engine::audio::ClipPtr(SOUNDS sound)>;

  explicit SoundController(engine::audio::Device* audio, const TrainingTrace* trace = nullptr,
                           VoiceLookup voices = {}, SoundLookup sounds = {});

  void PlaySound(SOUNDS sound) override;
  void PlayVoice(VOICES voice, float wait) override;
  /// The same as PlayVoice: the routine always runs on this controller.
  void WaitAndPlayVoice(VOICES voice, float wait) override { PlayVoice(voice, wait); }
  /// Holds every sound but the fixed sounds' player (a bell rung during a pause is heard).
  void SetPaused(bool paused) override;
  bool paused() const { return paused_; }

  /// Whether the instructor voice is sounding (the synchroniser ducks the music and drops the
  /// punch-bag thump meanwhile).
  bool IsVoicePlaying() const;
  /// Whether a bell, thump or click still rings.
  bool IsSoundPlaying() const;
  /// The fixed sounds' player volume, 0 … 1 (the synchroniser ducks it under voices).
  void SetSoundsVolume(float volume);

  engine::audio::SourceId soundsAudioSource() const { return soundsAudioSource_; }
  /// The instructor's player used last (two take turns, so a voice waiting for its turn never
  /// cuts the one before it).
  engine::audio::SourceId voicesAudioSource() const { return voicePlayers_[voiceTurn_]; }
  /// One voice at a time: the floor the instructor shares with the spoken names.
  VoiceFloor& voiceFloor() { return floor_; }

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  engine::Task VoiceAfter(VOICES voice, float wait);
  engine::audio::Device* audio_;
  const TrainingTrace* trace_;
  VoiceLookup voices_;
  SoundLookup sounds_;
  engine::audio::SourceId soundsAudioSource_;
  engine::audio::SourceId thumpAudioSource_;
  std::array<engine::audio::SourceId, 2> voicePlayers_{};
  std::size_t voiceTurn_ = 0;
  VoiceFloor floor_;
  bool paused_ = false;
};

}  // namespace kavro
