// The workout the user chose, with its configuration, handed from the menu scene to the scenery
// scene. It lives for the whole process and is never persisted.
#pragma once

#include <string>

#include "app/content/my_constants.h"
#include "app/content/workout.h"

namespace kavro {

struct GameData {
  static inline AllWorkouts allWorkouts;  ///< the catalogue, parsed when the menu scene wakes
  static inline int rounds = 0;           ///< boxing rounds of the chosen workout
  static inline int level = 0;            ///< 1 easy, 2 medium, any other value hard
  static inline int musicType = 0;        ///< a MusicType value
  static inline std::string workout_id;
  static inline WorkoutInfo workoutInfo;  ///< the entry whose definition the training expands
  static inline std::string mapName;      ///< scenery scene of the training
  static inline bool switchStance = false;
  static inline bool includeWarmup = true;
  static inline bool includeFunctional = true;
  static inline bool includeCooldown = true;
  static inline int roundTimeSeconds = MyConstants::TIME_BOXING;
  static inline int restTimeSeconds = MyConstants::TIME_RECOVERY;  ///< 0 means no rests

  /// Back to the values the process starts with.
  static void Reset();
};

}  // namespace kavro
