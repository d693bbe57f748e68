// The first two panels a new user meets: the consent notice (Disclaimer_PanelViewPresenter),
// shown until the user ticks the box and agrees, with a link to the privacy policy; and the
// welcome choice (Init_PanelViewPresenter) between signing up and logging in.
#pragma once

#include "app/shell/panel_view_presenter.h"

namespace engine::ui {
class Toggle;
}

namespace kavro {

/// The engine's own usage-analytics switches, which the consent decides. This engine collects
/// no usage statistics of its own; the switches are kept for the app and its reports to read.
struct EngineUsageAnalytics {
  bool initializeOnStartup = false;
  bool enabled = false;
  bool performanceReporting = false;
  bool limitUserTracking = true;
  bool deviceStatsEnabled = false;

  static EngineUsageAnalytics& current();
  /// All five as consent `a` gives them.
  static void setFromConsent(bool a);
};

class Init_PanelViewPresenter;

class Disclaimer_PanelViewPresenter : public PanelViewPresenter {
 public:
  using PanelViewPresenter::PanelViewPresenter;

  Init_PanelViewPresenter* init_PanelViewPresenter = nullptr;
  engine::ui::Toggle* gdprToggle = nullptr;
  engine::ui::Button* privacyPolicyButton = nullptr;
  engine::ui::Button* agreeButton = nullptr;

  void Setup();
  void OnGDPRToggleChanged(bool isOn);
  void OnPrivacyPolicyButton();
  void OnAgreeButton();

 protected:
  void Bind() override;
};

class Init_PanelViewPresenter : public PanelViewPresenter {
 public:
  using PanelViewPresenter::PanelViewPresenter;

  /// The panels the two choices open; null until the app has them (the button is disabled).
  Template_PanelViewPresenter* onboardingWelcome_PanelViewPresenter = nullptr;
  Template_PanelViewPresenter* email_PanelViewPresenter = nullptr;
  /// Where exploring as a guest leads.
  PanelViewPresenter* home_PanelViewPresenter = nullptr;
  engine::ui::Button* signupButton = nullptr;
  engine::ui::Button* loginButton = nullptr;
  /// Explores the app as a guest. The e-mail panel offers this too; while the app has no
  /// account panels it is the welcome's own way in.
  engine::ui::Button* guestButton = nullptr;

  void Setup();
  void OnSignUpButton();
  void OnLoginButton();
  void OnGuestButton();
  void OnNextPanelGoBack();

 protected:
  void Bind() override;
};

}  // namespace kavro
