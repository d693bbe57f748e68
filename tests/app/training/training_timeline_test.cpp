// The timeline cursor and clocks without a scene: where skip, rewind and the section jumps land
// and what the clocks then show, from a table over one small workout; and time trained summed
// exactly over a long training at a high frame rate.
#include "app/training/training_timeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/content/my_constants.h"

namespace kavro {
namespace {

// Warm-up 30+20+25 s; rounds 1 and 2 of a 120 s combo, two 40 s exercises and a 40 s rest;
// cool-down 30+30 s. Lines 0..2 warm-up, 3..6 round 1, 7..10 round 2, 11..12 cool-down: 615 s.
Workout SmallWorkout() {
  Workout w;
  auto add = [&](std::string round, int time, std::string type, std::string combos) {
    w.workoutLineList.push_back({std::move(round), time, std::move(type), 120, std::move(combos)});
  };
  const std::string W(MyConstants::WARMUP), C(MyConstants::COOLDOWN);
  add(W, 30, std::string(MyConstants::LINE_ANIM), "JUMPING_JACKS");
  add(W, 20, std::string(MyConstants::LINE_ANIM), "ARM_CIRCLES");
  add(W, 25, std::string(MyConstants::LINE_ANIM), "SQUATS");
  for (std::string round : {"1", "2"}) {
    add(round, 120, std::string(MyConstants::LINE_COMBO), "0");
    add(round, 40, std::string(MyConstants::LINE_ANIM), "BURPEES");
    add(round, 40, std::string(MyConstants::LINE_ANIM), "PLANK");
    add(round, 40, std::string(MyConstants::LINE_ANIM), std::string(MyConstants::RECOVERY));
  }
  add(C, 30, std::string(MyConstants::LINE_ANIM), "STRETCH");
  add(C, 30, std::string(MyConstants::LINE_ANIM), "BREATHE");
  return w;
}

// Plays lines up to `index` through and `into` seconds of it, as the controller would.
void PlayTo(TrainingTimeline& t, int index, double into) {
  for (int i = 0;; ++i) {
    ASSERT_NE(t.next(), nullptr);
    t.openLine();
    if (i == index) break;
    ASSERT_TRUE(t.tick(t.currentWorkoutLine->time));
  }
  ASSERT_FALSE(t.tick(into));
}

struct Case {
  const char* what;
  int line;
  double into;
  std::function<bool(TrainingTimeline&)> action;
  int nextLine;
  double workoutLeft;
  double roundLeft;
};

TEST(TrainingTimeline, SkipRewindAndJumpsLandWhereTheyShould) {
  auto rewind = [](TrainingTimeline& t) {
    t.rewind();
    return true;
  };
  auto skip = [](TrainingTimeline& t) {
    t.skip();
    return true;
  };
  auto round = [](std::string r, int p) {
    return [r, p](TrainingTimeline& t) { return t.GoToRound(r, p); };
  };
  const WorkoutLine warmupLine{std::string(MyConstants::WARMUP), 30,
                               std::string(MyConstants::LINE_ANIM), 120, "JUMPING_JACKS"};
  const WorkoutLine cooldownLine{std::string(MyConstants::COOLDOWN), 30,
                                 std::string(MyConstants::LINE_ANIM), 120, "STRETCH"};
  const Case cases[] = {
      {"rewind in the warm-up starts again", 2, 5, rewind, 0, 615, 75},
      {"rewind early in round 1 after the warm-up starts again", 3, 5, rewind, 0, 615, 75},
      {"rewind late in a line restarts it", 3, 12, rewind, 3, 540, 240},
      {"rewind early goes to the line before", 5, 5, rewind, 4, 420, 120},
      {"rewind early in round 2 plays round 1's rest", 7, 5, rewind, 6, 340, 40},
      {"rewind early in the cool-down plays the last rest", 11, 5, rewind, 10, 100, 40},
      {"rewind later in the cool-down restarts it", 12, 15, rewind, 11, 60, 60},
      {"skip in the warm-up", 2, 5, skip, 3, 540, 240},
      {"skip in a round", 4, 10, skip, 5, 380, 80},
      {"jump to round 2", 4, 10, round("2", 0), 7, 300, 240},
      {"jump into round 2", 4, 10, round("2", 2), 9, 140, 80},
      {"jump to the warm-up", 8, 3,
       [&](TrainingTimeline& t) { return t.GoToWorkoutLine(warmupLine, 0); }, 0, 615, 75},
      {"jump to the cool-down", 4, 10,
       [&](TrainingTimeline& t) { return t.GoToWorkoutLine(cooldownLine, 0); }, 11, 60, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workout workout = SmallWorkout();
    TrainingTimeline t;
    t.begin(workout);
    PlayTo(t, c.line, c.into);
    ASSERT_TRUE(c.action(t));
    ASSERT_NE(t.next(), nullptr);
    t.openLine();
    EXPECT_EQ(workout.lastWorkoutLine - 1, c.nextLine);
    EXPECT_NEAR(t.timeWorkout_Left, c.workoutLeft, 1e-9);
    EXPECT_NEAR(t.timeRound_Left, c.roundLeft, 1e-9);
  }
}

TEST(TrainingTimeline, JumpsToNowhereChangeNothing) {
  Workout workout = SmallWorkout();
  workout.workoutLineList.resize(11);  // no cool-down
  TrainingTimeline t;
  t.begin(workout);
  PlayTo(t, 4, 10);
  const double left = t.timeWorkout_Left;
  EXPECT_FALSE(t.GoToRound("9", 0));
  EXPECT_FALSE(t.GoToRound("2", 4)) << "round 2 has four lines";
  EXPECT_FALSE(t.GoToRound("2", -1));
  const WorkoutLine cooldown{std::string(MyConstants::COOLDOWN), 30,
                             std::string(MyConstants::LINE_ANIM), 120, "STRETCH"};
  EXPECT_FALSE(t.GoToWorkoutLine(cooldown, 0));
  EXPECT_EQ(t.timeWorkout_Left, left);
  EXPECT_EQ(workout.lastWorkoutLine - 1, 4);
}

TEST(TrainingTimeline, TheLastLineEmptiesTheTrainingClock) {
  Workout workout = SmallWorkout();
  TrainingTimeline t;
  t.begin(workout);
  PlayTo(t, 12, 29.5);
  t.skip();
  EXPECT_EQ(t.next(), nullptr);
  EXPECT_EQ(t.timeWorkout_Left, 0);
  EXPECT_EQ(t.trainingDone(), 1);
}

// A 2,700 s training at 120 frames a second, played through frame by frame: the time trained is
// its timeline, give or take a frame per line (a line ends on the first frame past its end).
TEST(TrainingTimeline, TrainedTimeIsTheTimelinePlayedThrough) {
  for (double fps : {30.0, 60.0, 120.0}) {
    Workout workout;
    for (int i = 0; i < 27; ++i)
      workout.workoutLineList.push_back(
          {"1", 100, std::string(MyConstants::LINE_ANIM), 120, "PLANK"});
    TrainingTimeline t;
    t.begin(workout);
    const double dt = 1.0 / fps;
    while (t.next()) {
      t.openLine();
      while (!t.tick(dt)) {
      }
    }
    EXPECT_GE(t.timeTrained, 2700.0 - 1e-6) << fps << " fps";
    EXPECT_LE(t.timeTrained, 2700.0 + 27 * dt + 1e-6) << fps << " fps";
  }
}

}  // namespace
}  // namespace kavro
