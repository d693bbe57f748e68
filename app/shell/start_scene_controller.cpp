// The menu scene's start-up driver.
#include "app/shell/start_scene_controller.h"

#include <string>

#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/shell/disclaimer_panel.h"
#include "app/shell/menu_panel.h"
#include "app/shell/message_panel.h"
#include "app/shell/services/amplitude_manager.h"
#include "app/shell/services/crash_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/shell/ui_terms.h"
#include "app/users/achievement_controller.h"
#include "app/users/user_manager.h"
#include "engine/core/log.h"
#include "engine/core/preferences.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {

// Turns the preferences left by earlier runs into the first panel of the menu scene. After the
// catalogue is read, the start arms the cloud merge, chooses a panel and then runs the achievement
// pass. The choice tries consent, log-in, known user and welcome in that order, and only the known
// user's path leads to the prompts and the restored panel. Several keys are cleared or counted up
// on the way, so a second load of the scene can end on another panel.
engine::PreferenceStore& Prefs() {
  return engine::Runtime::the().prefs();
}

int Pref(std::string_view key, int fallback = 0) {
  return Prefs().getInt(key, fallback);
}

// Saves with every change, so the value is there for the next load of the scene. The result of the
// save is dropped: a failed write does not stop the start.
void SetPref(std::string_view key, int value) {
  Prefs().setInt(key, value);
  (void)Prefs().save();
}

// The training counts at which the review prompt is shown, each as often as its row allows.
bool reviewDue(int t, int r) {
  // A row is {trainings, highest asked count}, and the trainings must match exactly. With t = 10
  // and r = 2 the third row matches; once r is 3, another start at t = 10 gives false, and t = 11
  // matches no row.
  constexpr int rows[][2] = {{1, 0}, {5, 1}, {10, 2}, {15, 3}, {20, 4}, {25, 5}, {30, 6}};
  for (const auto& row : rows)
    if (t == row[0] && r <= row[1]) return true;
  return false;
}

bool followDue(int t, int f) {
  // Read like the review rows: t = 4 with f = 1 is due, t = 4 with f = 2 is not. No training count
  // stands in both tables, so one start has at most one of the two prompts due.
  constexpr int rows[][2] = {{2, 0}, {4, 1}, {6, 2}, {8, 3}, {12, 4}};
  for (const auto& row : rows)
    if (t == row[0] && f <= row[1]) return true;
  return false;
}

}  // namespace

void StartSceneController::awake() {
  AmplitudeManager::Init();
  auto catalogue = LoadAllWorkouts(runtime().resources());
  if (catalogue) {
    GameData::allWorkouts = std::move(catalogue).value();
  } else {
    // The panels that list the catalogue show nothing.
    GameData::allWorkouts = {};
    // A catalogue that cannot be read is reported and the start goes on.
    CrashManager::LogException("StartSceneController.Awake", catalogue.message());
  }
}

void StartSceneController::start() {
  // The first merge waits a full interval, so the panel choice and the achievement pass below come
  // before it.
  invokeRepeating([this] { RefreshCloudData(); }, kCloudRefreshSeconds, kCloudRefreshSeconds);
  choosePanel();
  achievementPass();
}

void StartSceneController::RefreshCloudData() {
  // Looked up again at each tick, because the bound manager may change or be gone; without one the
  // tick does nothing.
  if (auto* users = InstanceLocator::Get<UserManager>()) users->MergeCloudData(false);
}

