#include "app/training/sync_music_anim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <utility>

#include "app/coach/avatar_controller.h"
#include "app/content/game_data.h"
#include "app/content/installed_files.h"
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

engine::Result<engine::audio::StreamSourcePtr> BundleMusicClip(const std::string& bundle,
                                                               const std::string& name) {
  auto* assets = AssetsManager::Instance();
  if (!assets) return engine::Error{"no AssetsManager"};
  auto clip = assets->LoadAsset<engine::audio::StreamSourcePtr>(name, bundle);
  if (!clip) return engine::Error{"song \"" + name + "\" of " + bundle + " could not be read"};
  return clip;
}

// A clip the voice bundle lacks is no failure here (a bundle may hold only the full names), so
// the bundle's list is asked first.
engine::audio::ClipPtr BundleVoiceClip(const std::string& assetName) {
  auto* assets = AssetsManager::Instance();
  if (!assets) return nullptr;
  const std::string bundle(MyConstants::GetBundleVoice());
  auto it = assets->bundles().find(bundle);
  if (it == assets->bundles().end() || !it->second) return nullptr;
  const auto& list = it->second->assets();
  if (std::none_of(list.begin(), list.end(), [&](const auto& a) { return a.name == assetName; }))
    return nullptr;
  return assets->LoadAsset<engine::audio::ClipPtr>(assetName, bundle);
}

// The hit sounds, decoded once per process and folder: small and never changing.
std::array<engine::audio::ClipPtr, 4> GeneratedHitClips() {
  static std::map<std::filesystem::path, std::array<engine::audio::ClipPtr, 4>> byFolder;
  const auto folder = fixedSoundsFolder(engine::Runtime::the().resources());
  auto found = byFolder.find(folder);
  if (found == byFolder.end()) {
    std::array<engine::audio::ClipPtr, 4> out{};
    for (int i = 0; i < 4; ++i) {
      auto clip = engine::audio::loadClip(folder / ("HIT_" + std::to_string(i) + ".ogg"));
      if (clip)
        out[static_cast<std::size_t>(i)] = std::move(clip).value();
      else
        CrashManager::LogException("SyncMusicAnim.LoadSounds", clip.message());
    }
    found = byFolder.emplace(folder, out).first;
  }
  return found->second;
}

}  // namespace

SyncMusicAnim::SyncMusicAnim(engine::audio::Device* device, AnimInfo animInfo, Sources sources)
    : device_(device),
      animInfo_(std::move(animInfo)),
      sources_(std::move(sources)),
      random_(sources_.seed),
      ownFloor_(device ? &device->mixer() : nullptr) {
  if (!sources_.musicNames) sources_.musicNames = BundleMusicNames;
  if (!sources_.musicClip) sources_.musicClip = BundleMusicClip;
  if (!sources_.voiceClip) sources_.voiceClip = BundleVoiceClip;
  if (!sources_.voiceFloor) sources_.voiceFloor = &ownFloor_;
  if (std::none_of(sources_.hitClips.begin(), sources_.hitClips.end(),
                   [](const auto& c) { return c != nullptr; }))
    sources_.hitClips = GeneratedHitClips();
  if (animInfo_.dict.empty() && !animInfo_.list.empty()) (void)animInfo_.Init();
}

SyncMusicAnim::SyncMusicAnim(engine::audio::Device* device, AnimInfo animInfo)
    : SyncMusicAnim(device, std::move(animInfo), Sources{}) {}

SyncMusicAnim::~SyncMusicAnim() = default;

