// Profile queries: records not removed, totals, achievements, sceneries and the weekly grouping.
#include "app/users/user.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/users/users_fixture.h"

namespace kavro {
namespace {

using testing::Record;

TEST(User, PlainUserHasEmptyListsAndGoalThree) {
  User u;
  EXPECT_EQ(u.goal, 3);
  EXPECT_EQ(u.id, 0);
  EXPECT_FALSE(u.justCreated);
  EXPECT_TRUE(u.stats.empty() && u.achievements.empty() && u.mapsVisited.empty());
}

// The kept records add up to 120 + 30 = 150 punches and 10 + 5 = 15 kicks. With the removed one
// counted too, the totals would read 650 and 55.
TEST(User, RemovedRecordsCountNowhere) {
  User u;
  u.stats = {Record(2024, 3, 1, "b101", 120, 10), Record(2024, 3, 2, "b101", 500, 40, true),
             Record(2024, 3, 3, "k201", 30, 5)};
  ASSERT_EQ(u.GetStats().size(), 2u);
  // Index 1 is day 3 because the removed day 2 is skipped and the rest keep their stored order.
  EXPECT_EQ(u.GetStats()[1].day, 3);
  EXPECT_EQ(u.GetPunchesKicks()[0], "150");
  EXPECT_EQ(u.GetPunchesKicks()[1], "15");
  EXPECT_EQ(u.stats.size(), 3u);  // still stored

  // The last record not removed, even when later ones are.
  u.stats.push_back(Record(2024, 3, 4, "b101", 1, 1, true));
  ASSERT_TRUE(u.GetLastStat().has_value());
  EXPECT_EQ(u.GetLastStat()->day, 3);
}

TEST(User, WithoutTrainings) {
  User u;
  EXPECT_EQ(u.GetPunchesKicks()[0], "0");
  EXPECT_EQ(u.GetPunchesKicks()[1], "0");
  EXPECT_FALSE(u.GetLastStat().has_value());
  // Even without any record the result holds one empty week, so a caller may read weeks[0] without
  // checking the size first.
  const auto weeks = u.GroupStatsByWeek(testing::kMonday, datetime::Monday);
  ASSERT_EQ(weeks.size(), 1u);
  EXPECT_TRUE(weeks[0].empty());
}

TEST(User, CloneKeepsIdButIsNotRemoved) {
  Stats s = Record(2024, 3, 1, "b101", 5, 6, true);
  Stats c = s.Clone();
  EXPECT_EQ(c.id, s.id);
  EXPECT_EQ(c.punches, 5);
  EXPECT_FALSE(c.removed);
}

// Names match whole and case-sensitively. When a name is stored twice, the lookup returns the
// earlier list entry, here 2024 rather than 2025.
TEST(User, AchievementLookupIsExactAndFirst) {
  User u;
  u.achievements = {{"1W", 2024, 1, 2}, {"3Days", 2024, 2, 3}, {"1W", 2025, 1, 1}};
  EXPECT_TRUE(u.ContainsAchievement("3Days"));
  EXPECT_FALSE(u.ContainsAchievement("1w"));
  EXPECT_FALSE(u.ContainsAchievement("3Day"));
  ASSERT_TRUE(u.GetAchievementStats("1W").has_value());
  EXPECT_EQ(u.GetAchievementStats("1W")->year, 2024);
  EXPECT_FALSE(u.GetAchievementStats("Traveller").has_value());
}

// The order of first visits is kept; the repeated gym and the empty name leave the list as it was.
TEST(User, MapsVisitedOnceEachNeverEmpty) {
  User u;
  u.AddMapVisited("99_BoxingGym");
  u.AddMapVisited("");
  u.AddMapVisited("99_BoxingGym");
  u.AddMapVisited("99_Beach");
  EXPECT_EQ(u.mapsVisited, (std::vector<std::string>{"99_BoxingGym", "99_Beach"}));
}

// Only a goal of 0 in a file without the maps list becomes 3. A goal of 5 stays, and so does a 0
// in a file that has the list.
TEST(User, OlderFileGoalRule) {
  struct Case {
    bool mapsMissing;
    int goal;
    int expected;
  };
  for (const Case& c : {Case{true, 0, 3}, Case{true, 5, 5}, Case{false, 0, 0}}) {
    User u;
    // A new User already starts with goal 3, so the stored value has to be set before the call;
    // otherwise the 0 cases would test nothing.
    u.goal = c.goal;
    u.InitUserVariables(c.mapsMissing);
    EXPECT_EQ(u.goal, c.expected) << "maps missing " << c.mapsMissing << ", goal " << c.goal;
  }
}

// --- GroupStatsByWeek ----------------------------------------------------------------------------

/// Days of each week as "d/m" lists, for readable comparisons.
std::vector<std::vector<std::string>> Days(const std::vector<std::vector<Stats>>& weeks) {
  std::vector<std::vector<std::string>> out;
  for (const auto& w : weeks) {
    // The list is added before its days are, so an empty week stays visible as {} and the position
    // of every week can be compared.
    out.emplace_back();
    for (const Stats& s : w)
      out.back().push_back(std::to_string(s.day) + "/" + std::to_string(s.month) + ":" +
                           s.workout_id);
  }
  return out;
}

TEST(UserGroupStatsByWeek, Cases) {
  using Weeks = std::vector<std::vector<std::string>>;
  // Today is Wednesday 2024-03-06. Weeks from Monday: 4–10 March, 26 Feb–3 March, ...
  const datetime::Ticks today = datetime::FromParts(2024, 3, 6, 9);
  struct Case {
    const char* name;
    std::vector<Stats> stats;
    int firstDay;
    Weeks expected;
  };
  const Case cases[] = {
      {"this week, two a day keeps the first, days earliest first",
       {Record(2024, 3, 6, "late"), Record(2024, 3, 4, "a"), Record(2024, 3, 4, "b")},
       datetime::Monday,
       {{"4/3:a", "6/3:late"}}},
      {"no training this week: an empty current week first",
       {Record(2024, 2, 27, "x")},
       datetime::Monday,
       {{}, {"27/2:x"}}},
      {"weeks latest first, empty weeks skipped",
       {Record(2024, 2, 5, "old"), Record(2024, 3, 5, "now"), Record(2024, 2, 20, "mid")},
       datetime::Monday,
       {{"5/3:now"}, {"20/2:mid"}, {"5/2:old"}}},
      {"Sunday belongs to the week it starts when weeks start on Sunday",
       {Record(2024, 3, 3, "sun")},
       datetime::Sunday,
       {{"3/3:sun"}}},
      {"and to the week it ends when weeks start on Monday",
       {Record(2024, 3, 3, "sun")},
       datetime::Monday,
       {{}, {"3/3:sun"}}},
      {"removed records are in no week",
       {Record(2024, 3, 5, "gone", 0, 0, true), Record(2024, 2, 1, "kept")},
       datetime::Monday,
       {{}, {"1/2:kept"}}},
      {"a removed first record of a day leaves the next one",
       {Record(2024, 3, 5, "gone", 0, 0, true), Record(2024, 3, 5, "second")},
       datetime::Monday,
       {{"5/3:second"}}},
  };
  for (const Case& c : cases) {
    User u;
    // Today and the first weekday are passed in, so these cases depend on no clock. Records go in
    // unsorted in some cases, which leaves the ordering to GroupStatsByWeek.
    u.stats = c.stats;
    EXPECT_EQ(Days(u.GroupStatsByWeek(today, c.firstDay)), c.expected) << c.name;
  }
}

// The fixture supplies the test runtime whose wall clock setNow() moves; no scene is started,
// because User needs no controller here.
class UserClockTest : public testing::UsersTest {};

TEST_F(UserClockTest, GroupStatsByWeekUsesTheLocalClock) {
  User u;
  u.stats = {Record(2024, 3, 4)};
  setNow(2024, 3, 5);
  // 4 and 5 March 2024 are a Monday and a Tuesday, so they share a week whether weeks start on
  // Sunday or on Monday.
  EXPECT_EQ(u.GroupStatsByWeek()[0].size(), 1u);
  setNow(2024, 3, 20);  // two weeks later the current week is empty
  const auto weeks = u.GroupStatsByWeek();
  // The two weeks are the empty current one and that of 4 March. The week between them has no
  // record and is skipped.
  ASSERT_EQ(weeks.size(), 2u);
  EXPECT_TRUE(weeks[0].empty());
}

}  // namespace
}  // namespace kavro
