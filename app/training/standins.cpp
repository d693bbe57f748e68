// Recording stand-ins of the training's collaborators.
#include "app/training/standins.h"

#include <algorithm>

#include "app/content/my_constants.h"
#include "app/content/workout.h"
#include "app/shell/services/instance_locator.h"
#include "engine/scene/runtime.h"

namespace kavro {

int CallLog::count(const std::string& name) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                        [&](const RecordedCall& c) { return c.name == name; }));
}

// ---------------------------------------------------------------------------------------------

void StandInSyncMusicAnim::InitMusic(std::function<void()> onChangeComboCompleted) {
  log_->add("InitMusic");
  // Kept for ChangeCombo, which calls it at the end of each change.
  onChangeComboCompleted_ = std::move(onChangeComboCompleted);
}

void StandInSyncMusicAnim::PlayMusic(int bpm) {
  log_->add("PlayMusic", std::to_string(bpm));
}

void StandInSyncMusicAnim::StopAnimations() {
  log_->add("StopAnimations");
  // Zero stands for no running routine. The punch and kick counts are kept.
  if (playing_) stopCoroutine(playing_);
  playing_ = 0;
}

void StandInSyncMusicAnim::InitSoundsSettings() {
  log_->add("InitSoundsSettings");
}

void StandInSyncMusicAnim::ChangeCombo(const WorkoutLine& workoutLine, const Workout& workout) {
  log_->add("ChangeCombo", workoutLine.round + ":" + workoutLine.combos);
  // The previous combo's endless routine must end first, or both would count beats and ask for the
  // next combo.
  if (playing_) stopCoroutine(playing_);
  playing_ = 0;
  if (workoutLine.type == MyConstants::LINE_COMBO) {
    auto beats = workout.GetAnimList(workoutLine);
    // PlayCombos takes an index modulo the number of beats, so an empty list must not reach it.
    if (beats && !beats->empty())
      playing_ = startCoroutine(PlayCombos(std::move(beats).value(), workoutLine.bpm));
  }
  // Called for every line, including rests and combos without beats.
  if (onChangeComboCompleted_) onChangeComboCompleted_();
}

engine::Task StandInSyncMusicAnim::PlayCombos(std::vector<std::string> beats, int bpm) {
  // At 120 bpm a beat lasts 0.5 s, so eight take 4 s. A bpm below 1 counts as 1, which avoids
  // dividing by zero.
  const double beat = 60.0 / std::max(1, bpm);
  constexpr std::size_t kBeatsPerCombo = 8;
  // The loop has no end of its own and repeats the beats until the routine is stopped.
  for (std::size_t i = 0;; ++i) {
    const std::string& name = beats[i % beats.size()];
    const std::string type = movementType_ ? movementType_(name) : std::string();
    // A hit is counted as its beat starts, before the wait.
    if (type == MyConstants::ANIM_TYPE_PUNCHES) ++punches_;
    if (type == MyConstants::ANIM_TYPE_KICKS) ++kicks_;
    co_await engine::WaitForSeconds{beat};
    // True after beats 8, 16 and so on, whatever the length of the list.
    if ((i + 1) % kBeatsPerCombo == 0 && onLoadNextCombo) onLoadNextCombo();
  }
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

}  // namespace kavro
