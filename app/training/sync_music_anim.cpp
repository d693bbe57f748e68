#include "app/training/sync_music_anim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app/coach/avatar_controller.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/content/workout.h"
#include "app/delivery/assets_manager.h"
#include "app/shell/services/crash_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/training/mix.h"
#include "engine/anim/animator.h"
#include "engine/audio/device.h"
#include "engine/coro/task.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {

constexpr double kMusicStartDelay = 1.0;  // seconds from PlayMusic to the song's first sample
constexpr int kSlowLineBpm = 80;          // slower lines play a song of double tempo
constexpr int kMaxFairPlays = 24;
constexpr double kStepWait = 0.9;
constexpr double kLoadNextComboDelay = 0.4;
constexpr int kIcons = 8;

bool IsRootMotionAnim(std::string_view anim) {
  return anim == "STEP_FRONT" || anim == "STEP_BACK" || anim == "STEP_LEFT" ||
         anim == "STEP_RIGHT" || anim == "STEP_IN_JAB" || anim == "STEP_BACK_JAB";
}

engine::Result<std::vector<std::string>> BundleMusicNames(const std::string& bundle) {
  auto* assets = AssetsManager::Instance();
  if (!assets) return engine::Error{"no AssetsManager"};
  auto it = assets->bundles().find(bundle);
  if (it == assets->bundles().end() || !it->second)
    return engine::Error{"Bundle not loaded: " + bundle};
  std::vector<std::string> names;
  for (const auto& info : it->second->assets())
    if (info.type == engine::bundle::AssetType::Audio) names.push_back(info.name);
  return names;
}

engine::Result<engine::audio::ClipPtr> BundleMusicClip(const std::string& bundle,
                                                       const std::string& name) {
  auto* assets = AssetsManager::Instance();
  if (!assets) return engine::Error{"no AssetsManager"};
  auto clip = assets->LoadAsset<engine::audio::ClipPtr>(name, bundle);
  if (!clip) return engine::Error{"song \"" + name + "\" of " + bundle + " could not be decoded"};
  return clip;
}

engine::audio::ClipPtr BundleVoiceClip(const std::string& assetName) {
  auto* assets = AssetsManager::Instance();
  if (!assets) return nullptr;
  return assets->LoadAsset<engine::audio::ClipPtr>(assetName, MyConstants::GetBundleVoice());
}

// The hit sounds, decoded once per process: small and never changing.
const std::array<engine::audio::ClipPtr, 4>& GeneratedHitClips() {
  static const auto clips = [] {
    std::array<engine::audio::ClipPtr, 4> out{};
    const char* env = std::getenv("KAVRO_GENERATED");
    const std::filesystem::path folder =
        std::filesystem::path(env && *env ? env : KAVRO_GENERATED_DIR) / "sounds";
    for (int i = 0; i < 4; ++i) {
      auto clip = engine::audio::loadClip(folder / ("HIT_" + std::to_string(i) + ".ogg"));
      if (clip)
        out[static_cast<std::size_t>(i)] = std::move(clip).value();
      else
        CrashManager::LogException("SyncMusicAnim.LoadSounds", clip.message());
    }
    return out;
  }();
  return clips;
}

}  // namespace

SyncMusicAnim::SyncMusicAnim(engine::audio::Device* device, AnimInfo animInfo, Sources sources)
    : device_(device),
      animInfo_(std::move(animInfo)),
      sources_(std::move(sources)),
      random_(sources_.seed) {
  if (!sources_.musicNames) sources_.musicNames = BundleMusicNames;
  if (!sources_.musicClip) sources_.musicClip = BundleMusicClip;
  if (!sources_.voiceClip) sources_.voiceClip = BundleVoiceClip;
  if (std::none_of(sources_.hitClips.begin(), sources_.hitClips.end(),
                   [](const auto& c) { return c != nullptr; }))
    sources_.hitClips = GeneratedHitClips();
  if (animInfo_.dict.empty() && !animInfo_.list.empty()) (void)animInfo_.Init();
}

