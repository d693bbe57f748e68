// Workout definitions and the training timeline: expansion under every configuration, block
// choice, combo patterns, navigation, time queries, animation lists and failures; plus a sweep
// over the real built-in catalogue.
#include "app/content/workout.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/content/game_data.h"
#include "app/content/movement_names.h"
#include "app/content/my_constants.h"
#include "engine/core/resources.h"

namespace kavro {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// --- Fixture definitions -------------------------------------------------------------------------

// Each block has one line whose name tells which block it is; the written tempo 1 must be
// replaced by the definition's.
std::string Block(const std::string& name, const std::string& round, int time) {
  // The raw strings stop inside the JSON quotes, so the round, the time and the name land between
  // them. The name goes into the combos member and thus becomes the last word that Describe prints
  // for the expanded line.
  return R"({"workoutWarmupCooldownList": [{"round": ")" + round + R"(", "time": )" +
         std::to_string(time) + R"(, "type": "A", "bpm": 1, "combos": ")" + name + R"("}]})";
}

// Rounds 1 … 8 at tempo 120 + n with functional exercises "F<n>a" and "F<n>b", framed by warm-up
// (tempo 100) and cool-down (tempo 90); combos 0 … 3 of eight beats each.
constexpr std::string_view kDefinition = R"({
  "workoutBaseList": [
    {"round": "W", "bpm": 100},
    {"round": "1", "anim1": "F1a", "anim2": "F1b", "bpm": 121},
    {"round": "2", "anim1": "F2a", "anim2": "F2b", "bpm": 122},
    {"round": "3", "anim1": "F3a", "anim2": "F3b", "bpm": 123},
    {"round": "4", "anim1": "F4a", "anim2": "F4b", "bpm": 124},
    {"round": "5", "anim1": "F5a", "anim2": "F5b", "bpm": 125},
    {"round": "6", "anim1": "F6a", "anim2": "F6b", "bpm": 126},
    {"round": "7", "anim1": "F7a", "anim2": "F7b", "bpm": 127},
    {"round": "8", "anim1": "F8a", "anim2": "F8b", "bpm": 128},
    {"round": "C", "bpm": 90}
  ],
  "workoutComboList": [
    {"id": "0", "combo": "JAB,CROSS,,HOOK_LEFT,,,CROSS,"},
    {"id": "1", "combo": ",JAB,JAB,CROSS,,,,UPPERCUT_RIGHT"},
    {"id": "2", "combo": "JAB,,,,,,,"},
    {"id": "3", "combo": "CROSS,,,,,,,"}
  ]})";

// Supplies workouts from an in-memory map in place of resource files. GameData is static state
// shared by the whole program, so the constructor and the destructor both reset it; otherwise a
// round time of 60 set by one test would change the timelines the next one expects.
class WorkoutTest : public ::testing::Test {
 protected:
  // Each block has its own time as well as its own name, so a wrongly chosen block shows up twice
  // in a described line. The definition is stored as c1w1, the name that Entry leads to by
  // default.
  WorkoutTest() {
    GameData::Reset();
    resources_["Warmup4"] = Block("W4", "W", 30);
    resources_["Warmup5"] = Block("W5", "W", 31);
    resources_["Warmup6"] = Block("W6", "W", 32);
    resources_["Cooldown4"] = Block("C4", "C", 20);
    resources_["Cooldown5"] = Block("C5", "C", 21);
    resources_["Cooldown6"] = Block("C6", "C", 22);
    resources_["Cooldown7"] = Block("C7", "C", 23);
    resources_["c1w1"] = std::string(kDefinition);
  }
  ~WorkoutTest() override { GameData::Reset(); }

  // The closure looks the name up when it is called, so a test can replace or erase an entry
  // between two loads. It holds a pointer to the fixture and must not outlive it. A name that is
  // not there comes back as a failure instead of an empty text.
  WorkoutBase::TextLoader Loader() const {
    return [this](std::string_view name) -> engine::Result<std::string> {
      auto it = resources_.find(std::string(name));
      if (it == resources_.end()) return engine::fail("no resource named " + std::string(name));
      return it->second;
    };
  }

  static WorkoutInfo Entry(int rounds, std::string workout = "1") {
    WorkoutInfo info;
    // The id must be built before the next line moves the string away.
    info.id = "w" + workout;
    info.workout = std::move(workout);
    info.collectionID = "1";
    info.rounds = rounds;
    return info;
  }

