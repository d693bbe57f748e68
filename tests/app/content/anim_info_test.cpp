// The animation catalogue: lookups, the rest alias, hit fractions under any locale, failures;
// song tempos from clip names; and the built-in catalogue against everything the content uses.
#include "app/content/anim_info.h"

#include <clocale>
#include <locale>
#include <set>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/content/movement_names.h"
#include "app/content/my_constants.h"
#include "app/content/workout.h"
#include "engine/core/localization.h"
#include "engine/core/resources.h"

namespace kavro {
namespace {

using ::testing::HasSubstr;

// BOXING_WALK has values no other entry has, so that an answer for "R" shows where it came from.
constexpr std::string_view kCatalogue = R"({"list": [
  {"type": "Punches", "name": "JAB", "isLoop": "N", "hitSoundPercent": "0.35", "sound": "1"},
  {"type": "Fitness", "name": "SQUATS", "isLoop": "Y", "hitSoundPercent": "", "sound": "0"},
  {"type": "Moves", "name": "BOXING_WALK", "isLoop": "Y", "hitSoundPercent": "0.25", "sound": "3"},
  {"type": "Moves", "name": "LOOPISH", "isLoop": "y", "hitSoundPercent": "1", "sound": "0"}
]})";

// Feeds small catalogue texts and the built-in resource to AnimInfo, and checks that each lookup
// answers or fails as the training relies on. Fixture turns text into a catalogue through Parse,
// which also builds the name index that the lookups read. If parsing fails it records the failure
// and hands back an empty catalogue, so a test carries on with no entries. The BuiltInAnimInfo
// tests load the real resource and compare it with the movement names, the workouts and the
// translations, so a content edit in one place that misses another fails here.
AnimInfo Fixture(std::string_view text = kCatalogue) {
  auto info = AnimInfo::Parse(text);
  EXPECT_TRUE(info.ok()) << info.message();
  return info.ok() ? std::move(info.value()) : AnimInfo{};
}

TEST(AnimInfoLookup, AnswersFromTheEntry) {
  const AnimInfo info = Fixture();
  // Parse alone has filled the index with all four entries; no separate Init call is needed.
  EXPECT_EQ(info.dict.size(), 4u);
  EXPECT_FALSE(info.IsLoop("JAB").value());
  EXPECT_TRUE(info.HasSound("JAB").value());
  EXPECT_EQ(info.Sound("JAB").value(), "1");
  EXPECT_EQ(info.GetAnimType("JAB").value(), MyConstants::ANIM_TYPE_PUNCHES);
  EXPECT_FLOAT_EQ(info.GetHitSoundPercent("JAB").value(), 0.35f);

  EXPECT_TRUE(info.IsLoop("SQUATS").value());
  EXPECT_FALSE(info.HasSound("SQUATS").value());
  // An empty fraction is a valid answer of exactly 0, unlike the malformed texts further down,
  // which fail.
  EXPECT_EQ(info.GetHitSoundPercent("SQUATS").value(), 0.0f);
  // Only "Y" loops; "1" is a whole fraction.
  EXPECT_FALSE(info.IsLoop("LOOPISH").value());
  EXPECT_EQ(info.GetHitSoundPercent("LOOPISH").value(), 1.0f);
}

TEST(AnimInfoLookup, ARestAnswersForTheWalk) {
  const AnimInfo info = Fixture();
  // Only the exact name "R" is an alias; "RR" comes back unchanged, so the match is on the whole
  // name and not on its first letter.
  EXPECT_EQ(AnimInfo::FixAnim("R"), "BOXING_WALK");
  EXPECT_EQ(AnimInfo::FixAnim("JAB"), "JAB");
  EXPECT_EQ(AnimInfo::FixAnim("RR"), "RR");
  EXPECT_TRUE(info.IsLoop("R").value());
  EXPECT_TRUE(info.HasSound("R").value());
  EXPECT_EQ(info.Sound("R").value(), "3");
  EXPECT_EQ(info.GetAnimType("R").value(), "Moves");
  EXPECT_FLOAT_EQ(info.GetHitSoundPercent("R").value(), 0.25f);
}

