/*
 * Decides which achievements a user has earned and how far along the others are, working from the
 * user's training records, visited maps and share count. LoadAchievements() fills the list, and
 * UpdateAchievements() then walks it, looks up the rule for each id not yet earned and passes it
 * to the matching check, which calls Award() when the threshold is met. The percentage methods use
 * the same rules and totals but change nothing on the user. Totals are recomputed from the records
 * on each call, so no running counters need to be kept in step.
 */
#include "app/users/achievement_controller.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>

#include "app/content/date_time.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/shell/services/instance_locator.h"
#include "app/users/user_manager.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {

using Kind = AchievementController::RuleKind;

struct RuleEntry {
  std::string_view id;
  AchievementController::Rule rule;
};

// The ids must match those in the achievements list exactly, or the entry is never awarded.
// UpdateAchievements() does not pass on the thresholds of the last three rows: their checks hold
// the numbers 10, 2 and 10 themselves, so a change has to be made in both places.
constexpr RuleEntry kRules[] = {
    {"1W", {Kind::Workouts, 1}},
    {"50W", {Kind::Workouts, 50}},
    {"100W", {Kind::Workouts, 100}},
    {"365W", {Kind::Workouts, 365}},
    {"500W", {Kind::Workouts, 500}},
    {"1000W", {Kind::Workouts, 1000}},
    {"3Days", {Kind::Days, 3}},
    {"7Days", {Kind::Days, 7}},
    {"30Days", {Kind::Days, 30}},
    {"100Punches", {Kind::Punches, 100}},
    {"200Punches", {Kind::Punches, 200}},
    {"500Punches", {Kind::Punches, 500}},
    {"1000Punches", {Kind::Punches, 1000}},
    {"5000Punches", {Kind::Punches, 5000}},
    {"10000Punches", {Kind::Punches, 10000}},
    {"50000Punches", {Kind::Punches, 50000}},
    {"100000Punches", {Kind::Punches, 100000}},
    {"100Kicks", {Kind::Kicks, 100}},
    {"200Kicks", {Kind::Kicks, 200}},
    {"500Kicks", {Kind::Kicks, 500}},
    {"1000Kicks", {Kind::Kicks, 1000}},
    {"5000Kicks", {Kind::Kicks, 5000}},
    {"10000Kicks", {Kind::Kicks, 10000}},
    {"50000Kicks", {Kind::Kicks, 50000}},
    {"100000Kicks", {Kind::Kicks, 100000}},
    {"ProBoxer", {Kind::ProBoxer, 10}},
    {"Traveller", {Kind::Traveller, 2}},
    {"Influencer", {Kind::Influencer, 10}},
};

/// Day number of a record's calendar date; nothing for a date that is no calendar date.
std::optional<std::int64_t> DayOf(const Stats& s) {
  if (!datetime::IsValidDate(s.year, s.month, s.day)) return std::nullopt;
  // Dividing ticks by the ticks of a day gives whole day numbers, so neighbouring dates differ by
  // exactly 1 across month and year ends too: 31 January and 1 February are one apart.
  return datetime::FromParts(s.year, s.month, s.day) / datetime::kTicksPerDay;
}

/// Punch and kick totals as GetPunchesKicks() gives them (32-bit sums), without the text.
std::array<std::int32_t, 2> Totals(const User& user) {
  // Summed as unsigned because overflow then wraps in a defined way, where signed overflow would
  // be undefined.
  std::uint32_t punches = 0;
  std::uint32_t kicks = 0;
  user.ForEachStat([&](const Stats& s) {
    punches += static_cast<std::uint32_t>(s.punches);
    kicks += static_cast<std::uint32_t>(s.kicks);
  });
  return {static_cast<std::int32_t>(punches), static_cast<std::int32_t>(kicks)};
}

// Counts every record, including those whose date DayOf() would reject.
int RecordCount(const User& user) {
  int n = 0;
  user.ForEachStat([&](const Stats&) { ++n; });
  return n;
}

const AllWorkouts& Catalogue() {
  // Loads the shared catalogue on first use, and only while a runtime exists to read it from.
  // After a failed load the list is still empty, so the next call tries again.
  if (GameData::allWorkouts.list.empty() && engine::Runtime::exists()) {
    auto loaded = LoadAllWorkouts(engine::Runtime::the().resources());
    if (loaded)
      GameData::allWorkouts = std::move(loaded.value());
    else
      engine::log::error("AchievementController: no catalogue for the sports: {}",
                         loaded.message());
  }
  return GameData::allWorkouts;
}

}  // namespace

std::optional<AchievementController::Rule> AchievementController::RuleOf(
    std::string_view achievementId) {
  for (const RuleEntry& e : kRules)
    if (e.id == achievementId) return e.rule;
  // An id without a rule is no error: UpdateAchievements() skips it and GetPercentage() gives 0.
  return std::nullopt;
}

AchievementController::AchievementController() = default;

AchievementController::~AchievementController() {
  // Also done in onDestroy(); here it covers an object deleted without that call, so that the
  // locator keeps no dangling pointer.
  InstanceLocator::Forget(this);
}

