// The menu scene's start: which panel a start shows for each state the preferences carry from
// the last start, the review and follow prompts at their training counts, and the one-time
// achievement pass.
#include <gtest/gtest.h>

#include "app/catalogue/home_panel.h"
#include "app/shell/disclaimer_panel.h"
#include "app/shell/menu_panel.h"
#include "app/shell/message_panel.h"
#include "app/shell/services/instance_locator.h"
#include "app/shell/start_scene_controller.h"
#include "app/users/user_manager.h"
#include "tests/app/catalogue/menu_fixture.h"

namespace kavro::testing {
namespace {

using First = StartSceneController::FirstPanel;

// A known user: consent given and a guest (or an account).
void KnownGuest(engine::PreferenceStore& p) {
  // The guest start count is left alone here. GuestReminderConfirmAsksTheNextStartForTheLogIn
  // relies on that to get the reminder of a first guest start.
  p.setInt(MyConstants::PP_DISCLAIMER_ACCEPTED, 1);
  p.setInt(MyConstants::PP_GUEST_MODE, 1);
}

class StartUpTest : public MenuTest {};

// No preference is set beforehand, so the start has neither consent nor guest nor account to go by
// and must open with the consent.
TEST_F(StartUpTest, FirstLaunchShowsTheConsentUntilItIsTickedThenTheWelcome) {
  startMenu();
  auto& m = menu();
  EXPECT_EQ(m.start->firstPanel(), First::Consent);
  EXPECT_TRUE(m.disclaimer->isShown());
  EXPECT_FALSE(m.home->isShown());
  EXPECT_FALSE(m.menu->isShown()) << "no menu bar over the consent";
  // Agreeing needs the box ticked first.
  EXPECT_FALSE(press("agreeButton"));
  // Ticking only unlocks the button. Analytics must stay off until the agreement itself is
  // pressed, which is why it is checked between the two steps.
  EXPECT_TRUE(press("gdprToggle"));
  EXPECT_TRUE(find<engine::ui::Button>("agreeButton")->interactable);
  EXPECT_FALSE(EngineUsageAnalytics::current().enabled);
  // Unticking takes it back.
  press("gdprToggle");
  EXPECT_FALSE(find<engine::ui::Button>("agreeButton")->interactable);
  // The third press of the toggle ticks the box again; after an even number of presses the agree
  // button would refuse.
  press("gdprToggle");
  EXPECT_TRUE(press("agreeButton"));
  EXPECT_EQ(pref(MyConstants::PP_DISCLAIMER_ACCEPTED), 1);
  // One press of the agree button has to do all of this: store the consent, switch analytics on
  // without limiting tracking, and swap the consent for the welcome panel.
  EXPECT_TRUE(EngineUsageAnalytics::current().enabled);
  EXPECT_FALSE(EngineUsageAnalytics::current().limitUserTracking);
  EXPECT_FALSE(m.disclaimer->isShown());
  EXPECT_TRUE(m.init->isShown());
  // The one-time achievement pass ran on this start too.
  EXPECT_EQ(pref(MyConstants::PP_ACHIEVEMENT_FIRST_CHECK), 2);
}

// Consent without a guest or an account is the state that leads to the welcome. Choosing the guest
// way stores the guest mode, so later starts pass the welcome by.
TEST_F(StartUpTest, WelcomeOffersOnlyWhatTheAppHasAndAGuestGoesHome) {
  setPref(MyConstants::PP_DISCLAIMER_ACCEPTED, 1);
  startMenu();
  auto& m = menu();
  ASSERT_EQ(m.start->firstPanel(), First::Welcome);
  // No onboarding and no account panels yet: their buttons are there but disabled.
  EXPECT_FALSE(find<engine::ui::Button>("signupButton")->interactable);
  EXPECT_FALSE(find<engine::ui::Button>("loginButton")->interactable);
  ASSERT_TRUE(find("guestButton")->visible());
  EXPECT_TRUE(press("guestButton"));
  EXPECT_EQ(pref(MyConstants::PP_GUEST_MODE), 1);
  EXPECT_FALSE(m.init->isShown());
  EXPECT_TRUE(m.home->isShown());
  EXPECT_TRUE(m.menu->isShown());
}

TEST_F(StartUpTest, WelcomeWithAnAccountPanelLeadsToItAndBack) {
  setPref(MyConstants::PP_DISCLAIMER_ACCEPTED, 1);
  StandInPanel* email = nullptr;
  // The panel is wired to the welcome panel inside the startMenu callback, because what the
  // welcome offers depends on whether that presenter is set.
  startMenu([&](engine::Scene& s, MenuPanels& m) {
    email = AddStandIn(s, m, "Email_Panel");
    m.init->email_PanelViewPresenter = email;
  });
  EXPECT_FALSE(find("guestButton")->visible()) << "the e-mail panel offers the guest way then";
  EXPECT_TRUE(press("loginButton"));
  EXPECT_TRUE(email->isShown());
  // Opening the panel must set it up exactly once; a count of 2 would mean it was shown twice on
  // the way in.
  EXPECT_EQ(email->setups, 1);
  EXPECT_FALSE(menu().init->isShown());
  email->OnBackButton();
  EXPECT_TRUE(menu().init->isShown());
  EXPECT_FALSE(email->isShown());
}

TEST_F(StartUpTest, AReturningUserLandsOnHomeAndTheRestoreKeyIsReset) {
  KnownGuest(prefs());
  // A guest start adds one to the count, so 3 becomes 4 below. Neither number is a multiple of
  // ten, which keeps this start clear of the reminder.
  setPref(MyConstants::PP_APP_OPEN_NO_EMAIL, 3);
  setPref(MyConstants::PP_PANEL_SELECTED, MyConstants::PANEL_HOME);
  startMenu();
  auto& m = menu();
  EXPECT_EQ(m.start->firstPanel(), First::Home);
  EXPECT_TRUE(m.home->isShown());
  EXPECT_TRUE(m.menu->isShown());
  EXPECT_TRUE(find<engine::ui::Toggle>("homeButton")->isOn());
  EXPECT_FALSE(find<engine::ui::Toggle>("profileButton")->interactable) << "no profile panel yet";
  EXPECT_FALSE(find<engine::ui::Toggle>("settingButton")->interactable);
  EXPECT_EQ(pref(MyConstants::PP_APP_OPEN_NO_EMAIL), 4);
  EXPECT_EQ(pref(MyConstants::PP_PANEL_SELECTED, -1), MyConstants::PANEL_HOME);
}

// No presenter is wired for the stored codes, so each one has to end on home. The key must also be
// rewritten, or the next start would ask for the same absent panel again.
TEST_F(StartUpTest, PanelsToRestoreThatTheAppLacksFallBackToHome) {
  for (int code :
       {MyConstants::PANEL_STATS, MyConstants::PANEL_SHARE, MyConstants::PANEL_ACHIEVEMENTS, 7}) {
    SCOPED_TRACE(code);
    useScreen(engine::Screen{1280, 720, 96.0f});
    KnownGuest(prefs());
    setPref(MyConstants::PP_APP_OPEN_NO_EMAIL, 1);
    setPref(MyConstants::PP_PANEL_SELECTED, code);
    startMenu();
    EXPECT_TRUE(menu().home->isShown());
    EXPECT_EQ(pref(MyConstants::PP_PANEL_SELECTED, -1), MyConstants::PANEL_HOME);
  }
}

TEST_F(StartUpTest, TheStatisticsAfterATrainingGoBackToHomeAndTheNextStartIsHome) {
  KnownGuest(prefs());
  setPref(MyConstants::PP_APP_OPEN_NO_EMAIL, 1);
  // This is the state a training leaves behind. The same code falls back to home in the test
  // above; here it is honoured because the presenter is wired.
  setPref(MyConstants::PP_PANEL_SELECTED, MyConstants::PANEL_STATS);
  StandInPanel* stats = nullptr;
  startMenu([&](engine::Scene& s, MenuPanels& m) {
    stats = AddStandIn(s, m, "AllStats_Panel");
    m.start->allStats_PanelViewPresenter = stats;
  });
  EXPECT_EQ(menu().start->firstPanel(), First::Statistics);
  EXPECT_TRUE(stats->isShown());
  EXPECT_FALSE(menu().home->isShown());
  stats->OnBackButton();
  EXPECT_TRUE(menu().home->isShown());
  EXPECT_FALSE(stats->isShown());
  // The stored panel is good for one start only: if it stayed at the statistics, each later start
  // would open them again.
  EXPECT_EQ(pref(MyConstants::PP_PANEL_SELECTED, -1), MyConstants::PANEL_HOME);
}

TEST_F(StartUpTest, LogInRequestOpensTheEmailPanelOnceAndIsCleared) {
  KnownGuest(prefs());
  setPref(MyConstants::PP_GO_TO_LOGIN, 1);
  StandInPanel* email = nullptr;
  startMenu([&](engine::Scene& s, MenuPanels& m) {
    email = AddStandIn(s, m, "Email_Panel");
    // The start controller has its own e-mail presenter, separate from the welcome panel's, and
    // the log-in request is answered through this one.
    m.start->email_PanelViewPresenter = email;
  });
  EXPECT_EQ(menu().start->firstPanel(), First::Login);
  EXPECT_TRUE(email->isShown());
  // The fallback of -1 proves that a 0 was written; with a fallback of 0 a deleted key would look
  // the same.
  EXPECT_EQ(pref(MyConstants::PP_GO_TO_LOGIN, -1), 0);
}

// The request is cleared even though nothing could be opened. Left at 1, it would come up at some
// later start that does have the panel.
TEST_F(StartUpTest, LogInRequestWithoutAnAccountPanelIsClearedAndTheStartGoesOn) {
  KnownGuest(prefs());
  setPref(MyConstants::PP_APP_OPEN_NO_EMAIL, 1);
  setPref(MyConstants::PP_GO_TO_LOGIN, 1);
  startMenu();
  EXPECT_EQ(menu().start->firstPanel(), First::Home);
  EXPECT_EQ(pref(MyConstants::PP_GO_TO_LOGIN, -1), 0);
}

// The guest reminder at every tenth guest start, and the prompts it suppresses.
TEST_F(StartUpTest, GuestReminderComesAtTheFirstAndEveryTenthGuestStart) {
  for (int n : {0, 1, 9, 10, 11, 20}) {
    SCOPED_TRACE(n);
    // Each pass needs preferences free of the pass before: n = 9 expects the review to be asked
    // once, but an asked count of 1 left over from n = 1 would keep it away.
    useScreen(engine::Screen{1280, 720, 96.0f});
    KnownGuest(prefs());
    setPref(MyConstants::PP_APP_OPEN_NO_EMAIL, n);
    // A count at which the review would come: the reminder keeps it away.
    setPref(MyConstants::PP_COMPLETED_TRAININGS, 1);
    StandInPanel* review = nullptr;
    startMenu([&](engine::Scene& s, MenuPanels& m) {
      m.start->email_PanelViewPresenter = AddStandIn(s, m, "Email_Panel");
      review = AddStandIn(s, m, "Review_Panel");
      m.start->review_PanelViewPresenter = review;
    });
    // The count is tested before it is raised. With 9 stored the start writes 10 and shows
    // nothing; the next start finds 10, shows the reminder and writes 11.
    const bool due = n % 10 == 0;
    EXPECT_EQ(menu().start->guestReminderShown(), due);
    EXPECT_EQ(menu().message->isShown(), due);
    EXPECT_EQ(pref(MyConstants::PP_APP_OPEN_NO_EMAIL), n + 1);
    // Long enough for the review's delay of 1.2 s, so a review still hidden afterwards was really
    // suppressed and not just late.
    runFor(1.5);
    EXPECT_EQ(review->isShown(), !due) << "the review comes only when the reminder did not";
    EXPECT_EQ(pref(MyConstants::PP_REVIEW_ASKED_NR), due ? 0 : 1);
  }
}

TEST_F(StartUpTest, GuestReminderConfirmAsksTheNextStartForTheLogIn) {
  KnownGuest(prefs());
  int restarts = 0;
  startMenu([&](engine::Scene& s, MenuPanels& m) {
    m.start->email_PanelViewPresenter = AddStandIn(s, m, "Email_Panel");
    // Counting replaces the real restart, so the preferences can be read just as the confirm
    // button left them, before another start clears the log-in request.
    m.start->restartLevel = [&restarts] { ++restarts; };
  });
  ASSERT_TRUE(menu().message->isShown());
  EXPECT_TRUE(press("confirmButton"));
  EXPECT_EQ(pref(MyConstants::PP_GUEST_MODE, -1), 0);
  EXPECT_EQ(pref(MyConstants::PP_GO_TO_LOGIN), 1);
  EXPECT_EQ(restarts, 1);
}

// The completed trainings and the times already asked before the start, then whether the review
// must appear.
struct PromptCase {
  int trainings;
  int asked;
  bool shown;
};

// The parameter comes through WithParamInterface because StartUpTest already brings the test base
// class; TestWithParam would add a second one.
class ReviewPromptTest : public StartUpTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(ReviewPromptTest, ComesAtItsTrainingCounts) {
  const auto c = GetParam();
  prefs().setInt(MyConstants::PP_DISCLAIMER_ACCEPTED, 1);
  // An account instead of a guest, so the guest reminder, which keeps the review away, plays no
  // part in these cases.
  prefs().setInt(MyConstants::PP_HAS_EMAIL, 1);
  setPref(MyConstants::PP_COMPLETED_TRAININGS, c.trainings);
  setPref(MyConstants::PP_REVIEW_ASKED_NR, c.asked);
  StandInPanel* review = nullptr;
  startMenu([&](engine::Scene& s, MenuPanels& m) {
    review = AddStandIn(s, m, "Review_Panel");
    m.start->review_PanelViewPresenter = review;
  });
  // Not at once: 1.2 s after the start.
  EXPECT_FALSE(review->isShown());
  runFor(1.3);
  EXPECT_EQ(review->isShown(), c.shown);
  // Only a prompt that was shown is counted: {5, 1} ends at 2, while {30, 7} stays at 7.
  EXPECT_EQ(pref(MyConstants::PP_REVIEW_ASKED_NR), c.shown ? c.asked + 1 : c.asked);
}

// {1, 0} and {1, 1} differ only in the times asked, as do {30, 6} and {30, 7}. They show that one
// training count prompts once: the first prompt stores 1, and the next start at the same count
// stays quiet.
INSTANTIATE_TEST_SUITE_P(Counts, ReviewPromptTest,
                         ::testing::Values(PromptCase{1, 0, true}, PromptCase{1, 1, false},
                                           PromptCase{2, 0, false}, PromptCase{5, 1, true},
                                           PromptCase{30, 6, true}, PromptCase{30, 7, false},
                                           PromptCase{1, 100, false}, PromptCase{25, 100, false}));

// Neither the review panel nor the follow callback is set. Counting a prompt nobody saw would use
// up its turn for good.
TEST_F(StartUpTest, APromptTheAppCannotShowYetIsNotCountedAsAsked) {
  prefs().setInt(MyConstants::PP_DISCLAIMER_ACCEPTED, 1);
  prefs().setInt(MyConstants::PP_HAS_EMAIL, 1);
  setPref(MyConstants::PP_COMPLETED_TRAININGS, 2);
  startMenu();
  runFor(1.5);
  EXPECT_EQ(pref(MyConstants::PP_REVIEW_ASKED_NR), 0);
  EXPECT_EQ(pref(MyConstants::PP_INSTAGRAM_FOLLOW_ASKED), 0);
}

TEST_F(StartUpTest, FollowInvitationComesAtItsTrainingCounts) {
  prefs().setInt(MyConstants::PP_DISCLAIMER_ACCEPTED, 1);
  prefs().setInt(MyConstants::PP_HAS_EMAIL, 1);
  setPref(MyConstants::PP_COMPLETED_TRAININGS, 4);
  setPref(MyConstants::PP_INSTAGRAM_FOLLOW_ASKED, 1);
  int invitations = 0;
  startMenu([&](engine::Scene&, MenuPanels& m) {
    m.start->followInvitation = [&invitations] { ++invitations; };
  });
  // The two waits bracket the delay: nothing after 0.5 s, the invitation by 0.7 s. That is well
  // before the review's 1.2 s.
  runFor(0.5);
  EXPECT_EQ(invitations, 0);
  runFor(0.2);
  EXPECT_EQ(invitations, 1);
  EXPECT_EQ(pref(MyConstants::PP_INSTAGRAM_FOLLOW_ASKED), 2);
}

TEST_F(StartUpTest, TheachievementPassAwardsEarlierTrainingsOnceOnly) {
  KnownGuest(prefs());
  setPref(MyConstants::PP_APP_OPEN_NO_EMAIL, 1);
  // This first start runs the pass with no trainings to award and marks it done, so the training
  // saved next is not covered by it.
  startMenu();
  EXPECT_EQ(pref(MyConstants::PP_ACHIEVEMENT_FIRST_CHECK), 2);
  // Trainings from before achievements were evaluated on this device.
  InstanceLocator::Get<UserManager>()->SaveStat("b101", 3, 10, 0, 900, "99_BoxingGym");
  ASSERT_TRUE(InstanceLocator::Get<UserManager>()->GetCurrentUser().achievements.empty());
  auto restart = [this] {
    (void)rt().scenes().loadSceneAsync(std::string(MyConstants::SCENE_START));
    // The load is asynchronous and its handle is dropped, so a few frames are run to let it
    // finish. The manager is then fetched anew, since a pointer from before the reload may be
    // stale.
    frames(5);
    return InstanceLocator::Get<UserManager>();
  };
  // Back to 0, as on a device where the pass never ran. The next start has to run it and award the
  // saved training.
  setPref(MyConstants::PP_ACHIEVEMENT_FIRST_CHECK, 0);
  auto* users = restart();
  ASSERT_FALSE(users->GetCurrentUser().achievements.empty()) << "the first workout's achievement";
  EXPECT_EQ(pref(MyConstants::PP_ACHIEVEMENT_FIRST_CHECK), 2);
  // Once done, later starts leave the achievements to the trainings.
  users->GetCurrentUser().achievements.clear();
  // The emptied list is saved before the restart, so that achievements found afterwards could only
  // come from a second pass.
  users->SaveUserData(false);
  users = restart();
  EXPECT_TRUE(users->GetCurrentUser().achievements.empty());
}

TEST_F(StartUpTest, MenuSceneStartsAnalyticsAndReadsTheCatalogue) {
  KnownGuest(prefs());
  startMenu();
  EXPECT_FALSE(GameData::allWorkouts.list.empty());
  // Kept in one local so that begin and end belong to the same list.
  const auto e = events();
  EXPECT_NE(std::find(e.begin(), e.end(), "first_app_open"), e.end());
}

}  // namespace
}  // namespace kavro::testing
