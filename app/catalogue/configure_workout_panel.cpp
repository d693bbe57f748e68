// The workout configuration sheet.
#include "app/catalogue/configure_workout_panel.h"

#include <algorithm>
#include <cstdio>

#include "app/content/enums.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/shell/services/crash_manager.h"
#include "app/shell/ui_terms.h"
#include "engine/core/log.h"
#include "engine/core/preferences.h"
#include "engine/scene/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/text.h"
#include "engine/ui/theme.h"

namespace kavro {

namespace {

using engine::ui::Button;
using engine::ui::Text;
using engine::ui::Toggle;
using engine::ui::Vec2;
using Mode = ConfigureWorkout_PanelViewPresenter::WorkoutConfigurationMode;

// Runs a sheet on which the user adjusts a workout before starting it. Setup copies the caller's
// data, fills the controls from preferences and slides the sheet in; the toggle and stepper
// handlers then change the selected values and refresh the texts, estimate and buttons. Part
// inclusion and stance live in the toggles themselves and are read back when needed. Starting
// stores preferences, takes a result and slides out before calling the caller back. isUpdatingUI
// keeps changes made by code from being treated as the user's, and isPanelClosing blocks a second
// close.
constexpr const char* kLog = "ConfigureWorkout_PanelViewPresenter: ";

engine::PreferenceStore& Prefs() {
  return engine::Runtime::the().prefs();
}

// A toggle that was not found counts as off, so its part is left out of the mode, the estimate and
// the result.
bool On(const Toggle* t) {
  return t && t->isOn();
}

// Reports the panel's own fade state to the presenter when the panel is hidden.
class DisableWatch : public engine::ui::Component {
 public:
  explicit DisableWatch(std::function<void()> fn) : fn_(std::move(fn)) {}
  // The presenter goes before the tree it leaves behind is collected.
  void cancel() { fn_ = nullptr; }

 protected:
  // A cancelled watch has an empty function, so a disable that arrives after the presenter has
  // gone does nothing.
  void onDisable() override {
    if (fn_) fn_();
  }