void AchievementController::awake() {
  (void)InstanceLocator::Bind<AchievementController>(this, true);
  LoadAchievements();
}

void AchievementController::onDestroy() {
  InstanceLocator::Forget(this);
}

void AchievementController::LoadAchievements() {
  // Both results are reset first, so after a failed reload no old list remains, and after a good
  // one no old error does.
  loadError.clear();
  achievements = {};
  auto text = engine::Runtime::the().resources().loadText(MyConstants::ACHIEVEMENTS_JSON_NAME);
  // A failed read is turned into a failed parse result, so one check below handles both a missing
  // and a malformed file.
  auto parsed =
      text ? engine::json::read<Achievements>(*text) : engine::Result<Achievements>(text.error());
  if (!parsed) {
    // Without the list nothing is evaluated; what users earned before stays theirs.
    loadError = parsed.message();
    engine::log::error("AchievementController.LoadAchievements: {}", loadError);
    return;
  }
  achievements = std::move(parsed.value());
}

// ---------------------------------------------------------------------------------------------
// Evaluation

void AchievementController::UpdateAchievements(User& user,
                                               std::function<void()> onAchievementCompleted_) {
  // Replaces the callback of the previous call. It runs once for each achievement awarded, so a
  // pass that awards three calls it three times, and one that awards none does not call it.
  onAchievementCompleted = std::move(onAchievementCompleted_);
  // A manager set on this object goes before the one from the locator. Both may be missing; the
  // pass then runs without a batch.
  UserManager* manager = userManager ? userManager : InstanceLocator::Get<UserManager>();
  std::optional<UserManager::WriteBatch> batch;
  if (manager) batch.emplace(*manager);  // one file write for the whole pass
  for (const AchievementInfo& info : achievements.list) {
    // Keeps an achievement from being awarded again, with a new date, on later passes.
    if (user.ContainsAchievement(info.id)) continue;
    const auto rule = RuleOf(info.id);
    if (!rule) continue;
    switch (rule->kind) {
      case Kind::Workouts:
        WorkoutsCompleted(user, rule->threshold, info);
        break;
      case Kind::Days:
        DaysConsecutive(user, rule->threshold, info);
        break;
      case Kind::Punches:
        PunchesCount(user, rule->threshold, info);
        break;
      case Kind::Kicks:
        KicksCount(user, rule->threshold, info);
        break;
      case Kind::ProBoxer:
        ProBoxerCompleted(user, info);
        break;
      case Kind::Traveller:
        TravellerCompleted(user, info);
        break;
      case Kind::Influencer:
        InfluencerCompleted(user, info);
        break;
    }
  }
}

// Records the achievement under today's local date, then notifies. The order matters: the callback
// runs only after the recording step, so it can look at the updated user.
void AchievementController::Award(User& user, const AchievementInfo& achievementInfo) {
  const datetime::Parts today =
      datetime::ToParts(engine::Runtime::the().wallClock().nowLocalTicks());
  UserManager* manager = userManager ? userManager : InstanceLocator::Get<UserManager>();
  if (manager) {
    manager->AddAchievement(user, achievementInfo.id, today.year, today.month, today.day);
  } else {
    engine::log::warn("AchievementController: no UserManager; {} is kept in memory only",
                      achievementInfo.id);
    user.achievements.push_back({achievementInfo.id, today.year, today.month, today.day});
  }
  OnAchievementCompleted();
}

void AchievementController::OnAchievementCompleted() {
  if (onAchievementCompleted) onAchievementCompleted();
}

void AchievementController::WorkoutsCompleted(User& user, int n,
                                              const AchievementInfo& achievementInfo) {
  // At least n, not exactly n: a user who already has 60 records when first evaluated still gets
  // the achievement for 50.
  if (RecordCount(user) >= n) Award(user, achievementInfo);
}

void AchievementController::PunchesCount(User& user, int n,
                                         const AchievementInfo& achievementInfo) {
  // Index 0 of Totals() is punches and index 1, used for kicks below, is kicks.
  if (Totals(user)[0] >= n) Award(user, achievementInfo);
}

void AchievementController::KicksCount(User& user, int n, const AchievementInfo& achievementInfo) {
  if (Totals(user)[1] >= n) Award(user, achievementInfo);
}

void AchievementController::DaysConsecutive(User& user, int n,
                                            const AchievementInfo& achievementInfo) {
  // Training days, latest first; several trainings on one day are one day.
  std::vector<std::int64_t> days;
  user.ForEachStat([&](const Stats& s) {
    if (auto d = DayOf(s)) days.push_back(*d);
  });
  if (days.empty()) return;
  // The order matters twice: unique() drops only neighbouring duplicates, and the loop below
  // expects each day to be one less than the one before.
  std::sort(days.begin(), days.end(), std::greater<>());
  days.erase(std::unique(days.begin(), days.end()), days.end());

  std::int64_t previous = days.front();
  int run = 1;
  for (std::int64_t day : days) {
    // The first round compares the latest day with itself, so the run starts at 1. For n = 3, days
    // 20, 19, 17, 16, 15 give runs 1, 2, 1, 2, 3 and the award. A streak anywhere in the history
    // counts, not just one that reaches today.
    run = previous - day == 1 ? run + 1 : 1;
    // Equality is enough because the run grows by one at a time and cannot jump over n.
    if (run == n) {
      engine::log::debug("ADD");
      Award(user, achievementInfo);
      return;
    }
    previous = day;
  }
}