  // A load that fails is recorded as a test failure, and an empty Workout is returned so that the
  // caller has something to go on with instead of reading a value that is not there.
  Workout Load(int rounds, bool duringWorkout) {
    auto workout = WorkoutBase::LoadWorkout(Entry(rounds), duringWorkout, Loader());
    EXPECT_TRUE(workout.ok()) << (workout ? "" : workout.message());
    return workout.ok() ? std::move(workout).value() : Workout{};
  }

  // Loads as for a training, so the GameData selection applies; FailsOnMissingOrMalformedResources
  // relies on this when it turns the warm-up off. A load that unexpectedly succeeds is recorded
  // here, and a default Error stands in for the one the caller asked for.
  engine::Error LoadFailure(const WorkoutInfo& info) {
    auto workout = WorkoutBase::LoadWorkout(info, true, Loader());
    EXPECT_FALSE(workout.ok());
    return workout.ok() ? engine::Error{} : workout.error();
  }

  // JSON texts by resource name.
  std::map<std::string, std::string> resources_;
};

// A line as "round time type bpm combos", so that a whole timeline compares in one expectation.
std::string Describe(const WorkoutLine& l) {
  // For example "1 150 C 121 0" is round 1, 150 seconds, a combo line at tempo 121 playing combo
  // 0. Empty combos leave a trailing space, which an expected string would have to contain.
  return l.round + " " + std::to_string(l.time) + " " + l.type + " " + std::to_string(l.bpm) + " " +
         l.combos;
}

std::vector<std::string> Describe(const Workout& workout) {
  std::vector<std::string> lines;
  for (const auto& l : workout.workoutLineList) lines.push_back(Describe(l));
  return lines;
}

// The combo line of each round, in order.
std::vector<std::string> ComboLines(const Workout& workout) {
  // Ids within one line stay joined by dashes, so a round playing combos 0 and 1 gives the single
  // element "0-1".
  std::vector<std::string> combos;
  for (const auto& l : workout.workoutLineList)
    if (l.type == MyConstants::LINE_COMBO) combos.push_back(l.combos);
  return combos;
}

// --- Expansion -----------------------------------------------------------------------------------

TEST_F(WorkoutTest, ChoosesWarmupAndCooldownBlocksByRoundCountAtTheDefinitionsTempo) {
  struct Case {
    int rounds;
    const char* warmup;
    const char* cooldown;
    int warmupTime;
    int cooldownTime;
  };
  // The two tables change at different counts: the warm-up moves on at 5 and 7 rounds, the
  // cool-down at 4, 6 and 8. Listing 3 to 8 therefore puts a case on both sides of each step; 4
  // rounds, for instance, still take W4 but already C5.
  const Case cases[] = {{3, "W4", "C4", 30, 20}, {4, "W4", "C5", 30, 21}, {5, "W5", "C5", 31, 21},
                        {6, "W5", "C6", 31, 22}, {7, "W6", "C6", 32, 22}, {8, "W6", "C7", 32, 23}};
  GameData::roundTimeSeconds = 60;  // the blocks keep their own times whatever the configuration
  for (const auto& c : cases) {
    const Workout workout = Load(c.rounds, true);
    // An assertion, because front() and back() need a line to refer to, and with a single line the
    // warm-up and the cool-down would be the same one.
    ASSERT_GE(workout.workoutLineList.size(), 2u);
    const WorkoutLine& first = workout.workoutLineList.front();
    const WorkoutLine& last = workout.workoutLineList.back();
    // The tempo 100 comes from the definition's W line and the 30 to 32 seconds from the block, so
    // this one string shows that the two sources were merged the right way round.
    EXPECT_EQ(Describe(first),
              std::string("W ") + std::to_string(c.warmupTime) + " A 100 " + c.warmup)
        << c.rounds << " rounds";
    EXPECT_EQ(Describe(last),
              std::string("C ") + std::to_string(c.cooldownTime) + " A 90 " + c.cooldown)
        << c.rounds << " rounds";
  }
  // Counts outside 3 to 8 take the longest block, also below the range: 2 rounds give Warmup6, not
  // Warmup4.
  EXPECT_EQ(WorkoutBase::WarmupResourceName(2), "Warmup6");
  EXPECT_EQ(WorkoutBase::CooldownResourceName(9), "Cooldown7");
}