 private:
  std::function<void()> fn_;
};

}  // namespace

void ConfigureWorkout_PanelViewPresenter::Bind() {
  backgroundButton = Find<Button>("backgroundButton");
  closeButton = Find<Button>("closeButton");
  startWorkoutButton = Find<Button>("startWorkoutButton");
  panelRectTransform = findWidget("configurePanel");
  completeToggle = Find<Toggle>("completeToggle");
  bagOnlyToggle = Find<Toggle>("bagOnlyToggle");
  customToggle = Find<Toggle>("customToggle");
  warmupToggle = Find<Toggle>("warmupToggle");
  functionalToggle = Find<Toggle>("functionalToggle");
  cooldownToggle = Find<Toggle>("cooldownToggle");
  resetTimesButton = Find<Button>("resetTimesButton");
  decreaseRoundTimeButton = Find<Button>("decreaseRoundTimeButton");
  increaseRoundTimeButton = Find<Button>("increaseRoundTimeButton");
  roundTimeText = Find<Text>("roundTimeText");
  decreaseRestTimeButton = Find<Button>("decreaseRestTimeButton");
  increaseRestTimeButton = Find<Button>("increaseRestTimeButton");
  restTimeText = Find<Text>("restTimeText");
  gymToggle = Find<Toggle>("gymToggle");
  beachToggle = Find<Toggle>("beachToggle");
  switchStanceToggle = Find<Toggle>("switchStanceToggle");
  // From here on a widget that is absent or of another type simply gives null. Every use of these
  // pointers checks for that, so a layout without round, music or stance controls still works.
  ownStanceToggle = dynamic_cast<Toggle*>(findWidget("ownStanceToggle"));
  startButtonDurationText = dynamic_cast<Text*>(findWidget("startButtonDurationText"));
  decreaseRoundsButton = dynamic_cast<Button*>(findWidget("decreaseRoundsButton"));
  increaseRoundsButton = dynamic_cast<Button*>(findWidget("increaseRoundsButton"));
  roundsText = dynamic_cast<Text*>(findWidget("roundsText"));
  musicEdmToggle = dynamic_cast<Toggle*>(findWidget("musicEdmToggle"));
  musicPopToggle = dynamic_cast<Toggle*>(findWidget("musicPopToggle"));
  musicRockToggle = dynamic_cast<Toggle*>(findWidget("musicRockToggle"));

  // Missing controls are skipped here, so the handlers below can be connected without a check at
  // each line.
  auto click = [](Button* b, std::function<void()> fn) {
    if (b) b->onClick.connect(std::move(fn));
  };
  auto change = [](Toggle* t, std::function<void(bool)> fn) {
    if (t) t->onValueChanged.connect(std::move(fn));
  };
  click(backgroundButton, [this] { OnBackgroundButton(); });
  click(closeButton, [this] { OnBackgroundButton(); });
  click(startWorkoutButton, [this] { OnStartWorkoutButton(); });
  change(completeToggle, [this](bool on) { OnCompleteToggleValueChanged(on); });
  change(bagOnlyToggle, [this](bool on) { OnBagOnlyToggleValueChanged(on); });
  change(customToggle, [this](bool on) { OnCustomToggleValueChanged(on); });
  // The three parts share one handler because the mode depends on all of them together, not on the
  // one that changed.
  for (Toggle* t : {warmupToggle, functionalToggle, cooldownToggle})
    change(t, [this](bool on) { OnWorkoutPartToggleValueChanged(on); });
  click(resetTimesButton, [this] { OnResetTimesButton(); });
  click(decreaseRoundTimeButton, [this] { OnDecreaseRoundTimeButton(); });
  click(increaseRoundTimeButton, [this] { OnIncreaseRoundTimeButton(); });
  click(decreaseRestTimeButton, [this] { OnDecreaseRestTimeButton(); });
  click(increaseRestTimeButton, [this] { OnIncreaseRestTimeButton(); });
  change(gymToggle, [this](bool on) { OnGymToggleValueChanged(on); });
  change(beachToggle, [this](bool on) { OnBeachToggleValueChanged(on); });
  click(decreaseRoundsButton, [this] { OnDecreaseRoundsButton(); });
  click(increaseRoundsButton, [this] { OnIncreaseRoundsButton(); });
  // The number passed is the music type that ends up in the result; Setup uses the same 1, 2 and 3
  // to pick the toggle to switch on.
  change(musicEdmToggle, [this](bool on) { OnMusicToggleValueChanged(1, on); });
  change(musicPopToggle, [this](bool on) { OnMusicToggleValueChanged(2, on); });
  change(musicRockToggle, [this](bool on) { OnMusicToggleValueChanged(3, on); });
  // The watch holds a callback on this presenter but belongs to the widget tree, so the pointer is
  // kept for onDestroy to cancel it.
  if (auto* root = panel())
    disableWatch_ = &root->attach<DisableWatch>([this] { onPanelDisabled(); });
}

void ConfigureWorkout_PanelViewPresenter::onDestroy() {
  // The watch lives as long as the tree; it is there while the panel's root is.
  if (panel() && disableWatch_) static_cast<DisableWatch*>(disableWatch_)->cancel();
  disableWatch_ = nullptr;
  PanelViewPresenter::onDestroy();
}

// --- Opening -----------------------------------------------------------------------------------

void ConfigureWorkout_PanelViewPresenter::Setup(
    const WorkoutConfigurationSetupData* data,
    std::function<void(WorkoutConfigurationResult)> onStart) {
  // Nothing has been changed yet at this point, so a null call leaves the earlier workout,
  // callback and sheet as they were.
  if (!data) {
    engine::log::error("{}setupData cannot be null.", kLog);
    return;
  }
  // The data is copied because the handlers, the estimate and the reset need it long after this
  // call has returned.
  setupData = *data;
  onStartWorkout = std::move(onStart);
  recordCurrentPanel();
  auto& prefs = Prefs();
  // Each opening proposes the scenery after the one last started with, wrapping round at
  // MAX_SCENERY. The preference is not written here, so closing without starting proposes the same
  // scenery next time.
  selectedScene =
      (prefs.getInt(MyConstants::PP_SCENERY_SELECTED, 0) + 1) % MyConstants::MAX_SCENERY;
  // The remainder of a negative number is negative in C++: a stored -2 gives -1, and adding
  // MAX_SCENERY turns that into the last valid index.
  if (selectedScene < 0) selectedScene += MyConstants::MAX_SCENERY;
  Show();
  // From here until the flag is cleared, the mode, part and music handlers ignore the switches set
  // by this method. Without it, setting the first part could derive a mode from toggles that are
  // not yet filled in.
  isUpdatingUI = true;
  auto part = [&](std::string_view key, Toggle* t) {
    if (t) t->setIsOn(prefs.getInt(key, 1) == 1);
  };
  part(MyConstants::PP_WORKOUT_INCLUDE_WARMUP, warmupToggle);
  part(MyConstants::PP_WORKOUT_INCLUDE_FUNCTIONAL, functionalToggle);
  part(MyConstants::PP_WORKOUT_INCLUDE_COOLDOWN, cooldownToggle);
  // Stored times are clamped as well as the workout's own, so a preference outside the limits
  // cannot reach the steppers. With the default limits a stored 20 second round becomes 60.
  selectedRoundTimeSeconds = clampRound(
      prefs.getInt(MyConstants::PP_WORKOUT_ROUND_TIME_SECONDS, data->originalRoundTimeSeconds));
  selectedRestTimeSeconds = clampRest(
      prefs.getInt(MyConstants::PP_WORKOUT_REST_TIME_SECONDS, data->originalRestTimeSeconds));
  // Must follow the three part toggles above, since the mode is worked out from their state and is
  // not stored itself.
  deriveModeFromParts();
  if (selectedScene == 1) {
    if (beachToggle) beachToggle->setIsOn(true);
  } else if (gymToggle) {
    gymToggle->setIsOn(true);
  }
  if (switchStanceToggle) switchStanceToggle->setIsOn(GameData::switchStance);
  if (ownStanceToggle) ownStanceToggle->setIsOn(!GameData::switchStance);
  // The stance segments name the user's stance and the other one.
  auto label = [](Toggle* t, const char* term) {
    if (!t) return;
    if (auto* text = t->findAs<Text>("label")) text->text = tr(term);
  };
  label(ownStanceToggle, data->userSouthpaw ? "CONFIGURE_SOUTHPAW" : "CONFIGURE_ORTHODOX");
  label(switchStanceToggle, data->userSouthpaw ? "CONFIGURE_ORTHODOX" : "CONFIGURE_SOUTHPAW");
  if (auto* hint = dynamic_cast<Text*>(findWidget("stanceHintText")))
    hint->text =
        tr(data->userSouthpaw ? "CONFIGURE_STANCE_HINT_SOUTHPAW" : "CONFIGURE_STANCE_HINT");
  // The count always starts at the workout's full number of rounds; unlike the round and rest
  // times it is not remembered between openings.
  selectedRoundCount = data->roundCount;
  // A music type outside 1 to 3, such as the default 0, falls back to 1 so that one of the three
  // segments is always chosen.
  selectedMusicType = data->musicType >= 1 && data->musicType <= 3 ? data->musicType : 1;
  if (Toggle* t = selectedMusicType == 3   ? musicRockToggle
                  : selectedMusicType == 2 ? musicPopToggle
                                           : musicEdmToggle)
    t->setIsOn(true);
  if (auto* summary = dynamic_cast<Text*>(findWidget("summaryText"))) summary->text = data->summary;
  isUpdatingUI = false;
  // The handlers were muted while the controls were filled, so texts, estimate and buttons are
  // brought up to date once here, before the sheet moves into view.
  refreshAll();
  openslide();
}

// Selects the mode's segment without letting its handler run, which would otherwise overwrite the
// part toggles. The flag is put back to its former value rather than to false, because Setup calls
// this through deriveModeFromParts while its own muting must continue.
void ConfigureWorkout_PanelViewPresenter::setMode(Mode mode) {
  selectedMode = mode;
  const bool was = isUpdatingUI;
  isUpdatingUI = true;
  Toggle* t = mode == Mode::Complete  ? completeToggle
              : mode == Mode::BagOnly ? bagOnlyToggle
                                      : customToggle;
  if (t) t->setIsOn(true);
  isUpdatingUI = was;
}

// All three parts on means Complete, all off means BagOnly, and a mixture such as warm-up alone
// means Custom. It only reads the parts and never changes them.
void ConfigureWorkout_PanelViewPresenter::deriveModeFromParts() {
  const bool w = On(warmupToggle), f = On(functionalToggle), c = On(cooldownToggle);
  if (w && f && c)
    setMode(Mode::Complete);
  else if (!w && !f && !c)
    setMode(Mode::BagOnly);
  else
    setMode(Mode::Custom);
}

// --- The user's changes ------------------------------------------------------------------------

void ConfigureWorkout_PanelViewPresenter::OnCompleteToggleValueChanged(bool isOn) {
  // The segment being switched off also reports a change; only the one switched on may decide the
  // mode.
  if (isUpdatingUI || !isOn) return;
  selectedMode = Mode::Complete;
  // Muted so that the three changes do not each derive a mode. With only the warm-up on so far,
  // the part handler would jump to Custom; one estimate after the loop is enough.
  isUpdatingUI = true;
  for (Toggle* t : {warmupToggle, functionalToggle, cooldownToggle})
    if (t) t->setIsOn(true);
  isUpdatingUI = false;
  refreshEstimate();
}

void ConfigureWorkout_PanelViewPresenter::OnBagOnlyToggleValueChanged(bool isOn) {
  if (isUpdatingUI || !isOn) return;
  selectedMode = Mode::BagOnly;
  isUpdatingUI = true;
  for (Toggle* t : {warmupToggle, functionalToggle, cooldownToggle})
    if (t) t->setIsOn(false);
  isUpdatingUI = false;
  refreshEstimate();
}

void ConfigureWorkout_PanelViewPresenter::OnCustomToggleValueChanged(bool isOn) {
  if (isUpdatingUI || !isOn) return;
  // The parts stay as they are, so the estimate does not change either. The choice holds until a
  // part is switched, when the mode is derived afresh.
  selectedMode = Mode::Custom;
}

void ConfigureWorkout_PanelViewPresenter::OnWorkoutPartToggleValueChanged(bool) {
  if (isUpdatingUI) return;
  deriveModeFromParts();
  refreshEstimate();
}

// Steps down and stops at the minimum even when the value is off the step grid: with the defaults,
// 75 would go to 45 and is held at 60.
void ConfigureWorkout_PanelViewPresenter::OnDecreaseRoundTimeButton() {
  selectedRoundTimeSeconds =
      std::max(selectedRoundTimeSeconds - roundTimeStepSeconds, minRoundTimeSeconds);
  refreshAll();
}

void ConfigureWorkout_PanelViewPresenter::OnIncreaseRoundTimeButton() {
  selectedRoundTimeSeconds =
      std::min(selectedRoundTimeSeconds + roundTimeStepSeconds, maxRoundTimeSeconds);
  refreshAll();
}

void ConfigureWorkout_PanelViewPresenter::OnDecreaseRestTimeButton() {
  selectedRestTimeSeconds =
      std::max(selectedRestTimeSeconds - restTimeStepSeconds, minRestTimeSeconds);
  refreshAll();
}

// With the default step of 15 and maximum of 120, a rest of 110 goes to 120 rather than 125.
void ConfigureWorkout_PanelViewPresenter::OnIncreaseRestTimeButton() {
  selectedRestTimeSeconds =
      std::min(selectedRestTimeSeconds + restTimeStepSeconds, maxRestTimeSeconds);
  refreshAll();
}

void ConfigureWorkout_PanelViewPresenter::OnResetTimesButton() {
  if (!setupData) return;
  // Clamped like the values in Setup, so a workout whose own times lie outside the limits resets
  // to the nearest allowed time.
  selectedRoundTimeSeconds = clampRound(setupData->originalRoundTimeSeconds);
  selectedRestTimeSeconds = clampRest(setupData->originalRestTimeSeconds);
  refreshAll();
}

void ConfigureWorkout_PanelViewPresenter::OnGymToggleValueChanged(bool isOn) {
  // Only the segment that is switched on writes the scene; the off report of its neighbour must
  // not undo the choice, whichever arrives first.
  if (isOn) selectedScene = 0;
}

void ConfigureWorkout_PanelViewPresenter::OnBeachToggleValueChanged(bool isOn) {
  if (isOn) selectedScene = 1;
}

void ConfigureWorkout_PanelViewPresenter::OnDecreaseRoundsButton() {
  if (!setupData) return;
  // At least one round always remains, even when the workout gives a minimum of 0. With a minimum
  // of 3, pressing at 3 changes nothing.
  selectedRoundCount = std::max(selectedRoundCount - 1, std::max(1, setupData->minRoundCount));
  refreshAll();
}

void ConfigureWorkout_PanelViewPresenter::OnIncreaseRoundsButton() {
  if (!setupData) return;
  // The workout's full round count is the ceiling, because a training can be shortened but not
  // extended.
  selectedRoundCount = std::min(selectedRoundCount + 1, setupData->roundCount);
  refreshAll();
}

void ConfigureWorkout_PanelViewPresenter::OnMusicToggleValueChanged(int musicType, bool isOn) {
  if (isUpdatingUI || !isOn) return;
  selectedMusicType = musicType;
}

// --- Results -----------------------------------------------------------------------------------

int ConfigureWorkout_PanelViewPresenter::clampRound(int s) const {
  return std::clamp(s, minRoundTimeSeconds, maxRoundTimeSeconds);
}

int ConfigureWorkout_PanelViewPresenter::clampRest(int s) const {
  return std::clamp(s, minRestTimeSeconds, maxRestTimeSeconds);
}

// The full count uses the workout's own warm-up length. A shorter count looks up its own entry
// and, if there is none, falls back to that same full length.
int ConfigureWorkout_PanelViewPresenter::warmupSeconds() const {
  if (!setupData) return 0;
  if (selectedRoundCount != setupData->roundCount)
    if (auto it = setupData->warmupByRounds.find(selectedRoundCount);
        it != setupData->warmupByRounds.end())
      return it->second;
  return setupData->warmupDurationSeconds;
}

int ConfigureWorkout_PanelViewPresenter::cooldownSeconds() const {
  if (!setupData) return 0;
  if (selectedRoundCount != setupData->roundCount)
    if (auto it = setupData->cooldownByRounds.find(selectedRoundCount);
        it != setupData->cooldownByRounds.end())
      return it->second;
  return setupData->cooldownDurationSeconds;
}

// Adds the included parts to the rounds and rests, counting one rest per round, the last included.
// For 6 rounds of 180 s with 60 s rests, a 300 s warm-up, 600 s of functional blocks and a 240 s
// cool-down: 300 + 1080 + 600 + 360 + 240 = 2580 s.
int ConfigureWorkout_PanelViewPresenter::CalculateEstimatedDurationSeconds() const {
  if (!setupData) return 0;
  const int rounds = selectedRoundCount > 0 ? selectedRoundCount : setupData->roundCount;
  // The functional blocks follow each round: as many as there are rounds.
  const int functional =
      setupData->roundCount > 0 && rounds != setupData->roundCount
          ? setupData->totalFunctionalDurationSeconds * rounds / setupData->roundCount
          : setupData->totalFunctionalDurationSeconds;
  return (On(warmupToggle) ? warmupSeconds() : 0) + rounds * selectedRoundTimeSeconds +
         (On(functionalToggle) ? functional : 0) + rounds * selectedRestTimeSeconds +
         (On(cooldownToggle) ? cooldownSeconds() : 0);
}

WorkoutConfigurationResult ConfigureWorkout_PanelViewPresenter::GetCurrentConfiguration() const {
  WorkoutConfigurationResult r(On(warmupToggle), On(functionalToggle), On(cooldownToggle),
                               selectedRoundTimeSeconds, selectedRestTimeSeconds, selectedScene,
                               On(switchStanceToggle), CalculateEstimatedDurationSeconds());
  // The constructor takes neither the round count nor the music, so both are filled in afterwards.
  r.roundCount = selectedRoundCount;
  r.musicType = selectedMusicType;
  return r;
}

// Minutes and seconds below an hour, hours in front from 3600 on: 90 gives 01:30, 3599 gives 59:59
// and 3725 gives 1:02:05. Negative input is shown as 00:00.
std::string ConfigureWorkout_PanelViewPresenter::FormatDuration(int totalSeconds) {
  totalSeconds = std::max(0, totalSeconds);
  char buf[32];
  if (totalSeconds < 3600)
    std::snprintf(buf, sizeof buf, "%02d:%02d", totalSeconds / 60, totalSeconds % 60);
  else
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", totalSeconds / 3600, totalSeconds / 60 % 60,
                  totalSeconds % 60);
  return buf;
}

