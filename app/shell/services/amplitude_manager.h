// AmplitudeManager: the app's product-analytics events and user properties, sent through one
// engine::analytics::Client. Calls never block and never fail visibly; without a client (tests
// that do not look, a start-up that has none) they are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/analytics/analytics.h"

namespace kavro {

struct User;

class AmplitudeManager {
 public:
  // Event names.
  static constexpr std::string_view AMPLITUDE_EVENT_FIRST_APP_OPEN = "first_app_open";
  static constexpr std::string_view AMPLITUDE_EVENT_APP_OPEN = "app_open";
  static constexpr std::string_view AMPLITUDE_START_WORKOUT = "start_workout";
  static constexpr std::string_view AMPLITUDE_COMPLETE_WORKOUT = "complete_workout";
  static constexpr std::string_view OPEN_NOTIFICATION = "open_notification";
  static constexpr std::string_view NATIVE_SHARED = "NativeShared";

  // User properties and the value of a trait the user has not given.
  static constexpr std::string_view USER_GENDER = "user_gender";
  static constexpr std::string_view USER_STANCE = "user_stance";
  static constexpr std::string_view USER_WEIGHT = "user_weight";
  static constexpr std::string_view USER_AGE = "user_age";
  static constexpr std::string_view USER_HAS_BAG = "user_has_bag";
  static constexpr std::string_view USER_LEVEL = "user_level";
  static constexpr std::string_view USER_GOAL = "user_goal";
  static constexpr std::string_view NOT_SET = "Not set";

  /// The client events go to; null drops them. Not owned: it must outlive its use here.
  static void SetClient(engine::analytics::Client* client);
  static engine::analytics::Client* GetClient();

  /// Once per process, when the menu scene is created: identifies the device's account when one
  /// is known and sends "first_app_open" the first time on this device, "app_open" later.
  static void Init();
  static bool IsReady();
  /// After every sign-in: remembers the account id and makes it the analytics user id.
  static void IdentifyUser(std::string_view playfabID);
  /// The user's gender, stance, weight class and age group as user properties ("Not set" for
  /// all four until the user has saved the profile editor once).
  static void SaveUserData(const User& user);
  // Onboarding answers; sent also before Init().
  static void UserHasBag(std::string_view hasBag);  ///< "yes" or "no"
  static void UserLevel(std::string_view level);    ///< "beginner", "intermediate", "advanced"
  static void UserGoal(std::string_view goal);

  /// An event named after the panel's object name, when the panel is set up.
  static void VisitPanel(std::string_view panel);
  static void TapButton(std::string_view button);
  /// "start_workout" with the workout selection of GameData.
  static void StartWorkout();
  /// "complete_workout" with the trained minutes (seconds / 60) rounded to a whole number,
  /// halves to even.
  static void CompleteWorkout(double timeMinutes);
  /// "NativeShared" when the share sheet reports back; isPhoto: the card shows the user's photo.
  static void Shared(std::string_view shareResult, std::string_view shareTarget, bool isPhoto);
  static void OpenNotification();

  /// Weight class "0" … "4" of a weight in `weightUnit` (anything but "Kg" counts as pounds).
  /// The class of 90 to 120 kg is "4" and the one above 120 kg "3": the classes were numbered
  /// that way once and the dashboards rely on it.
  static std::string WeightClass(float weight, std::string_view weightUnit);
  /// Age group of someone born in `birthYear`, in `currentYear`; "Not set" for 100 years or more.
  static std::string AgeGroup(int birthYear, int currentYear);
  /// Minutes rounded to the nearest whole number, halves to even.
  static std::int64_t RoundMinutes(double minutes);

  /// Back to the state of a new process, without a client (tests).
  static void Reset();
};

}  // namespace kavro