TEST_F(WorkoutTest, ConfiguredTrainingHasEveryBlockInOrder) {
  GameData::roundTimeSeconds = 150;
  GameData::restTimeSeconds = 30;
  const Workout workout = Load(3, true);
  // A round expands to its combo line, two functional lines of 40 seconds and a rest, and the
  // lines after the combo keep the round's tempo. The last round has its rest too, right before
  // the cool-down.
  EXPECT_THAT(Describe(workout),
              ElementsAre("W 30 A 100 W4",                                                      //
                          "1 150 C 121 0", "1 40 A 121 F1a", "1 40 A 121 F1b", "1 30 A 121 R",  //
                          "2 150 C 122 1", "2 40 A 122 F2a", "2 40 A 122 F2b", "2 30 A 122 R",  //
                          "3 150 C 123 0-1", "3 40 A 123 F3a", "3 40 A 123 F3b",
                          "3 30 A 123 R",  //
                          "C 20 A 90 C4"));
  // Each round lasts 150 + 40 + 40 + 30 = 260 seconds, so the whole is 30 + 780 + 20 = 830.
  EXPECT_FLOAT_EQ(workout.GetWorkoutTime(), 30 + 3 * (150 + 40 + 40 + 30) + 20);
  EXPECT_EQ(workout.lastWorkoutLine, 0);
}

TEST_F(WorkoutTest, SkipsDefinitionRoundsAboveTheEntrysCount) {
  const Workout workout = Load(5, true);
  std::set<std::string> rounds;
  // The definition goes up to round 8, so 6, 7 and 8 must be missing from the set. Order is not
  // checked here, since a set sorts its elements.
  for (const auto& l : workout.workoutLineList) rounds.insert(l.round);
  EXPECT_EQ(rounds, (std::set<std::string>{"W", "1", "2", "3", "4", "5", "C"}));
}

TEST_F(WorkoutTest, ConfigurationDropsBlocksFunctionalLinesAndRests) {
  // Rest 0 has to leave the rest lines out altogether; a line of zero seconds would also be
  // caught, because it would still carry the recovery code.
  GameData::restTimeSeconds = 0;
  for (const auto& l : Load(4, true).workoutLineList)
    EXPECT_NE(l.combos, MyConstants::RECOVERY) << "rest 0 means no rests: " << Describe(l);

  GameData::includeWarmup = false;
  GameData::includeCooldown = false;
  GameData::includeFunctional = false;
  GameData::restTimeSeconds = 45;
  // With blocks and functional lines off, a round shrinks to its combo line and its rest. The 120
  // seconds are the round time in force after the constructor's reset; the 45 come from the line
  // above.
  EXPECT_THAT(Describe(Load(3, true)),
              ElementsAre("1 120 C 121 0", "1 45 A 121 R", "2 120 C 122 1", "2 45 A 122 R",
                          "3 120 C 123 0-1", "3 45 A 123 R"));
}

TEST_F(WorkoutTest, DetailViewIgnoresTheConfiguration) {
  // Taken before the selection is changed, so that it can be compared with the same load
  // afterwards. Passing false for duringWorkout is what separates the two worlds: the later
  // values, 60 second rounds without rests, must not show.
  const std::vector<std::string> standard = Describe(Load(4, false));
  GameData::includeWarmup = false;
  GameData::includeFunctional = false;
  GameData::includeCooldown = false;
  GameData::roundTimeSeconds = 60;
  GameData::restTimeSeconds = 0;
  const Workout detail = Load(4, false);
  EXPECT_EQ(Describe(detail), standard);
  EXPECT_EQ(Describe(detail.workoutLineList.front()), "W 30 A 100 W4");
  EXPECT_EQ(Describe(detail.workoutLineList[1]), "1 120 C 121 0");
  EXPECT_EQ(Describe(detail.workoutLineList[2]), "1 40 A 121 F1a");
  // Index 4 is the rest of round 1, after the warm-up at 0, the combo line at 1 and the functional
  // lines at 2 and 3. It lasts 40 seconds although the configured rest is now 0.
  EXPECT_EQ(Describe(detail.workoutLineList[4]), "1 40 A 121 R");
  // One warm-up, four rounds of four lines and one cool-down make 18 lines.
  EXPECT_EQ(detail.workoutLineList.size(), 1 + 4 * 4 + 1u);
}

