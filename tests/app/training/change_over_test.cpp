// The change-over table: every kind of line has one step, lines are told apart as the training
// meets them, and a round's voices follow its combos.
#include "app/training/change_over.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/content/my_constants.h"

namespace kavro {
namespace {

// Checks the change-over table and the two functions that choose from it and from a round's
// combos, mostly by running lists of cases. Lines are built here with a fixed 40 and 120, so the
// cases differ only in round, type and combos. A line is classified from itself, the line before
// it and a flag; the kind then selects a step of the table.
WorkoutLine Line(std::string_view round, std::string_view type, std::string combos = "0") {
  return {std::string(round), 40, std::string(type), 120, std::move(combos)};
}

TEST(ChangeOver, EveryKindHasExactlyOneStep) {
  std::set<ChangeOverKind> kinds;
  for (const auto& step : changeOverChoreography()) {
    EXPECT_TRUE(kinds.insert(step.kind).second) << "a kind twice";
    // Compares addresses: the lookup has to return the table's own entry, not an equal one
    // elsewhere.
    EXPECT_EQ(&changeOverStepFor(step.kind), &step);
    // A voice is only spoken with a message shown (it is timed from it).
    if (step.voiceChoices > 0) {
      EXPECT_FALSE(step.title.empty());
    }
    // The number of choices may be smaller than the array but never larger, or a choice could lie
    // past its end.
    EXPECT_LE(step.voiceChoices, static_cast<int>(step.voices.size()));
  }
  // Together with the failing insert on a repeat, this count means seven distinct kinds with one
  // step each. A new kind needs this number raised.
  EXPECT_EQ(kinds.size(), 7u);
}

// The previous line matters as much as the line itself: warm opens the warm-up after nullptr but
// is a plain BlockLine after another warm-up line. Likewise an exercise of round 2 straight after
// a combo of round 1 is JumpIntoRound, while the exercise of round 1 after that same combo is
// FirstFunctional.
TEST(ChangeOver, LinesAreToldApartAsTheTrainingMeetsThem) {
  const auto W = MyConstants::WARMUP, C = MyConstants::COOLDOWN;
  const auto combo = MyConstants::LINE_COMBO, anim = MyConstants::LINE_ANIM;
  const WorkoutLine warm = Line(W, anim), cool = Line(C, anim);
  const WorkoutLine combo1 = Line("1", combo), exercise1 = Line("1", anim, "BURPEES");
  const WorkoutLine rest1 = Line("1", anim, std::string(MyConstants::RECOVERY));
  const WorkoutLine combo2 = Line("2", combo), exercise2 = Line("2", anim, "BURPEES");
  struct Case {
    const char* what;
    const WorkoutLine& line;
    // Null when the training starts with this line.
    const WorkoutLine* prev;
    // False only in the case of a round without exercises, where the rest directly after the
    // combos must stay a RoundLine.
    bool functional;
    ChangeOverKind kind;
  };
  const Case cases[] = {
      {"the first line of a training", warm, nullptr, true, ChangeOverKind::WarmupOpens},
      {"further warm-up", warm, &warm, true, ChangeOverKind::BlockLine},
      {"round 1 after the warm-up", combo1, &warm, true, ChangeOverKind::RoundOpens},
      {"round 1 without a warm-up", combo1, nullptr, true, ChangeOverKind::RoundOpens},
      {"the exercise after the combos", exercise1, &combo1, true, ChangeOverKind::FirstFunctional},
      {"a rest after the combos without exercises", rest1, &combo1, false,
       ChangeOverKind::RoundLine},
      {"a rest after an exercise", rest1, &exercise1, true, ChangeOverKind::RoundLine},
      {"round 2 after round 1's rest", combo2, &rest1, true, ChangeOverKind::RoundOpens},
      {"a jump into round 2's exercise", exercise2, &combo1, true, ChangeOverKind::JumpIntoRound},
      {"the cool-down", cool, &rest1, true, ChangeOverKind::CooldownOpens},
      {"further cool-down", cool, &cool, true, ChangeOverKind::BlockLine},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classifyChangeOver(c.line, c.prev, c.functional), c.kind) << c.what;
}

// Combos are numbered from 0 in the text and from 1 in the voice names, so "3" gives COMBO_4 and
// "2-3" gives COMBO_3_4. An empty list gets the same voices as all four combos, and among these
// cases stance is set for "0" alone.
TEST(ChangeOver, RoundVoicesFollowTheCombos) {
  struct Case {
    const char* combos;
    VOICES first, info, encourage;
    bool stance;
  };
  const Case cases[] = {
      {"0", VOICES::COMBO_1, VOICES::INFO_0, VOICES::ENCOURAGE_0, true},
      {"3", VOICES::COMBO_4, VOICES::INFO_0, VOICES::ENCOURAGE_0, false},
      {"2-3", VOICES::COMBO_3_4, VOICES::INFO_2, VOICES::ENCOURAGE_2, false},
      {"0-1-2-3", VOICES::COMBO_ALL, VOICES::INFO_0, VOICES::ENCOURAGE_0, false},
      {"", VOICES::COMBO_ALL, VOICES::INFO_0, VOICES::ENCOURAGE_0, false},
  };
  for (const auto& c : cases) {
    const RoundVoices& v = roundVoicesFor(c.combos);
    EXPECT_EQ(v.first, c.first) << c.combos;
    EXPECT_EQ(v.info, c.info) << c.combos;
    EXPECT_EQ(v.encourage, c.encourage) << c.combos;
    EXPECT_EQ(v.stance, c.stance) << c.combos;
  }
}

}  // namespace
}  // namespace kavro
