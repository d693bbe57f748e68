/*
 * Answers questions about one profile from its trainings and achievements, and keeps its list of
 * visited maps. Removed trainings stay stored, so each method that counts or returns trainings
 * skips them. The weekly grouping turns dates into day numbers and week starts, sorts them once,
 * then picks the first record of each day in a single pass. Records are handed out as copies, so
 * changing a result leaves the profile as it was.
 */
#include "app/users/user.h"

#include <algorithm>
#include <cstdint>

#include "app/content/date_time.h"
#include "app/content/my_constants.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {

std::int64_t DayNumber(int year, int month, int day) {
  // INT64_MIN marks a date that does not exist, such as 30 February; callers must test for it
  // before calculating with the result.
  if (!datetime::IsValidDate(year, month, day)) return INT64_MIN;
  return datetime::FromParts(year, month, day) / datetime::kTicksPerDay;
}

}  // namespace

void User::InitUserVariables(bool mapsVisitedWasMissing) {
  if (mapsVisitedWasMissing && goal == 0) goal = 3;
}

std::vector<Stats> User::GetStats() const {
  std::vector<Stats> out;
  out.reserve(stats.size());
  ForEachStat([&](const Stats& s) { out.push_back(s); });
  return out;
}

std::array<std::string, 2> User::GetPunchesKicks() const {
  // 32-bit sums as the totals have always been; wrap-around instead of undefined overflow.
  std::uint32_t punches = 0;
  std::uint32_t kicks = 0;
  ForEachStat([&](const Stats& s) {
    punches += static_cast<std::uint32_t>(s.punches);
    kicks += static_cast<std::uint32_t>(s.kicks);
  });
  // Read back as signed values: a sum of 2147483647 plus 1 is written as "-2147483648".
  return {std::to_string(static_cast<std::int32_t>(punches)),
          std::to_string(static_cast<std::int32_t>(kicks))};
}

bool User::ContainsAchievement(const std::string& achievementId) const {
  return std::any_of(achievements.begin(), achievements.end(),
                     [&](const AchievementStat& a) { return a.id == achievementId; });
}

std::optional<AchievementStat> User::GetAchievementStats(const std::string& achievementId) const {
  for (const AchievementStat& a : achievements)
    if (a.id == achievementId) return a;
  return std::nullopt;
}

std::vector<std::vector<Stats>> User::GroupStatsByWeek() const {
  return GroupStatsByWeek(engine::Runtime::the().wallClock().nowLocalTicks(),
                          MyConstants::GetSystemCultureInfo().firstDayOfWeek);
}

std::vector<std::vector<Stats>> User::GroupStatsByWeek(std::int64_t todayTicks,
                                                       int firstDayOfWeek) const {
  // (week start, day, stored position) of the first record of each day; records whose date is
  // not a calendar date (a hand-edited file) have no week and are left out.
  struct Entry {
    std::int64_t week;
    std::int64_t day;
    std::size_t index;
  };
  std::vector<Entry> entries;
  entries.reserve(stats.size());
  for (std::size_t i = 0; i < stats.size(); ++i) {
    const Stats& s = stats[i];
    if (s.removed) continue;
    const std::int64_t day = DayNumber(s.year, s.month, s.day);
    if (day == INT64_MIN) continue;
    const std::int64_t week =
        MyConstants::GetStartOfWeek(day * datetime::kTicksPerDay, firstDayOfWeek);
    // Only the position is kept, so the sort moves small entries and a record is copied only if it
    // is picked.
    entries.push_back({week, day, i});
  }
  // Latest week first, earliest day first, stored order within a day: the first of each run of
  // equal days is then the day's first record.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.week != b.week) return a.week > b.week;
    return a.day < b.day;
  });

  std::vector<std::vector<Stats>> weeks;
  std::int64_t lastWeek = INT64_MIN;
  std::int64_t lastDay = INT64_MIN;
  for (const Entry& e : entries) {
    if (weeks.empty() || e.week != lastWeek) {
      weeks.emplace_back();
      lastWeek = e.week;
      lastDay = INT64_MIN;
    }
    // With two records on Tuesday and one on Thursday, the week gets the first Tuesday record and
    // the Thursday one.
    if (e.day == lastDay) continue;
    lastDay = e.day;
    weeks.back().push_back(stats[e.index]);
  }

  const std::int64_t currentWeek = MyConstants::GetStartOfWeek(todayTicks, firstDayOfWeek);
  const bool latestIsCurrent = !entries.empty() && entries.front().week == currentWeek;
  // Position 0 has to stand for the current week, so an empty week goes in front when the latest
  // trainings are older; without any usable record the result is that one empty week.
  if (!latestIsCurrent) weeks.insert(weeks.begin(), std::vector<Stats>{});
  return weeks;
}

void User::AddMapVisited(const std::string& mapName) {
  if (mapName.empty()) return;
  // Names are compared exactly, and a repeat visit changes neither the order nor the size, which
  // the "Traveller" badge shows as its progress.
  if (std::find(mapsVisited.begin(), mapsVisited.end(), mapName) != mapsVisited.end()) return;
  mapsVisited.push_back(mapName);
}

std::optional<Stats> User::GetLastStat() const {
  // Searches from the end because new trainings are appended; the result is empty when there are
  // none or all are removed.
  for (auto it = stats.rbegin(); it != stats.rend(); ++it)
    if (!it->removed) return *it;
  return std::nullopt;
}

}  // namespace kavro