TEST_F(WorkoutTest, ComboPatternsDependOnTheRoundCount) {
  // A new combo is first played alone and later joined with others. With 7 rounds, combos 0 and 1
  // come alone and then together, 2 and 3 likewise, and the last round plays the four in a row; 8
  // rounds repeat that last line. The ids here equal the positions because kDefinition numbers its
  // combos from 0.
  const std::pair<int, std::vector<std::string>> cases[] = {
      {3, {"0", "1", "0-1"}},
      {4, {"0", "1", "0-1", "0-1"}},
      {5, {"0", "1", "0-1", "2", "0-1-2"}},
      {6, {"0", "1", "0-1", "2", "0-1-2", "0-1-2"}},
      {7, {"0", "1", "0-1", "2", "3", "2-3", "0-1-2-3"}},
      {8, {"0", "1", "0-1", "2", "3", "2-3", "0-1-2-3", "0-1-2-3"}},
  };
  for (const auto& [rounds, expected] : cases)
    EXPECT_THAT(ComboLines(Load(rounds, true)), ElementsAreArray(expected)) << rounds << " rounds";
}

TEST_F(WorkoutTest, CopiesShareTheCombos) {
  const Workout workout = Load(3, true);
  const Workout copy = workout;
  // Without this check two null pointers would compare equal below and the test would pass with
  // nothing shared.
  ASSERT_NE(workout.workoutComboList, nullptr);
  EXPECT_EQ(copy.workoutComboList.get(), workout.workoutComboList.get());
  // The definition's four combos are kept even though a 3-round workout plays just 0 and 1.
  EXPECT_EQ(workout.workoutComboList->size(), 4u);
}

// --- Failures ------------------------------------------------------------------------------------

TEST_F(WorkoutTest, FailsOnARoundThatIsNeitherBlockNorNumber) {
  // These cover a foreign letter, trailing text after a digit, an empty string, a leading blank, a
  // sign and the warm-up code in lower case. A lenient number parser would accept "1a" and " 2",
  // so the whole string has to be a number.
  for (const char* round : {"X", "1a", "", " 2", "-1", "w"}) {
    resources_["c1w1"] = std::string(R"({"workoutBaseList": [{"round": ")") + round +
                         R"(", "bpm": 120}], "workoutComboList": []})";
    const engine::Error error = LoadFailure(Entry(3));
    // The message must name both the resource and the offending text, since the same mistake could
    // sit in many definitions.
    EXPECT_THAT(error.message, HasSubstr("c1w1")) << round;
    EXPECT_THAT(error.message, HasSubstr(std::string("round \"") + round + "\"")) << round;
  }
}

TEST_F(WorkoutTest, FailsWhenARoundNeedsAComboThatIsNoPosition) {
  // Three combos are too few for a 7-round workout, whose round 5 plays the fourth.
  resources_["c1w1"] = R"({"workoutBaseList": [{"round": "5", "bpm": 120}],
    "workoutComboList": [{"id": "0", "combo": "JAB"}, {"id": "1", "combo": "JAB"},
                         {"id": "2", "combo": "JAB"}]})";
  // Positions count from 0: the three combos fill 0 to 2, and the round asks for 3.
  EXPECT_THAT(LoadFailure(Entry(7)).message, HasSubstr("position 3"));

  // An id that cannot be read back as a position.
  resources_["c1w1"] = R"({"workoutBaseList": [{"round": "2", "bpm": 120}],
    "workoutComboList": [{"id": "0", "combo": "JAB"}, {"id": "7", "combo": "CROSS"}]})";
  // Round 2 of a 3-round workout plays position 1. A combo does exist there, but it carries the id
  // 7, and a list of two has no position 7, so GetComboList could not find it again from the line.
  EXPECT_THAT(LoadFailure(Entry(3)).message, HasSubstr("combo id \"7\""));
}

TEST_F(WorkoutTest, FailsOnMissingOrMalformedResources) {
  // Workout 9 of collection 1 resolves to c1w9, which the map does not hold.
  EXPECT_THAT(LoadFailure(Entry(3, "9")).message, HasSubstr("c1w9"));

  // The text breaks off inside the list, so the parser itself fails; the error must still tell
  // which resource it was reading.
  resources_["c1w1"] = R"({"workoutBaseList": [{"round": "1", "bpm": 120}, )";
  EXPECT_THAT(LoadFailure(Entry(3)).message, HasSubstr("c1w1"));

  // Valid JSON with a number where a string belongs. The message has to give the path down to the
  // list index, not just the resource.
  resources_["c1w1"] = R"({"workoutBaseList": [{"round": 1, "bpm": 120}]})";
  EXPECT_THAT(LoadFailure(Entry(3)).message, HasSubstr("workoutBaseList[0].round"));

  // The good definition goes back first, so that the warm-up block is the only thing left to fail.
  resources_["c1w1"] = std::string(kDefinition);
  resources_.erase("Warmup5");
  EXPECT_THAT(LoadFailure(Entry(5)).message, HasSubstr("Warmup5"));

  // Here the block is present but does not parse, unlike the erased one above; both cases must
  // name it.
  resources_["Warmup5"] = "[1, 2";
  EXPECT_THAT(LoadFailure(Entry(5)).message, HasSubstr("Warmup5"));

  GameData::includeWarmup = false;  // a block left out is not read
  // Warmup5 is still broken at this point, so success proves that the block was not read.
  EXPECT_TRUE(WorkoutBase::LoadWorkout(Entry(5), true, Loader()).ok());
}