SyncMusicAnim::SyncMusicAnim(engine::audio::Device* device, AnimInfo animInfo)
    : SyncMusicAnim(device, std::move(animInfo), Sources{}) {}

SyncMusicAnim::~SyncMusicAnim() = default;

void SyncMusicAnim::awake() {
  // Without a catalogue from the scene, this scene's own copy of the built-in one.
  if (animInfo_.dict.empty()) {
    auto loaded = AnimInfo::Load(runtime().resources());
    if (loaded)
      animInfo_ = std::move(loaded).value();
    else
      Fail("SyncMusicAnim.Awake", loaded.message());
  }
  if (device_) {
    auto& mixer = device_->mixer();
    music_ = mixer.createSource();
    PlaceOnBus(mixer, music_, MixBus::Music);
    for (std::size_t i = 0; i < hits_.size(); ++i) {
      hits_[i] = mixer.createSource();
      mixer.setClip(hits_[i], sources_.hitClips[i / 2]);
      PlaceOnBus(mixer, hits_[i], MixBus::Hits);
    }
    for (auto& v : voices_) {
      v = mixer.createSource();
      PlaceOnBus(mixer, v, MixBus::Names);
    }
  }
  InitSoundsSettings();
}

void SyncMusicAnim::onDestroy() {
  if (!device_) return;
  auto& mixer = device_->mixer();
  mixer.destroySource(music_);
  for (auto id : hits_) mixer.destroySource(id);
  for (auto id : voices_) mixer.destroySource(id);
}

void SyncMusicAnim::Fail(std::string_view where, std::string_view message) const {
  CrashManager::LogException(where, message);
}

void SyncMusicAnim::Trace(TraceEvent event) const {
  if (sources_.trace) sources_.trace->emit(std::move(event));
}

engine::anim::Animator* SyncMusicAnim::Anim() const {
  if (sources_.animator) return sources_.animator();
  if (auto* avatar = dynamic_cast<AvatarController*>(avatarAnimator))
    return &avatar->avatarAnimator();
  return nullptr;
}

bool SyncMusicAnim::IsLoop(const std::string& anim) const {
  auto loop = animInfo_.IsLoop(anim);
  return loop && loop.value();
}

void SyncMusicAnim::InitSoundsSettings() {
  auto on = [](std::string_view key) { return engine::Runtime::the().prefs().getInt(key, 1) == 1; };
  isMusicOn_ = on(MyConstants::PP_MUSIC_ON);
  isSoundsOn_ = on(MyConstants::PP_SOUNDS_ON);
  isVoicesOn_ = on(MyConstants::PP_VOICES_ON);
}

// ---- music ------------------------------------------------------------------------------------

void SyncMusicAnim::InitMusic(std::function<void()> onChangeComboCompleted) {
  onChangeComboCompleted_ = std::move(onChangeComboCompleted);
  auto type = static_cast<MusicType>(GameData::musicType);
  if (type == MusicType::NONE) type = MusicType::EDM;
  auto bundle = MyConstants::MUSIC_TYPE_ASSET_BUNDLE_ID.find(type);
  if (bundle == MyConstants::MUSIC_TYPE_ASSET_BUNDLE_ID.end()) {
    Fail("SyncMusicAnim.InitMusic", "Unknown music type: " + std::to_string(GameData::musicType));
    return;
  }
  musicBundle_ = std::string(bundle->second);
  auto names = sources_.musicNames(musicBundle_);
  if (!names) {
    Fail("SyncMusicAnim.InitMusic", names.message());
    return;
  }
  std::vector<Song> songs;
  for (auto& name : names.value()) {
    auto song = Song::FromClip(nullptr, name);
    if (!song) {
      Fail("SyncMusicAnim.InitMusic", song.message());
      return;
    }
    songs.push_back(std::move(song).value());
  }
  songsList_ = std::move(songs);
  isMusicInit_ = true;
}

