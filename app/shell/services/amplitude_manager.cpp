// AmplitudeManager.
#include "app/shell/services/amplitude_manager.h"

#include <cmath>
#include <exception>
#include <utility>

#include "app/content/date_time.h"
#include "app/content/enums.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/users/user.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace analytics = engine::analytics;

namespace {

// Turns app actions into analytics events and user properties and passes them to one client held
// in process-wide state. Calls funnel through withClient(), which drops them when no client is set
// and logs a standard exception instead of passing it on. Init() opens the gate that the event
// methods and SaveUserData() check, while the onboarding properties go out without it. The account
// id lives in the preferences, so it can be stored before Init() and picked up there.
struct State {
  // Borrowed, and null until SetClient(); a null client makes each send a no-op.
  analytics::Client* client = nullptr;
  // Set by Init() even when there is no client, so it tells that start-up ran, not that events are
  // being delivered.
  bool isReady = false;
};

State& state() {
  static State s;
  return s;
}

// Runs one call on the client, when there is one; a failing client never reaches the caller.
template <class F>
void withClient(const char* what, F&& call) {
  analytics::Client* client = state().client;
  if (client == nullptr) return;
  try {
    call(*client);
  } catch (const std::exception& e) {
    engine::log::warn("analytics: {} failed: {}", what, e.what());
  }
}

void logEvent(std::string_view name, analytics::Properties properties = {}) {
  // The name is copied into a string of its own, because the view may point at text the caller
  // owns.
  withClient("event",
             [&](analytics::Client& c) { c.logEvent(std::string(name), std::move(properties)); });
}

void setUserProperty(std::string_view name, analytics::Value value) {
  withClient("user property", [&](analytics::Client& c) {
    c.setUserProperties({{std::string(name), std::move(value)}});
  });
}

void savePrefs(engine::PreferenceStore& prefs) {
  if (auto saved = prefs.save(); !saved) engine::log::warn("analytics: {}", saved.message());
}

int CurrentYear() {
  // The year comes from the runtime's wall clock in local time, so age groups change at the local
  // new year.
  return datetime::ToParts(engine::Runtime::the().wallClock().nowLocalTicks()).year;
}

}  // namespace

void AmplitudeManager::SetClient(analytics::Client* client) {
  state().client = client;
}

analytics::Client* AmplitudeManager::GetClient() {
  return state().client;
}

bool AmplitudeManager::IsReady() {
  return state().isReady;
}

void AmplitudeManager::Reset() {
  // Clears the ready flag along with the client, so the next Init() runs in full again.
  state() = State{};
}

// Set the client first: without one the opening event is dropped, yet the first-open mark is still
// written, so later starts send "app_open". A second call returns at once.
void AmplitudeManager::Init() {
  State& s = state();
  if (s.isReady) return;
  auto& prefs = engine::Runtime::the().prefs();
  // The client was made with the analytics API key; the account id, when known, identifies the
  // user from the first event on.
  if (prefs.hasKey(MyConstants::PP_PLAYFAB_ID)) {
    std::string id = prefs.getString(MyConstants::PP_PLAYFAB_ID);
    // Comes before the opening event, so that event already belongs to the known account.
    withClient("user id", [&](analytics::Client& c) { c.setUserId(std::move(id)); });
  }
  s.isReady = true;
  // A missing key reads as 0 and so counts as the first opening on this device.
  if (prefs.getInt(MyConstants::PP_FIRST_APP_OPEN, 0) != 0) {
    logEvent(AMPLITUDE_EVENT_APP_OPEN);
  } else {
    logEvent(AMPLITUDE_EVENT_FIRST_APP_OPEN);
    prefs.setInt(MyConstants::PP_FIRST_APP_OPEN, 1);
    savePrefs(prefs);
  }
}

void AmplitudeManager::IdentifyUser(std::string_view playfabID) {
  auto& prefs = engine::Runtime::the().prefs();
  // An id that is already stored needs neither a write nor a call to the client.
  if (prefs.hasKey(MyConstants::PP_PLAYFAB_ID) &&
      prefs.getString(MyConstants::PP_PLAYFAB_ID) == playfabID)
    return;
  prefs.setString(MyConstants::PP_PLAYFAB_ID, playfabID);
  savePrefs(prefs);
  // Before Init() the id is only stored; Init() reads it from the preferences and hands it to the
  // client.
  if (state().isReady)
    withClient("user id", [&](analytics::Client& c) { c.setUserId(std::string(playfabID)); });
}