// --- Navigation and times ------------------------------------------------------------------------

TEST_F(WorkoutTest, NavigationHandsOutLinesAndStopsAtBothEnds) {
  Workout workout = Load(3, true);
  // The navigation calls return pointers into this vector, so the expectations compare addresses.
  // The list must not be changed or moved while such pointers are in use.
  const auto& lines = workout.workoutLineList;
  const int count = static_cast<int>(lines.size());

  // The position lastWorkoutLine is the index of the next line to hand out, so the line being
  // played is the one before it. Stepping back from 0 returns the first line and leaves the
  // position at 0.
  EXPECT_EQ(workout.GetPreviousWorkoutLine(), &lines[0]) << "at the start: the first line";
  EXPECT_EQ(workout.lastWorkoutLine, 0);
  EXPECT_EQ(workout.GetPreviousWorkoutLineWithoutMove(), nullptr);

  EXPECT_EQ(workout.GetNextWorkoutLine(), &lines[0]);
  EXPECT_EQ(workout.GetNextWorkoutLine(), &lines[1]);
  EXPECT_EQ(workout.lastWorkoutLine, 2);
  EXPECT_EQ(workout.GetPreviousWorkoutLineWithoutMove(), &lines[0]);
  // Despite its name this returns the line at the position, the next to be handed out, not the one
  // being played.
  EXPECT_EQ(workout.GetCurrentWorkoutLine(), &lines[2]);

  // Moves the position back from 2 to 1 and returns the line there, so a following
  // GetNextWorkoutLine hands out the same line again.
  EXPECT_EQ(workout.GetPreviousWorkoutLine(), &lines[1]);
  EXPECT_EQ(workout.lastWorkoutLine, 1);

  workout.SetCurrentWorkoutLine(count - 1);
  EXPECT_EQ(workout.GetNextWorkoutLine(), &lines.back());
  // Reaching the end yields null and leaves the position equal to the line count. That is one past
  // the last index, so the current line is null too, and one step back lands on the last line.
  EXPECT_EQ(workout.GetNextWorkoutLine(), nullptr);
  EXPECT_EQ(workout.lastWorkoutLine, count) << "no move past the end";
  EXPECT_EQ(workout.GetCurrentWorkoutLine(), nullptr);
  EXPECT_EQ(workout.GetPreviousWorkoutLine(), &lines.back());

  workout.Restart();
  EXPECT_EQ(workout.lastWorkoutLine, 0);
  EXPECT_EQ(workout.GetCurrentWorkoutLine(), &lines[0]);
}

TEST_F(WorkoutTest, CurrentRoundTimeCountsFromTheLineBeingPlayed) {
  GameData::roundTimeSeconds = 150;
  GameData::restTimeSeconds = 30;
  Workout workout = Load(3, true);
  const auto& lines = workout.workoutLineList;
  // Two rounds of four lines after the warm-up put this at index 9. The search has no bound, so
  // the timeline must contain round 3.
  int firstOfRound3 = 0;
  while (lines[static_cast<std::size_t>(firstOfRound3)].round != "3") ++firstOfRound3;

  // The second line of round 3 is being played: it and the two after it remain.
  workout.SetCurrentWorkoutLine(firstOfRound3 + 2);
  EXPECT_FLOAT_EQ(workout.GetCurrentRoundTime(), 40 + 40 + 30);
  // The time of a named round is its full 260 seconds, wherever the position stands.
  EXPECT_FLOAT_EQ(workout.GetRoundTime("3"), 150 + 40 + 40 + 30);

  workout.SetCurrentWorkoutLine(1);  // the warm-up
  EXPECT_FLOAT_EQ(workout.GetCurrentRoundTime(), 30);
  EXPECT_FLOAT_EQ(workout.GetRoundTime("W"), 30);
  // A round that is not in the timeline adds up to 0 and is no failure.
  EXPECT_FLOAT_EQ(workout.GetRoundTime("9"), 0);

  workout.SetCurrentWorkoutLine(0);  // nothing handed out yet
  EXPECT_FLOAT_EQ(workout.GetCurrentRoundTime(), 0);
}

