// The shell's shared panels on the real menu: the message panel, the bottom menu's tabs, the
// side strip, the consent's privacy link and the pattern every panel follows.
#include <gtest/gtest.h>

#include "app/catalogue/home_panel.h"
#include "app/content/app_settings.h"
#include "app/shell/disclaimer_panel.h"
#include "app/shell/lateral_buttons.h"
#include "app/shell/menu_panel.h"
#include "app/shell/message_panel.h"
#include "app/shell/open_url.h"
#include "engine/ui/tween.h"
#include "tests/app/catalogue/menu_fixture.h"

namespace kavro::testing {
namespace {

class ShellPanelsTest : public MenuTest {
 protected:
  void SetUp() override {
    setPref(MyConstants::PP_DISCLAIMER_ACCEPTED, 1);
    setPref(MyConstants::PP_GUEST_MODE, 1);
    setPref(MyConstants::PP_APP_OPEN_NO_EMAIL, 1);
  }
};

TEST_F(ShellPanelsTest, MessagePanelConfirmationsAndInformation) {
  startMenu();
  auto& message = *menu().message;
  int confirmed = 0, cancelled = 0;
  message.Show();
  message.SetupInfo("Saved", "OK", [&] { ++confirmed; });
  frames(1);
  // An information offers a single choice, so its cancel button is hidden.
  EXPECT_FALSE(find("cancelButton")->visible());
  // Closing an information runs no action.
  EXPECT_TRUE(press("messagePanelRoot/closeButton"));
  EXPECT_FALSE(message.isShown());
  EXPECT_EQ(confirmed, 0);

  // A confirmation after an information shows its cancel button again.
  message.Show();
  message.SetupConfirmation(
      "Delete?", [&] { ++confirmed; }, [&] { ++cancelled; });
  frames(1);
  EXPECT_TRUE(find("cancelButton")->visible());
  // This call passes no button labels, so YES and NO are the defaults.
  EXPECT_EQ(text("confirmButtonText"), "YES");
  EXPECT_EQ(text("cancelButtonText"), "NO");
  EXPECT_EQ(text("messagePanelRoot/titleText"), "Delete?");
  EXPECT_TRUE(press("cancelButton"));
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(message.isShown());

  // An action may put up the next message at once.
  message.Show();
  message.SetupConfirmation(
      "First", "GO",
      [&] {
        message.Show();
        message.SetupInfo("Second", "OK", [&] { ++confirmed; });
      },
      "STOP", nullptr);
  frames(1);
  EXPECT_TRUE(press("confirmButton"));
  // If the panel hid itself after running the action, it would take the second message down with
  // it.
  EXPECT_TRUE(message.isShown());
  EXPECT_EQ(text("messagePanelRoot/titleText"), "Second");
  EXPECT_TRUE(press("confirmButton"));
  // The count was still 0 after the first two messages, so 1 means that only the action of
  // "Second" ran.
  EXPECT_EQ(confirmed, 1);
}

TEST_F(ShellPanelsTest, ProfileTabOpensTheProfilePanelAndLeavesHome) {
  StandInPanel* profile = nullptr;
  startMenu([&](engine::Scene& s, MenuPanels& m) {
    profile = AddStandIn(s, m, "User_Panel");
    // The menu bar must be given the profile panel before the scene wakes; without one its profile
    // tab stays on home, as the next test shows.
    m.menu->setPanels(m.home, profile, nullptr);
  });
  auto& m = menu();
  ASSERT_TRUE(m.home->isShown());
  m.menu->SetProfileButton();
  frames(1);
  EXPECT_TRUE(find<engine::ui::Toggle>("profileButton")->isOn());
  EXPECT_FALSE(find<engine::ui::Toggle>("homeButton")->isOn());
  EXPECT_TRUE(profile->isShown());
  EXPECT_FALSE(m.home->isShown());
  // The home tab brings home back and closes the profile.
  EXPECT_TRUE(press("homeButton"));
  EXPECT_TRUE(m.home->isShown());
  EXPECT_FALSE(profile->isShown());
}

TEST_F(ShellPanelsTest, ProfileTabWithoutAProfilePanelStaysOnHome) {
  startMenu();
  // The direct call gets past the disabled toggle and so tests the fallback itself.
  menu().menu->SetProfileButton();
  frames(1);
  EXPECT_TRUE(menu().home->isShown());
  EXPECT_TRUE(find<engine::ui::Toggle>("homeButton")->isOn());
  EXPECT_FALSE(press("profileButton")) << "disabled until the profile panel exists";
}

TEST_F(ShellPanelsTest, SideStripOpenedUprightClosesWhenTheScreenTurns) {
  useScreen(engine::Screen{720, 1280, 96.0f});
  // The new runtime starts without the preferences gtest had SetUp store, so they are written
  // again.
  SetUp();
  startMenu();
  auto* strip = menu().home->lateralButtons;
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(press("optionsButton"));
  EXPECT_TRUE(strip->isOpened);
  // The strip remembers which slide opened it, since the orientation may differ by the time it
  // closes.
  EXPECT_FALSE(strip->landscapeOpened);
  auto& tweens = menu().home->tweens();
  EXPECT_EQ(tweens.played().back(), LateralButtons::kHideOptionsButton);
  // The device turns: the strip closes with the slide that opened it, played back.
  rt().screen() = engine::Screen{1280, 720, 96.0f};
  frames(3);
  EXPECT_FALSE(strip->isOpened);
  const auto& back = tweens.playedBackwards();
  EXPECT_NE(std::find(back.begin(), back.end(), LateralButtons::kShowPortrait), back.end());
  // The screen is already landscape here, so choosing the slide by the present orientation would
  // play the wrong one back.
  EXPECT_EQ(std::find(back.begin(), back.end(), LateralButtons::kShowLandscape), back.end());
}

TEST_F(ShellPanelsTest, PrivacyLinkOpensThePolicyOfTheSettings) {
  // Undoes what SetUp stored, so that the consent notice with its privacy link comes up.
  setPref(MyConstants::PP_DISCLAIMER_ACCEPTED, 0);
  AppSettings settings = AppSettings::current();
  settings.URL_PRIVACY_POLICY = "https://example.org/policy";
  AppSettings::set(settings);
  std::vector<std::string> opened;
  // Takes the place of the real opener, so the test records the address and no browser starts.
  setUrlOpener([&](const std::string& url) -> engine::Result<void> {
    opened.push_back(url);
    return {};
  });
  startMenu();
  EXPECT_TRUE(press("privacyPolicyButton"));
  // The opener holds a reference to the local list and outlives the test unless removed. It and
  // the settings are put back before the checks.
  setUrlOpener(nullptr);
  AppSettings::reset();
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/policy"});
  EXPECT_TRUE(menu().disclaimer->isShown()) << "the notice stays until the user agrees";
}

TEST_F(ShellPanelsTest, EveryPanelRecordsItsVisitAndTheWayBackRepeatsItsSetUp) {
  StandInPanel* panel = nullptr;
  startMenu([&](engine::Scene& s, MenuPanels& m) { panel = AddStandIn(s, m, "Library_Panel"); });
  int backs = 0;
  panel->Show();
  panel->Setup([&] { ++backs; });
  EXPECT_EQ(events().back(), "Library_Panel");
  panel->OnGoToNextPanel();
  EXPECT_FALSE(panel->isShown());
  panel->OnNextPanelGoBack();
  EXPECT_TRUE(panel->isShown());
  // One set-up came from Setup and the second from the way back.
  EXPECT_EQ(panel->setups, 2);
  // Escape on the topmost panel is its back button.
  EXPECT_TRUE(menu().Back());
  // The callback was given only to the first Setup, so it has survived going on and coming back.
  EXPECT_EQ(backs, 1);
  EXPECT_FALSE(panel->isShown());
}

}  // namespace
}  // namespace kavro::testing