// --- Refreshes ---------------------------------------------------------------------------------

void ConfigureWorkout_PanelViewPresenter::refreshAll() {
  refreshTimeTexts();
  refreshEstimate();
  refreshSteppers();
  refreshResetButton();
}

void ConfigureWorkout_PanelViewPresenter::refreshTimeTexts() {
  if (roundTimeText) roundTimeText->text = FormatDuration(selectedRoundTimeSeconds);
  if (restTimeText) restTimeText->text = FormatDuration(selectedRestTimeSeconds);
  if (roundsText) roundsText->text = std::to_string(selectedRoundCount);
  // The parts' own lengths beside their switches.
  auto put = [this](const char* name, int seconds) {
    if (auto* t = dynamic_cast<Text*>(findWidget(name))) t->text = FormatDuration(seconds);
  };
  // These lengths are shown whether or not the part is switched on; only the estimate leaves out
  // the parts that are off.
  if (setupData) {
    put("warmupTimeText", warmupSeconds());
    const int rounds = selectedRoundCount > 0 ? selectedRoundCount : setupData->roundCount;
    put("functionalTimeText",
        setupData->roundCount > 0
            ? setupData->totalFunctionalDurationSeconds * rounds / setupData->roundCount
            : 0);
    put("cooldownTimeText", cooldownSeconds());
  }
}

