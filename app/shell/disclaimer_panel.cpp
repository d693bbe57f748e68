// The consent notice and the welcome choice.
#include "app/shell/disclaimer_panel.h"

#include "app/content/app_settings.h"
#include "app/content/my_constants.h"
#include "app/shell/open_url.h"
#include "engine/core/preferences.h"
#include "engine/scene/runtime.h"
#include "engine/ui/controls.h"

namespace kavro {

namespace {

// Takes a new user from the consent notice to the welcome choice, and from there to sign-up,
// log-in or the home panel as a guest. Bind looks up the widgets and connects their handlers;
// Setup then brings them in line with the stored consent or with the panels that exist. Agreeing
// saves the consent before the welcome panel is shown, and each panel records itself as the
// previous one before it leaves. Widgets and target panels may be null, and each use checks for
// that.
engine::PreferenceStore& Prefs() {
  return engine::Runtime::the().prefs();
}

}  // namespace

// One set of switches for the whole process, made on first use with the header's defaults, which
// are those of no consent.
EngineUsageAnalytics& EngineUsageAnalytics::current() {
  static EngineUsageAnalytics switches;
  return switches;
}

void EngineUsageAnalytics::setFromConsent(bool a) {
  auto& s = current();
  s.initializeOnStartup = a;
  s.enabled = a;
  s.performanceReporting = a;
  // The one switch that runs the other way: consent turns the limit off.
  s.limitUserTracking = !a;
  s.deviceStatsEnabled = a;
}

// ---------------------------------------------------------------------------------------------

void Disclaimer_PanelViewPresenter::Bind() {
  gdprToggle = Find<engine::ui::Toggle>("gdprToggle");
  privacyPolicyButton = Find<engine::ui::Button>("privacyPolicyButton");
  agreeButton = Find<engine::ui::Button>("agreeButton");
  if (gdprToggle) gdprToggle->onValueChanged.connect([this](bool on) { OnGDPRToggleChanged(on); });
  if (privacyPolicyButton)
    privacyPolicyButton->onClick.connect([this] { OnPrivacyPolicyButton(); });
  if (agreeButton) agreeButton->onClick.connect([this] { OnAgreeButton(); });
}

void Disclaimer_PanelViewPresenter::Setup() {
  recordCurrentPanel();
  // A missing key reads as 0, and anything but 1 counts as not accepted.
  const bool a = Prefs().getInt(MyConstants::PP_DISCLAIMER_ACCEPTED, 0) == 1;
  if (gdprToggle) gdprToggle->setIsOn(a, false);
  // Set here directly rather than left to the toggle's handler, so the button matches the box from
  // the start.
  if (agreeButton) agreeButton->interactable = a;
  // Applied at each set-up, so consent saved in an earlier run takes effect again, and its absence
  // switches everything off.
  EngineUsageAnalytics::setFromConsent(a);
  visitPanel();
}

void Disclaimer_PanelViewPresenter::OnGDPRToggleChanged(bool isOn) {
  // Ticking the box only unlocks the button; nothing is stored until it is pressed.
  if (agreeButton) agreeButton->interactable = isOn;
}

void Disclaimer_PanelViewPresenter::OnPrivacyPolicyButton() {
  (void)openUrl(AppSettings::current().URL_PRIVACY_POLICY);
}

// Stores the consent before changing panels. The result of the save is ignored, so a failed write
// does not hold the user here.
void Disclaimer_PanelViewPresenter::OnAgreeButton() {
  EngineUsageAnalytics::setFromConsent(true);
  Prefs().setInt(MyConstants::PP_DISCLAIMER_ACCEPTED, 1);
  (void)Prefs().save();
  recordPreviousPanel();
  Hide();
  if (init_PanelViewPresenter) {
    init_PanelViewPresenter->Show();
    init_PanelViewPresenter->Setup();
  }
}

// ---------------------------------------------------------------------------------------------

void Init_PanelViewPresenter::Bind() {
  signupButton = Find<engine::ui::Button>("signupButton");
  loginButton = Find<engine::ui::Button>("loginButton");
  guestButton = dynamic_cast<engine::ui::Button*>(findWidget("guestButton"));
  if (signupButton) signupButton->onClick.connect([this] { OnSignUpButton(); });
  if (loginButton) loginButton->onClick.connect([this] { OnLoginButton(); });
  if (guestButton) guestButton->onClick.connect([this] { OnGuestButton(); });
}

void Init_PanelViewPresenter::Setup() {
  recordCurrentPanel();
  // Sign-up and log-in stay visible but disabled without their panels, whereas the guest button
  // disappears once there is an e-mail panel. With neither panel set, only the guest button works.
  if (signupButton) signupButton->interactable = onboardingWelcome_PanelViewPresenter != nullptr;
  if (loginButton) loginButton->interactable = email_PanelViewPresenter != nullptr;
  if (guestButton) guestButton->setActive(email_PanelViewPresenter == nullptr);
  visitPanel();
}

void Init_PanelViewPresenter::OnSignUpButton() {
  auto* next = onboardingWelcome_PanelViewPresenter;
  if (!next) return;
  recordPreviousPanel();
  next->Show();
  // The next panel keeps this callback to come back here, so this presenter must outlive its use.
  next->Setup([this] { OnNextPanelGoBack(); });
  Hide();
}

void Init_PanelViewPresenter::OnLoginButton() {
  auto* next = email_PanelViewPresenter;
  if (!next) return;
  recordPreviousPanel();
  next->Show();
  next->Setup([this] { OnNextPanelGoBack(); });
  Hide();
}

void Init_PanelViewPresenter::OnGuestButton() {
  // What the e-mail panel's "explore as a guest" does.
  Prefs().setInt(MyConstants::PP_GUEST_MODE, 1);
  Prefs().setInt(MyConstants::PP_PANEL_SELECTED, MyConstants::PANEL_HOME);
  (void)Prefs().save();
  recordPreviousPanel();
  if (home_PanelViewPresenter) home_PanelViewPresenter->openAsTab();
  Hide();
}

// Setup runs again so that this panel is recorded as current and its buttons are worked out
// afresh.
void Init_PanelViewPresenter::OnNextPanelGoBack() {
  Show();
  Setup();
}

}  // namespace kavro