void AchievementController::ProBoxerCompleted(User& user, const AchievementInfo& achievementInfo) {
  const auto counts = SportCounts(user);
  // Both sports need ten trainings each: 25 of one and 9 of the other are not enough.
  if (counts[0] >= 10 && counts[1] >= 10) Award(user, achievementInfo);
}

void AchievementController::TravellerCompleted(User& user, const AchievementInfo& achievementInfo) {
  // Two sceneries at least: a users file may list more (a scenery added later, a merged copy).
  if (user.mapsVisited.size() >= 2) Award(user, achievementInfo);
}

void AchievementController::InfluencerCompleted(User& user,
                                                const AchievementInfo& achievementInfo) {
  if (user.timesShared >= 10) Award(user, achievementInfo);
}

// ---------------------------------------------------------------------------------------------
// Progress

float AchievementController::RoundedRatio(long long numerator, long long denominator) {
  // Also keeps the divisions below from dividing by zero.
  if (denominator <= 0) return 0.0f;
  // Hundredths as integers, so that a half is exactly a half (1/8 → 0.12, 3/8 → 0.38).
  const long long scaled = numerator * 100;
  long long q = scaled / denominator;
  const long long r = scaled % denominator;
  // Rounds to the nearest hundredth, ties to the even one. 1/8 gives q = 12, r = 4, a tie with q
  // even, so 12 stays; 3/8 gives q = 37, r = 4, a tie with q odd, so 38. 2/3 gives q = 66, r = 2,
  // and 4 > 3 makes it 67. The result is not capped: 75 of 50 gives 1.5.
  if (2 * r > denominator || (2 * r == denominator && q % 2 != 0)) ++q;
  return static_cast<float>(static_cast<double>(q) / 100.0);
}

float AchievementController::GetPercentage(const User& user, std::string_view achievementId) {
  const auto rule = RuleOf(achievementId);
  if (!rule) return 0.0f;
  switch (rule->kind) {
    case Kind::Workouts:
      return RoundedRatio(RecordCount(user), rule->threshold);
    case Kind::Punches:
      return RoundedRatio(Totals(user)[0], rule->threshold);
    case Kind::Kicks:
      return RoundedRatio(Totals(user)[1], rule->threshold);
    case Kind::Days:
      return DaysConsecutivePercentage(user, rule->threshold);
    // ProBoxer, Traveller and Influencer end here. Progress for ProBoxer comes from
    // ProBoxerPercentage(), as one value per sport.
    default:
      return 0.0f;
  }
}

float AchievementController::DaysConsecutivePercentage(const User& user, int n) {
  // Every record counts here, a second one on the same day included (it restarts the run).
  std::vector<std::int64_t> days;
  user.ForEachStat([&](const Stats& s) {
    if (auto d = DayOf(s)) days.push_back(*d);
  });
  if (days.empty()) return 0.0f;
  std::stable_sort(days.begin(), days.end());
  std::int64_t previous = days.front();
  int best = 1;
  int run = 1;
  for (std::int64_t day : days) {
    // Days run upwards here, so the difference is taken the other way round from
    // DaysConsecutive(). Days 5, 6, 6, 7 give runs 1, 2, 1, 2 and a best of 2; with n = 3 that is
    // 0.67.
    run = day - previous == 1 ? run + 1 : 1;
    previous = day;
    best = std::max(best, run);
  }
  return RoundedRatio(best, n);
}

std::array<int, 2> AchievementController::SportCounts(const User& user) {
  const AllWorkouts& catalogue = Catalogue();
  // The keys are views into the catalogue's strings, so the catalogue must not change while this
  // map is in use. It lives only for this call.
  std::unordered_map<std::string_view, int> typeOf;
  typeOf.reserve(catalogue.list.size());
  for (const WorkoutInfo& w : catalogue.list) typeOf.emplace(w.id, w.type);  // first entry wins
  std::array<int, 2> counts{0, 0};
  user.ForEachStat([&](const Stats& s) {
    auto it = typeOf.find(s.workout_id);
    // A record whose workout is not in the catalogue counts for neither sport. With no catalogue
    // loaded both counts stay 0.
    if (it == typeOf.end()) return;
    // Slot 0 is boxing; slot 1 takes every other type.
    ++counts[it->second == static_cast<int>(SportType::Boxing) ? 0 : 1];
  });
  return counts;
}

std::array<float, 2> AchievementController::ProBoxerPercentage(const User& user) {
  const auto counts = SportCounts(user);
  // Gives 0 to 100, unlike GetPercentage(), where 1 means complete. 7 trainings give 70, and 13
  // are capped at 100.
  return {std::min(counts[0] * 100.0f / 10.0f, 100.0f),
          std::min(counts[1] * 100.0f / 10.0f, 100.0f)};
}

}  // namespace kavro