// --- Animation lists -----------------------------------------------------------------------------

TEST_F(WorkoutTest, AnimListOfAComboLineHasEveryBeatWithGuardForEmptyOnes) {
  const Workout workout = Load(3, true);
  // Built by hand, because the type and the combos are what decide the list; the beats themselves
  // come from the workout's shared combos.
  WorkoutLine line;
  line.type = MyConstants::LINE_COMBO;
  line.combos = "0-1";
  auto anims = workout.GetAnimList(line);
  ASSERT_TRUE(anims.ok()) << anims.message();
  // Combo 0 is written "JAB,CROSS,,HOOK_LEFT,,,CROSS,": seven commas separate eight beats, so the
  // empty one after the last comma also turns into a guard. The combos follow each other in the
  // order of the ids.
  EXPECT_THAT(*anims, ElementsAre("JAB", "CROSS", "GUARD", "HOOK_LEFT", "GUARD", "GUARD", "CROSS",
                                  "GUARD",  // combo 0
                                  "GUARD", "JAB", "JAB", "CROSS", "GUARD", "GUARD", "GUARD",
                                  "UPPERCUT_RIGHT"));  // combo 1
}

TEST_F(WorkoutTest, AnimListOfAnAnimationLineIsItsName) {
  const Workout workout = Load(3, true);
  // An empty animation name gives an empty list, not a guard. A combo line without ids does the
  // same and is no failure, although GetComboList rejects an empty id.
  const std::pair<WorkoutLine, std::vector<std::string>> cases[] = {
      {{"1", 40, "A", 120, "BURPEE"}, {"BURPEE"}},
      {{"1", 40, "A", 120, "R"}, {"R"}},
      {{"1", 40, "A", 120, ""}, {}},
      {{"1", 40, "C", 120, ""}, {}},
  };
  for (const auto& [line, expected] : cases) {
    auto anims = workout.GetAnimList(line);
    ASSERT_TRUE(anims.ok()) << anims.message();
    EXPECT_EQ(*anims, expected) << Describe(line);
  }
}

TEST_F(WorkoutTest, DisplayListPadsCombosToEightBeatsOrDropsGuards) {
  const Workout workout = Load(3, true);
  const WorkoutLine functional{"1", 40, "A", 120, "BURPEE"};
  // Passing true fills the list up to eight entries, here one name and seven guards; passing false
  // drops the guards and leaves the name alone.
  EXPECT_THAT(workout.GetAnimListText2Display(functional, true).value(),
              ElementsAre("BURPEE", "GUARD", "GUARD", "GUARD", "GUARD", "GUARD", "GUARD", "GUARD"));
  EXPECT_THAT(workout.GetAnimListText2Display(functional, false).value(), ElementsAre("BURPEE"));

  const WorkoutLine combos{"3", 120, "C", 120, "0-1"};
  // Two combos already have 16 beats, beyond the eight that padding aims for.
  EXPECT_EQ(workout.GetAnimListText2Display(combos, true)->size(), 16u) << "never cut";
  EXPECT_THAT(
      workout.GetAnimListText2Display(combos, false).value(),
      ElementsAre("JAB", "CROSS", "HOOK_LEFT", "CROSS", "JAB", "JAB", "CROSS", "UPPERCUT_RIGHT"));
}

TEST_F(WorkoutTest, ComboListReadsTheIdAsAPosition) {
  const Workout workout = Load(3, true);
  // The beats come back as written, empty ones included; the guards are put in later by
  // GetAnimList.
  EXPECT_THAT(workout.GetComboList("2").value(), ElementsAre("JAB", "", "", "", "", "", "", ""));

  // With four combos "4" is the first position past the end. The others must fail as text that is
  // not purely a number, down to the trailing blank in "1 ".
  for (const char* id : {"4", "x", "", "-1", "1 "}) {
    auto combo = workout.GetComboList(id);
    ASSERT_FALSE(combo.ok()) << id;
    EXPECT_THAT(combo.message(), HasSubstr(std::string("\"") + id + "\""));
  }
  // Combo 0 exists and 9 does not. One bad id fails the whole line, so no shortened list is
  // returned.
  const WorkoutLine outOfRange{"1", 120, "C", 120, "0-9"};
  EXPECT_FALSE(workout.GetAnimList(outOfRange).ok());
  EXPECT_FALSE(workout.GetAnimListText2Display(outOfRange, true).ok());
  EXPECT_FALSE(Workout{}.GetComboList("0").ok()) << "a timeline without combos";
}

