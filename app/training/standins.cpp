// Recording stand-ins of the training's collaborators.
#include "app/training/standins.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/content/my_constants.h"
#include "app/content/workout.h"
#include "app/shell/crash_manager.h"
#include "app/ui/instance_locator.h"
#include "engine/audio/clip.h"
#include "engine/audio/device.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {
bool PrefOn(std::string_view key) {
  return engine::Runtime::the().prefs().getInt(key, 1) == 1;
}
}  // namespace

int CallLog::count(const std::string& name) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                        [&](const RecordedCall& c) { return c.name == name; }));
}

// ---------------------------------------------------------------------------------------------

namespace {

// The fixed sounds, decoded once per process: they are small and never change.
const engine::audio::ClipPtr& FixedSound(SOUNDS sound) {
  static const auto clips = [] {
    std::map<SOUNDS, engine::audio::ClipPtr> m;
    const char* env = std::getenv("KAVRO_GENERATED");
    const std::filesystem::path folder =
        std::filesystem::path(env && *env ? env : KAVRO_GENERATED_DIR) / "sounds";
    for (SOUNDS s : {SOUNDS::PUNCH_BAG, SOUNDS::BELL1, SOUNDS::BELL2, SOUNDS::BELL3, SOUNDS::BPM}) {
      auto clip = engine::audio::loadClip(folder / (std::string(SoundName(s)) + ".ogg"));
      if (clip)
        m.emplace(s, std::move(clip).value());
      else
        CrashManager::LogException("SoundController.LoadSounds", clip.message());
    }
    return m;
  }();
  static const engine::audio::ClipPtr none;
  auto it = clips.find(sound);
  return it == clips.end() ? none : it->second;
}

bool IsBell(SOUNDS sound) {
  return sound == SOUNDS::BELL1 || sound == SOUNDS::BELL2 || sound == SOUNDS::BELL3;
}

}  // namespace

void StandInSoundController::awake() {
  (void)InstanceLocator::Bind<ISoundController>(this, true);
  if (!audio_) return;
  auto& mixer = audio_->mixer();
  bells_ = mixer.createSource();
  // The bells go on ringing while everything else holds for a pause.
  mixer.setIgnoreListenerPause(bells_, true);
  sounds_ = mixer.createSource();
}

void StandInSoundController::onDestroy() {
  InstanceLocator::Forget(this);
  if (!audio_) return;
  audio_->mixer().destroySource(bells_);
  audio_->mixer().destroySource(sounds_);
}

void StandInSoundController::PlaySound(SOUNDS sound) {
  log_->add("PlaySound", std::string(SoundName(sound)));
  if (!PrefOn(MyConstants::PP_SOUNDS_ON)) return;
  double audioTime = 0;
  if (audio_) {
    if (const auto& clip = FixedSound(sound))
      audio_->mixer().playOneShot(IsBell(sound) ? bells_ : sounds_, clip);
    audioTime = audio_->dspTime();
  }
  if (trace_)
    trace_->emit({IsBell(sound) ? "bell" : "sound",
                  {{"sound", std::string(SoundName(sound))}, {"audio", audioTime}}});
}

void StandInSoundController::PlayVoice(VOICES voice, float wait) {
  log_->add("PlayVoice", std::string(VoiceName(voice)) + "@" + std::to_string(wait));
  startCoroutine(VoiceAfter(voice, wait));
}

engine::Task StandInSoundController::VoiceAfter(VOICES voice, float wait) {
  if (wait > 0) co_await engine::WaitForSeconds{wait};
  // The setting counts at the moment the voice would start.
  if (!PrefOn(MyConstants::PP_VOICES_ON)) co_return;
  if (trace_) trace_->emit({"voice", {{"clip", std::string(VoiceName(voice))}}});
}

void StandInSoundController::SetPaused(bool paused) {
  paused_ = paused;
  if (audio_) audio_->mixer().setPaused(paused);
  log_->add(paused ? "PauseAudio" : "ResumeAudio");
}

// ---------------------------------------------------------------------------------------------

void StandInMessagePanel::awake() {
  (void)InstanceLocator::Bind<IMessagePanelController>(this, true);
}
void StandInMessagePanel::onDestroy() {
  InstanceLocator::Forget(this);
}

void StandInMessagePanel::ShowPanel(const std::string& titleText, const std::string& messageText,
                                    float totalTime) {
  log_->add("ShowPanel", titleText + "|" + messageText);
  if (auto* sound = InstanceLocator::Get<ISoundController>()) sound->PlaySound(SOUNDS::BELL2);
  if (trace_)
    trace_->emit(
        {"message", {{"title", titleText}, {"text", messageText}, {"seconds", double{totalTime}}}});
}

