// Resetting the workout selection.
#include "app/content/game_data.h"

namespace kavro {

// Overwrites every static field with the value its declaration gives it; a default changed in one
// place must be changed in the other too.
void GameData::Reset() {
  allWorkouts = AllWorkouts{};
  rounds = 0;
  level = 0;
  musicType = 0;
  workout_id.clear();
  workoutInfo = WorkoutInfo{};
  mapName.clear();
  switchStance = false;
  includeWarmup = true;
  includeFunctional = true;
  includeCooldown = true;
  roundTimeSeconds = MyConstants::TIME_BOXING;
  restTimeSeconds = MyConstants::TIME_RECOVERY;
}

}  // namespace kavro
