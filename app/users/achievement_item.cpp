/*
 * Fills one achievement badge and runs its flip. Setup puts the badge in its closed state and
 * writes either the earned date or the progress into dateText; a tap afterwards changes only which
 * widgets are active. OnAchievementButton starts a flip and schedules the steps that follow it:
 * the face swap, the release of the tap lock and the automatic close. Closing goes through the
 * same method, with animationInProcess holding off a second flip and isButtonOpened telling the
 * last step whether there is still something to close.
 */
#include "app/users/achievement_item.h"

#include <cstdio>

#include <fmt/core.h>

#include "app/content/date_time.h"
#include "app/users/achievement_controller.h"
#include "engine/scene/runtime.h"

namespace kavro {

Achievement_ItemViewPresenter::Achievement_ItemViewPresenter(engine::ui::Widget& container,
                                                             bool withSecondCaption)
    : achievementBadgeImage(&container.add<engine::ui::Image>("achievementBadgeImage")),
      achievementImage(&container.add<engine::ui::Image>("achievementImage")),
      achievementText(&container.add<engine::ui::Text>("achievementText")),
      achievementText2(withSecondCaption ? &container.add<engine::ui::Text>("achievementText2")
                                         : nullptr),
      achievementButton(&container.add<engine::ui::Button>("achievementButton")),
      dateText(&container.add<engine::ui::Text>("dateText")),
      container_(&container) {
  // The flip methods read an active dateText as "open", so it has to start hidden.
  dateText->setActive(false);
}

void Achievement_ItemViewPresenter::awake() {
  achievementButton->onClick.connect([this] { OnAchievementButton(); });
}

std::string Achievement_ItemViewPresenter::FormatNumber(float value) {
  char buf[32];
  // Seven significant digits hide float rounding noise; from 10000000 on the format turns to an
  // exponent ("1E+07").
  std::snprintf(buf, sizeof buf, "%.7G", static_cast<double>(value));
  return buf;
}

void Achievement_ItemViewPresenter::Setup(const User& user,
                                          const std::optional<AchievementStat>& achievementStat,
                                          const std::string& achievementId) {
  // A rebuilt badge starts closed, whatever an earlier flip left behind.
  stopAllCoroutines();
  isButtonOpened = false;
  // AnimationCompleted leaves the lock set when the badge is hidden at that moment, so without
  // this reset later taps would be ignored.
  animationInProcess = false;
  dateText->setActive(false);
  achievementImage->setActive(true);
  achievementText->setActive(true);
  if (achievementText2) achievementText2->setActive(true);

  auto& rt = engine::Runtime::the();
  auto& loc = rt.localization();
  if (achievementStat) {
    achievementBadgeImage->color = kEarnedColor;
    const datetime::Parts today = datetime::ToParts(rt.wallClock().nowLocalTicks());
    const AchievementStat& s = *achievementStat;
    // The date is written day first with two digits each: 7 March 2024 gives "07/03/2024".
    dateText->text = s.day == today.day && s.month == today.month && s.year == today.year
                         ? loc.translate("TODAY")
                         : fmt::format("{:02}/{:02}/{}", s.day, s.month, s.year);
    return;
  }

  achievementBadgeImage->color = kNotEarnedColor;
  if (achievementId == "ProBoxer") {
    const auto p = AchievementController::ProBoxerPercentage(user);
    // These values are already out of 100: 3 boxing trainings give "30%".
    dateText->text = loc.translate("BOXING") + " " + FormatNumber(p[0]) + "% \n" +
                     loc.translate("KICKBOXING") + " " + FormatNumber(p[1]) + "%";
  } else if (achievementId == "Traveller") {
    dateText->text =
        loc.translate("SCENERY") + " " + std::to_string(user.mapsVisited.size()) + "/2";
  } else if (achievementId == "Influencer") {
    dateText->text = loc.translate("SHARE") + " " + std::to_string(user.timesShared) + "/ 10";
  } else {
    // GetPercentage returns a fraction, so 0.25 becomes "25%"; it is not capped, so 1.5 becomes
    // "150%".
    dateText->text =
        FormatNumber(AchievementController::GetPercentage(user, achievementId) * 100.0f) + "%";
  }
}

bool Achievement_ItemViewPresenter::Shown() const {
  return container_->visible() && gameObject().activeSelf() && enabled();
}

void Achievement_ItemViewPresenter::OnAchievementButton() {
  if (animationInProcess) return;
  animationInProcess = true;
  const bool open = dateText->activeSelf();
  flipAnimation.play(open ? kFlipBackwards : kFlipForwards);
  // Set to the target state at once, while dateText follows only at the face swap.
  isButtonOpened = !open;
  invoke([this] { OnAchievementForward(); }, 0.5);
  invoke([this] { AnimationCompleted(); }, 1.0);
  // Scheduled for closing flips too; it does nothing if the badge is closed by then.
  invoke([this] { AutoCloseAchievementButton(); }, 3.0);
}

void Achievement_ItemViewPresenter::OnAchievementForward() {
  if (!Shown()) return;
  // The face swaps half-way through the flip.
  const bool dateShown = dateText->activeSelf();
  // The picture and captions take the old state of dateText and dateText takes the opposite, so
  // one method serves both directions.
  achievementImage->setActive(dateShown);
  achievementText->setActive(dateShown);
  if (achievementText2) achievementText2->setActive(dateShown);
  dateText->setActive(!dateShown);
}

void Achievement_ItemViewPresenter::AnimationCompleted() {
  if (!Shown()) return;
  animationInProcess = false;
}

void Achievement_ItemViewPresenter::AutoCloseAchievementButton() {
  if (!Shown()) return;
  if (isButtonOpened) OnAchievementButton();
}

}  // namespace kavro
