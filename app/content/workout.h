// Workout content: the catalogue, the stored workout definitions with their combos, and their
// expansion into the flat timeline a training walks line by line.
//
// A definition holds one line per round (tempo and two functional exercises) plus a short list of
// eight-beat combos; warm-up and cool-down come from shared blocks chosen by the round count.
// Expansion turns that into lines with a duration, a tempo and what the coach does.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace engine {
class Resources;
}

namespace kavro {

/// One catalogue entry.
struct WorkoutInfo {
  std::string id;           ///< stored in statistics records, sent with analytics events
  std::string workout;      ///< workout part of the definition's resource name
  std::string workoutName;  ///< shown to the user
  int rounds = 0;           ///< boxing rounds, 3 … 8
  int level = 0;            ///< 1 easy, 2 medium, any other value hard
  int type = 0;             ///< a SportType value
  int music = 0;            ///< a MusicType value; outside 1 … 3 means NONE
  std::string collectionID;

  static constexpr auto fields() {
    using engine::json::field;
    return std::tuple{field("id", &WorkoutInfo::id),
                      field("workout", &WorkoutInfo::workout),
                      field("workoutName", &WorkoutInfo::workoutName),
                      field("rounds", &WorkoutInfo::rounds),
                      field("level", &WorkoutInfo::level),
                      field("type", &WorkoutInfo::type),
                      field("music", &WorkoutInfo::music),
                      field("collectionID", &WorkoutInfo::collectionID)};
  }
};

/// The whole catalogue, in display order.
struct AllWorkouts {
  std::vector<WorkoutInfo> list;

  static constexpr auto fields() {
    return std::tuple{engine::json::field("list", &AllWorkouts::list)};
  }

  /// Parses the catalogue text; the error names the faulty member.
  static engine::Result<AllWorkouts> Parse(std::string_view text);
};

/// Reads and parses the built-in catalogue "AllWorkouts".
engine::Result<AllWorkouts> LoadAllWorkouts(const engine::Resources& resources);

/// One line of a stored definition.
struct WorkoutLineBase {
  std::string round;  ///< "W" warm-up, "C" cool-down, or the round number "1" … "8"
  std::string anim1;  ///< first functional exercise after this round
  std::string anim2;  ///< second functional exercise
  int bpm = 0;        ///< tempo of the round (of the whole block for "W" and "C")

  static constexpr auto fields() {
    using engine::json::field;
    return std::tuple{field("round", &WorkoutLineBase::round),
                      field("anim1", &WorkoutLineBase::anim1),
                      field("anim2", &WorkoutLineBase::anim2), field("bpm", &WorkoutLineBase::bpm)};
  }
};

/// A combo: one animation name per beat, separated by ","; an empty name is a beat in guard.
/// The id of the combo at position p is the decimal text of p; lines refer to combos by id.
struct WorkoutCombo {
  std::string id;
  std::string combo;

  static constexpr auto fields() {
    using engine::json::field;
    return std::tuple{field("id", &WorkoutCombo::id), field("combo", &WorkoutCombo::combo)};
  }
};

/// One line of the timeline.
struct WorkoutLine {
  std::string round;  ///< "W", "C" or the round number as text
  int time = 0;       ///< duration in seconds
  std::string type;   ///< LINE_COMBO or LINE_ANIM
  int bpm = 0;
  std::string combos;  ///< combo ids joined by "-", or one animation name, or RECOVERY

  static constexpr auto fields() {
    using engine::json::field;
    return std::tuple{field("round", &WorkoutLine::round), field("time", &WorkoutLine::time),
                      field("type", &WorkoutLine::type), field("bpm", &WorkoutLine::bpm),
                      field("combos", &WorkoutLine::combos)};
  }

  friend bool operator==(const WorkoutLine&, const WorkoutLine&) = default;
};

/// A warm-up or cool-down block: ready timeline lines.
struct WorkoutWarmupCooldown {
  std::vector<WorkoutLine> workoutWarmupCooldownList;

  static constexpr auto fields() {
    return std::tuple{engine::json::field("workoutWarmupCooldownList",
                                          &WorkoutWarmupCooldown::workoutWarmupCooldownList)};
  }
};

/// The playable timeline. Built once per training (or detail view), then only read and walked.
class Workout {
 public:
  std::vector<WorkoutLine> workoutLineList;
  /// The definition's combos; copies of a Workout share them.
  std::shared_ptr<const std::vector<WorkoutCombo>> workoutComboList;
  /// Position of the next line to hand out; the line being played is lastWorkoutLine - 1.
  int lastWorkoutLine = 0;

