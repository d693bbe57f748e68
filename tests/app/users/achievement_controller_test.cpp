// Achievement rules, progress and the built-in list.
#include "app/users/achievement_controller.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "tests/app/users/users_fixture.h"

namespace kavro {
namespace {

using testing::Record;

// Checks which achievements a user's trainings, visited maps and shares earn, and how progress
// toward them is computed. Fixture tests put trainings into the current user, run the controller
// once and read the ids appended to that user's achievements, so the manager's live profile is the
// state they share. Progress is checked apart from awarding, through static functions that take a
// plain User. The tests without the fixture cover a missing or broken list, the rounding, and two
// complete runs that share nothing but a data folder.
class AchievementTest : public testing::UsersTest {
 protected:
  void SetUp() override {
    startScene();
    // The sport rules look workouts up here. b101 is listed twice on purpose, with type 0 first
    // and type 1 later, so a lookup that took the last entry would give a different sport. SetUp
    // assigns the list before each fixture test, so a test may empty it without affecting the
    // next.
    GameData::allWorkouts.list = {Workout("b101", 0), Workout("k201", 1), Workout("b101", 1),
                                  Workout("b102", 0)};
  }
  static WorkoutInfo Workout(std::string id, int type) {
    WorkoutInfo w;
    w.id = std::move(id);
    w.type = type;
    return w;
  }
  /// The ids earned by one evaluation of the current user, in the order the callback heard.
  std::vector<std::string> Evaluate(std::vector<Stats> stats) {
    User& u = manager().GetCurrentUser();
    u.stats = std::move(stats);
    return Evaluate();
  }
  std::vector<std::string> Evaluate() {
    User& u = manager().GetCurrentUser();
    // UpdateAchievements appends to the user's list, so the entries from this index on are the
    // ones this evaluation earned.
    const std::size_t before = u.achievements.size();
    int calls = 0;
    controller().UpdateAchievements(u, [&] { ++calls; });
    std::vector<std::string> earned;
    for (std::size_t i = before; i < u.achievements.size(); ++i)
      earned.push_back(u.achievements[i].id);
    // The callback must run exactly once per newly earned achievement, and not at all when nothing
    // is earned.
    EXPECT_EQ(calls, static_cast<int>(earned.size()));
    return earned;
  }
  bool Earns(const std::vector<Stats>& stats, const std::string& id) {
    // Earned achievements are skipped by later evaluations. Without this clear, an id earned by
    // one table case would count as not earned in the next.
    manager().GetCurrentUser().achievements.clear();
    const auto earned = Evaluate(stats);
    return std::find(earned.begin(), earned.end(), id) != earned.end();
  }
};

TEST_F(AchievementTest, BuiltInListHasEveryIdOnceWithARule) {
  ASSERT_TRUE(controller().loadError.empty()) << controller().loadError;
  const auto& list = controller().achievements.list;
  EXPECT_EQ(list.size(), 28u);
  std::set<std::string> ids;
  for (const auto& a : list) {
    EXPECT_TRUE(AchievementController::RuleOf(a.id).has_value()) << a.id;
    EXPECT_TRUE(a.sportType == 0 || a.sportType == 1) << a.id;
    ids.insert(a.id);
  }
  // The set drops duplicates, so 28 distinct ids out of 28 entries prove that no id is listed
  // twice.
  EXPECT_EQ(ids.size(), 28u);
}

TEST_F(AchievementTest, FirstTrainingEarnsOneWorkoutAndPunchesInListOrder) {
  setNow(2024, 3, 5);
  // 230 punches pass the 100 and 200 thresholds together, so one evaluation awards both; 99 kicks
  // earn nothing.
  manager().SaveStat("b101", 3, 230, 99, 600.0f, "99_BoxingGym");
  EXPECT_EQ(Evaluate(), (std::vector<std::string>{"1W", "100Punches", "200Punches"}));
  const User& u = manager().GetCurrentUser();
  EXPECT_EQ(u.achievements[0].year, 2024);
  EXPECT_EQ(u.achievements[0].month, 3);
  EXPECT_EQ(u.achievements[0].day, 5);
  // Stored in the file, not uploaded.
  auto onDisk = UserManager::ParseUsersFile(usersFileText());
  ASSERT_TRUE(onDisk.ok());
  EXPECT_EQ(onDisk->allUsers[0].achievements.size(), 3u);
  EXPECT_TRUE(cloud().uploads.empty());

  // Earned ones are not evaluated again and keep their date.
  setNow(2024, 3, 6);
  manager().SaveStat("b101", 3, 10, 0, 600.0f, "99_BoxingGym");
  // The user now has 2 trainings and 240 punches, which reach no further threshold. An empty
  // result therefore means that the three earlier achievements were not awarded a second time.
  EXPECT_TRUE(Evaluate().empty());
  EXPECT_EQ(u.achievements[0].day, 5);
}

TEST_F(AchievementTest, NoCallbackIsFine) {
  manager().SaveStat("b101", 3, 0, 0, 600.0f, "");
  // A null callback must be accepted, and the award still has to reach the profile.
  controller().UpdateAchievements(manager().GetCurrentUser(), nullptr);
  EXPECT_TRUE(manager().GetCurrentUser().ContainsAchievement("1W"));
}

TEST_F(AchievementTest, ConsecutiveDays) {
  // 2024-03-04 is a Monday.
  struct Case {
    const char* name;
    std::vector<Stats> stats;
    bool earns3Days;
  };
  // The rule looks for three calendar days in a row among the records that aren't removed,
  // wherever they lie and in whatever order they are stored. A second training on the same day
  // does not break the run: Mon Tue Tue Wed still earns 3Days. 2024 is a leap year, so 28
  // February, 29 February and 1 March are consecutive.
  const Case cases[] = {
      {"Mon Tue Tue Wed",
       {Record(2024, 3, 4), Record(2024, 3, 5), Record(2024, 3, 5), Record(2024, 3, 6)},
       true},
      {"Mon Wed Thu Fri",
       {Record(2024, 3, 4), Record(2024, 3, 6), Record(2024, 3, 7), Record(2024, 3, 8)},
       true},
      {"Mon Tue Thu", {Record(2024, 3, 4), Record(2024, 3, 5), Record(2024, 3, 7)}, false},
      {"stored out of order", {Record(2024, 3, 6), Record(2024, 3, 4), Record(2024, 3, 5)}, true},
      {"across a month end", {Record(2024, 2, 28), Record(2024, 2, 29), Record(2024, 3, 1)}, true},
      {"a removed day breaks the run",
       {Record(2024, 3, 4), Record(2024, 3, 5, "b101", 0, 0, true), Record(2024, 3, 6)},
       false},
      {"the run may lie anywhere in the history",
       {Record(2023, 1, 1), Record(2023, 1, 2), Record(2023, 1, 3), Record(2024, 3, 4)},
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(Earns(c.stats, "3Days"), c.earns3Days) << c.name;
}

// Progress differs from the award rule in how it treats two trainings on one day: the second one
// restarts the run. For the 4th, 5th, 5th and 6th the longest run is 2, although the same records
// earn 3Days in the test above. Storage order does not matter here either, as the 6th, 4th and 5th
// give the full 3 / 3.
TEST_F(AchievementTest, DaysProgressKeepsEveryRecord) {
  User u;
  u.stats = {Record(2024, 3, 4), Record(2024, 3, 5), Record(2024, 3, 5), Record(2024, 3, 6)};
  EXPECT_FLOAT_EQ(AchievementController::DaysConsecutivePercentage(u, 7), 0.29f);  // 2 / 7
  EXPECT_FLOAT_EQ(AchievementController::GetPercentage(u, "7Days"), 0.29f);
  u.stats = {Record(2024, 3, 6), Record(2024, 3, 4), Record(2024, 3, 5)};
  EXPECT_FLOAT_EQ(AchievementController::GetPercentage(u, "3Days"), 1.0f);
  EXPECT_FLOAT_EQ(AchievementController::DaysConsecutivePercentage(User{}, 3), 0.0f);
}

TEST_F(AchievementTest, RemovedRecordsCountForNoRuleAndNoProgress) {
  std::vector<Stats> stats;
  // Ten days in a row with 1000 punches and 1000 kicks each would meet the workout, day, punch and
  // kick rules checked below if the removed flag were ignored.
  for (int d = 1; d <= 10; ++d) stats.push_back(Record(2024, 1, d, "b101", 1000, 1000, true));
  EXPECT_TRUE(Evaluate(stats).empty());
  const User& u = manager().GetCurrentUser();
  for (const char* id : {"1W", "3Days", "100Punches", "100Kicks"})
    EXPECT_EQ(AchievementController::GetPercentage(u, id), 0.0f) << id;
  EXPECT_EQ(AchievementController::ProBoxerPercentage(u)[0], 0.0f);
}

TEST_F(AchievementTest, ThresholdsAreInclusive) {
  struct Case {
    const char* id;
    int punches;
    int kicks;
    int records;
    bool earned;
  };
  const Case cases[] = {
      {"50W", 0, 0, 50, true},           {"50W", 0, 0, 49, false},
      {"5000Punches", 5000, 0, 1, true}, {"5000Punches", 4999, 0, 1, false},
      {"1000Kicks", 0, 1000, 1, true},   {"1000Kicks", 0, 999, 1, false},
  };
  for (const Case& c : cases) {
    // The punches and kicks go into the first record alone, so the totals equal the case's numbers
    // however many records it has. Each threshold is tried at its exact value and one below.
    std::vector<Stats> stats;
    // Records on days far apart, so that only the counted rule can change.
    for (int i = 0; i < c.records; ++i)
      stats.push_back(Record(2000 + i, 1, 1, "b101", i == 0 ? c.punches : 0, i == 0 ? c.kicks : 0));
    EXPECT_EQ(Earns(stats, c.id), c.earned)
        << c.id << " " << c.punches << "/" << c.kicks << "/" << c.records;
  }
}

TEST_F(AchievementTest, ProBoxerNeedsTenOfEachSport) {
  std::vector<Stats> stats;
  for (int i = 0; i < 9; ++i) stats.push_back(Record(2001 + i, 1, 1, "b101"));
  for (int i = 0; i < 12; ++i) stats.push_back(Record(2001 + i, 2, 1, "k201"));
  // A workout that isn't in the catalogue has no sport and must not fill the gap in the nine
  // boxing trainings.
  stats.push_back(Record(2020, 1, 1, "not-in-catalogue"));
  EXPECT_FALSE(Earns(stats, "ProBoxer"));
  // Earns left the trainings in the current user, so this reads the same data. Index 0 is boxing,
  // 9 of 10 or 90; index 1 is kickboxing, where 12 of 10 is held at 100.
  const auto p = AchievementController::ProBoxerPercentage(manager().GetCurrentUser());
  EXPECT_EQ(p[0], 90.0f);
  EXPECT_EQ(p[1], 100.0f);

  // b102 is the tenth boxing training; different workouts of one sport add up.
  stats.push_back(Record(2030, 1, 1, "b102"));
  EXPECT_TRUE(Earns(stats, "ProBoxer"));
}

TEST_F(AchievementTest, SportOfARecordIsTheFirstCatalogueEntry) {
  User u;
  u.stats = {Record(2024, 1, 1, "b101")};  // b101 is listed as boxing first, kickboxing later
  EXPECT_EQ(AchievementController::SportCounts(u), (std::array<int, 2>{1, 0}));
}

TEST_F(AchievementTest, SportsFromTheBuiltInCatalogueWhenNoneIsLoaded) {
  // With an empty catalogue SportCounts has to fall back to the built-in one. The test loads that
  // list itself just to get an id that surely exists in it.
  GameData::allWorkouts = {};
  auto builtIn = LoadAllWorkouts(rt().resources());
  ASSERT_TRUE(builtIn.ok());
  ASSERT_FALSE(builtIn->list.empty());
  User u;
  u.stats = {Record(2024, 1, 1, builtIn->list[0].id)};
  const auto counts = AchievementController::SportCounts(u);
  // The sum is compared because the first built-in workout may belong to either sport; 0 would
  // mean that its id was not found.
  EXPECT_EQ(counts[0] + counts[1], 1);
}

TEST_F(AchievementTest, TravellerAndInfluencer) {
  User& u = manager().GetCurrentUser();
  // One map and nine shares are each one short of the threshold, so nothing may be earned yet.
  u.mapsVisited = {"99_BoxingGym"};
  u.timesShared = 9;
  auto earned = Evaluate();
  EXPECT_TRUE(earned.empty());
  u.mapsVisited.push_back("99_Beach");
  u.timesShared = 10;
  EXPECT_EQ(Evaluate(), (std::vector<std::string>{"Traveller", "Influencer"}));
}

TEST_F(AchievementTest, TravellerNeedsTwoSceneriesAtLeast) {
  User& u = manager().GetCurrentUser();
  // Three maps must earn it as well, which a test for exactly two would miss.
  u.mapsVisited = {"99_BoxingGym", "99_Beach", "99_Rooftop"};
  EXPECT_EQ(Evaluate(), std::vector<std::string>{"Traveller"});
}

TEST_F(AchievementTest, UnknownIdsAreSkipped) {
  // Ids are matched with their case, so "1w" is as unknown as "Marathon". An unknown id must not
  // stop the evaluation of the entries after it.
  controller().achievements.list = {{"Marathon", 0}, {"1W", 0}, {"1w", 0}};
  EXPECT_EQ(Evaluate({Record(2024, 1, 1)}), std::vector<std::string>{"1W"});
  EXPECT_EQ(AchievementController::GetPercentage(manager().GetCurrentUser(), "Marathon"), 0.0f);
}

TEST(AchievementList, MissingOrBrokenListAwardsNothing) {
  engine::testing::TempDir dir;
  engine::testing::writeMinimalResources(dir.path());
  // The order matters: the null case runs while there is no Achievements.json, and the second case
  // then writes one whose id is a number instead of a string. The folder is shared, so the file
  // would remain for a case added later.
  for (const char* text : {static_cast<const char*>(nullptr), "{\"list\":[{\"id\":1}]}"}) {
    if (text) {
      ASSERT_TRUE(engine::files::writeAtomic(dir.path() / "Achievements.json", text).ok());
    }
    engine::testing::TestRuntime other(
        [&](engine::Runtime::Config& c) { c.resourcesDir = dir.path(); });
    AchievementController c;
    c.LoadAchievements();
    EXPECT_FALSE(c.loadError.empty());
    EXPECT_TRUE(c.achievements.list.empty());
    User u;
    // One training earns "1W" with the built-in list, so an empty result shows that the failed
    // load left nothing to evaluate.
    u.stats = {Record(2024, 1, 1)};
    c.UpdateAchievements(u, nullptr);
    EXPECT_TRUE(u.achievements.empty());
  }
}

TEST(AchievementProgress, RoundsToTwoDecimalsHalvesToEven) {
  struct Case {
    long long n;
    long long d;
    float expected;
  };
  // Exact halves go to the even digit: 1/8 = 0.125 gives 0.12 while 3/8 = 0.375 gives 0.38, and
  // 0.015 and 0.025 both give 0.02. A zero denominator gives 0, and ratios above 1 are kept.
  const Case cases[] = {{1, 3, 0.33f},    {2, 3, 0.67f},     {1, 8, 0.12f},     {3, 8, 0.38f},
                        {5, 1000, 0.0f},  {15, 1000, 0.02f}, {25, 1000, 0.02f}, {2, 7, 0.29f},
                        {150, 100, 1.5f}, {0, 50, 0.0f},     {7, 0, 0.0f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(AchievementController::RoundedRatio(c.n, c.d), c.expected) << c.n << "/" << c.d;
}

TEST(AchievementProgress, PercentagesByKindAreNotCapped) {
  User u;
  // Totals are 2 trainings, 150 punches and 7 kicks. The 1st and 5th of January aren't adjacent,
  // so the longest run is 1 and 3Days stands at 1/3. 1W reads 2.0 because two trainings are
  // divided by a target of one.
  u.stats = {Record(2024, 1, 1, "b101", 150, 7), Record(2024, 1, 5, "b101", 0, 0)};
  EXPECT_FLOAT_EQ(AchievementController::GetPercentage(u, "100Punches"), 1.5f);
  EXPECT_FLOAT_EQ(AchievementController::GetPercentage(u, "200Punches"), 0.75f);
  EXPECT_FLOAT_EQ(AchievementController::GetPercentage(u, "1000Kicks"), 0.01f);  // 0.007
  EXPECT_FLOAT_EQ(AchievementController::GetPercentage(u, "50W"), 0.04f);
  EXPECT_FLOAT_EQ(AchievementController::GetPercentage(u, "1W"), 2.0f);
  EXPECT_FLOAT_EQ(AchievementController::GetPercentage(u, "3Days"), 0.33f);
  for (const char* id : {"ProBoxer", "Traveller", "Influencer"})
    EXPECT_EQ(AchievementController::GetPercentage(u, id), 0.0f) << id;
}

// How a training ends, as the training's adapters call it: two runs one after another on the
// same data folder accumulate their statistics, and the first earns "1W".
TEST(TrainingEnd, RunsOneAfterAnotherAccumulateAndTheFirstEarnsOneWorkout) {
  engine::testing::TempDir data;
  auto run = [&](int punches) {
    engine::testing::TestRuntime rt([&](engine::Runtime::Config& c) { c.dataDir = data.path(); });
    // The day depends on the punches: 40 % 7 = 5 gives 9 March and 70 % 7 = 0 gives 4 March. The
    // second run is therefore dated before the first, and the totals must not depend on that.
    rt.wallClock().set(datetime::FromParts(2024, 3, 4 + punches % 7, 18));
    rt.rt().scenes().registerScene("99_BoxingGym", [](engine::Scene& s) {
      s.createObject("UserManager").addComponent<UserManager>();
      s.createObject("AchievementController").addComponent<AchievementController>();
    });
    auto op = rt.rt().scenes().loadSceneAsync("99_BoxingGym");
    EXPECT_TRUE(rt.runUntil([&] { return op->done; }, 5.0));
    auto* users = InstanceLocator::Get<UserManager>();
    auto* achievements = InstanceLocator::Get<AchievementController>();
    EXPECT_TRUE(users && achievements);
    // EXPECT does not stop the function, and ASSERT can't be used in a lambda that returns a
    // value, so missing components are handled by returning early.
    if (!users || !achievements) return std::vector<std::string>{};

    const User before = users->GetCurrentUser();  // the training's copy from its start
    users->SaveStat("b101", 3, punches, 0, 600.0f, "99_BoxingGym");
    std::vector<std::string> earned;
    // The copy was taken before SaveStat and lacks the new training. Its id is used to find the
    // live profile, which is the one to evaluate.
    User* own = users->GetUserByID(before.id);
    EXPECT_NE(own, nullptr);
    if (own)
      achievements->UpdateAchievements(
          *own, [&] { earned.push_back(users->GetCurrentUser().achievements.back().id); });
    users->Upload2Cloud();
    return earned;
  };
  EXPECT_EQ(run(40), std::vector<std::string>{"1W"});
  // 40 + 70 = 110 punches pass 100 only if the second runtime read the first one's training from
  // the file. "1W" must not come again.
  EXPECT_EQ(run(70), std::vector<std::string>{"100Punches"});

  auto text = engine::files::read(data.path() / "Kavro-users.json");
  ASSERT_TRUE(text.ok());
  auto file = UserManager::ParseUsersFile(*text);
  ASSERT_TRUE(file.ok());
  ASSERT_EQ(file->allUsers.size(), 1u);
  EXPECT_EQ(file->allUsers[0].stats.size(), 2u);
  EXPECT_EQ(file->allUsers[0].achievements.size(), 2u);
}

}  // namespace
}  // namespace kavro
