// AmplitudeManager: first and later app opens, the account id, every event with its properties,
// the user-property rules (weight classes, age groups, "Not set") and what is dropped before
// Init() or without a client.
#include "app/shell/services/amplitude_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/content/date_time.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/users/user.h"
#include "engine/analytics/analytics.h"
#include "tests/support/test_runtime.h"

namespace engine::analytics {
// For comparing what the client was told.
bool operator==(const RecordingClient::Event& a, const RecordingClient::Event& b) {
  // It stands in the client's own namespace so that the vector comparison and the test macros find
  // it by argument lookup. The properties are compared in order, so the same ones in another order
  // are not equal.
  return a.type == b.type && a.properties == b.properties;
}
// Found by the test library in the same way; a failed comparison then prints the event's name and
// properties instead of raw bytes.
void PrintTo(const RecordingClient::Event& e, std::ostream* os) {
  *os << e.type << " " << ::testing::PrintToString(e.properties);
}
}  // namespace engine::analytics

namespace kavro {
namespace {

using engine::analytics::Properties;
using engine::analytics::RecordingClient;
using Event = RecordingClient::Event;

// AmplitudeManager keeps its state in statics that outlast a test, so the fixture resets it on
// both sides and gives each test a recording client, an empty history and a fixed year.
class AmplitudeManagerTest : public ::testing::Test {
 protected:
  AmplitudeManagerTest() {
    AmplitudeManager::Reset();
    AmplitudeManager::SetClient(&client);
    setYear(2025);
  }
  ~AmplitudeManagerTest() override {
    // The destructor's body runs before the members are destroyed, so the manager lets go of the
    // client while it still exists.
    AmplitudeManager::Reset();
    GameData::Reset();
  }
  // Noon in the middle of June, so that no shift of time zone can turn it into another year.
  void setYear(int year) { runtime.wallClock().set(datetime::FromParts(year, 6, 15, 12)); }
  engine::PreferenceStore& prefs() { return runtime.rt().prefs(); }
  // Init() once and forget its app-open event.
  void ready() {
    AmplitudeManager::Init();
    client.events.clear();
  }
  // Makes a user who counts as having filled in the profile; a test that needs the opposite clears
  // hasChangedDefaultValues itself.
  static User profile(int gender, int stance, float weight, std::string unit, int birthYear) {
    User u;
    u.gender = gender;
    u.stance = stance;
    u.weight = weight;
    u.weight_unit = std::move(unit);
    u.birth_year = birthYear;
    u.hasChangedDefaultValues = true;
    return u;
  }