engine::audio::ClipPtr SyncMusicAnim::DecodedClip(Song& song) {
  if (!song.clip) {
    auto clip = sources_.musicClip(musicBundle_, song.clipName);
    if (!clip || !clip.value()) {
      Fail("SyncMusicAnim.InitMusic",
           clip ? "song \"" + song.clipName + "\" is empty" : clip.message());
      return nullptr;
    }
    song.clip = std::move(clip).value();
  }
  // Two songs at most stay decoded: the one starting and the one before it, which a line of
  // the other tempo usually comes back to.
  if (song.clipName != previousSong_ &&
      (!currentSong_ || currentSong_->clipName != song.clipName)) {
    const std::string keep = currentSong_ ? currentSong_->clipName : std::string();
    for (auto& s : songsList_)
      if (s.clipName != keep && s.clipName != song.clipName) s.clip.reset();
    previousSong_ = keep;
  }
  return song.clip;
}

std::optional<Song> SyncMusicAnim::GetSong(int bpmIn) {
  std::vector<Song*> candidates;
  for (auto& s : songsList_)
    if (s.bpm == bpmIn && (!currentSong_ || s.clipName != currentSong_->clipName))
      candidates.push_back(&s);
  if (candidates.empty()) return std::nullopt;
  int least = candidates.front()->num_played;
  for (auto* c : candidates) least = std::min(least, c->num_played);
  std::erase_if(candidates, [&](Song* c) { return c->num_played != least; });
  if (least >= kMaxFairPlays)
    Fail("SyncMusicAnim.GetSong", "No valid song found for BPM: " + std::to_string(bpmIn));
  std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
  return *candidates[pick(random_)];
}

void SyncMusicAnim::PlayMusic(int bpm) {
  if (!isMusicInit_ || bpm <= 0) return;
  if (device_) device_->mixer().setPaused(false);
  if (isMusicPlaying_ && bpm == currentBPM_) return;
  currentBPM_ = bpm;
  const int songBpm = bpm < kSlowLineBpm ? bpm * 2 : bpm;
  // A song that does not decode is dropped from the choice and another one taken.
  Song* chosen = nullptr;
  for (;;) {
    auto song = GetSong(songBpm);
    // No other song of the tempo: the current one goes on (again from its start) when it has
    // the tempo; otherwise the grid runs without music.
    if (!song && currentSong_ && currentSong_->bpm == songBpm) song = currentSong_;
    if (!song) break;
    auto it = std::find_if(songsList_.begin(), songsList_.end(),
                           [&](const Song& s) { return s.clipName == song->clipName; });
    if (it == songsList_.end()) break;
    if (DecodedClip(*it)) {
      chosen = &*it;
      break;
    }
    const bool wasCurrent = currentSong_ && currentSong_->clipName == it->clipName;
    songsList_.erase(it);
    if (wasCurrent) currentSong_.reset();
  }
  // Read after decoding, so the song still starts a full second ahead.
  const std::int64_t nowFrames = device_ ? device_->mixer().dspFrames() : 0;
  const std::int64_t startFrames =
      nowFrames + static_cast<std::int64_t>(kMusicStartDelay * engine::audio::kSampleRate);
  const double start = static_cast<double>(startFrames) / engine::audio::kSampleRate;
  if (chosen) {
    ++chosen->num_played;
    currentSong_ = *chosen;
    if (device_) {
      auto& mixer = device_->mixer();
      mixer.setClip(music_, chosen->clip);
      mixer.playScheduled(music_, start);
    }
    Trace({"music",
           {{"song", chosen->clipName},
            {"bpm", std::int64_t{chosen->bpm}},
            {"start", start},
            {"frame", startFrames}}});
  } else {
    currentSong_.reset();
    if (device_) device_->mixer().stop(music_);
  }
  grid_.Start(startFrames, bpm, device_ ? device_->mixer().pausedFrames() : 0);
  isMusicPlaying_ = true;
}

// ---- beat grid --------------------------------------------------------------------------------

