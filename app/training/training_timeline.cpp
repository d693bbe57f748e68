// The timeline cursor and clocks.
#include "app/training/training_timeline.h"

#include <algorithm>

#include "app/content/my_constants.h"
#include "engine/core/log.h"

namespace kavro {

// Keeps a pointer, so the workout must outlive its use here. The round and combo clocks stay at
// zero until openLine reads the first line.
void TrainingTimeline::begin(Workout& workout) {
  workout_ = &workout;
  currentWorkoutLine = prevWorkoutLine = nullptr;
  timeWorkout_Full = timeWorkout_Left = workout.GetWorkoutTime();
  timeRound_Full = timeRound_Left = timeCombo_Left = timeTrained = 0;
}

const WorkoutLine* TrainingTimeline::next() {
  prevWorkoutLine = currentWorkoutLine;
  currentWorkoutLine = workout_->GetNextWorkoutLine();
  // Set outright at the end, so no remainder from uneven frame times is left on the clock.
  if (!currentWorkoutLine) timeWorkout_Left = 0;
  return currentWorkoutLine;
}

bool TrainingTimeline::openLine() {
  const WorkoutLine& line = *currentWorkoutLine;
  // The round clock restarts only when the round's name changes. A jump into the middle of a round
  // relies on this: its previous line has the same round, so the clock the jump has set is kept.
  const bool newSection = !prevWorkoutLine || prevWorkoutLine->round != line.round;
  timeCombo_Left = line.time;
  if (newSection) timeRound_Full = timeRound_Left = workout_->GetCurrentRoundTime();
  return newSection;
}

// Clocks may pass below zero: 0.010 left and a dt of 0.016 give -0.006 and true. clampShownClocks
// evens out the training and round clocks.
bool TrainingTimeline::tick(double dt) {
  timeWorkout_Left -= dt;
  timeTrained += dt;
  timeRound_Left -= dt;
  timeCombo_Left -= dt;
  return timeCombo_Left <= 0;
}

// Takes the unplayed rest off both clocks: with 12 seconds of the combo left, 300 become 288.
// timeTrained is left alone, as that time was not trained.
void TrainingTimeline::skip() {
  timeWorkout_Left -= timeCombo_Left;
  timeRound_Left -= timeCombo_Left;
}

void TrainingTimeline::restartFromFirstLine() {
  timeRound_Left = timeRound_Full;
  timeWorkout_Left = timeWorkout_Full;
  workout_->lastWorkoutLine = 0;
  // With no current line, next() also leaves prevWorkoutLine null, and openLine then starts a new
  // section.
  currentWorkoutLine = nullptr;
}

// Leaves the cursor one line before the one to play, because the caller's next() steps forward
// again. A 30-second line with 22 left has 8 elapsed, which decides between replaying it and going
// to the previous one.
void TrainingTimeline::rewind() {
  const WorkoutLine& line = *currentWorkoutLine;
  const double elapsed = line.time - timeCombo_Left;

  if (line.round == MyConstants::WARMUP) {
    restartFromFirstLine();
    return;
  }
  if (line.round == MyConstants::COOLDOWN) {
    // The cool-down is taken as the end of the training, so both clocks show its full length.
    // Going back to a 30-second line before a 120-second cool-down then gives 30 for the round and
    // 150 for the training.
    timeRound_Left = timeWorkout_Left = timeRound_Full;
    const bool firstOfCooldown = !prevWorkoutLine || prevWorkoutLine->round != line.round;
    if (firstOfCooldown && elapsed < kRewindToPreviousSeconds && prevWorkoutLine) {
      MovePointersBackward();
      timeRound_Left = currentWorkoutLine->time;
      timeWorkout_Left += currentWorkoutLine->time;
    } else {
      while (prevWorkoutLine && prevWorkoutLine->round == currentWorkoutLine->round)
        MovePointersBackward();
    }
    MovePointersBackward();
    return;
  }
  if (elapsed >= kRewindToPreviousSeconds || !prevWorkoutLine) {
    // Replays this line: the elapsed seconds return to both clocks, and one step back lets next()
    // open it again.
    timeRound_Left += elapsed;
    timeWorkout_Left += elapsed;
    MovePointersBackward();
    return;
  }
  const WorkoutLine& prev = *prevWorkoutLine;
  if (prev.round == MyConstants::WARMUP) {
    MovePointersBackward();
    restartFromFirstLine();
    return;
  }
  // Within a round, 2 seconds elapsed and a previous line of 30 give back 32. Across a border the
  // previous line is the last of its round, so just its own time remains there.
  if (prev.round == line.round) {
    timeRound_Left += elapsed + prev.time;
  } else {
    timeRound_Left = prev.time;
  }
  timeWorkout_Left += elapsed + prev.time;
  // Two steps: one onto the previous line, one before it for next().
  MovePointersBackward();
  MovePointersBackward();
}

// Moves the workout's own cursor along with the two pointers; they must stay in step. At the start
// of the list the current line can become null.
void TrainingTimeline::MovePointersBackward() {
  workout_->GetPreviousWorkoutLine();
  currentWorkoutLine = prevWorkoutLine;
  prevWorkoutLine = workout_->GetPreviousWorkoutLineWithoutMove();
}

void TrainingTimeline::MovePointersForward() {
  prevWorkoutLine = currentWorkoutLine;
  currentWorkoutLine = workout_->GetNextWorkoutLine();
}

bool TrainingTimeline::GoToWorkoutLine(const WorkoutLine& target, int workoutPositionInRound) {
  const WorkoutLine& line = *currentWorkoutLine;
  if (target.round == line.round && target.time == line.time && target.combos == line.combos) {
    rewind();
    return true;
  }
  if (target.round == MyConstants::WARMUP) {
    while (prevWorkoutLine && currentWorkoutLine->round != MyConstants::WARMUP)
      MovePointersBackward();
    timeRound_Left = workout_->GetCurrentRoundTime();
    timeWorkout_Left = timeWorkout_Full;
    workout_->lastWorkoutLine = 0;
    currentWorkoutLine = nullptr;
    return true;
  }
  if (target.round == MyConstants::COOLDOWN) {
    const auto& lines = workout_->workoutLineList;
    // Checked first, because the forward search below has no other end: without a cool-down it
    // would run past the last line to a null pointer.
    if (std::none_of(lines.begin(), lines.end(),
                     [](const WorkoutLine& l) { return l.round == MyConstants::COOLDOWN; })) {
      engine::log::warn("GameController.GoToWorkoutLine -- this training has no cool-down");
      return false;
    }
    if (line.round == MyConstants::COOLDOWN) {
      while (prevWorkoutLine && prevWorkoutLine->round != currentWorkoutLine->round)
        MovePointersBackward();
    } else {
      while (currentWorkoutLine->round != MyConstants::COOLDOWN) MovePointersForward();
    }
    timeRound_Left = timeWorkout_Left = workout_->GetCurrentRoundTime();
    MovePointersBackward();
    return true;
  }
  return GoToRound(target.round, workoutPositionInRound);
}

bool TrainingTimeline::GoToRound(const std::string& round, int workoutPositionInRound) {
  const auto& lines = workout_->workoutLineList;
  const auto found = std::find_if(lines.begin(), lines.end(),
                                  [&](const WorkoutLine& l) { return l.round == round; });
  const int first = found == lines.end() ? -1 : static_cast<int>(found - lines.begin());
  const int target = first + workoutPositionInRound;
  // The position counts from zero within the round. A round starting at index 4 and position 2
  // give target 6, which must still belong to that round. Refusal comes before any clock or cursor
  // is touched.
  if (first < 0 || workoutPositionInRound < 0 || target >= static_cast<int>(lines.size()) ||
      lines[static_cast<std::size_t>(target)].round != round) {
    engine::log::warn("GameController.GoToRound -- no line {} in round {}", workoutPositionInRound,
                      round);
    return false;
  }
  workout_->lastWorkoutLine = target;
  // For lines of 60, 30, 30 and 45 with the round starting at the second, position 2 gives 120
  // before and 60 of it in the round. A round of 105 and a training of 165 then both have 45 left.
  double before = 0, beforeInRound = 0;
  for (int i = 0; i < target; ++i) {
    before += lines[static_cast<std::size_t>(i)].time;
    if (i >= first) beforeInRound += lines[static_cast<std::size_t>(i)].time;
  }
  timeRound_Left = workout_->GetRoundTime(round) - beforeInRound;
  timeWorkout_Left = timeWorkout_Full - before;
  currentWorkoutLine = workout_->GetNextWorkoutLine();
  prevWorkoutLine = workout_->GetPreviousWorkoutLineWithoutMove();
  MovePointersBackward();
  return true;
}

void TrainingTimeline::clampShownClocks() {
  timeWorkout_Left = std::max(0.0, timeWorkout_Left);
  timeRound_Left = std::max(0.0, timeRound_Left);
}

// A training of no length counts as done, which also avoids dividing by zero; 75 left of 300 gives
// 0.75.
double TrainingTimeline::trainingDone() const {
  return timeWorkout_Full > 0 ? 1.0 - timeWorkout_Left / timeWorkout_Full : 1.0;
}

double TrainingTimeline::sectionDone() const {
  return timeRound_Full > 0 ? 1.0 - timeRound_Left / timeRound_Full : 1.0;
}

}  // namespace kavro