  void Restart() { lastWorkoutLine = 0; }
  void SetCurrentWorkoutLine(int newLastWorkoutLinePosition) {
    lastWorkoutLine = newLastWorkoutLinePosition;
  }

  /// The line at lastWorkoutLine without moving; null past the end.
  const WorkoutLine* GetCurrentWorkoutLine() const;
  /// The line at lastWorkoutLine, then moves on by one; null (and no move) past the end.
  const WorkoutLine* GetNextWorkoutLine();
  /// Steps back one line and returns it; at the start, the first line without moving.
  const WorkoutLine* GetPreviousWorkoutLine();
  /// The line before the one being played (lastWorkoutLine - 2); null when there is none.
  const WorkoutLine* GetPreviousWorkoutLineWithoutMove() const;

  /// Animation names the line plays: for an animation line its single name ("R" for a rest);
  /// for a combo line one name per beat of all its combos, an empty beat as "GUARD".
  /// Fails when a combo id is not a position in workoutComboList.
  engine::Result<std::vector<std::string>> GetAnimList(const WorkoutLine& line) const;
  /// For display: with isCombo, GetAnimList padded with "GUARD" to at least 8 entries; without,
  /// GetAnimList minus its "GUARD" entries.
  engine::Result<std::vector<std::string>> GetAnimListText2Display(const WorkoutLine& line,
                                                                   bool isCombo) const;

  /// Seconds of the whole timeline.
  float GetWorkoutTime() const;
  /// Seconds of the line being played and the lines after it in the same round.
  float GetCurrentRoundTime() const;
  /// Seconds of all lines whose round is `round`.
  float GetRoundTime(std::string_view round) const;

  /// The names of the combo whose id (a position) is `combo`, one per beat; empty names stay
  /// empty. Fails when the id is not a position in workoutComboList.
  engine::Result<std::vector<std::string>> GetComboList(std::string_view combo) const;
};

/// A stored workout definition, and the operations that expand one.
struct WorkoutBase {
  std::vector<WorkoutLineBase> workoutBaseList;
  std::vector<WorkoutCombo> workoutComboList;

  static constexpr auto fields() {
    using engine::json::field;
    return std::tuple{field("workoutBaseList", &WorkoutBase::workoutBaseList),
                      field("workoutComboList", &WorkoutBase::workoutComboList)};
  }

  /// Reads a text resource by name; the built-in resources by default, fixtures in tests.
  using TextLoader = std::function<engine::Result<std::string>(std::string_view name)>;
  static TextLoader ResourcesLoader(const engine::Resources& resources);

  /// The definition's resource name: "c" + collectionID + "w" + workout.
  static std::string ResourceName(const WorkoutInfo& workoutInfo);
  /// The warm-up and cool-down blocks chosen by the workout's round count.
  static std::string_view WarmupResourceName(int totalRounds);
  static std::string_view CooldownResourceName(int totalRounds);

  /// Reads the entry's definition from the built-in resources and expands it. With
  /// duringWorkout the configuration in GameData applies (training); without, the standard plan
  /// (every block, rounds of TIME_BOXING, rests of TIME_RECOVERY) for the detail view.
  /// Fails on a missing or malformed resource, a round that is neither "W", "C" nor a number,
  /// or a combo the round's pattern needs that the definition lacks.
  static engine::Result<Workout> LoadWorkout(const WorkoutInfo& workoutInfo, bool duringWorkout);
  static engine::Result<Workout> LoadWorkout(const WorkoutInfo& workoutInfo, bool duringWorkout,
                                             const TextLoader& load);
  /// Expands an already parsed definition.
  static engine::Result<Workout> Expand(const WorkoutBase& definition,
                                        const WorkoutInfo& workoutInfo, bool duringWorkout,
                                        const TextLoader& load);

  /// The lines of one round: the combo line, the two functional lines and the rest, as the
  /// plan asks.
  static engine::Result<std::vector<WorkoutLine>> NewWorkoutLine(
      const WorkoutLineBase& workoutLineBase, int totalRounds,
      const std::vector<WorkoutCombo>& workoutCombos, bool duringWorkout);

  /// The chosen block's lines with every tempo set to `bpm`.
  static engine::Result<std::vector<WorkoutLine>> NewWarmup(int bpm, int totalRounds);
  static engine::Result<std::vector<WorkoutLine>> NewWarmup(int bpm, int totalRounds,
                                                            const TextLoader& load);
  static engine::Result<std::vector<WorkoutLine>> NewCooldown(int bpm, int totalRounds);
  static engine::Result<std::vector<WorkoutLine>> NewCooldown(int bpm, int totalRounds,
                                                              const TextLoader& load);
};

}  // namespace kavro
