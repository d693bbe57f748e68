// The training's bells and instructor voices.
#include "app/training/sound_controller.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/content/installed_files.h"
#include "app/content/my_constants.h"
#include "app/delivery/assets_manager.h"
#include "app/shell/services/crash_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/training/mix.h"
#include "engine/audio/device.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {

// Read at the moment of playing, so a change made in the pause panel applies to what waits.
bool PrefOn(std::string_view key) {
  return engine::Runtime::the().prefs().getInt(key, 1) == 1;
}

// The fixed sounds, decoded once per process and folder: they are small and never change.
engine::audio::ClipPtr GeneratedSound(SOUNDS sound) {
  static std::map<std::filesystem::path, std::map<SOUNDS, engine::audio::ClipPtr>> byFolder;
  const auto folder = fixedSoundsFolder(engine::Runtime::the().resources());
  auto found = byFolder.find(folder);
  if (found == byFolder.end()) {
    std::map<SOUNDS, engine::audio::ClipPtr> m;
    for (SOUNDS s : {SOUNDS::PUNCH_BAG, SOUNDS::BELL1, SOUNDS::BELL2, SOUNDS::BELL3, SOUNDS::BPM}) {
      auto clip = engine::audio::loadClip(folder / (std::string(SoundName(s)) + ".ogg"));
      if (clip)
        m.emplace(s, std::move(clip).value());
      else
        CrashManager::LogException("SoundController.LoadSounds", clip.message());
    }
    found = byFolder.emplace(folder, std::move(m)).first;
  }
  const auto& clips = found->second;
  auto it = clips.find(sound);
  return it == clips.end() ? nullptr : it->second;
}

engine::audio::ClipPtr BundleVoice(std::string_view assetName, std::string_view bundleName) {
  auto* assets = AssetsManager::Instance();
  if (!assets) return nullptr;
  return assets->LoadAsset<engine::audio::ClipPtr>(assetName, bundleName);
}

bool IsBell(SOUNDS sound) {
  return sound == SOUNDS::BELL1 || sound == SOUNDS::BELL2 || sound == SOUNDS::BELL3;
}

}  // namespace

SoundController::SoundController(engine::audio::Device* audio, const TrainingTrace* trace,
                                 VoiceLookup voices, SoundLookup sounds)
    : audio_(audio),
      trace_(trace),
      voices_(voices ? std::move(voices) : VoiceLookup(BundleVoice)),
      sounds_(sounds ? std::move(sounds) : SoundLookup(GeneratedSound)),
      floor_(audio ? &audio->mixer() : nullptr) {}

void SoundController::awake() {
  // Under its own type, as the app's controllers look it up, and under the training's interface.
  (void)InstanceLocator::Bind<SoundController>(this, true);
  (void)InstanceLocator::Bind<ISoundController>(this, true);
  if (!audio_) return;
  auto& mixer = audio_->mixer();
  soundsAudioSource_ = mixer.createSource();
  // The fixed sounds go on while everything else holds for a pause.
  mixer.setIgnoreListenerPause(soundsAudioSource_, true);
  PlaceOnBus(mixer, soundsAudioSource_, MixBus::Bells);
  // The thump is a hit like those on the beat, at their level.
  thumpAudioSource_ = mixer.createSource();
  mixer.setIgnoreListenerPause(thumpAudioSource_, true);
  PlaceOnBus(mixer, thumpAudioSource_, MixBus::Hits);
  for (auto& player : voicePlayers_) {
    player = mixer.createSource();
    PlaceOnBus(mixer, player, MixBus::Voices);
  }
}

void SoundController::onDestroy() {
  // The entry holds the interface's address, which differs from this object's.
  InstanceLocator::Forget(static_cast<ISoundController*>(this));
  if (!audio_) return;
  audio_->mixer().destroySource(soundsAudioSource_);
  audio_->mixer().destroySource(thumpAudioSource_);
  for (auto& player : voicePlayers_) {
    audio_->mixer().destroySource(player);
    player = {};
  }
  soundsAudioSource_ = {};
  thumpAudioSource_ = {};
}

bool SoundController::IsVoicePlaying() const {
  return audio_ && (audio_->mixer().isPlaying(voicePlayers_[0]) ||
                    audio_->mixer().isPlaying(voicePlayers_[1]));
}

bool SoundController::IsSoundPlaying() const {
  return audio_ && (audio_->mixer().isPlaying(soundsAudioSource_) ||
                    audio_->mixer().isPlaying(thumpAudioSource_));
}

void SoundController::SetSoundsVolume(float volume) {
  if (audio_) audio_->mixer().setVolume(soundsAudioSource_, volume);
}

void SoundController::PlaySound(SOUNDS sound) {
  if (!PrefOn(MyConstants::PP_SOUNDS_ON)) return;
  // The thump would muddle what the instructor says.
  if (sound == SOUNDS::PUNCH_BAG && IsVoicePlaying()) return;
  double audioTime = 0;
  if (audio_) {
    const auto source = sound == SOUNDS::PUNCH_BAG ? thumpAudioSource_ : soundsAudioSource_;
    if (auto clip = sounds_(sound)) audio_->mixer().playOneShot(source, clip);
    audioTime = audio_->dspTime();
  }
  if (trace_)
    trace_->emit({IsBell(sound) ? "bell" : "sound",
                  {{"sound", std::string(SoundName(sound))}, {"audio", audioTime}}});
}

void SoundController::PlayVoice(VOICES voice, float wait) {
  startCoroutine(VoiceAfter(voice, wait));
}

engine::Task SoundController::VoiceAfter(VOICES voice, float wait) {
  // Training time: a pause holds the wait.
  if (wait > 0) co_await engine::WaitForSeconds{wait};
  if (!PrefOn(MyConstants::PP_VOICES_ON)) co_return;
  const std::string name(VoiceName(voice));
  // The bundle of the interface language at this moment.
  const std::string_view bundle = MyConstants::GetBundleVoice();
  engine::audio::ClipPtr clip = voices_(name, bundle);
  if (!clip) {
    CrashManager::LogException("SoundController.WaitAndPlayVoice",
                               "no voice clip " + name + " in " + std::string(bundle));
    co_return;
  }
  double audioTime = 0;
  if (audio_) {
    auto& mixer = audio_->mixer();
    // A voice is never cut: the newer one waits for the floor (the voice or name sounding, at
    // most a few seconds), a moment ahead of now so that the music is already down when its
    // first syllable comes.
    const auto length = static_cast<std::int64_t>(clip->frames());
    const std::int64_t wanted =
        mixer.dspFrames() + std::llround(DuckAttackSeconds() * engine::audio::kSampleRate);
    const std::int64_t start = floor_.FirstFree(wanted, length);
    floor_.Take(start, start + length, VoiceFloor::Speaker::Instructor);
    voiceTurn_ = 1 - voiceTurn_;
    const auto player = voicePlayers_[voiceTurn_];
    mixer.setClip(player, clip);
    audioTime = static_cast<double>(start) / engine::audio::kSampleRate;
    mixer.playScheduled(player, audioTime);
  }
  if (trace_) trace_->emit({"voice", {{"clip", name}, {"audio", audioTime}}});
  if (auto* captions = InstanceLocator::Get<ICaptions>()) captions->said(name, audioTime);
}

void SoundController::SetPaused(bool paused) {
  paused_ = paused;
  if (audio_) audio_->mixer().setPaused(paused);
}

}  // namespace kavro