void ConfigureWorkout_PanelViewPresenter::refreshEstimate() {
  const int estimate = CalculateEstimatedDurationSeconds();
  // Whole minutes, rounded down: 2580 s shows 43, and so does 2639 s.
  const std::string minutes = std::to_string(estimate / 60) + " " + tr("min");
  if (startButtonDurationText)
    startButtonDurationText->text = tr("START_WORKOUT") + " \u00b7 " + minutes;
  if (auto* t = dynamic_cast<Text*>(findWidget("estimateText"))) t->text = minutes;
  if (auto* t = dynamic_cast<Text*>(findWidget("warmupTimeText")))
    t->text = FormatDuration(warmupSeconds());
  // The bar shows each part's share of the training.
  if (!setupData) return;
  const int rounds = selectedRoundCount > 0 ? selectedRoundCount : setupData->roundCount;
  const int functional = setupData->roundCount > 0 ? setupData->totalFunctionalDurationSeconds *
                                                         rounds / setupData->roundCount
                                                   : 0;
  const std::pair<const char*, int> parts[] = {
      {"estimateWarmup", On(warmupToggle) ? warmupSeconds() : 0},
      {"estimateRounds", rounds * selectedRoundTimeSeconds},
      {"estimateFunctional", On(functionalToggle) ? functional : 0},
      {"estimateRest", rounds * selectedRestTimeSeconds},
      {"estimateCooldown", On(cooldownToggle) ? cooldownSeconds() : 0}};
  for (const auto& [name, seconds] : parts)
    if (auto* w = findWidget(name)) {
      // A part that is off or has no length is taken out of the bar. The others use their seconds
      // as flexible width, so 1080 s of rounds get three times the stretch of 360 s of rest.
      w->setActive(seconds > 0);
      w->layout.flexibleWidth = static_cast<float>(seconds);
    }
}

