// Achievement_ItemViewPresenter: one badge of the profile panel. Closed it shows the badge's
// picture and captions (set by the panel's layout); tapped, it flips open to show the date the
// achievement was earned or the progress towards it, and closes by itself 3 s later.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/users/user.h"
#include "engine/scene/object.h"
#include "engine/ui/widgets.h"

namespace kavro {

class Achievement_ItemViewPresenter : public engine::Component {
 public:
  /// The flip animation's ids: played forwards to open, backwards to close.
  static constexpr std::string_view kFlipForwards = "AchievementFlip";
  static constexpr std::string_view kFlipBackwards = "AchievementFlipBackwards";
  static constexpr engine::ui::Color kEarnedColor{0.9137255f, 0.22352941f, 0.0f, 1.0f};
  static constexpr engine::ui::Color kNotEarnedColor{1.0f, 1.0f, 1.0f, 0.09803922f};

  /// Builds the badge's widgets as children of `container`; `withSecondCaption` adds
  /// achievementText2.
  explicit Achievement_ItemViewPresenter(engine::ui::Widget& container,
                                         bool withSecondCaption = true);

  /// Shows the badge of `achievementId` for `user`: earned when `achievementStat` is given.
  /// The badge starts closed.
  void Setup(const User& user, const std::optional<AchievementStat>& achievementStat,
             const std::string& achievementId);

  void OnAchievementButton();
  void OnAchievementForward();
  void AnimationCompleted();
  void AutoCloseAchievementButton();

  engine::ui::Widget& container() const { return *container_; }
  engine::ui::Image* achievementBadgeImage;
  engine::ui::Image* achievementImage;
  engine::ui::Text* achievementText;
  engine::ui::Text* achievementText2;  ///< null when the badge has one caption
  engine::ui::Button* achievementButton;
  engine::ui::Text* dateText;
  engine::ui::Tweens flipAnimation;
  bool isButtonOpened = false;
  bool animationInProcess = false;

  /// A number as the badge writes it: general format, at most 7 significant digits, no
  /// trailing zeros (15, 28.5, 100).
  static std::string FormatNumber(float value);

 protected:
  void awake() override;

 private:
  /// The delayed steps run only while the badge is shown.
  bool Shown() const;

  engine::ui::Widget* container_;
};

}  // namespace kavro