void StartSceneController::choosePanel() {
  const std::string& self = gameObject().name();
  // A missing key reads as 0, so a first run asks for consent. This test comes before the log-in
  // request is read, which leaves that request stored until consent is given.
  if (Pref(MyConstants::PP_DISCLAIMER_ACCEPTED) == 0 && disclaimer_PanelViewPresenter) {
    CrashManager::RecordKey(MyConstants::CRASHMANAGER_PREVIOUS_PANEL_KEY, self);
    disclaimer_PanelViewPresenter->Show();
    disclaimer_PanelViewPresenter->Setup();
    firstPanel_ = FirstPanel::Consent;
    return;
  }
  if (Pref(MyConstants::PP_GO_TO_LOGIN) == 1) {
    // Cleared before the panel is looked for, so a request counts for one start only. Left at 1,
    // it would bring every later start back to the log-in.
    SetPref(MyConstants::PP_GO_TO_LOGIN, 0);
    if (email_PanelViewPresenter) {
      CrashManager::RecordKey(MyConstants::CRASHMANAGER_PREVIOUS_PANEL_KEY, self);
      if (menu_PanelViewPresenter) menu_PanelViewPresenter->Hide();
      email_PanelViewPresenter->Show();
      // The callback holds a copy of this pointer instead of `this`, and tests it when it runs,
      // since the welcome panel may be absent.
      auto* init = init_PanelViewPresenter;
      email_PanelViewPresenter->Setup([init] {
        if (init) init->OnNextPanelGoBack();
      });
      firstPanel_ = FirstPanel::Login;
      return;
    }
    // No log-in panel yet: the start goes on as if nothing had been asked.
  }
  if (Pref(MyConstants::PP_HAS_EMAIL) != 0 || Pref(MyConstants::PP_GUEST_MODE) != 0) {
    knownUser();
    return;
  }
  CrashManager::RecordKey(MyConstants::CRASHMANAGER_PREVIOUS_PANEL_KEY, self);
  if (init_PanelViewPresenter) {
    init_PanelViewPresenter->Show();
    init_PanelViewPresenter->Setup();
    firstPanel_ = FirstPanel::Welcome;
  } else {
    showHome();
  }
}

void StartSceneController::knownUser() {
  guestReminderShown_ = false;
  if (Pref(MyConstants::PP_GUEST_MODE) == 1) {
    // Counts the guest's starts from 0, so the reminder comes at the first one and again at n =
    // 10, 20 and so on.
    const int n = Pref(MyConstants::PP_APP_OPEN_NO_EMAIL);
    // The reminder leads to the log-in panel; without one there is nothing to remind of.
    if (n % 10 == 0 && message_PanelViewPresenter && email_PanelViewPresenter) {
      message_PanelViewPresenter->Show();
      message_PanelViewPresenter->SetupConfirmation(
          tr("GUEST_MODE_MESSAGE"), tr("CREATE_ACCOUNT"),
          [this] {
            // Both keys change before a single save, so guest mode ends and the log-in is
            // requested together. The reloaded scene then takes the log-in branch of
            // choosePanel(); without restartLevel the request waits for the next start.
            Prefs().setInt(MyConstants::PP_GUEST_MODE, 0);
            Prefs().setInt(MyConstants::PP_GO_TO_LOGIN, 1);
            (void)Prefs().save();
            if (restartLevel) restartLevel();
          },
          tr("LATER"), nullptr);
      guestReminderShown_ = true;
    }
    // Counted whether or not the reminder was shown, otherwise n would stay on a multiple of ten
    // and remind at every start.
    SetPref(MyConstants::PP_APP_OPEN_NO_EMAIL, n + 1);
  }
  // A reminder holds the prompts back for this start. Their counts stay as they were, so they can
  // still come at the next one if the training count is the same.
  if (!guestReminderShown_) prompts();
  restorePanel();
}

void StartSceneController::prompts() {
  const int t = Pref(MyConstants::PP_COMPLETED_TRAININGS);
  const int r = Pref(MyConstants::PP_REVIEW_ASKED_NR);
  const int f = Pref(MyConstants::PP_INSTAGRAM_FOLLOW_ASKED);
  // A prompt the app cannot show yet is not counted as asked.
  if (reviewDue(t, r) && review_PanelViewPresenter) {
    // Counted when the panel is scheduled, not when it appears. A reload during the delay finds r
    // + 1 and does not ask again for the same training count.
    SetPref(MyConstants::PP_REVIEW_ASKED_NR, r + 1);
    invoke([this] { ReviewApp(); }, kReviewDelaySeconds);
  }
  if (followDue(t, f) && followInvitation) {
    SetPref(MyConstants::PP_INSTAGRAM_FOLLOW_ASKED, f + 1);
    invoke([this] { FollowOnInstagram(); }, kFollowDelaySeconds);
  }
}