// A stepper is usable only while its press would still change the value; the limits must therefore
// match those in the handlers.
void ConfigureWorkout_PanelViewPresenter::refreshSteppers() {
  auto usable = [](Button* b, bool on) {
    if (b) b->interactable = on;
  };
  usable(decreaseRoundTimeButton, selectedRoundTimeSeconds > minRoundTimeSeconds);
  usable(increaseRoundTimeButton, selectedRoundTimeSeconds < maxRoundTimeSeconds);
  usable(decreaseRestTimeButton, selectedRestTimeSeconds > minRestTimeSeconds);
  usable(increaseRestTimeButton, selectedRestTimeSeconds < maxRestTimeSeconds);
  // Before any Setup both bounds and the count are 0, which leaves both round buttons unusable.
  const int minRounds = setupData ? std::max(1, setupData->minRoundCount) : 0;
  const int maxRounds = setupData ? setupData->roundCount : 0;
  usable(decreaseRoundsButton, selectedRoundCount > minRounds);
  usable(increaseRoundsButton, selectedRoundCount < maxRounds);
}

void ConfigureWorkout_PanelViewPresenter::refreshResetButton() {
  if (!resetTimesButton) return;
  // Compared with the clamped originals, the values a reset would set. Against the raw ones, a
  // workout with 45 s rounds would keep the button visible even after resetting to 60.
  const bool changed =
      setupData && (selectedRoundTimeSeconds != clampRound(setupData->originalRoundTimeSeconds) ||
                    selectedRestTimeSeconds != clampRest(setupData->originalRestTimeSeconds));
  resetTimesButton->setActive(changed);
}

