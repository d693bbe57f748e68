// AchievementController: evaluates the achievements a user has not yet earned and awards those
// reached, with today's date, through the UserManager; the caller hears of each one through a
// callback. The list comes from the built-in resource "Achievements"; its order is the order of
// evaluation.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/users/user.h"
#include "engine/core/json.h"
#include "engine/scene/object.h"

namespace kavro {

class UserManager;

struct AchievementInfo {
  std::string id;
  int sportType = 0;  ///< a SportType value; read by no rule

  static constexpr auto fields() {
    using engine::json::field;
    return std::tuple{field("id", &AchievementInfo::id),
                      field("sportType", &AchievementInfo::sportType)};
  }
};

struct Achievements {
  std::vector<AchievementInfo> list;

  static constexpr auto fields() {
    return std::tuple{engine::json::field("list", &Achievements::list)};
  }
};

class AchievementController : public engine::Component {
 public:
  /// What an achievement id asks for.
  enum class RuleKind { Workouts, Days, Punches, Kicks, ProBoxer, Traveller, Influencer };
  struct Rule {
    RuleKind kind;
    int threshold;  ///< 0 for the rules without one
  };
  /// The rule of an id; nothing for ids outside the table.
  static std::optional<Rule> RuleOf(std::string_view achievementId);

  AchievementController();
  ~AchievementController() override;

  Achievements achievements;
  std::function<void()> onAchievementCompleted;
  /// Why the resource could not be used ("" when it was fine); with an error the list is empty
  /// and nothing is awarded.
  std::string loadError;
  /// Where awards are stored; null: the UserManager bound in the InstanceLocator.
  UserManager* userManager = nullptr;

  /// Reads the "Achievements" resource; awake() does it.
  void LoadAchievements();

  /// Evaluates every achievement `user` has not earned yet, in list order. `user` should be the
  /// UserManager's own profile (GetCurrentUser() or GetUserByID()), which the awards change.
  void UpdateAchievements(User& user, std::function<void()> onAchievementCompleted);

  // One rule each: when met, award the achievement to `user`.
  void WorkoutsCompleted(User& user, int n, const AchievementInfo& achievementInfo);
  void PunchesCount(User& user, int n, const AchievementInfo& achievementInfo);
  void KicksCount(User& user, int n, const AchievementInfo& achievementInfo);
  void DaysConsecutive(User& user, int n, const AchievementInfo& achievementInfo);
  void ProBoxerCompleted(User& user, const AchievementInfo& achievementInfo);
  void TravellerCompleted(User& user, const AchievementInfo& achievementInfo);
  void InfluencerCompleted(User& user, const AchievementInfo& achievementInfo);

  /// Progress as a fraction (1 = complete), to two decimals with halves to even; not capped.
  /// 0 for "ProBoxer", "Traveller", "Influencer" and unknown ids.
  static float GetPercentage(const User& user, std::string_view achievementId);
  /// Longest run of consecutive days ÷ n, rounded the same way; 0 without records.
  static float DaysConsecutivePercentage(const User& user, int n);
  /// Boxing and kickboxing trainings × 100 ÷ 10, each capped at 100.
  static std::array<float, 2> ProBoxerPercentage(const User& user);
  /// Boxing and kickboxing trainings; records of workouts missing from the catalogue count for
  /// neither. The catalogue is GameData::allWorkouts, loaded from the resources when empty.
  static std::array<int, 2> SportCounts(const User& user);

  void OnAchievementCompleted();

  /// numerator ÷ denominator to two decimals, exact halves to the even neighbour.
  static float RoundedRatio(long long numerator, long long denominator);

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  void Award(User& user, const AchievementInfo& achievementInfo);
};

}  // namespace kavro