// --- Catalogue -----------------------------------------------------------------------------------

TEST(AllWorkoutsParse, ReadsEntriesAndNamesTheFaultyMember) {
  auto catalogue = AllWorkouts::Parse(R"({"list": [
    {"id": "b1", "workout": "2", "workoutName": "Jab Basics", "rounds": 4, "level": 1,
     "type": 0, "music": 2, "collectionID": "3"},
    {"id": "k1", "rounds": 6}]})");
  ASSERT_TRUE(catalogue.ok()) << catalogue.message();
  // Stops the test before the entries are read by index.
  ASSERT_EQ(catalogue->list.size(), 2u);
  const WorkoutInfo& first = catalogue->list[0];
  EXPECT_EQ(first.workoutName, "Jab Basics");
  EXPECT_EQ(first.rounds, 4);
  EXPECT_EQ(first.music, 2);
  // The name is built from the collection and the workout, 3 and 2 here; the id b1 plays no part
  // in it.
  EXPECT_EQ(WorkoutBase::ResourceName(first), "c3w2");
  EXPECT_EQ(catalogue->list[1].level, 0) << "a missing member keeps the default";

  // The first entry is fine, so the index 1 in the message shows that the path points to the entry
  // at fault.
  auto wrong = AllWorkouts::Parse(R"({"list": [{"id": "b1"}, {"rounds": "four"}]})");
  ASSERT_FALSE(wrong.ok());
  EXPECT_THAT(wrong.message(), HasSubstr("list[1].rounds"));
  EXPECT_FALSE(AllWorkouts::Parse("{\"list\": [").ok());
}

// --- The built-in content ------------------------------------------------------------------------

// Combos needed by the highest pattern a workout of this many rounds plays.
std::size_t CombosNeeded(int rounds) {
  // Follows the pattern table tested above: up to 4 rounds play combos 0 and 1, 5 or 6 rounds
  // reach combo 2, and 7 or 8 reach combo 3.
  return rounds <= 4 ? 2 : rounds <= 6 ? 3 : 4;
}

std::size_t Beats(const std::string& combo) {
  // Commas separate the beats, so empty ones count as well: "JAB,,,,,,," has seven commas and
  // eight beats.
  return static_cast<std::size_t>(std::count(combo.begin(), combo.end(), ',')) + 1;
}