// --- Start and close ---------------------------------------------------------------------------

void ConfigureWorkout_PanelViewPresenter::OnStartWorkoutButton() {
  // A second press during the slide out must not store and start again.
  if (isPanelClosing) return;
  CrashManager::RecordKey(MyConstants::CRASHMANAGER_PREVIOUS_PANEL_KEY, panelName());
  auto& prefs = Prefs();
  prefs.setInt(MyConstants::PP_SCENERY_SELECTED, selectedScene);
  prefs.setInt(MyConstants::PP_WORKOUT_INCLUDE_WARMUP, On(warmupToggle) ? 1 : 0);
  prefs.setInt(MyConstants::PP_WORKOUT_INCLUDE_FUNCTIONAL, On(functionalToggle) ? 1 : 0);
  prefs.setInt(MyConstants::PP_WORKOUT_INCLUDE_COOLDOWN, On(cooldownToggle) ? 1 : 0);
  prefs.setInt(MyConstants::PP_WORKOUT_ROUND_TIME_SECONDS, selectedRoundTimeSeconds);
  prefs.setInt(MyConstants::PP_WORKOUT_REST_TIME_SECONDS, selectedRestTimeSeconds);
  // A failed save is only recorded; the training still starts with the choices made.
  if (auto saved = prefs.save(); !saved)
    CrashManager::LogException("ConfigureWorkout_PanelViewPresenter.OnStartWorkoutButton",
                               saved.message());
  // Setup reads this value to choose the stance segment the next time the sheet opens.
  GameData::switchStance = On(switchStanceToggle);
  // Taken before the slide and captured by value, so a control touched while the sheet is leaving
  // no longer alters what the caller receives.
  const WorkoutConfigurationResult result = GetCurrentConfiguration();
  closeslide([this, result] {
    // Calls a copy of the callback, so it stays alive even if the caller opens the sheet again
    // from inside it and Setup replaces onStartWorkout.
    if (auto start = onStartWorkout) start(result);
  });
}