// ---------------------------------------------------------------------------------------------

void StandInSyncMusicAnim::InitMusic(std::function<void()> onChangeComboCompleted) {
  log_->add("InitMusic");
  onChangeComboCompleted_ = std::move(onChangeComboCompleted);
}

void StandInSyncMusicAnim::PlayMusic(int bpm) {
  log_->add("PlayMusic", std::to_string(bpm));
}

void StandInSyncMusicAnim::StopAnimations() {
  log_->add("StopAnimations");
  if (playing_) stopCoroutine(playing_);
  playing_ = 0;
}

void StandInSyncMusicAnim::InitSoundsSettings() {
  log_->add("InitSoundsSettings");
}

void StandInSyncMusicAnim::ChangeCombo(const WorkoutLine& workoutLine, const Workout& workout) {
  log_->add("ChangeCombo", workoutLine.round + ":" + workoutLine.combos);
  if (playing_) stopCoroutine(playing_);
  playing_ = 0;
  if (workoutLine.type == MyConstants::LINE_COMBO) {
    auto beats = workout.GetAnimList(workoutLine);
    if (beats && !beats->empty())
      playing_ = startCoroutine(PlayCombos(std::move(beats).value(), workoutLine.bpm));
  }
  if (onChangeComboCompleted_) onChangeComboCompleted_();
}

engine::Task StandInSyncMusicAnim::PlayCombos(std::vector<std::string> beats, int bpm) {
  const double beat = 60.0 / std::max(1, bpm);
  constexpr std::size_t kBeatsPerCombo = 8;
  for (std::size_t i = 0;; ++i) {
    const std::string& name = beats[i % beats.size()];
    const std::string type = movementType_ ? movementType_(name) : std::string();
    if (type == MyConstants::ANIM_TYPE_PUNCHES) ++punches_;
    if (type == MyConstants::ANIM_TYPE_KICKS) ++kicks_;
    co_await engine::WaitForSeconds{beat};
    if ((i + 1) % kBeatsPerCombo == 0 && onLoadNextCombo) onLoadNextCombo();
  }
}

// ---------------------------------------------------------------------------------------------

void StandInLevelManager::awake() {
  (void)InstanceLocator::Bind<ILevelManager>(this, true);
}
void StandInLevelManager::onDestroy() {
  InstanceLocator::Forget(this);
}

void StandInLevelManager::LoadLevel(const std::string& levelName) {
  log_->add("LoadLevel", levelName);
  if (trace_) trace_->emit({"level", {{"name", levelName}}});
  runtime().time().setTimeScale(1);
  (void)runtime().scenes().loadSceneAsync(levelName);
}

void StandInLevelManager::RestartLevel() {
  log_->add("RestartLevel");
  if (trace_) trace_->emit({"level", {{"name", runtime().scenes().activeSceneName()}}});
  runtime().time().setTimeScale(1);
  (void)runtime().scenes().reloadActiveScene();
}

// ---------------------------------------------------------------------------------------------

void StandInNotifications::ScheduleAllNotifications(int days) {
  log_->add("ScheduleAllNotifications", std::to_string(days));
}

void StandInAvatar::Setup(const User& user, int stance) {
  log_->add("AvatarSetup", name_ + " stance=" + std::to_string(stance));
  (void)user;
  stance_ = stance;
}

// ---------------------------------------------------------------------------------------------

void StandInSectionPanel::Setup(const WorkoutLine* currentWorkoutLine,
                                GoToWorkoutLineFn onGoToWorkoutLine, GoToRoundFn onGoToRound,
                                std::function<void()> onCloseButton) {
  log_->add("SectionPanel", currentWorkoutLine ? currentWorkoutLine->combos : std::string());
  onGoToWorkoutLine_ = std::move(onGoToWorkoutLine);
  onGoToRound_ = std::move(onGoToRound);
  onCloseButton_ = std::move(onCloseButton);
  open_ = true;
}

void StandInSectionPanel::PickRound(const std::string& round, int positionInRound) {
  if (!open_) return;
  onGoToRound_(round, positionInRound);
  Close();
}

void StandInSectionPanel::PickLine(const WorkoutLine& line, int positionInRound) {
  if (!open_) return;
  onGoToWorkoutLine_(line, positionInRound);
  Close();
}

void StandInSectionPanel::Close() {
  if (!open_) return;
  open_ = false;
  if (onCloseButton_) onCloseButton_();
}

}  // namespace kavro
