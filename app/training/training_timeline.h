// The training's place in its timeline and its clocks: the line being played and the one before
// it, the time left of the whole training, of the section and of the line, and the time actually
// trained; and the arithmetic of skip, rewind and the section jumps. Plain state and arithmetic,
// no scene: the training controller drives it and runs the change-overs it calls for.
//
// The clocks are doubles: a training summed frame by frame in single precision drifts by seconds
// over an hour.
#pragma once

#include <string>

#include "app/content/workout.h"

namespace kavro {

class TrainingTimeline {
 public:
  /// Rewinding goes back to the line before when the current one is younger than this.
  static constexpr double kRewindToPreviousSeconds = 10;

  /// Starts on `workout` (kept by reference: it must outlive the timeline's use of it), with
  /// the training clock full and no line yet.
  void begin(Workout& workout);
  bool begun() const { return workout_ != nullptr; }

  /// Moves to the next line (the current one becomes the previous one). None left: the
  /// training clock is emptied and null returned.
  const WorkoutLine* next();
  /// The line's change-over begins: its clock is set, and a line that opens a section sets the
  /// section clocks too. Returns whether it opens a section.
  bool openLine();
  /// A frame of training time while a line plays. Returns whether the line has run out.
  bool tick(double dt);

  /// Skip: what is left of the line comes off the training and section clocks. The caller moves
  /// on to the next line.
  void skip();
  /// Rewind: clocks and place as the rules of the line's section say; the caller then moves to
  /// the next line, which is the one to play.
  void rewind();
  /// A jump from the section panel. Returns false when there is nothing to jump to; otherwise
  /// the caller moves to the next line, as after a rewind.
  bool GoToWorkoutLine(const WorkoutLine& target, int workoutPositionInRound);
  bool GoToRound(const std::string& round, int workoutPositionInRound);

  void MovePointersBackward();
  void MovePointersForward();

  /// Clocks the training shows never go below 0.
  void clampShownClocks();
  /// 0 at the start, 1 at the end.
  double trainingDone() const;
  double sectionDone() const;

  const WorkoutLine* currentWorkoutLine = nullptr;
  const WorkoutLine* prevWorkoutLine = nullptr;
  double timeWorkout_Full = 0, timeWorkout_Left = 0;
  double timeRound_Full = 0, timeRound_Left = 0;
  double timeCombo_Left = 0;
  double timeTrained = 0;

 private:
  /// Back to before the first line with full clocks.
  void restartFromFirstLine();

  Workout* workout_ = nullptr;
};

}  // namespace kavro
