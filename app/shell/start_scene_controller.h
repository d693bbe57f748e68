// StartSceneController: the menu scene's start-up driver. When the scene is created it starts
// the analytics client and reads the workout catalogue; when it starts it picks the first panel
// (the consent notice, the welcome choice, the log-in, or home restored to where the last
// training ended), fires the review and follow prompts at their training counts, runs the
// one-time achievement pass, and merges a downloaded cloud copy of the users data 3 s after the
// start and every 3 s after that. The preference keys carry the state from one load of the
// scene to the next.
//
// Panels the app does not have yet (statistics, share, review, account) are skipped where the
// start would open them, so the user always lands on a panel that is there.
#pragma once

#include <functional>

#include "engine/scene/object.h"

namespace kavro {

class AchievementController;
class Disclaimer_PanelViewPresenter;
class Init_PanelViewPresenter;
class Menu_PanelViewPresenter;
class Message_PanelViewPresenter;
class PanelViewPresenter;
class Template_PanelViewPresenter;

class StartSceneController : public engine::Component {
 public:
  /// Seconds from the scene's start to the first merge, and between merges.
  static constexpr double kCloudRefreshSeconds = 3.0;
  static constexpr double kReviewDelaySeconds = 1.2;
  static constexpr double kFollowDelaySeconds = 0.6;

  // Scene references; null where the app has no such panel (yet).
  PanelViewPresenter* home_PanelViewPresenter = nullptr;
  Template_PanelViewPresenter* allStats_PanelViewPresenter = nullptr;
  Template_PanelViewPresenter* review_PanelViewPresenter = nullptr;
  Disclaimer_PanelViewPresenter* disclaimer_PanelViewPresenter = nullptr;
  Init_PanelViewPresenter* init_PanelViewPresenter = nullptr;
  AchievementController* achievementController = nullptr;
  Template_PanelViewPresenter* share_PanelViewPresenter = nullptr;
  Menu_PanelViewPresenter* menu_PanelViewPresenter = nullptr;
  Template_PanelViewPresenter* email_PanelViewPresenter = nullptr;
  Message_PanelViewPresenter* message_PanelViewPresenter = nullptr;
  /// Loads the menu scene again through the scene's level manager.
  std::function<void()> restartLevel;
  /// Brings the invitation to follow the product's profile into view; null: no invitation.
  std::function<void()> followInvitation;

  /// Merges the downloaded cloud copy of the users data, when there is one.
  void RefreshCloudData();
  void ReviewApp();
  void FollowOnInstagram();
  void OnNextPanelGoHome();

  /// What the start chose, for tests and the log.
  enum class FirstPanel { None, Consent, Login, Home, Statistics, Share, Profile, Welcome };
  FirstPanel firstPanel() const { return firstPanel_; }
  bool guestReminderShown() const { return guestReminderShown_; }

 protected:
  void awake() override;
  void start() override;

 private:
  void choosePanel();
  void knownUser();
  void prompts();
  void restorePanel();
  void achievementPass();
  void showHome();

  FirstPanel firstPanel_ = FirstPanel::None;
  bool guestReminderShown_ = false;
};

}  // namespace kavro