std::string AmplitudeManager::WeightClass(float weight, std::string_view weightUnit) {
  double kg = weight;
  // Pounds are turned into kilograms by multiplying with the factor, in double precision, so one
  // set of limits serves both units.
  if (weightUnit != MyConstants::UNITS_KG)
    kg = static_cast<double>(weight) * static_cast<double>(MyConstants::UNITS_KG_TO_POUNDS_FACTOR);
  // Upper limits are inclusive and tested in rising order: 55 kg is "0", 55.5 is "1", 90 is "2",
  // 120 is "4" and 121 is "3".
  if (kg <= 55) return "0";
  if (kg <= 75) return "1";
  if (kg <= 90) return "2";
  if (kg <= 120) return "4";
  return "3";
}

std::string AmplitudeManager::AgeGroup(int birthYear, int currentYear) {
  // In 2024 a birth year of 1924 or earlier, including an unset 0, gives "Not set", while 1925
  // gives age 99 and "65+". Only the years are compared, so the age can be one too high before the
  // birthday.
  if (birthYear <= currentYear - 100) return std::string(NOT_SET);
  const int age = currentYear - birthYear;
  if (age < 25) return "18-24";  // younger ones, even a year in the future, count here too
  if (age < 35) return "25-34";
  if (age < 45) return "35-44";
  if (age < 55) return "45-54";
  if (age > 64) return "65+";
  // What is left is 55 to 64, both included, since the test above takes only ages over 64.
  return "55-64";
}

std::int64_t AmplitudeManager::RoundMinutes(double minutes) {
  // Converting NaN or an infinity to an integer is undefined in C++, so those are answered with 0
  // first.
  if (!std::isfinite(minutes)) return 0;
  // The default rounding mode rounds halves to the even neighbour.
  return static_cast<std::int64_t>(std::nearbyint(minutes));
}

void AmplitudeManager::SaveUserData(const User& user) {
  if (!state().isReady) return;
  analytics::Properties properties;
  // Until the profile has been changed its fields hold defaults, which would otherwise be reported
  // as the user's own answers.
  if (!user.hasChangedDefaultValues) {
    for (auto name : {USER_GENDER, USER_STANCE, USER_WEIGHT, USER_AGE})
      properties.emplace_back(std::string(name), std::string(NOT_SET));
  } else {
    properties = {
        {std::string(USER_GENDER), std::int64_t{user.gender}},
        {std::string(USER_STANCE), std::int64_t{user.stance}},
        {std::string(USER_WEIGHT), WeightClass(user.weight, user.weight_unit)},
        {std::string(USER_AGE), AgeGroup(user.birth_year, CurrentYear())},
    };
  }
  withClient("user properties",
             [&](analytics::Client& c) { c.setUserProperties(std::move(properties)); });
}

void AmplitudeManager::UserHasBag(std::string_view hasBag) {
  setUserProperty(USER_HAS_BAG, std::string(hasBag));
}

void AmplitudeManager::UserLevel(std::string_view level) {
  setUserProperty(USER_LEVEL, std::string(level));
}

void AmplitudeManager::UserGoal(std::string_view goal) {
  setUserProperty(USER_GOAL, std::string(goal));
}

void AmplitudeManager::VisitPanel(std::string_view panel) {
  if (state().isReady) logEvent(panel);
}

void AmplitudeManager::TapButton(std::string_view button) {
  if (state().isReady) logEvent(button);
}

void AmplitudeManager::StartWorkout() {
  if (!state().isReady) return;
  std::string music(MusicTypeName(static_cast<MusicType>(GameData::musicType)));
  // A value outside the styles is sent as its number, as an enumeration prints one.
  if (music.empty()) music = std::to_string(GameData::musicType);
  // The selection is read from GameData at the moment of the call, so it must be in place before
  // the workout is reported.
  logEvent(AMPLITUDE_START_WORKOUT, {{"start_level", std::int64_t{GameData::level}},
                                     {"start_rounds", std::int64_t{GameData::rounds}},
                                     {"start_music", std::move(music)},
                                     {"workout_id", GameData::workout_id}});
}

void AmplitudeManager::CompleteWorkout(double timeMinutes) {
  if (!state().isReady) return;
  // A workout of 750 seconds arrives as 12.5 minutes and is sent as 12.
  logEvent(AMPLITUDE_COMPLETE_WORKOUT, {{"timeMinutes", RoundMinutes(timeMinutes)}});
}

void AmplitudeManager::Shared(std::string_view shareResult, std::string_view shareTarget,
                              bool isPhoto) {
  if (!state().isReady) return;
  // The photo flag travels as the text "yes" or "no", not as a boolean.
  logEvent(NATIVE_SHARED, {{"shareResult", std::string(shareResult)},
                           {"shareTarget", std::string(shareTarget)},
                           {"isPhoto", std::string(isPhoto ? "yes" : "no")}});
}

void AmplitudeManager::OpenNotification() {
  if (state().isReady) logEvent(OPEN_NOTIFICATION);
}

}  // namespace kavro