void SyncMusicAnim::update() {
  if (!isMusicPlaying_ || !device_) return;
  auto& mixer = device_->mixer();
  const double now = device_->dspTime();
  // While the audio is paused the song holds its place and so do the starts already scheduled;
  // the grid moves by exactly the frames the audio was held, so beats and music still agree.
  grid_.FollowPause(mixer.pausedFrames());
  if (mixer.paused()) return;
  const bool trainingPaused = runtime().time().timeScale() <= 0;
  while (grid_.Due(now)) {
    Beat(now, trainingPaused);
    grid_.Advance();
  }

  // The mixer ducks the music under voices itself (see ConfigureMix); here only on or off.
  mixer.setVolume(music_, isMusicOn_ ? 1.0f : 0.0f);

  if (currentSong_ && !mixer.isPlaying(music_)) {
    isMusicPlaying_ = false;
    PlayMusic(currentBPM_);
  }
}

void SyncMusicAnim::Beat(double now, bool trainingPaused) {
  // A beat due while the training is held (time scale 0) only keeps the phase: its movement
  // and icon would otherwise all fire together when the training continues.
  if (!animationsON_ || animList_.empty() || trainingPaused) return;
  auto& mixer = device_->mixer();
  currentAnim_ = nextAnim_;
  nextAnim_ = (nextAnim_ + 1) % animList_.size();
  const std::string& a = animList_[currentAnim_];

  if (isVoicesOn_ && syncComboPlayVoicesCounter_ > 0 &&
      (!IsLoop(a) || a == "GUARD" || a != prevAnim_)) {
    if (a != "GUARD" && a != "R") {
      if (auto clip = sources_.voiceClip("ANIM_" + a)) {
        auto player = voices_[static_cast<std::size_t>(toggleVoiceAnim_)];
        mixer.setClip(player, std::move(clip));
        mixer.playScheduled(player, grid_.NextBeatTime());
        toggleVoiceAnim_ = 1 - toggleVoiceAnim_;
        Trace({"spoken", {{"clip", "ANIM_" + a}, {"audio", grid_.NextBeatTime()}}});
        if (auto* captions = InstanceLocator::Get<ICaptions>())
          captions->Said("ANIM_" + a, grid_.NextBeatTime());
      }
    }
    --syncComboPlayVoicesCounter_;
  }

  if (isSoundsOn_) {
    auto hasSound = animInfo_.HasSound(a);
    if (!hasSound) {
      Fail("SyncMusicAnim.Update", hasSound.message());
    } else if (hasSound.value()) {
      const bool talking = mixer.isPlaying(voices_[0]) || mixer.isPlaying(voices_[1]);
      auto s = animInfo_.Sound(a);
      const std::string code = s ? s.value() : std::string();
      if (code == "0")
        ScheduleHit(0);
      else if (!talking && (code == "1" || code == "2" || code == "3"))
        ScheduleHit(code[0] - '0');
    } else if (isSyncCombo_) {
      ScheduleHit(0);
    }
  }

  if (syncRoutine_) stopCoroutine(syncRoutine_);
  syncRoutine_ = startCoroutine(PlayAnimationSync(
      a, animList_[nextAnim_], std::max(0.0, grid_.NextBeatTime() - now), grid_.NextBeatTime()));
  if (isSyncCombo_) startCoroutine(IconAfter(a, grid_.beatLength()));
}

void SyncMusicAnim::ScheduleHit(int sound) {
  auto& toggle = toggleAS_[static_cast<std::size_t>(sound)];
  device_->mixer().playScheduled(hits_[static_cast<std::size_t>(sound * 2 + toggle)],
                                 grid_.NextBeatTime());
  toggle = 1 - toggle;
  Trace({"hit", {{"sound", std::int64_t{sound}}, {"audio", grid_.NextBeatTime()}}});
}

// ---- movements --------------------------------------------------------------------------------