TEST(AnimInfoLookup, UnknownNamesAndBadFractionsFail) {
  const AnimInfo info = Fixture();
  auto missing = info.IsLoop("HOOK");
  ASSERT_FALSE(missing.ok());
  // The message carries the name in quotes, so a misspelt name can be found in the content.
  EXPECT_THAT(missing.message(), HasSubstr("\"HOOK\""));
  EXPECT_FALSE(info.HasSound("HOOK").ok());
  EXPECT_FALSE(info.Sound("").ok());
  // Names are case sensitive: "jab" does not find the entry "JAB".
  EXPECT_FALSE(info.GetAnimType("jab").ok());
  EXPECT_FALSE(info.GetHitSoundPercent("HOOK").ok());
  // Without its walk, a catalogue has no answer for a rest either.
  EXPECT_FALSE(Fixture(R"({"list": [{"name": "JAB"}]})").IsLoop("R").ok());

  // Each text breaks one rule: a decimal comma, no number at all, trailing or leading characters,
  // a value above 1 or below 0, and a value that is not finite. "1e-1" would be 0.1 and in range,
  // but exponents are refused too.
  for (const char* bad : {"0,35", "abc", "0.35x", " 0.35", "1.5", "-0.1", "nan", "inf", "1e-1"}) {
    SCOPED_TRACE(bad);
    const AnimInfo one =
        Fixture(std::string(R"({"list": [{"name": "JAB", "hitSoundPercent": ")") + bad + R"("}]})");
    // A bad fraction does not spoil the whole catalogue: Parse succeeds and only the request for
    // the fraction fails. The entry has no "sound" member and still counts as having a sound; it
    // is "0" that means silent.
    EXPECT_TRUE(one.HasSound("JAB").value());
    auto percent = one.GetHitSoundPercent("JAB");
    ASSERT_FALSE(percent.ok());
    EXPECT_THAT(percent.message(), HasSubstr("JAB"));
  }
}

// A global locale whose numbers use a decimal comma, as on a German or French device.
struct DecimalComma : std::numpunct<char> {
  // Only the decimal point changes; everything else keeps the base facet's behaviour.
  char do_decimal_point() const override { return ','; }
};

TEST(AnimInfoLookup, FractionsReadWithAPointUnderADecimalCommaLocale) {
  // The new locale owns the facet and deletes it with its last user, so the bare new needs no
  // matching delete. The call returns the locale it replaces, which is kept for restoring.
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
  // A destructor does the restoring because a failed ASSERT returns from the test early; otherwise
  // the comma locale would leak into later tests.
  struct Restore {
    std::locale l;
    ~Restore() { std::locale::global(l); }
  } restore{previous};
  // The locale bites: a locale-aware read of "0.35" stops at the point.
  std::istringstream in("0.35");
  // Starts at -1 so that the 0 expected below can only come from the read itself. The stream
  // picked up the global locale when it was constructed, so it has to be created after the switch.
  float localeRead = -1;
  in >> localeRead;
  // Without this check the test could pass with the comma locale not in force and prove nothing.
  ASSERT_EQ(localeRead, 0.0f);

  // The C library's numeric locale too, where the machine has one with a decimal comma.
  const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale returns null and changes nothing for a locale the machine lacks, so the loop stops
  // at the first one installed. With none installed the test still covers the C++ locale. The
  // previous name was copied into a string because later setlocale calls may overwrite the
  // returned buffer.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
    if (std::setlocale(LC_NUMERIC, name)) break;
  // Declared after the other guard and so destroyed before it: the C locale is put back first,
  // then the C++ one.
  struct RestoreC {
    std::string name;
    ~RestoreC() { std::setlocale(LC_NUMERIC, name.c_str()); }
  } restoreC{previousC};

  // Parsing happens under the comma locale as well, so both the parse and the later conversion of
  // "0.35" are covered.
  const AnimInfo info = Fixture();
  EXPECT_FLOAT_EQ(info.GetHitSoundPercent("JAB").value(), 0.35f);
}

TEST(AnimInfoInit, FailsOnDuplicatesAndMalformedText) {
  // The two JAB entries are not neighbours, so comparing each entry only with the one before it
  // would not find them.
  auto twice =
      AnimInfo::Parse(R"({"list": [{"name": "JAB"}, {"name": "CROSS"}, {"name": "JAB"}]})");
  ASSERT_FALSE(twice.ok());
  EXPECT_THAT(twice.message(), HasSubstr("\"JAB\" appears twice"));

  AnimInfo info = Fixture();
  // Editing the list leaves the index as it was until Init runs again.
  info.list.push_back(info.list.front());
  ASSERT_FALSE(info.Init().ok());
  EXPECT_TRUE(info.dict.empty()) << "no half-built catalogue";
  // With the copy gone, the same object recovers. Init builds the index anew, so the count is 4
  // again and nothing is left from earlier runs.
  info.list.pop_back();
  ASSERT_TRUE(info.Init().ok());
  EXPECT_EQ(info.dict.size(), 4u);

  // A JSON boolean is not converted to the text "Y". The message gives the path of the member,
  // with the index of its entry.
  auto wrongType = AnimInfo::Parse(R"({"list": [{"name": "JAB", "isLoop": true}]})");
  ASSERT_FALSE(wrongType.ok());
  EXPECT_THAT(wrongType.message(), HasSubstr("list[0].isLoop"));
  EXPECT_FALSE(AnimInfo::Parse(R"({"list": [)").ok());

  // Constructing Resources on a folder that does not exist is no error in itself; the failure
  // appears in Load and names the resource.
  auto missing = AnimInfo::Load(engine::Resources("/nonexistent-kavro-resources"));
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.message(), HasSubstr("AnimInfo"));
}

