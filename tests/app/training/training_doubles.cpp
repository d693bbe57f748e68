// The recording coach and synchroniser.
#include "tests/app/training/training_doubles.h"

#include <algorithm>
#include <map>

#include "app/content/movement_names.h"
#include "app/content/my_constants.h"
#include "app/content/workout.h"
#include "engine/scene/runtime.h"
#include "engine/scene/scene.h"

namespace kavro {

// Matches on the call name alone, so two ChangeCombo entries with different arguments count as 2.
int CallLog::count(const std::string& name) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                        [&](const RecordedCall& c) { return c.name == name; }));
}

void RecordingSyncMusicAnim::InitMusic(std::function<void()> onChangeComboCompleted) {
  log_->add("InitMusic");
  onChangeComboCompleted_ = std::move(onChangeComboCompleted);
}

// Records the tempo only; the beat loop is started by ChangeCombo, with the bpm of the workout
// line.
void RecordingSyncMusicAnim::PlayMusic(int bpm) {
  log_->add("PlayMusic", std::to_string(bpm));
}

void RecordingSyncMusicAnim::StopAnimations() {
  log_->add("StopAnimations");
  if (playing_) stopCoroutine(playing_);
  playing_ = 0;
}

void RecordingSyncMusicAnim::InitSoundsSettings() {
  log_->add("InitSoundsSettings");
}

void RecordingSyncMusicAnim::ChangeCombo(const WorkoutLine& workoutLine, const Workout& workout) {
  log_->add("ChangeCombo", workoutLine.round + ":" + workoutLine.combos);
  // The old loop must stop before a new one starts, or both would keep counting punches and kicks
  // and asking for combos. Zero in playing_ means no loop is running.
  if (playing_) stopCoroutine(playing_);
  playing_ = 0;
  if (workoutLine.type == MyConstants::LINE_COMBO) {
    auto beats = workout.GetAnimList(workoutLine);
    if (beats && !beats->empty())
      playing_ = startCoroutine(PlayCombos(std::move(beats).value(), workoutLine.bpm));
  }
  // Runs before ChangeCombo returns, for every line type, even when no beats were found and no
  // loop started.
  if (onChangeComboCompleted_) onChangeComboCompleted_();
}

// Loops until stopped from outside. The beats are taken by value so they outlive the ChangeCombo
// call, and must not be empty because the index is taken modulo their size.
engine::Task RecordingSyncMusicAnim::PlayCombos(std::vector<std::string> beats, int bpm) {
  // At 120 bpm a beat lasts 0.5 s; zero or negative bpm is raised to 1, giving 60 s.
  const double beat = 60.0 / std::max(1, bpm);
  constexpr std::size_t kBeatsPerCombo = 8;
  for (std::size_t i = 0;; ++i) {
    const std::string& name = beats[i % beats.size()];
    const std::string type = movementType_ ? movementType_(name) : std::string();
    if (type == MyConstants::ANIM_TYPE_PUNCHES) ++punches_;
    if (type == MyConstants::ANIM_TYPE_KICKS) ++kicks_;
    co_await engine::WaitForSeconds{beat};
    // Fires after beats 8, 16 and so on, whatever the list length: with 3 names, beat 8 (i = 7)
    // plays index 1.
    if ((i + 1) % kBeatsPerCombo == 0 && onLoadNextCombo) onLoadNextCombo();
  }
}

void RecordingAvatar::Setup(const User&, int stance) {
  log_->add("AvatarSetup", name_ + " stance=" + std::to_string(stance));
  stance_ = stance;
}

TrainingCoach makeRecordingCoach(engine::Scene& scene) {
  auto& coach = scene.createObject("RecordingCoach").addComponent<RecordingCoach>();
  // Shared with the lookup lambda below, which keeps the map alive after this function returns. If
  // loading the names fails, the map stays empty; for a duplicate name the first type wins.
  auto types = std::make_shared<std::map<std::string, std::string, std::less<>>>();
  if (auto names = LoadMovementNames(engine::Runtime::the().resources()))
    for (const auto& n : names.value()) types->emplace(n.name, n.type);
  auto& sync = scene.createObject("SyncMusicAnim")
                   .addComponent<RecordingSyncMusicAnim>(
                       [types](const std::string& name) {
                         auto it = types->find(name);
                         return it == types->end() ? std::string() : it->second;
                       },
                       &coach.log);
  return {&sync, &coach.manAvatar, &coach.womanAvatar};
}

// Finds the coach by the object name used in makeRecordingCoach, in the active scene only; null if
// the scene, object or component is absent.
RecordingCoach* findRecordingCoach() {
  auto* scene = engine::Runtime::the().scenes().activeScene();
  auto* object = scene ? scene->find("RecordingCoach") : nullptr;
  return object ? object->getComponent<RecordingCoach>() : nullptr;
}

}  // namespace kavro