void SyncMusicAnim::ChangeCombo(const WorkoutLine& workoutLine, const Workout& workout) {
  auto list = workout.GetAnimList(workoutLine);
  if (list) {
    animList_ = std::move(list).value();
  } else {
    Fail("SyncMusicAnim.ChangeCombo", list.message());
    animList_.clear();
  }
  isSyncCombo_ = workoutLine.type == MyConstants::LINE_COMBO;
  isQuickPunches_ = workoutLine.combos == "QUICK_PUNCHES";
  isInchWorm_ = workoutLine.combos == "INCH_WORM";
  startCoroutine(StartAnimations());
  if (onChangeComboCompleted_) onChangeComboCompleted_();
  currentComboIcon_ = 0;
}

engine::Task SyncMusicAnim::StartAnimations() {
  if (auto* a = Anim()) {
    const float t = a->normalizedTime();
    if (t < 1.0f && a->currentLength() > 0)
      co_await engine::WaitForSeconds{a->currentLength() * (1.0 - t)};
  }
  const bool wantsBag = isSyncCombo_ || isQuickPunches_;
  if (avatarInBag_ && !wantsBag) {
    PlayAnimation("STEP_BACK", 0.1f);
    co_await engine::WaitForSeconds{kStepWait};
  } else if (!avatarInBag_ && wantsBag) {
    PlayAnimation("STEP_FRONT", 0.1f);
    co_await engine::WaitForSeconds{kStepWait};
    if (auto* a = Anim()) a->setPosition({});
  }
  if (isInchWorm_) {
    if (!rotateInchWorm_ && sources_.rotateCoach) sources_.rotateCoach(90.0f);
    rotateInchWorm_ = true;
  } else if (rotateInchWorm_) {
    rotateInchWorm_ = false;
    if (sources_.rotateCoach) sources_.rotateCoach(-90.0f);
  }
  syncComboPlayVoicesCounter_ = isSyncCombo_ ? 3 * static_cast<int>(animList_.size()) : 1000;
  nextAnim_ = 0;
  currentComboIcon_ = 0;
  animationsON_ = true;
}

engine::Task SyncMusicAnim::PlayAnimationSync(std::string anim, std::string nextAnimT, double lead,
                                              double beatTime) {
  const bool loop = IsLoop(anim);
  if (loop && anim == prevAnim_) co_return;
  auto* a = Anim();
  const double beat = grid_.beatLength();
  bool aimed = false;      // its hit frame is put on the beat
  float startTime = 0.0f;  // clip seconds it begins in, when its routine woke up late
  if (anim == "GUARD") {
    if (a) {
      const double wait = (0.9 - a->normalizedTime()) * a->currentLength();
      if (wait > 0) co_await engine::WaitForSeconds{wait};
      if ((a = Anim())) a->setSpeed(static_cast<float>(beat <= 0.75 ? 1 / (2 * beat) : 1 / beat));
    }
  } else if (loop && a) {
    // Every loop is authored at half a second of clip per beat with its accents on the beats;
    // run at the guard's rate and begun that far before the end of a period that its first
    // frame comes on the beat, its punches, steps and strikes land on the grid at any tempo.
    const double speed = beat <= 0.75 ? 1 / (2 * beat) : 1 / beat;
    a->setSpeed(static_cast<float>(speed));
    if (const auto len = a->clipLength(AnimInfo::FixAnim(anim)); len && *len > 0) {
      const double ahead = std::fmod(std::max(0.0, lead) * speed, static_cast<double>(*len));
      startTime = static_cast<float>(std::fmod(*len - ahead, static_cast<double>(*len)));
    }
  } else if (!loop && a) {
    auto hpr = animInfo_.GetHitSoundPercent(anim);
    const double hp = hpr ? hpr.value() : 0.0;
    const auto len = a->clipLength(AnimInfo::FixAnim(anim));
    if (len && *len > 0) {
      const double clipLength = *len;
      double adjusted;
      if (nextAnimT == "GUARD") {
        adjusted = std::min(clipLength, 2 * beat);
        while (adjusted + (beat - adjusted * hp) > 2 * beat) {
          adjusted -= 0.1;
          if (adjusted < beat) break;
        }
      } else {
        adjusted = std::min(clipLength, beat);
      }
      // A hit frame further in than the beat is away could only come late: the clip runs that
      // much faster instead.
      if (hp > 0 && adjusted * hp > lead) adjusted = lead / hp;
      // The routine starts up to a frame late after the beat before; counting the wait from the
      // scheduled beat keeps the hit frame on the hit sound.
      const double wait = lead - adjusted * hp;
      const double due = runtime().time().time() + std::max(0.0, wait);
      if (wait > 0) co_await engine::WaitForSeconds{wait};
      const double speed = adjusted > 0 ? clipLength / adjusted : 1.0;
      if ((a = Anim())) a->setSpeed(static_cast<float>(speed));
      // Woken up to a frame after its time: it begins where it would be had it started on time.
      startTime = static_cast<float>(std::max(0.0, runtime().time().time() - due) * speed);
      aimed = hpr && hp > 0;
    }
  }
  StartMovement(anim, 0.1f, aimed ? std::optional<double>(beatTime) : std::nullopt, startTime);
  prevAnim_ = anim;
}