void SyncMusicAnim::awake() {
  // The loading screen asks it how far the music is prepared.
  (void)InstanceLocator::Bind<ISyncMusicAnim>(this, true);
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
    for (auto& m : music_) {
      m = mixer.createSource();
      PlaceOnBus(mixer, m, MixBus::Music);
    }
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
  InstanceLocator::Forget(this);
  if (!device_) return;
  auto& mixer = device_->mixer();
  for (auto id : music_) mixer.destroySource(id);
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
  // The playing song and the one queued after it; a song fading out keeps its fade. The mixer
  // ducks the music under voices itself (see ConfigureMix).
  if (device_ && music_[0].valid()) {
    device_->mixer().setVolume(music_[musicTurn_], isMusicOn_ ? 1.0f : 0.0f);
    if (queued_) device_->mixer().setVolume(music_[1 - musicTurn_], isMusicOn_ ? 1.0f : 0.0f);
  }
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

engine::audio::StreamSourcePtr SyncMusicAnim::songClip(Song& song) {
  if (!song.clip) {
    auto clip = sources_.musicClip(musicBundle_, song.clipName);
    if (!clip || !clip.value() || clip.value()->frames() == 0) {
      Fail("SyncMusicAnim.InitMusic",
           clip ? "song \"" + song.clipName + "\" is empty" : clip.message());
      return nullptr;
    }
    song.clip = std::move(clip).value();
  }
  // Two songs at most keep their encoded bytes (some megabytes each): the one playing and the
  // one that starts next. They are decoded only a few seconds ahead as they play.
  const std::string playing = currentSong_ ? currentSong_->clipName : std::string();
  for (auto& s : songsList_)
    if (s.clipName != playing && s.clipName != song.clipName) s.clip.reset();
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

Song* SyncMusicAnim::ChooseSong(int songBpm) {
  // A song that cannot be read is dropped from the choice and another one taken.
  for (;;) {
    auto song = GetSong(songBpm);
    // No other song of the tempo: the current one goes on (again from its start).
    if (!song && currentSong_ && currentSong_->bpm == songBpm) song = currentSong_;
    if (!song) break;
    auto it = std::find_if(songsList_.begin(), songsList_.end(),
                           [&](const Song& s) { return s.clipName == song->clipName; });
    if (it == songsList_.end()) break;
    if (songClip(*it)) return &*it;
    const bool wasCurrent = currentSong_ && currentSong_->clipName == it->clipName;
    songsList_.erase(it);
    if (wasCurrent) currentSong_.reset();
  }
  // The tempo has no song: the nearest one, played at this tempo (resampled; its pitch moves a
  // little), becomes a song of the tempo. The beat never stops.
  Song* nearest = nullptr;
  for (auto& s : songsList_)
    if (!nearest || std::abs(s.bpm - songBpm) < std::abs(nearest->bpm - songBpm) ||
        (std::abs(s.bpm - songBpm) == std::abs(nearest->bpm - songBpm) &&
         s.num_played < nearest->num_played))
      nearest = &s;
  if (!nearest || nearest->bpm <= 0) return nullptr;
  const auto source = songClip(*nearest);
  if (!source) return nullptr;
  auto fitted = engine::audio::playedAt(source, static_cast<double>(songBpm) / nearest->bpm,
                                        std::to_string(songBpm) + " from " + nearest->clipName);
  if (!fitted) {
    Fail("SyncMusicAnim.PlayMusic", fitted.message());
    return nullptr;
  }
  Fail("SyncMusicAnim.GetSong", "No song for BPM " + std::to_string(songBpm) + ": " +
                                    nearest->clipName + " plays at that tempo");
  Song song;
  song.clipName = fitted.value()->name();
  song.bpm = songBpm;
  song.clip = std::move(fitted).value();
  songsList_.push_back(std::move(song));
  return &songsList_.back();
}

void SyncMusicAnim::PlayMusic(int bpm) {
  if (!isMusicInit_ || bpm <= 0) return;
  if (device_) device_->mixer().setPaused(false);
  if (isMusicPlaying_ && bpm == currentBPM_) return;
  currentBPM_ = bpm;
  const int songBpm = bpm < kSlowLineBpm ? bpm * 2 : bpm;
  Song* chosen = ChooseSong(songBpm);
  const std::int64_t nowFrames = device_ ? device_->mixer().dspFrames() : 0;
  const std::int64_t startFrames =
      nowFrames + static_cast<std::int64_t>(kMusicStartDelay * engine::audio::kSampleRate);
  const double start = static_cast<double>(startFrames) / engine::audio::kSampleRate;
  if (device_) {
    auto& mixer = device_->mixer();
    // The song of the old tempo fades out over the second before the new one begins, and ends
    // there; a song queued after it gives way to the new one on the other player.
    const auto old = music_[musicTurn_];
    if (mixer.isPlaying(old)) {
      // Down a little before the end, so that nothing is left to cut.
      mixer.setVolume(old, 0.0f, kMusicStartDelay - 0.05);
      mixer.setScheduledEndTime(old, start);
    }
    musicTurn_ = 1 - musicTurn_;
    if (!chosen) mixer.stop(music_[musicTurn_]);
  }
  queued_.reset();
  if (chosen) {
    ++chosen->num_played;
    currentSong_ = *chosen;
    songEnd_ = startFrames + static_cast<std::int64_t>(chosen->clip->frames());
    if (device_) {
      auto& mixer = device_->mixer();
      const auto player = music_[musicTurn_];
      mixer.setStream(player, chosen->clip);
      mixer.setVolume(player, isMusicOn_ ? 1.0f : 0.0f);
      mixer.playScheduled(player, start);
    }
    Trace({"music",
           {{"song", chosen->clipName},
            {"bpm", std::int64_t{chosen->bpm}},
            {"start", start},
            {"frame", startFrames}}});
  } else {
    currentSong_.reset();
  }
  // Without any song the beat is kept by a tick on every beat.
  clickWithoutMusic_ = !chosen;
  if (device_) songPaused_ = device_->mixer().pausedFrames();
  grid_.Start(startFrames, bpm, device_ ? device_->mixer().pausedFrames() : 0);
  isMusicPlaying_ = true;
}

void SyncMusicAnim::FadeOutMusic(double seconds) {
  isMusicPlaying_ = false;
  queued_.reset();
  if (!device_) return;
  auto& mixer = device_->mixer();
  const double end = device_->dspTime() + seconds;
  for (auto player : music_) {
    if (!mixer.isPlaying(player)) continue;
    mixer.setVolume(player, 0.0f, seconds * 0.95);
    mixer.setScheduledEndTime(player, end);
  }
}

float SyncMusicAnim::musicReadiness() const {
  if (!device_ || !isMusicInit_) return 1.0f;
  if (!currentSong_) return clickWithoutMusic_ ? 1.0f : 0.0f;
  // A second decoded ahead is plenty: from then on the decoding outruns the playing.
  return static_cast<float>(
      device_->mixer().streamPrepared(music_[musicTurn_], engine::audio::kSampleRate));
}

bool SyncMusicAnim::MusicSounding() const {
  return device_ &&
         (device_->mixer().isPlaying(music_[0]) || device_->mixer().isPlaying(music_[1]));
}

void SyncMusicAnim::QueueNextSong() {
  const int songBpm = currentBPM_ < kSlowLineBpm ? currentBPM_ * 2 : currentBPM_;
  Song* next = ChooseSong(songBpm);
  if (!next) return;
  // The next song starts on the very sample the playing one ends. When that sample is a beat of
  // the grid (songs are whole bars), the grid goes on from the new song's own beats; otherwise
  // the song waits for the next beat, so the phase is kept either way.
  std::int64_t start = songEnd_;
  std::int64_t beat = grid_.BeatNear(start);
  if (std::llabs(grid_.BeatFrame(beat) - start) > engine::audio::kSampleRate / 1000) {
    if (grid_.BeatFrame(beat) < start) ++beat;
    start = grid_.BeatFrame(beat);
  }
  grid_.ContinueAt(start, beat);
  ++next->num_played;
  queued_ = *next;
  queuedStart_ = start;
  const double at = static_cast<double>(start) / engine::audio::kSampleRate;
  auto& mixer = device_->mixer();
  const auto player = music_[1 - musicTurn_];
  mixer.setStream(player, next->clip);
  mixer.setVolume(player, isMusicOn_ ? 1.0f : 0.0f);
  mixer.playScheduled(player, at);
  Trace({"music",
         {{"song", next->clipName},
          {"bpm", std::int64_t{next->bpm}},
          {"start", at},
          {"frame", start},
          {"follows", true}}});
}

// Queues the next song a little before the playing one ends and takes it as the playing one
// once it has begun.
void SyncMusicAnim::FollowSongs(std::int64_t nowFrames) {
  auto& mixer = device_->mixer();
  const std::int64_t held = mixer.pausedFrames();
  songEnd_ += held - songPaused_;
  queuedStart_ += held - songPaused_;
  songPaused_ = held;
  constexpr std::int64_t kQueueAhead = 3 * engine::audio::kSampleRate;
  if (currentSong_ && !queued_ && songEnd_ - nowFrames < kQueueAhead) QueueNextSong();
  if (queued_ && nowFrames >= queuedStart_) {
    musicTurn_ = 1 - musicTurn_;
    currentSong_ = queued_;
    songEnd_ = queuedStart_ + static_cast<std::int64_t>(currentSong_->clip->frames());
    queued_.reset();
  }
  // Nothing could be queued in time (or the song was stopped): start again as a line would.
  if (currentSong_ && !queued_ && nowFrames > songEnd_ + 1 &&
      !mixer.isPlaying(music_[musicTurn_])) {
    isMusicPlaying_ = false;
    PlayMusic(currentBPM_);
  }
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

  FollowSongs(mixer.dspFrames());
}

void SyncMusicAnim::Beat(double now, bool trainingPaused) {
  // A beat due while the training is held (time scale 0) only keeps the phase: its movement
  // and icon would otherwise all fire together when the training continues.
  if (!animationsON_ || animList_.empty() || trainingPaused) return;
  auto& mixer = device_->mixer();
  currentAnim_ = nextAnim_;
  nextAnim_ = (nextAnim_ + 1) % animList_.size();
  const std::string& a = animList_[currentAnim_];

  const std::int64_t beatFrame = grid_.NextBeatFrame();
  VoiceFloor& floor = *sources_.voiceFloor;
  if (isVoicesOn_ && syncComboPlayVoicesCounter_ > 0 &&
      (!IsLoop(a) || a == "GUARD" || a != prevAnim_)) {
    if (a != "GUARD" && a != "R") {
      // Spoken only when it can be heard whole: never cut, never over another voice.
      if (auto clip = NameThatFits(a, beatFrame)) {
        auto player = voices_[static_cast<std::size_t>(toggleVoiceAnim_)];
        const std::string name = clip->name();
        floor.Take(beatFrame, beatFrame + static_cast<std::int64_t>(clip->frames()),
                   VoiceFloor::Speaker::Name);
        mixer.setClip(player, std::move(clip));
        mixer.playScheduled(player, grid_.NextBeatTime());
        toggleVoiceAnim_ = 1 - toggleVoiceAnim_;
        Trace({"spoken", {{"clip", name}, {"audio", grid_.NextBeatTime()}}});
        if (auto* captions = InstanceLocator::Get<ICaptions>())
          captions->said(name, grid_.NextBeatTime());
      }
    }
    --syncComboPlayVoicesCounter_;
  }

  bool hit = false;
  if (isSoundsOn_) {
    auto hasSound = animInfo_.HasSound(a);
    if (!hasSound) {
      Fail("SyncMusicAnim.Update", hasSound.message());
    } else if (hasSound.value()) {
      // A name on the beat stands for its impact; the neutral tick plays under it.
      const bool named = floor.NameAt(beatFrame);
      auto s = animInfo_.Sound(a);
      const std::string code = s ? s.value() : std::string();
      if (code == "0") {
        ScheduleHit(0);
        hit = true;
      } else if (!named && (code == "1" || code == "2" || code == "3")) {
        ScheduleHit(code[0] - '0');
        hit = true;
      }
    } else if (isSyncCombo_) {
      ScheduleHit(0);
      hit = true;
    }
    if (!hit && clickWithoutMusic_) ScheduleHit(0);
  }

  if (syncRoutine_) stopCoroutine(syncRoutine_);
  syncRoutine_ = startCoroutine(PlayAnimationSync(
      a, animList_[nextAnim_], std::max(0.0, grid_.NextBeatTime() - now), grid_.NextBeatTime()));
  if (isSyncCombo_) startCoroutine(IconAfter(a, grid_.beatLength()));
}

const std::vector<engine::audio::ClipPtr>& SyncMusicAnim::NameDeliveries(const std::string& anim) {
  const std::string bundle(MyConstants::GetBundleVoice());
  if (bundle != deliveriesBundle_) {
    deliveries_.clear();
    deliveriesBundle_ = bundle;
  }
  auto it = deliveries_.find(anim);
  if (it != deliveries_.end()) return it->second;
  // Longest first: the full name, the full name said faster, the short callout, the callout
  // said faster.
  std::vector<engine::audio::ClipPtr> list;
  for (const char* prefix : {"ANIM_", "FAST_ANIM_", "CALL_", "FAST_CALL_"})
    if (auto clip = sources_.voiceClip(prefix + anim); clip && clip->frames() > 0)
      list.push_back(std::move(clip));
  return deliveries_.emplace(anim, std::move(list)).first->second;
}

std::int64_t SyncMusicAnim::NextNameFrame() {
  const std::size_t n = animList_.size();
  int remaining = syncComboPlayVoicesCounter_ - 1;  // this beat's name takes one
  for (std::size_t j = 1; j <= n && remaining > 0; ++j, --remaining) {
    const std::string& b = animList_[(currentAnim_ + j) % n];
    if (b == "GUARD" || b == "R") continue;
    if (IsLoop(b) && b == animList_[currentAnim_]) continue;  // a loop running on is not named
    if (NameDeliveries(b).empty()) continue;                  // no voice for it
    return grid_.BeatFrame(grid_.nextBeat() + static_cast<std::int64_t>(j));
  }
  return std::numeric_limits<std::int64_t>::max();
}

engine::audio::ClipPtr SyncMusicAnim::NameThatFits(const std::string& anim,
                                                   std::int64_t beatFrame) {
  VoiceFloor& floor = *sources_.voiceFloor;
  const std::int64_t nextName = NextNameFrame();
  const std::int64_t until =
      std::min(floor.FreeUntil(beatFrame), nextName == std::numeric_limits<std::int64_t>::max()
                                               ? nextName
                                               : nextName - VoiceFloor::kGapFrames);
  for (const auto& clip : NameDeliveries(anim)) {
    const std::int64_t end = beatFrame + static_cast<std::int64_t>(clip->frames());
    if (end <= until && floor.IsFree(beatFrame, end)) return clip;
  }
  return nullptr;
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