  engine::testing::TestRuntime runtime;
  RecordingClient client;
};

TEST_F(AmplitudeManagerTest, FirstInitOnTheDeviceSendsFirstAppOpenThenLaterOnesAppOpen) {
  AmplitudeManager::Init();
  EXPECT_EQ(client.events, (std::vector<Event>{{"first_app_open", {}}}));
  // This stored flag is what lets a later process tell that it is not the first.
  EXPECT_EQ(prefs().getInt(MyConstants::PP_FIRST_APP_OPEN), 1);
  EXPECT_TRUE(AmplitudeManager::IsReady());

  // The second initialisation in the same process sends nothing.
  AmplitudeManager::Init();
  EXPECT_EQ(client.events.size(), 1u);

  // The next process.
  AmplitudeManager::Reset();
  // Reset also drops the client, so it has to be set again before Init or the event would go
  // nowhere.
  AmplitudeManager::SetClient(&client);
  AmplitudeManager::Init();
  EXPECT_EQ(client.events.back(), (Event{"app_open", {}}));

  // A log-out clears the store: the next start counts as a first open again.
  prefs().deleteAll();
  AmplitudeManager::Reset();
  AmplitudeManager::SetClient(&client);
  AmplitudeManager::Init();
  EXPECT_EQ(client.events.back(), (Event{"first_app_open", {}}));
}

TEST_F(AmplitudeManagerTest, InitIdentifiesTheStoredAccount) {
  prefs().setString(MyConstants::PP_PLAYFAB_ID, "50DF92E291CCD4C3");
  AmplitudeManager::Init();
  EXPECT_EQ(client.userId, "50DF92E291CCD4C3");

  AmplitudeManager::Reset();
  AmplitudeManager::SetClient(&client);
  // Removes the id left from the first half, so that an empty one at the end means Init sent none.
  client.userId.clear();
  prefs().deleteKey(MyConstants::PP_PLAYFAB_ID);
  AmplitudeManager::Init();
  EXPECT_EQ(client.userId, "");
}

TEST_F(AmplitudeManagerTest, IdentifyUserStoresANewIdAndIgnoresTheStoredOne) {
  // Before Init the id is stored for the next Init, but the client is not told.
  AmplitudeManager::IdentifyUser("AAAA1111BBBB2222");
  EXPECT_EQ(prefs().getString(MyConstants::PP_PLAYFAB_ID), "AAAA1111BBBB2222");
  // The manager has a client already; it is the missing Init that holds the id back.
  EXPECT_EQ(client.userId, "");

  AmplitudeManager::Init();
  EXPECT_EQ(client.userId, "AAAA1111BBBB2222");

  // The stored id changes nothing.
  client.userId = "untouched";
  // The marker put into the recording would be overwritten by any call to the client, even one
  // with the same id.
  AmplitudeManager::IdentifyUser("AAAA1111BBBB2222");
  EXPECT_EQ(client.userId, "untouched");

  AmplitudeManager::IdentifyUser("CCCC3333DDDD4444");
  EXPECT_EQ(prefs().getString(MyConstants::PP_PLAYFAB_ID), "CCCC3333DDDD4444");
  EXPECT_EQ(client.userId, "CCCC3333DDDD4444");
}

TEST_F(AmplitudeManagerTest, EachEventCarriesItsNameAndProperties) {
  ready();
  // These fields are the only source for the start event, which takes no arguments.
  GameData::level = 2;
  GameData::rounds = 5;
  GameData::musicType = static_cast<int>(MusicType::ROCK);
  GameData::workout_id = "b105";
  struct Case {
    const char* name;
    std::function<void()> call;
    Event expected;
  };
  // Each row pairs a call with the one event it must send. The completion row passes 1950 seconds
  // as 32.5 minutes and expects 32, since halves go to the even number.
  const std::vector<Case> cases = {
      {"panel visit", [] { AmplitudeManager::VisitPanel("Home_Panel"); }, {"Home_Panel", {}}},
      {"button tap",
       [] { AmplitudeManager::TapButton("ButtonSettingsVideo"); },
       {"ButtonSettingsVideo", {}}},
      {"training start",
       [] { AmplitudeManager::StartWorkout(); },
       {"start_workout",
        {{"start_level", std::int64_t{2}},
         {"start_rounds", std::int64_t{5}},
         {"start_music", std::string("ROCK")},
         {"workout_id", std::string("b105")}}}},
      {"training completion",
       [] { AmplitudeManager::CompleteWorkout(1950.0 / 60); },
       {"complete_workout", {{"timeMinutes", std::int64_t{32}}}}},
      {"share with the user's photo",
       [] { AmplitudeManager::Shared("Shared", "com.example.chat", true); },
       {"NativeShared",
        {{"shareResult", std::string("Shared")},
         {"shareTarget", std::string("com.example.chat")},
         {"isPhoto", std::string("yes")}}}},
      {"share with a built-in picture",
       [] { AmplitudeManager::Shared("NotShared", "", false); },
       {"NativeShared",
        {{"shareResult", std::string("NotShared")},
         {"shareTarget", std::string("")},
         {"isPhoto", std::string("no")}}}},
      {"opened from a reminder",
       [] { AmplitudeManager::OpenNotification(); },
       {"open_notification", {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied before every call, so that the comparison also fails when a call sends more than one
    // event.
    client.events.clear();
    c.call();
    EXPECT_EQ(client.events, (std::vector<Event>{c.expected}));
  }
  // None of these calls may touch the user's properties.
  EXPECT_TRUE(client.identifies.empty());
}

TEST_F(AmplitudeManagerTest, MusicStyleIsSentByName) {
  ready();
  // A number without a name of its own, such as 7, is sent as its digits and not dropped.
  for (auto [type, name] : std::vector<std::pair<int, std::string>>{
           {0, "NONE"}, {1, "EDM"}, {2, "POP"}, {3, "ROCK"}, {7, "7"}}) {
    GameData::musicType = type;
    AmplitudeManager::StartWorkout();
    // Index 2 is the music, after the level and the rounds, in the order the start event lists
    // them.
    ASSERT_EQ(client.events.back().properties.at(2),
              (std::pair<std::string, engine::analytics::Value>{"start_music", name}));
  }
}

TEST_F(AmplitudeManagerTest, TrainedMinutesRoundToTheNearestWholeHalvesToEven) {
  ready();
  // 89.5 goes up to 90 but 88.5 goes down to 88, and 0.5 becomes 0. Plain rounding up of halves
  // would give 89 and 1 for the last two. Off the half, the nearest whole wins: 44.51 becomes 45.
  for (auto [minutes, expected] : std::vector<std::pair<double, std::int64_t>>{
           {89.5, 90}, {88.5, 88}, {0.5, 0}, {0.49, 0}, {44.51, 45}, {45.0, 45}}) {
    SCOPED_TRACE(minutes);
    AmplitudeManager::CompleteWorkout(minutes);
    EXPECT_EQ(client.events.back(),
              (Event{"complete_workout", {{"timeMinutes", std::int64_t{expected}}}}));
  }
}

TEST_F(AmplitudeManagerTest, CallsBeforeInitAreDroppedExceptTheOnboardingAnswers) {
  // The fixture has set a client but not called Init, so what drops these calls is the missing
  // Init.
  AmplitudeManager::VisitPanel("Home_Panel");
  AmplitudeManager::TapButton("ButtonFollow");
  AmplitudeManager::StartWorkout();
  AmplitudeManager::CompleteWorkout(30);
  AmplitudeManager::Shared("Shared", "x", false);
  AmplitudeManager::OpenNotification();
  AmplitudeManager::SaveUserData(profile(0, 0, 70, "Kg", 1990));
  EXPECT_TRUE(client.events.empty());
  EXPECT_TRUE(client.identifies.empty());

  // These three go straight to the client as user properties, each in a call of its own and in the
  // order made.
  AmplitudeManager::UserHasBag("yes");
  AmplitudeManager::UserLevel("intermediate");
  AmplitudeManager::UserGoal("Relieve stress");
  EXPECT_EQ(client.identifies,
            (std::vector<Properties>{{{"user_has_bag", std::string("yes")}},
                                     {{"user_level", std::string("intermediate")}},
                                     {{"user_goal", std::string("Relieve stress")}}}));
}

TEST_F(AmplitudeManagerTest, UserWithDefaultValuesHasAllFourTraitsNotSet) {
  ready();
  User user = profile(1, 1, 80, "Kg", 1990);
  // The profile is complete, yet with this flag cleared none of its values may be sent: they are
  // only defaults the user never confirmed. All four traits then carry text, even gender and
  // stance, which are otherwise numbers.
  user.hasChangedDefaultValues = false;
  AmplitudeManager::SaveUserData(user);
  const std::string n = "Not set";
  EXPECT_EQ(client.identifies,
            (std::vector<Properties>{
                {{"user_gender", n}, {"user_stance", n}, {"user_weight", n}, {"user_age", n}}}));
}

TEST_F(AmplitudeManagerTest, SavedProfileSendsGenderStanceWeightClassAndAgeGroup) {
  ready();
  // 200 pounds are about 90.7 kg, just over the limit of 90 and so class 4. Born in 2000 and seen
  // from 2025 the user is 25, the youngest age of the group 25-34.
  AmplitudeManager::SaveUserData(profile(1, 1, 200, "lbs", 2000));
  EXPECT_EQ(client.identifies, (std::vector<Properties>{{{"user_gender", std::int64_t{1}},
                                                         {"user_stance", std::int64_t{1}},
                                                         {"user_weight", std::string("4")},
                                                         {"user_age", std::string("25-34")}}}));
  // The age is counted in the wall clock's current year.
  setYear(2035);
  // Ten years on the same birth year gives 35 and the next group, which shows that the year is
  // read at each call and not kept from Init.
  AmplitudeManager::SaveUserData(profile(0, 0, 70, "Kg", 2000));
  EXPECT_EQ(client.identifies.back(), (Properties{{"user_gender", std::int64_t{0}},
                                                  {"user_stance", std::int64_t{0}},
                                                  {"user_weight", std::string("1")},
                                                  {"user_age", std::string("35-44")}}));
}

// Upper limits belong to the lower class: 55 kg is still 0, 75 is 1, 90 is 2 and 120 is 4, with
// everything heavier in 3. The class numbers do not rise with the weight, because 4 lies between 2
// and 3, so they must not be compared as sizes.
TEST(AmplitudeManagerRules, WeightClasses) {
  struct Case {
    float weight;
    const char* unit;
    const char* expected;
  };
  const Case cases[] = {
      {55.0f, "Kg", "0"},   {55.1f, "Kg", "1"}, {75.0f, "Kg", "1"},   {75.1f, "Kg", "2"},
      {90.0f, "Kg", "2"},   {90.1f, "Kg", "4"}, {120.0f, "Kg", "4"},  {120.1f, "Kg", "3"},
      {121.0f, "Kg", "3"},  {0.0f, "Kg", "0"},  {200.0f, "lbs", "4"},  // 90.7 kg
      {121.0f, "lbs", "0"},                                            // 54.9 kg
      {165.0f, "lbs", "1"},                                            // 74.8 kg
      {264.0f, "lbs", "4"},                                            // 119.7 kg
      {265.0f, "lbs", "3"},                                            // 120.2 kg
      {300.0f, "lbs", "3"},                                            // 136.1 kg
      {150.0f, "", "1"},  // anything but "Kg" is pounds: 68.0 kg
  };
  for (const auto& c : cases) {
    // Built as a message because a float and a text go into one trace line.
    SCOPED_TRACE(::testing::Message() << c.weight << " " << c.unit);
    EXPECT_EQ(AmplitudeManager::WeightClass(c.weight, c.unit), c.expected);
  }
}

TEST(AmplitudeManagerRules, AgeGroups) {
  // The group follows from 2025 less the birth year: 1960 gives 65 and the oldest group, 1961
  // gives 64 and the one below. An age of 99 still counts, 100 does not. A birth year in the
  // future gives a negative age and lands in the youngest group.
  const std::pair<int, const char*> cases[] = {
      {1925, "Not set"},  // 100 years before
      {1900, "Not set"},  // the editor's "not given"
      {0, "Not set"},    {1926, "65+"},   {1960, "65+"},   {1961, "55-64"}, {1970, "55-64"},
      {1971, "45-54"},   {1980, "45-54"}, {1981, "35-44"}, {1990, "35-44"}, {1991, "25-34"},
      {2000, "25-34"},   {2001, "18-24"}, {2010, "18-24"},  // under 18 counts as 18-24
      {2025, "18-24"},   {2030, "18-24"},
  };
  for (const auto& [birthYear, expected] : cases) {
    SCOPED_TRACE(birthYear);
    // The current year is an argument, so this rule needs no clock and no fixture.
    EXPECT_EQ(AmplitudeManager::AgeGroup(birthYear, 2025), expected);
  }
}

// A client whose upload queue refuses everything.
class FailingClient final : public engine::analytics::Client {
 public:
  // All three calls throw, so whichever one the manager makes, the error reaches the caller unless
  // the manager catches it.
  void setUserId(std::string) override { throw std::runtime_error("queue full"); }
  void logEvent(std::string, Properties) override { throw std::runtime_error("queue full"); }
  void setUserProperties(Properties) override { throw std::runtime_error("queue full"); }
};

TEST_F(AmplitudeManagerTest, NoClientOrAFailingOneNeverReachesTheCaller) {
  FailingClient failing;
  // The casts give both entries one type, without which the list could not be deduced.
  for (engine::analytics::Client* c : {static_cast<engine::analytics::Client*>(nullptr),
                                       static_cast<engine::analytics::Client*>(&failing)}) {
    AmplitudeManager::Reset();
    AmplitudeManager::SetClient(c);
    // With an id stored, Init has an account to identify as well as an app open to send. The store
    // is not cleared between the rounds, so the second one starts as a later app open.
    prefs().setString(MyConstants::PP_PLAYFAB_ID, "50DF92E291CCD4C3");
    // Together the calls cover the account id, events and user properties, so each throwing method
    // of the client gets its turn.
    EXPECT_NO_THROW({
      AmplitudeManager::Init();
      AmplitudeManager::IdentifyUser("EEEE5555FFFF6666");
      AmplitudeManager::VisitPanel("Home_Panel");
      AmplitudeManager::StartWorkout();
      AmplitudeManager::SaveUserData(profile(0, 0, 70, "Kg", 1990));
      AmplitudeManager::UserGoal("Lose weight");
    });
    // Being ready does not depend on a client that works, and the first open is remembered even if
    // nobody could be told of it.
    EXPECT_TRUE(AmplitudeManager::IsReady());
    EXPECT_EQ(prefs().getInt(MyConstants::PP_FIRST_APP_OPEN), 1);
  }
}

}  // namespace
}  // namespace kavro