void ConfigureWorkout_PanelViewPresenter::OnBackgroundButton() {
  if (isPanelClosing) return;
  recordPreviousPanel();
  // Closes without storing preferences or calling the caller; the next Setup fills the controls
  // from what was last stored.
  closeslide(nullptr);
}

bool ConfigureWorkout_PanelViewPresenter::onEscape() {
  OnBackgroundButton();
  return true;
}

// --- Slides ------------------------------------------------------------------------------------

bool ConfigureWorkout_PanelViewPresenter::PreparePanelLayout() {
  if (!panelRectTransform) {
    engine::log::error("{}panelRectTransform is not assigned.", kLog);
    return false;
  }
  engine::ui::Widget* parent = panelRectTransform->parent();
  if (!parent) {
    engine::log::error("{}the panel's parent is not a layout rectangle.", kLog);
    return false;
  }
  auto* canvas = panelRectTransform->canvas();
  if (canvas) canvas->layout();
  panelRectTransform->anchorMin.y = 0;
  panelRectTransform->anchorMax.y = 1;
  panelRectTransform->offsetMin.y = 0;
  panelRectTransform->offsetMax.y = -panelTopOffset;
  panelRectTransform->translation = {};
  // A second layout pass is needed because the anchors and offsets have just changed, and the
  // opened position is read from the result.
  if (canvas) canvas->layout();
  panelOpenedPosition = panelRectTransform->anchoredPosition();
  const float height = canvas ? canvas->currentRect(*parent).h : parent->rect().h;
  panelClosedPosition = panelOpenedPosition - Vec2{0, height};
  return true;
}