void SyncMusicAnim::PlayAnimation(const std::string& anim, float transitionDuration) {
  StartMovement(anim, transitionDuration, std::nullopt, 0.0f);
}

void SyncMusicAnim::StartMovement(const std::string& anim, float transitionDuration,
                                  std::optional<double> beatTime, float startTime) {
  if (sources_.trace) {
    TraceEvent e{"anim", {{"name", anim}}};
    if (beatTime) e.fields.emplace_back("beat", *beatTime);
    Trace(std::move(e));
  }
  if (auto* a = Anim()) {
    a->setApplyRootMotion(IsRootMotionAnim(anim));
    a->crossFade(AnimInfo::FixAnim(anim), transitionDuration, startTime);
    if (anim == "STEP_BACK" || anim == "STEP_BACK_JAB") {
      avatarInBag_ = false;
    } else if (anim == "STEP_FRONT" || anim == "STEP_IN_JAB" || anim == "QUICK_PUNCHES") {
      avatarInBag_ = true;
    } else if (prevAnim_ == "SWITCH_STANCES" || prevAnim_ == "SWITCH_STANCES_BACK") {
      a->setBool("Mirror", !a->getBool("Mirror"));
    }
    return;
  }
  if (anim == "STEP_BACK" || anim == "STEP_BACK_JAB") avatarInBag_ = false;
  if (anim == "STEP_FRONT" || anim == "STEP_IN_JAB" || anim == "QUICK_PUNCHES") avatarInBag_ = true;
}

void SyncMusicAnim::StopAnimations() {
  stopAllCoroutines();
  syncRoutine_ = 0;
  animationsON_ = false;
  prevAnim_.clear();
  if (auto* a = Anim()) a->setSpeed(1.0f);
  PlayAnimation("GUARD", 0.0f);
}

// ---- icons ------------------------------------------------------------------------------------

engine::Task SyncMusicAnim::IconAfter(std::string anim, double wait) {
  co_await engine::WaitForSeconds{wait};
  AnimIconAnimation(anim);
}

engine::Task SyncMusicAnim::LoadNextComboAfter(double wait) {
  co_await engine::WaitForSeconds{wait};
  LoadNextCombo();
}

void SyncMusicAnim::AnimIconAnimation(const std::string& anim) {
  if (sources_.playIconAnimation) sources_.playIconAnimation(currentComboIcon_);
  if (currentComboIcon_ == kIcons - 1) startCoroutine(LoadNextComboAfter(kLoadNextComboDelay));
  if (!animList_.empty()) {
    auto type = animInfo_.GetAnimType(anim);
    if (type && type.value() == MyConstants::ANIM_TYPE_PUNCHES) ++punchCounter_;
    if (type && type.value() == MyConstants::ANIM_TYPE_KICKS) ++kickCounter_;
  }
  currentComboIcon_ = (currentComboIcon_ + 1) % kIcons;
}

void SyncMusicAnim::LoadNextCombo() {
  if (onLoadNextCombo) onLoadNextCombo();
}

}  // namespace kavro