TEST(BuiltInWorkouts, EveryCatalogueWorkoutExpandsUnderEveryConfiguration) {
  const engine::Resources resources(KAVRO_SOURCE_RESOURCES_DIR);
  auto catalogue = LoadAllWorkouts(resources);
  ASSERT_TRUE(catalogue.ok()) << catalogue.message();
  ASSERT_FALSE(catalogue->list.empty());
  auto movementList = LoadMovementNames(resources);
  ASSERT_TRUE(movementList.ok()) << movementList.message();
  std::set<std::string> movements;
  for (const auto& m : *movementList) movements.insert(m.name);

  // One selection to load a workout under. The first flag is passed to LoadWorkout; the rest is
  // written to GameData.
  struct Configuration {
    const char* name;
    bool duringWorkout, warmup, functional, cooldown;
    int roundSeconds, restSeconds;
  };
  const Configuration configurations[] = {
      {"detail view", false, true, true, true, 120, 40},
      {"default", true, true, true, true, MyConstants::TIME_BOXING, MyConstants::TIME_RECOVERY},
      {"no warm-up, functional or cool-down", true, false, false, false, 120, 40},
      {"rest 0", true, true, true, true, 120, 0},
      {"round 60 s", true, true, true, true, 60, 40},
  };

  // This test has no fixture, and a failing ASSERT leaves the function at once. The destructor
  // restores the selection on that path too.
  struct ResetSelection {
    ~ResetSelection() { GameData::Reset(); }
  } resetSelection;
  const auto load = WorkoutBase::ResourcesLoader(resources);
  std::set<std::string> ids;
  for (const WorkoutInfo& entry : catalogue->list) {
    SCOPED_TRACE("workout " + entry.id + " (" + WorkoutBase::ResourceName(entry) + ")");
    EXPECT_TRUE(ids.insert(entry.id).second) << "duplicate id";
    EXPECT_GE(entry.rounds, 3);
    EXPECT_LE(entry.rounds, 8);

    auto text = resources.loadText(WorkoutBase::ResourceName(entry));
    ASSERT_TRUE(text.ok()) << text.message();
    // Reads the definition itself, before expansion, so that faults show up even in rounds or
    // combos that no configuration below would play.
    auto definition = engine::json::read<WorkoutBase>(*text);
    ASSERT_TRUE(definition.ok()) << definition.message();
    const auto& combos = definition->workoutComboList;
    EXPECT_GE(combos.size(), CombosNeeded(entry.rounds));
    for (std::size_t p = 0; p < combos.size(); ++p) {
      EXPECT_EQ(combos[p].id, std::to_string(p)) << "the id of a combo is its position";
      EXPECT_EQ(Beats(combos[p].combo), 8u) << "combo " << p << ": " << combos[p].combo;
    }
    std::set<std::string> roundsDefined;
    for (const auto& base : definition->workoutBaseList) {
      roundsDefined.insert(base.round);
      EXPECT_GT(base.bpm, 0) << "round " << base.round;
    }
    for (int r = 1; r <= entry.rounds; ++r)
      EXPECT_TRUE(roundsDefined.count(std::to_string(r))) << "round " << r << " is not defined";
    EXPECT_TRUE(roundsDefined.count("W")) << "no warm-up line";
    EXPECT_TRUE(roundsDefined.count("C")) << "no cool-down line";

    for (const Configuration& c : configurations) {
      SCOPED_TRACE(c.name);
      // Starts from the defaults again, so that nothing of the previous configuration carries over
      // into this one.
      GameData::Reset();
      GameData::includeWarmup = c.warmup;
      GameData::includeFunctional = c.functional;
      GameData::includeCooldown = c.cooldown;
      GameData::roundTimeSeconds = c.roundSeconds;
      GameData::restTimeSeconds = c.restSeconds;
      auto workout = WorkoutBase::LoadWorkout(entry, c.duringWorkout, load);
      ASSERT_TRUE(workout.ok()) << workout.message();
      EXPECT_GT(workout->GetWorkoutTime(), 0.0f);
      for (const WorkoutLine& line : workout->workoutLineList) {
        // Covers the "rest 0" case, in which a rest must be absent and not present with a length
        // of 0.
        EXPECT_GT(line.time, 0) << Describe(line);
        // The training tells sections apart by these codes.
        EXPECT_TRUE(line.type == MyConstants::LINE_COMBO || line.type == MyConstants::LINE_ANIM)
            << Describe(line);
        // Evaluated first, because std::stoi throws on the letters of the two blocks; the || below
        // skips it for them.
        const bool block = line.round == MyConstants::WARMUP || line.round == MyConstants::COOLDOWN;
        EXPECT_TRUE(block || (std::stoi(line.round) >= 1 && std::stoi(line.round) <= entry.rounds))
            << Describe(line);
        if (block) {
          EXPECT_EQ(line.type, MyConstants::LINE_ANIM) << Describe(line);
        }
        if (line.type == MyConstants::LINE_COMBO) {
          // Splits the line at its dashes. In "0-12" the first pass takes "0" and moves to index
          // 2; the second finds no dash, takes the rest "12" and sets the index to npos, which
          // ends the loop.
          std::string_view joined = line.combos;
          for (std::size_t at = 0; at != std::string_view::npos;) {
            const std::size_t dash = joined.find('-', at);
            const std::string_view id = joined.substr(at, dash == joined.npos ? dash : dash - at);
            EXPECT_TRUE(workout->GetComboList(id).ok()) << Describe(line);
            at = dash == joined.npos ? dash : dash + 1;
          }
        }
        auto anims = workout->GetAnimList(line);
        ASSERT_TRUE(anims.ok()) << anims.message();
        for (const std::string& name : *anims) {
          // The guard and the rest are codes that the expansion puts in, so they are not looked up
          // among the movement names.
          if (name == MyConstants::ANIM_GUARD || name == MyConstants::RECOVERY) continue;
          EXPECT_TRUE(movements.count(name))
              << name << " is not a movement name (" << Describe(line) << ")";
        }
      }
    }
  }
}

}  // namespace
}  // namespace kavro