TEST(SongTempo, ComesFromTheFirstThreeCharactersOfTheClipName) {
  struct Case {
    const char* name;
    int bpm;  // 0: not a valid song name
  };
  // Exactly three characters count, and all must be digits: "95a" has a letter, "95" is too short,
  // " 90" and "-90" start with something else, and "9O0" holds a capital letter O. "000" is all
  // digits but no usable tempo. "075" is read as decimal 75, not as octal.
  const Case cases[] = {
      {"090 Title", 90}, {"128_pop_2", 128}, {"075", 75},     {"250 fast", 250},
      {"95a Title", 0},  {"95", 0},          {"", 0},         {" 90 Title", 0},
      {"-90 Title", 0},  {"9O0", 0},         {"000 zero", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clip itself is null: the tempo comes from the name alone.
    auto song = Song::FromClip(nullptr, c.name);
    if (c.bpm == 0) {
      ASSERT_FALSE(song.ok());
      // For the empty name this holds for whatever the message says, since each text contains the
      // empty text.
      EXPECT_THAT(song.message(), HasSubstr(c.name));
      continue;
    }
    ASSERT_TRUE(song.ok()) << song.message();
    EXPECT_EQ(song->bpm, c.bpm);
    EXPECT_EQ(song->clipName, c.name);
    EXPECT_EQ(song->num_played, 0);
  }
}

// --- The built-in catalogue ----------------------------------------------------------------------

class BuiltInAnimInfo : public ::testing::Test {
 protected:
  // Loading is done here and not in a constructor because ASSERT needs a function returning void.
  // A fatal failure here also keeps the test body from running on an empty catalogue.
  void SetUp() override {
    auto loaded = AnimInfo::Load(resources_);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    info_ = std::move(loaded.value());
  }
  // Every answer the training asks of an entry works.
  void ExpectResolves(const std::string& name) {
    EXPECT_TRUE(info_.IsLoop(name).ok()) << name;
    auto percent = info_.GetHitSoundPercent(name);
    EXPECT_TRUE(percent.ok()) << name << ": " << (percent.ok() ? "" : percent.message());
  }
  const engine::Resources resources_{KAVRO_SOURCE_RESOURCES_DIR};
  AnimInfo info_;
};

// Checks both directions: each movement name has an entry of the same type, and each entry's name
// is in the movement list.
TEST_F(BuiltInAnimInfo, CoversEveryMovementNameWithItsType) {
  auto names = LoadMovementNames(resources_);
  ASSERT_TRUE(names.ok()) << names.message();
  std::set<std::string> listed;
  for (const MovementName& m : *names) {
    listed.insert(m.name);
    ExpectResolves(m.name);
    // A missing entry was already reported by ExpectResolves, so the type is compared only where
    // there is one.
    auto type = info_.GetAnimType(m.name);
    if (type.ok()) {
      EXPECT_EQ(*type, m.type) << m.name;
    }
  }
  for (const Animation& a : info_.list) EXPECT_TRUE(listed.count(a.name)) << a.name << " unlisted";
  for (const char* fixed : {"GUARD", "BOXING_WALK", "R"}) ExpectResolves(fixed);
  EXPECT_EQ(info_.Find("R").value()->name, "BOXING_WALK");
}

TEST_F(BuiltInAnimInfo, CoversEveryMovementOfEveryBuiltInWorkout) {
  auto catalogue = LoadAllWorkouts(resources_);
  ASSERT_TRUE(catalogue.ok()) << catalogue.message();
  const auto load = WorkoutBase::ResourcesLoader(resources_);
  // A set, so that a movement used by many workouts is checked once.
  std::set<std::string> used;
  for (const WorkoutInfo& entry : catalogue->list) {
    auto workout = WorkoutBase::LoadWorkout(entry, false, load);
    ASSERT_TRUE(workout.ok()) << entry.id << ": " << workout.message();
    for (const WorkoutLine& line : workout->workoutLineList) {
      auto anims = workout->GetAnimList(line);
      ASSERT_TRUE(anims.ok()) << entry.id << ": " << anims.message();
      used.insert(anims->begin(), anims->end());
    }
  }
  ASSERT_TRUE(used.count("R")) << "the standard plan has rests";
  for (const std::string& name : used) ExpectResolves(name);
}

TEST_F(BuiltInAnimInfo, EntriesAreGroupedByTypeWithConsistentHits) {
  // The entries must come in this order of types; a type without entries is allowed.
  const std::vector<std::string_view> order = {
      MyConstants::ANIM_TYPE_MOVES,  MyConstants::ANIM_TYPE_PUNCHES, MyConstants::ANIM_TYPE_KICKS,
      MyConstants::ANIM_TYPE_DODGES, MyConstants::ANIM_TYPE_FITNESS, MyConstants::ANIM_TYPE_WARMUP,
      MyConstants::ANIM_TYPE_STRETCH};
  std::size_t group = 0;
  auto text = resources_.loadText("Localization");
  ASSERT_TRUE(text.ok()) << text.message();
  auto localization = engine::Localization::parse(*text);
  ASSERT_TRUE(localization.ok()) << localization.message();

  for (const Animation& a : info_.list) {
    SCOPED_TRACE(a.name);
    while (group < order.size() && order[group] != a.type) ++group;
    // The group index only moves forward. If a punch followed a kick, the index would stand at 2,
    // find no Punches from there on, run to 7 and fail here.
    ASSERT_LT(group, order.size()) << "type \"" << a.type << "\" out of order or unknown";
    const bool loops = a.isLoop == "Y";
    EXPECT_TRUE(loops || a.isLoop == "N") << a.isLoop;
    // Loops carry no hit; every single motion has one, so that its key pose lands on the beat.
    EXPECT_EQ(a.hitSoundPercent.empty(), loops);
    EXPECT_TRUE(info_.GetHitSoundPercent(a.name).ok());
    // Punches must have "1" and kicks "2". Other types are compared with their own value, which
    // always holds, so the next check is the one that limits them.
    const std::string expectedSound = a.type == MyConstants::ANIM_TYPE_PUNCHES ? "1"
                                      : a.type == MyConstants::ANIM_TYPE_KICKS ? "2"
                                                                               : a.sound;
    EXPECT_EQ(a.sound, expectedSound);
    EXPECT_TRUE(a.sound == "0" || a.sound == "1" || a.sound == "2" || a.sound == "3") << a.sound;
    // Together with the check above, this means that a punch or a kick cannot loop: it would need
    // "0" and its own sound at once.
    if (loops) {
      EXPECT_EQ(a.sound, "0");
    }
    for (const auto& language : localization->languages())
      EXPECT_TRUE(localization->tryTranslate("ANIM_" + a.name, language.name).has_value())
          << "no ANIM_" << a.name << " in " << language.name;
  }
}

}  // namespace
}  // namespace kavro