void ConfigureWorkout_PanelViewPresenter::setPanelButtonsUsable(bool usable) {
  if (backgroundButton) backgroundButton->interactable = usable;
  if (startWorkoutButton) startWorkoutButton->interactable = usable;
}

void ConfigureWorkout_PanelViewPresenter::openslide() {
  isPanelClosing = false;
  setPanelButtonsUsable(false);
  if (!PreparePanelLayout()) {
    // The sheet then stays where it is without a slide, so the buttons are released here instead
    // of at the end of one.
    setPanelButtonsUsable(true);
    return;
  }
  panelRectTransform->setAnchoredPosition(panelClosedPosition);
  startslide(panelOpenedPosition, openAnimationDuration, [this] { setPanelButtonsUsable(true); });
}

// The callback runs after Hide, once the sheet has gone, and the closing flag is cleared before it
// so that it may open the sheet again.
void ConfigureWorkout_PanelViewPresenter::closeslide(std::function<void()> then) {
  if (isPanelClosing) return;
  isPanelClosing = true;
  setPanelButtonsUsable(false);
  startslide(panelClosedPosition, closeAnimationDuration, [this, then = std::move(then)] {
    isPanelClosing = false;
    Hide();
    if (then) then();
  });
}

void ConfigureWorkout_PanelViewPresenter::startslide(Vec2 target, float duration,
                                                     std::function<void()> then) {
  // Only one slide may move the sheet at a time. The callback of a stopped slide does not run, so
  // closing during the opening does not release the buttons halfway.
  if (sliding_) stopCoroutine(slide_);
  sliding_ = true;
  slide_ = startCoroutine(slide(target, duration, std::move(then)));
}

engine::Task ConfigureWorkout_PanelViewPresenter::slide(Vec2 target, float duration,
                                                        std::function<void()> then) {
  auto* w = panelRectTransform;
  if (!w) {
    sliding_ = false;
    co_return;
  }
  // Starts from the present position, so a close that interrupts the opening turns round where the
  // sheet stands instead of jumping.
  const Vec2 start = w->anchoredPosition();
  const auto* canvas = w->canvas();
  // Reduced motion: the sheet stands where it goes and fades instead.
  const bool fade = canvas && canvas->reducedMotion;
  const bool opening = target == panelOpenedPosition;
  if (fade) {
    w->setAnchoredPosition(target);
    duration = std::min(duration, 0.15f);
  }
  const auto easing = engine::ui::Easing::easeInOut();
  double elapsed = 0;
  while (duration > 0 && elapsed < duration) {
    const float t = std::clamp(static_cast<float>(elapsed / duration), 0.0f, 1.0f);
    const float e = easing.apply(t);
    if (fade)
      w->alpha = opening ? e : 1 - e;
    else
      w->setAnchoredPosition(start + (target - start) * e);
    co_await engine::NextFrame{};
    // Unscaled time keeps the sheet moving at its normal speed when the game's time is slowed or
    // paused.
    elapsed += runtime().time().unscaledDeltaTime();
  }
  // The last step of the loop usually stops short of the end, and a duration of 0 skips the loop,
  // so the exact target and alpha are set here.
  w->setAnchoredPosition(target);
  w->alpha = fade && !opening ? 0.0f : 1.0f;
  // Cleared before the callback: Hide can disable the panel, and onPanelDisabled would otherwise
  // stop this routine while it is still running its own callback.
  sliding_ = false;
  if (then) then();
  // After a faded close the alpha stays 0 until the callback has hidden the sheet, and only then
  // returns to 1, which avoids a flash and leaves it visible for the next opening.
  if (fade && !opening) w->alpha = 1;
}

// A stopped slide never reaches its callback, so the flags it would have cleared are cleared here;
// a closing flag left set would make the start and close buttons ignore presses.
void ConfigureWorkout_PanelViewPresenter::onPanelDisabled() {
  if (sliding_) stopCoroutine(slide_);
  sliding_ = false;
  isPanelClosing = false;
}

}  // namespace kavro
