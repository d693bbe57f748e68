// A profile of one person training on this device, its saved trainings and earned achievements.
// The members below are also the users file's format: their declared order is the order in the
// file, so do not reorder them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/json.h"

namespace kavro {

/// One saved training.
struct Stats {
  std::int64_t id = 0;  ///< ticks at saving; the record's key within its user
  int year = 0;
  int month = 0;     ///< 1 … 12
  int day = 0;       ///< 1 … 31
  std::string hour;  ///< local time at saving, "HH:mm"
  std::string workout_id;
  int rounds = 0;
  int punches = 0;
  int kicks = 0;
  float time = 0.0f;     ///< seconds trained
  bool removed = false;  ///< removed from the history by the user; kept, but counts nowhere

  /// The same values, id included, but not removed (a record moved to another user).
  Stats Clone() const {
    Stats s = *this;
    s.removed = false;
    return s;
  }

  static constexpr auto fields() {
    using engine::json::field;
    return std::tuple{field("id", &Stats::id),          field("year", &Stats::year),
                      field("month", &Stats::month),    field("day", &Stats::day),
                      field("hour", &Stats::hour),      field("workout_id", &Stats::workout_id),
                      field("rounds", &Stats::rounds),  field("punches", &Stats::punches),
                      field("kicks", &Stats::kicks),    field("time", &Stats::time),
                      field("removed", &Stats::removed)};
  }
};

/// One earned achievement and the local date it was earned on.
struct AchievementStat {
  std::string id;
  int year = 0;
  int month = 0;
  int day = 0;

  static constexpr auto fields() {
    using engine::json::field;
    return std::tuple{field("id", &AchievementStat::id), field("year", &AchievementStat::year),
                      field("month", &AchievementStat::month), field("day", &AchievementStat::day)};
  }
};

/// A profile. A plain User has empty lists and goal 3, everything else zero, false or empty;
/// UserManager::GetBlankUser() gives a new profile its starting values.
struct User {
  std::int64_t id = 0;  ///< ticks at creation; the profile's key on every device
  std::string name;
  int gender = 0;      ///< GENDER_MALE or GENDER_FEMALE
  int stance = 0;      ///< STANCE_ORTHODOX or STANCE_SOUTHPAW
  int birth_year = 0;  ///< 1900 means not given
  float weight = 0.0f;
  std::string weight_unit;  ///< UNITS_KG or UNITS_POUNDS
  int avatar = 0;           ///< body model of the coach: 0 man, any other value woman
  int skin_color = 0;
  int hairType = 0;
  int hair_color = 0;
  int shirtType = 0;
  int shirt_color = 0;
  int pantType = 0;
  int pant_color = 0;
  int shoesType = 0;
  int shoes_color = 0;
  int glovesType = 0;
  int gloves_color = 0;
  int glassesType = 0;
  int glasses_color = 0;
  int beardType = 0;
  int beard_color = 0;
  std::vector<Stats> stats;  ///< every saved training, oldest first, removed ones included
  std::vector<AchievementStat> achievements;  ///< in the order earned, one per id
  std::vector<std::string> favoriteWorkouts;
  bool hasChangedDefaultValues = false;
  bool justCreated = false;
  std::int64_t timestamp = 0;            ///< ticks of the last change; decides the cloud merge
  int goal = 3;                          ///< training days per week
  std::vector<std::string> mapsVisited;  ///< scenery scene names, first visit first, no repeats
  int timesShared = 0;

  /// After reading: an older file without `mapsVisited` had no goal field, so a goal of 0 there
  /// means "not set" and becomes 3. (Missing lists already read as empty.)
  void InitUserVariables(bool mapsVisitedWasMissing);

  /// The records not removed, in stored order. Every count, total and rule works on these.
  std::vector<Stats> GetStats() const;
  /// Calls fn(const Stats&) for each record not removed, without copying them.
  template <class Fn>
  void ForEachStat(Fn&& fn) const {
    for (const Stats& s : stats)
      if (!s.removed) fn(s);
  }
  /// Sums of punches and kicks over GetStats(), as decimal text.
  std::array<std::string, 2> GetPunchesKicks() const;
  bool ContainsAchievement(const std::string& achievementId) const;
  std::optional<AchievementStat> GetAchievementStats(const std::string& achievementId) const;
  /// Training days by week: position 0 is the current week (maybe empty), then earlier weeks
  /// with trainings, latest first; each week one record per day, earliest first. The week
  /// starts on the system culture's first day and "today" is the local wall clock.
  std::vector<std::vector<Stats>> GroupStatsByWeek() const;
  /// The same for a given today (ticks) and first day of the week (Sunday = 0).
  std::vector<std::vector<Stats>> GroupStatsByWeek(std::int64_t todayTicks,
                                                   int firstDayOfWeek) const;
  void AddMapVisited(const std::string& mapName);
  std::optional<Stats> GetLastStat() const;

  /// Fields in file order.
  static constexpr auto fields() {
    using engine::json::field;
    return std::tuple{field("id", &User::id),
                      field("name", &User::name),
                      field("gender", &User::gender),
                      field("stance", &User::stance),
                      field("birth_year", &User::birth_year),
                      field("weight", &User::weight),
                      field("weight_unit", &User::weight_unit),
                      field("avatar", &User::avatar),
                      field("skin_color", &User::skin_color),
                      field("hairType", &User::hairType),
                      field("hair_color", &User::hair_color),
                      field("shirtType", &User::shirtType),
                      field("shirt_color", &User::shirt_color),
                      field("pantType", &User::pantType),
                      field("pant_color", &User::pant_color),
                      field("shoesType", &User::shoesType),
                      field("shoes_color", &User::shoes_color),
                      field("glovesType", &User::glovesType),
                      field("gloves_color", &User::gloves_color),
                      field("glassesType", &User::glassesType),
                      field("glasses_color", &User::glasses_color),
                      field("beardType", &User::beardType),
                      field("beard_color", &User::beard_color),
                      field("stats", &User::stats),
                      field("achievements", &User::achievements),
                      field("favoriteWorkouts", &User::favoriteWorkouts),
                      field("hasChangedDefaultValues", &User::hasChangedDefaultValues),
                      field("justCreated", &User::justCreated),
                      field("timestamp", &User::timestamp),
                      field("goal", &User::goal),
                      field("mapsVisited", &User::mapsVisited),
                      field("timesShared", &User::timesShared)};
  }
};

}  // namespace kavro