void StartSceneController::restorePanel() {
  const int c = Pref(MyConstants::PP_PANEL_SELECTED, MyConstants::PANEL_HOME);
  // Put back to home before the switch, so a remembered panel is restored once and the start after
  // that opens home unless the key is set again.
  SetPref(MyConstants::PP_PANEL_SELECTED, MyConstants::PANEL_HOME);
  switch (c) {
    case MyConstants::PANEL_HOME:
      showHome();
      break;
    case MyConstants::PANEL_STATS:
      if (allStats_PanelViewPresenter) {
        allStats_PanelViewPresenter->Show();
        allStats_PanelViewPresenter->Setup([this] { OnNextPanelGoHome(); });
        firstPanel_ = FirstPanel::Statistics;
      } else {
        showHome();
      }
      break;
    case MyConstants::PANEL_SHARE:
      // Home goes first so that the share panel opens over it; firstPanel_ then changes from Home
      // to Share.
      showHome();
      if (share_PanelViewPresenter) {
        share_PanelViewPresenter->Show();
        share_PanelViewPresenter->Setup(nullptr);
        firstPanel_ = FirstPanel::Share;
      }
      break;
    case MyConstants::PANEL_ACHIEVEMENTS:
      if (menu_PanelViewPresenter && menu_PanelViewPresenter->userPanel) {
        menu_PanelViewPresenter->SetProfileButton();
        firstPanel_ = FirstPanel::Profile;
      } else {
        showHome();
      }
      break;
    default:
      // An unknown panel code: the home panel rather than nothing.
      engine::log::warn("[Start] unknown panel {} to restore; showing home", c);
      showHome();
      break;
  }
}

// Either panel may be null, and firstPanel_ becomes Home even when both are.
void StartSceneController::showHome() {
  if (menu_PanelViewPresenter) menu_PanelViewPresenter->selectHomeTab();
  if (home_PanelViewPresenter) home_PanelViewPresenter->openAsTab();
  firstPanel_ = FirstPanel::Home;
}

void StartSceneController::OnNextPanelGoHome() {
  showHome();
}

void StartSceneController::ReviewApp() {
  CrashManager::RecordKey(MyConstants::CRASHMANAGER_PREVIOUS_PANEL_KEY, gameObject().name());
  // Tested again here because the method is public and can be called without the check in
  // prompts().
  if (!review_PanelViewPresenter) return;
  review_PanelViewPresenter->Show();
  review_PanelViewPresenter->Setup(nullptr);
}

void StartSceneController::FollowOnInstagram() {
  if (followInvitation) followInvitation();
}

void StartSceneController::achievementPass() {
  // Values 0 and 1 let the pass run; the 2 written at the end stops it on later starts.
  if (Pref(MyConstants::PP_ACHIEVEMENT_FIRST_CHECK) > 1) return;
  auto* users = InstanceLocator::Get<UserManager>();
  auto* achievements =
      achievementController ? achievementController : InstanceLocator::Get<AchievementController>();
  // Leaves the key unchanged, so the pass is tried again at the next start.
  if (!users || !achievements) return;
  // The users file must have been read before anything is evaluated.
  if (!users->started) users->Init();
  // The count is fixed before the loop and the size is tested again at each step: users added
  // meanwhile are not visited, and a list that shrinks is not read past its end.
  const std::size_t count = users->userData.allUsers.size();
  for (std::size_t i = 0; i < count && i < users->userData.allUsers.size(); ++i)
    achievements->UpdateAchievements(users->userData.allUsers[i], nullptr);
  // Written after the loop, so a pass that was cut short starts over next time.
  SetPref(MyConstants::PP_ACHIEVEMENT_FIRST_CHECK, 2);
}

}  // namespace kavro
