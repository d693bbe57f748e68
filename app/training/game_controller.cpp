// GameController: the training's clocks, change-overs and user actions.
#include "app/training/game_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/shell/services/amplitude_manager.h"
#include "app/shell/services/crash_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/training/change_over.h"
#include "app/training/confetti.h"
#include "app/training/terms.h"
#include "engine/core/localization.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {

// Warm-up and cool-down count as one block each: a skip passes the whole block, and the block gets
// no section marks.
bool IsBlockRound(const std::string& round) {
  return round == MyConstants::WARMUP || round == MyConstants::COOLDOWN;
}

engine::PreferenceStore& Prefs() {
  return engine::Runtime::the().prefs();
}

// The values stay set for this run; a failed write is said, as the users file says its own.
void SavePreferences(std::string_view where) {
  if (auto saved = Prefs().save(); !saved) CrashManager::LogException(where, saved.message());
}

}  // namespace

// panels_ is built on *this, so the widget references and clocks it works with must be members set
// up before it. trace may be null, which turns tracing off. The same randomSeed gives the same
// sequence of voice choices.
GameController::GameController(TrainingServices services, const TrainingTrace* trace,
                               std::uint32_t randomSeed)
    : services_(services),
      trace_(trace),
      panels_(std::make_unique<TrainingPanelsPresenter>(*this, services.ui)),
      rng_(randomSeed) {}

GameController::~GameController() = default;

// Shared controllers are looked up on every use, so the current scene's instance answers. A
// missing one is a scene set up wrongly: it is logged and a silent stand-in takes the call, so
// the training goes on.
namespace {

// One object stands in for each of the shared interfaces, so Resolve can return it whichever one
// is asked for. Calls do nothing, and GetCurrentUser gives a default User.
struct Missing final : ISoundController,
                       IMessagePanelController,
                       ILevelManager,
                       IUserManager,
                       IAchievementController,
                       INotificationsController {
  void PlaySound(SOUNDS) override {}
  void PlayVoice(VOICES, float) override {}
  void WaitAndPlayVoice(VOICES, float) override {}
  void ShowPanel(const std::string&, const std::string&, float) override {}
  void LoadLevel(const std::string&) override {}
  void RestartLevel() override {}
  User GetCurrentUser() override { return {}; }
  engine::Result<void> SaveStat(const std::string&, int, int, int, float,
                                const std::string&) override {
    // Fails instead of reporting success, so SaveStats notes the record as not saved and the
    // finish trace carries this reason.
    return engine::fail("no users manager in this scene");
  }
  void Upload2Cloud() override {}
  void UpdateAchievements(const User&, std::function<void()>) override {}
  std::vector<std::string> LastEarned() const override { return {}; }
  void ScheduleAllNotifications(int) override {}
};

// Never returns null, so callers use the result without a check. The lookup is repeated on each
// call, and so is the log line while the controller is missing.
template <class T>
T* Resolve(const char* what) {
  if (T* found = InstanceLocator::Get<T>()) return found;
  engine::log::error("GameController -- no {} in this scene", what);
  static Missing missing;
  return &missing;
}

}  // namespace

ISoundController* GameController::soundController() const {
  return Resolve<ISoundController>("SoundController");
}
IMessagePanelController* GameController::messagePanelController() const {
  return Resolve<IMessagePanelController>("MessagePanelController");
}
ILevelManager* GameController::levelManager() const {
  return Resolve<ILevelManager>("LevelManager");
}
IUserManager* GameController::userManager() const {
  return Resolve<IUserManager>("UserManager");
}
IAchievementController* GameController::achievementController() const {
  return Resolve<IAchievementController>("AchievementController");
}
INotificationsController* GameController::notificationsController() const {
  return Resolve<INotificationsController>("NotificationsController");
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void GameController::awake() {
  pauseButton->onClick.connect([this] { OnPauseButton(); });
  pauseButtonMini->onClick.connect([this] { OnPauseButton(); });
  continueButton->onClick.connect([this] { OnContinueButton(); });
  restartButton->onClick.connect([this] { OnRestartButton(); });
  quitButton->onClick.connect([this] { OnQuitButton(); });
  finishExitButton->onClick.connect([this] { OnQuitButton(); });
  // Skip and rewind sit in the pause panel: taking one goes on training from there.
  skipComboButton->onClick.connect([this] {
    // Training has to go on before the line changes: while isPaused is set, update() returns early
    // and the clocks of the new line would stand still.
    if (isPaused) OnContinueButton();
    OnSkipComboButton();
  });
  rewindComboButton->onClick.connect([this] {
    if (isPaused) OnContinueButton();
    OnRewindComboButton();
  });
  changeWorkoutSectionButton->onClick.connect([this] { OnChangeWorkoutSectionButton(); });
  finishStatsButton->onClick.connect([this] { OnExitToStatsButton(); });
  finishAchievementsButton->onClick.connect([this] { ExitToAchievements(); });
  finishShareButton->onClick.connect([this] { ExitToShare(); });
  instructorVoiceToggle->onValueChanged.connect(
      [this](bool on) { OnVoicesToggleValueChanged(on); });
  soundToggle->onValueChanged.connect([this](bool on) { OnSoundToggleValueChanged(on); });
  musicToggle->onValueChanged.connect([this](bool on) { OnMusicToggleValueChanged(on); });

  pausePanel->setActive(false);
  roundText->text.clear();
  for (auto* row : {&comboListTextsV, &comboListTextsH})
    for (auto& icon : *row) icon.Setup(std::string(MyConstants::ANIM_GUARD), false);
}

// Prepares graphics, user, avatar and toggles, then the workout, and only then starts the
// training. When the workout can't be loaded it returns before StartTraining: isStopped keeps its
// initial true, so update() does nothing and skip, rewind and jumps are refused.
void GameController::start() {
  auto& rt = engine::Runtime::the();
  AdjustPanels();

  if (Prefs().getInt(MyConstants::PP_REDUCE_GRAPHICS_ON, 0) == 1) {
    rt.time().setTargetFrameRate(30);
    mainCamera.shadows = false;
    mainCamera.postProcessing = false;
  } else {
    rt.time().setTargetFrameRate(60);
  }

  currentUser = userManager()->GetCurrentUser();
  // Turns the stance round for this training only; currentUser keeps its own. A stance other than
  // orthodox becomes orthodox.
  if (GameData::switchStance) {
    workoutStance = currentUser.stance == MyConstants::STANCE_ORTHODOX
                        ? MyConstants::STANCE_SOUTHPAW
                        : MyConstants::STANCE_ORTHODOX;
  } else {
    workoutStance = currentUser.stance;
  }

  IAvatarController* shown = services_.manAvatarController;
  IAvatarController* hidden = services_.womanAvatarController;
  // Avatar 0 shows the man, any other number the woman. Only the shown one is set up and driven by
  // the synchroniser, while stance and gloves are later told to both.
  if (currentUser.avatar != 0) std::swap(shown, hidden);
  hidden->SetVisible(false);
  shown->SetVisible(true);
  shown->Setup(currentUser, workoutStance);
  services_.syncMusicAnim->avatarAnimator = shown;
  services_.syncMusicAnim->onLoadNextCombo = [this] { LoadNextCombo(); };

  // The defaults are 1, so music, sounds and voices are on until the user has switched them off.
  musicToggle->setIsOn(Prefs().getInt(MyConstants::PP_MUSIC_ON, 1) == 1, false);
  soundToggle->setIsOn(Prefs().getInt(MyConstants::PP_SOUNDS_ON, 1) == 1, false);
  instructorVoiceToggle->setIsOn(Prefs().getInt(MyConstants::PP_VOICES_ON, 1) == 1, false);

  if (!LoadWorkoutJSONData()) return;

  // The callback must be in place before StartTraining: it is what clears isLoadingNewLine, and
  // without it update() would never tick the first line.
  services_.syncMusicAnim->InitMusic([this] { ChangeComboCompleted(); });
  UpdateUI();
  // The clock digits are refreshed once a second; the clock ring and the section slider move in
  // update(), with each frame that ticks.
  invokeRepeating([this] { UpdateUI(); }, 1.0, 1.0);
  StartTraining();
  AmplitudeManager::SaveUserData(currentUser);
}

bool GameController::LoadWorkoutJSONData() {
  auto loaded = WorkoutBase::LoadWorkout(GameData::workoutInfo, true);
  if (!loaded) {
    CrashManager::LogException("GameController.LoadWorkoutJSONData", loaded.message());
    Trace({"error", {{"message", loaded.message()}}});
    return false;
  }
  workout = std::move(loaded).value();
  // The timeline is begun on the stored workout, not on the loader's result, which ends with this
  // method.
  timeline.begin(*workout);
  return true;
}

void GameController::StartTraining() {
  engine::Runtime::the().time().setKeepScreenAwake(true);
  LoadNextWorkoutLine();
  // From here the skip and jump handlers act. The clocks still wait, because LoadNextWorkoutLine
  // has set isLoadingNewLine and update() stays idle until ChangeComboCompleted clears it.
  isStopped = false;
  AmplitudeManager::StartWorkout();
}

// Time counts only while a line is really being played: a pause, a change-over with its titles and
// voices, and the end all leave the clocks as they are. The widgets are brought up to date before
// the next line is loaded, as loading it moves the timeline on.
void GameController::update() {
  if (isStopped || isPaused || isLoadingNewLine) return;
  const bool lineOver = timeline.tick(engine::Runtime::the().time().deltaTime());
  UpdateClockFill();
  UpdateRoundSlider();
  if (lineOver) LoadNextWorkoutLine();
}

void GameController::UpdateClockFill() {
  clockFillImage->fillAmount = static_cast<float>(timeline.trainingDone());
}

void GameController::UpdateRoundSlider() {
  const auto done = static_cast<float>(timeline.sectionDone());
  // The slider is never set below MIN_COMBO_SLIDER, however little of the section is done.
  comboSlider->setValue(std::max(MyConstants::MIN_COMBO_SLIDER, done), false);
}

void GameController::UpdateUI() {
  // timeWorkout_Left and timeRound_Left are references into the timeline, so clamping first is
  // enough for showClocks to get the clamped values.
  timeline.clampShownClocks();
  panels_->showClocks(timeWorkout_Left, timeRound_Left);
}

// ---------------------------------------------------------------------------------------------
// Lines and change-overs

void GameController::LoadNextWorkoutLine() {
  // Each change of line comes through here, whether the last one ran out or the user skipped,
  // rewound or jumped. Callers only move the place in the timeline; next() below then picks the
  // line to open.
  services_.syncMusicAnim->StopAnimations();
  // Stops the clocks until the synchroniser reports back through ChangeComboCompleted.
  isLoadingNewLine = true;
  services_.manAvatarController->ChangeStance(workoutStance);
  services_.womanAvatarController->ChangeStance(workoutStance);

  timeline.next();
  // Any change-over still waiting belongs to an older line from here on.
  ++changeOverCount_;
  // No line after next() means the timeline is at its end. The count has already gone up, so a
  // change-over that is still waiting can't speak or start a line after the finish.
  if (!currentWorkoutLine) {
    EndTraining();
    return;
  }
  const WorkoutLine& line = *currentWorkoutLine;
  Trace({"line",
         {{"index", std::int64_t{workout->lastWorkoutLine - 1}},
          {"round", line.round},
          {"type", line.type},
          {"combos", line.combos},
          {"time", std::int64_t{line.time}},
          {"bpm", std::int64_t{line.bpm}}}});

  services_.syncMusicAnim->PlayMusic(line.bpm);
  // The rest of a skipped warm-up or cool-down passes without change-overs. The line's clock is
  // set to its full time first, as none of it was played, and the skip comes back to this method.
  // With three warm-up lines, a skip on the first passes the other two and opens the line after
  // them.
  if (skipAnim && IsBlockRound(line.round)) {
    timeCombo_Left = line.time;
    OnSkipComboButton();
    return;
  }
  // The coroutine keeps the number it was started with, and Superseded compares that with the
  // newest one.
  startCoroutine(ChangeCombo(changeOverCount_));
  // Reached only by a line that gets a change-over, so the skip ends with its block and doesn't
  // run on into a later one.
  skipAnim = false;
}

// Runs one change-over: section marks, combo icons, title, voices, caption, and at the end the
// hand-over to the synchroniser. It is a coroutine, so during each wait the user may skip, rewind
// or jump and a newer change-over may start. That is why each wait is followed by a Superseded
// check; a new wait needs one too, or the old line's voices and combos would mix with the new
// line's.
engine::Task GameController::ChangeCombo(std::uint64_t changeOver) {
  const WorkoutLine& line = *currentWorkoutLine;
  const ChangeOverStep& step =
      changeOverStepFor(classifyChangeOver(line, prevWorkoutLine, GameData::includeFunctional));
  if (timeline.openLine()) {
    UpdateUI();
    UpdateRoundSlider();
    panels_->showSectionMarks(sectionMarks(line.round));
  }
  comboPanels->setActive(false);
  // Must be set before AdjustPanels below, which lays the panels out by it.
  isSyncCombo = line.type == MyConstants::LINE_COMBO;
  auto* sound = soundController();

  // Gloves come off before the title is shown, but go on only after the message panel has been
  // opened.
  if (step.gloves == false) SetGloves(false);
  if (isSyncCombo) {
    panels_->showRest(false);
    // The icon rows say what to do now; the last exercise's caption goes.
    animTextSM->setActive(false);
    comboPanels->setActive(true);
    SaveAllCombos(line);
    currentCombo = 0;
    // allCombos is empty when none of the line's ids could be found; reading its first entry would
    // then be out of bounds.
    if (!allCombos.empty()) UpdateComboIcons(allCombos[0]);
    // Both the V and the H dots are set up, and LoadNextCombo moves both, so they agree on the
    // page when the layout changes.
    for (auto* dots : {scrollDotsControllerV, scrollDotsControllerH}) {
      dots->CleanUp();
      dots->Setup(static_cast<int>(allCombos.size()));
    }
    panels_->showComboPage(0, static_cast<int>(allCombos.size()));
  }
  AdjustPanels();

  if (!step.title.empty()) {
    std::string title = upperTerm(step.title);
    if (step.numbered) title += " " + line.round;
    // In round 2 of 6 a numbered step sends the title with "2" to the message panel, while the
    // heading reads "2/6".
    if (step.sectionTitle) SetRoundText(step.numbered ? RoundTitle(line.round) : title);
    if (step.voiceChoices > 0) {
      std::size_t choice = 0;
      if (step.voiceChoices > 1) {
        // Both bounds are included: three choices give 0, 1 or 2. A single voice takes no random
        // number, so the sequence moves on only at a real choice.
        std::uniform_int_distribution<int> pick(0, step.voiceChoices - 1);
        choice = static_cast<std::size_t>(pick(rng_));
      }
      sound->PlayVoice(step.voices[choice], step.voiceDelay);
    }
    // The panel about gloves stays for the time the user has set, 5 when nothing is stored, but
    // never shorter than the usual panel time.
    const float panelTime =
        step.panelTime == PanelTime::Gloves
            ? std::max(MyConstants::MESSAGE_PANEL_TIME,
                       static_cast<float>(Prefs().getInt(MyConstants::PP_REMOVE_GLOVES_TIME, 5)))
            : MyConstants::MESSAGE_PANEL_TIME;
    messagePanelController()->ShowPanel(title, step.message.empty() ? "" : Term(step.message),
                                        panelTime);
    if (step.gloves == true) SetGloves(true);
    // A negative extraWait means no wait at all, so caption and voices start while the panel is
    // up. Zero still waits for the panel's own time.
    if (step.extraWait >= 0) {
      co_await engine::WaitForSeconds{panelTime + step.extraWait};
      if (Superseded(changeOver)) co_return;
    }
  }
  if (step.caption) AnimText();
  if (step.roundVoices) {
    const RoundVoices& v = roundVoicesFor(line.combos);
    sound->PlayVoice(v.first, 0.0f);
    if (v.stance) {
      sound->PlayVoice(workoutStance == MyConstants::STANCE_ORTHODOX ? VOICES::INIT_ORTHODOX
                                                                     : VOICES::INIT_SOUTHPAW,
                       kStanceVoiceDelay);
      // The delays of the info and encouragement voices count from the end of this wait, so the
      // stance call gets its time first.
      co_await engine::WaitForSeconds{kStanceVoiceWait};
      if (Superseded(changeOver)) co_return;
    }
    sound->PlayVoice(v.info, kInfoVoiceDelay);
    sound->PlayVoice(v.encourage, kEncourageVoiceDelay);
    co_await engine::WaitForSeconds{MyConstants::LOAD_VOICE_TIME};
    if (Superseded(changeOver)) co_return;
  }
  // After the checks above *currentWorkoutLine is still the line this change-over began with. The
  // clocks go on standing until the synchroniser calls ChangeComboCompleted.
  services_.syncMusicAnim->ChangeCombo(*currentWorkoutLine, *workout);
}

void GameController::ChangeComboCompleted() {
  // update() ticks the line from the next frame on, so the bell marks the moment its time begins.
  isLoadingNewLine = false;
  soundController()->PlaySound(SOUNDS::BELL1);
}

// Sets the heading and caption for lines without combos. A combo line only has its caption hidden,
// as its icons take that place. Warm-up and cool-down keep the heading they have; a recovery or a
// functional line in a round sets its own.
void GameController::AnimText() {
  const WorkoutLine& line = *currentWorkoutLine;
  if (line.type == MyConstants::LINE_COMBO) {
    animTextSM->setActive(false);
    return;
  }
  SetGloves(false);
  const bool rest = line.combos == MyConstants::RECOVERY;
  panels_->showRest(rest);
  if (rest) {
    SetRoundText(upperTerm("RECOVERY"));
    std::uniform_int_distribution<int> pick(0, 1);
    soundController()->PlayVoice(pick(rng_) == 0 ? VOICES::RECOVERY_0 : VOICES::RECOVERY_1,
                                 kRecoveryVoiceDelay);
  } else if (!IsBlockRound(line.round)) {
    SetRoundText(RoundTitle(line.round));
  }
  // A recovery has no movement to name, so it borrows the caption of the walk.
  const std::string caption = MovementCaption(rest ? std::string("BOXING_WALK") : line.combos);
  // The caption replaces the first item, so the list must already hold one: at() throws on an
  // empty list.
  animTextSM->items.at(0) = caption;
  animTextSM->setActive(true);
  animTextSM->refresh();
  animTextSM->play();
  Trace({"caption", {{"text", caption}}});
}

// Splits the ids at the dashes: "12-5" looks up "12", then "5". An id that isn't found is logged
// and left out, so allCombos can be shorter than the line's list, or empty.
void GameController::SaveAllCombos(const WorkoutLine& workoutLine) {
  allCombos.clear();
  std::string_view ids = workoutLine.combos;
  while (!ids.empty()) {
    const auto dash = ids.find('-');
    const std::string id(ids.substr(0, dash));
    auto combo = workout->GetComboList(id);
    if (combo) {
      allCombos.push_back(std::move(combo).value());
    } else {
      CrashManager::LogException("GameController.SaveAllCombos", combo.message());
    }
    // The last id has no dash after it. Without this break npos + 1 would wrap to 0, nothing would
    // be removed and the loop would never end.
    if (dash == std::string_view::npos) break;
    ids.remove_prefix(dash + 1);
  }
}

void GameController::UpdateComboIcons(const std::vector<std::string>& combo) {
  // Moves beyond kIconsPerRow get no icon; the bound also keeps the loop inside the icon rows.
  const std::size_t n = std::min<std::size_t>(combo.size(), kIconsPerRow);
  for (std::size_t i = 0; i < n; ++i) {
    comboListTextsV[i].Setup(combo[i], false);
    comboListTextsH[i].Setup(combo[i], false);
  }
  panels_->resetIcons();
  // Asks first whether the trace is active, so the names aren't copied into an event that nobody
  // reads.
  if (trace_ && trace_->active()) Trace({"icons", {{"names", combo}}});
}

void GameController::LoadNextCombo() {
  // Besides having nothing to show, an empty list would make the modulo below divide by zero.
  if (allCombos.empty()) return;
  // Goes round: with three combos the pages run 0, 1, 2 and back to 0.
  currentCombo = (currentCombo + 1) % static_cast<int>(allCombos.size());
  UpdateComboIcons(allCombos[currentCombo]);
  scrollDotsControllerV->NextDot();
  scrollDotsControllerH->NextDot();
  panels_->showComboPage(currentCombo, static_cast<int>(allCombos.size()));
}

// ---------------------------------------------------------------------------------------------
// Skip, rewind, jump

void GameController::OnSkipComboButton() {
  if (isStopped || !currentWorkoutLine) return;
  // Remembers that a whole block is being skipped, so that LoadNextWorkoutLine passes its
  // remaining lines as well. That method calls this one again for each of them, until a line
  // outside the block or the end.
  if (!skipAnim && IsBlockRound(currentWorkoutLine->round)) skipAnim = true;
  timeline.skip();
  UpdateClockFill();
  UpdateUI();
  LoadNextWorkoutLine();
}

void GameController::OnRewindComboButton() {
  if (isStopped || !currentWorkoutLine) return;
  // Only moves the place in the timeline; the line found there gets a full change-over like any
  // other.
  timeline.rewind();
  LoadNextWorkoutLine();
}

void GameController::MovePointersBackward() {
  timeline.MovePointersBackward();
}

void GameController::MovePointersForward() {
  timeline.MovePointersForward();
}

void GameController::GoToWorkoutLine(const WorkoutLine& target, int workoutPositionInRound) {
  if (isStopped || !currentWorkoutLine) return;
  // When the timeline doesn't accept the target, nothing is loaded and the current line goes on.
  if (timeline.GoToWorkoutLine(target, workoutPositionInRound)) LoadNextWorkoutLine();
}

void GameController::GoToRound(const std::string& round, int workoutPositionInRound) {
  // Asks for a loaded workout rather than a current line, as the target is named by its round.
  if (isStopped || !workout) return;
  if (timeline.GoToRound(round, workoutPositionInRound)) LoadNextWorkoutLine();
}

// ---------------------------------------------------------------------------------------------
// Pause, toggles, leaving

void GameController::SuspendTraining() {
  auto& time = engine::Runtime::the().time();
  services_.audio->SetPaused(true);
  // Sets fixed values and toggles nothing, so calling it twice, from the pause panel and then from
  // the section list, does no harm. OnContinueButton has to undo each of these settings; one added
  // here needs its counterpart there.
  time.setTimeScale(0);
  time.setKeepScreenAwake(false);
  isPaused = true;
}

void GameController::OnPauseButton() {
  // A second press while paused must not build the panel again or trace another pause.
  if (isPaused) return;
  // Where the training stands: the round, or the warm-up or cool-down.
  std::string where;
  if (currentWorkoutLine && currentWorkoutLine->round == MyConstants::WARMUP)
    where = Term("WARM UP");
  else if (currentWorkoutLine && currentWorkoutLine->round == MyConstants::COOLDOWN)
    where = Term("COOL DOWN");
  else if (currentWorkoutLine)
    where =
        Term("Round") + " " + currentWorkoutLine->round + "/" + std::to_string(GameData::rounds);
  panels_->showPauseInfo(Term(GameData::workoutInfo.workoutName), where, timeWorkout_Left);
  pausePanel->setActive(true);
  SuspendTraining();
  Trace({"pause", {}});
}

void GameController::OnContinueButton() {
  if (!isPaused) return;
  auto& time = engine::Runtime::the().time();
  pausePanel->setActive(false);
  services_.audio->SetPaused(false);
  isPaused = false;
  time.setTimeScale(1);
  time.setKeepScreenAwake(true);
  // The toggles in the pause panel only store their preferences, so the synchroniser is asked to
  // set up its sounds again when training goes on.
  services_.syncMusicAnim->InitSoundsSettings();
  Trace({"continue", {}});
}

void GameController::OnChangeWorkoutSectionButton() {
  // The section list takes the pause panel's place.
  pausePanel->setActive(false);
  SuspendTraining();
  // The list gets its ways back as callbacks: jump to a line, jump to a round, or simply go on.
  services_.changeWorkoutSection->Setup(
      currentWorkoutLine, [this](const WorkoutLine& l, int p) { GoToWorkoutLine(l, p); },
      [this](const std::string& r, int p) { GoToRound(r, p); }, [this] { OnContinueButton(); });
}

void GameController::OnVoicesToggleValueChanged(bool isOn) {
  Prefs().setInt(MyConstants::PP_VOICES_ON, isOn ? 1 : 0);
  SavePreferences("GameController.OnVoicesToggleValueChanged");
}

void GameController::OnSoundToggleValueChanged(bool isOn) {
  Prefs().setInt(MyConstants::PP_SOUNDS_ON, isOn ? 1 : 0);
  SavePreferences("GameController.OnSoundToggleValueChanged");
}

void GameController::OnMusicToggleValueChanged(bool isOn) {
  Prefs().setInt(MyConstants::PP_MUSIC_ON, isOn ? 1 : 0);
  SavePreferences("GameController.OnMusicToggleValueChanged");
}

void GameController::OnRestartButton() {
  // Restart can be pressed while paused, so the sound is released before the level is loaded
  // again.
  services_.audio->SetPaused(false);
  levelManager()->RestartLevel();
}

// The panel to open is passed to the start scene through a preference. Without saveNow the value
// is only set in memory, which is enough for the scene change within this run.
void GameController::Leave(int panel, bool saveNow) {
  services_.audio->SetPaused(false);
  Prefs().setInt(MyConstants::PP_PANEL_SELECTED, panel);
  if (saveNow) SavePreferences("GameController.Leave");
  levelManager()->LoadLevel(std::string(MyConstants::SCENE_START));
}

void GameController::OnQuitButton() {
  Leave(MyConstants::PANEL_HOME, false);
}
void GameController::OnExitToStatsButton() {
  Leave(MyConstants::PANEL_STATS, true);
}
void GameController::ExitToAchievements() {
  Leave(MyConstants::PANEL_ACHIEVEMENTS, true);
}
void GameController::ExitToShare() {
  Leave(MyConstants::PANEL_SHARE, true);
}

// ---------------------------------------------------------------------------------------------
// End of the training

void GameController::EndTraining() {
  // Lets the end run once, so the training isn't counted, saved or uploaded twice.
  if (isStopped) return;
  soundController()->PlaySound(SOUNDS::BELL3);
  isStopped = true;
  engine::Runtime::the().time().setKeepScreenAwake(false);
  services_.syncMusicAnim->StopAnimations();

  // Saturates: a count at its largest (a tampered preference) must not overflow.
  const int completed = Prefs().getInt(MyConstants::PP_COMPLETED_TRAININGS, 0);
  Prefs().setInt(MyConstants::PP_COMPLETED_TRAININGS,
                 completed < std::numeric_limits<int>::max() ? completed + 1 : completed);
  SavePreferences("GameController.EndTraining");

  // The order matters: SaveStats sets pendingSend2Cloud, which is tested below, and the
  // achievements are updated before LastEarned is read for the trace and the finish window.
  SaveStats();
  achievementController()->UpdateAchievements(currentUser, [this] { ShowAchievementMessage(); });
  if (Prefs().getInt(MyConstants::PP_NOTIFICATIONS_AUTH_GRANTED, 0) == 1)
    notificationsController()->ScheduleAllNotifications(currentUser.goal);
  if (pendingSend2Cloud) userManager()->Upload2Cloud();

  // Shown to the nearest second, so 59.6 reads as 60; SaveStats stores the time without this
  // rounding.
  finishTime->text =
      MyConstants::Time2String(static_cast<float>(std::nearbyint(timeTrained)), true, true);
  finishPunches->text = std::to_string(services_.syncMusicAnim->punchCounter());
  finishKicks->text = std::to_string(services_.syncMusicAnim->kickCounter());
  Trace({"finish",
         {{"time", finishTime->text},
          {"punches", std::int64_t{services_.syncMusicAnim->punchCounter()}},
          {"kicks", std::int64_t{services_.syncMusicAnim->kickCounter()}},
          {"trained", std::round(timeTrained * 1000.0) / 1000.0},
          {"saved", statSaved_},
          {"saveError", statSaveError_},
          {"achievements", achievementController()->LastEarned()}}});

  panels_->showFinishDetails(details());
  // The window opens half a second later. By then its details are filled in, and newAchievement is
  // set if the callback has come.
  invoke([this] { ShowEndTraining(); }, 0.5);
  AmplitudeManager::CompleteWorkout(timeTrained / 60.0);
}

void GameController::SaveStats() {
  auto saved = userManager()->SaveStat(
      GameData::workout_id, GameData::rounds, services_.syncMusicAnim->punchCounter(),
      services_.syncMusicAnim->kickCounter(), static_cast<float>(timeTrained), GameData::mapName);
  // Both values are kept for the finish trace. A failed save doesn't stop the end of the training.
  statSaved_ = saved.ok();
  statSaveError_ = saved ? "" : saved.message();
  pendingSend2Cloud = true;
}

// Only notes the news, because the finish window isn't open yet; ShowEndTraining plays the
// animation and clears the flag.
void GameController::ShowAchievementMessage() {
  newAchievement = true;
  pendingSend2Cloud = true;
}

void GameController::ShowEndTraining() {
  panels_->showHud(false);
  finishWindow->setActive(true);
  confettiPanel->setActive(true);
  // The panel is shown whatever widget it is, but only a real Confetti can start its fall again.
  // Without the restart the clock would have run on since the scene began and the pieces would
  // already lie still.
  if (auto* confetti = dynamic_cast<Confetti*>(confettiPanel)) confetti->restart();
  tweens.play("ShowFinishWindow");
  if (newAchievement) {
    tweens.restart("AchievementComplete");
    tweens.play("AchievementComplete");
    newAchievement = false;
  }
}

// ---------------------------------------------------------------------------------------------
// Layout and helpers

void GameController::AdjustPanels() {
  const auto& screen = engine::Runtime::the().screen();
  // Higher than wide counts as portrait; a square screen is laid out as landscape.
  panels_->AdjustPanels(screen.width < screen.height, isSyncCombo);
}

void GameController::SetGloves(bool on) {
  services_.manAvatarController->SetGloves(on);
  services_.womanAvatarController->SetGloves(on);
  // The trace tells of changes only; the coach is told every time.
  if (glovesOn_ == on) return;
  glovesOn_ = on;
  Trace({"gloves", {{"on", on}}});
}

void GameController::SetRoundText(std::string text) {
  roundText->text = std::move(text);
  Trace({"title", {{"text", roundText->text}}});
}

// Round 2 of 6 gives "ROUND 2/6" where the word has no translation.
std::string GameController::RoundTitle(const std::string& round) const {
  return upperTerm("Round") + " " + round + "/" + std::to_string(GameData::rounds);
}

std::string GameController::Term(std::string_view term) const {
  auto& loc = engine::Runtime::the().localization();
  // A term without a translation is shown as it is, so a title or caption is never blank for that
  // reason.
  if (auto t = loc.tryTranslate(term)) return *t;
  return std::string(term);
}

std::string GameController::upperTerm(std::string_view term) const {
  // The language code is passed on because upper case depends on the language, as with the dotted
  // i in Turkish.
  return engine::toUpper(Term(term), engine::Runtime::the().localization().currentLanguageCode());
}

// Starts and lengths are fractions of the section's time. Two combo lines of 60 s and a recovery
// of 30 s make 150 s in all: a boxing part from 0 with length 0.8, then a rest from 0.8 with
// length 0.2.
std::vector<SectionMark> GameController::sectionMarks(const std::string& round) const {
  std::vector<SectionMark> marks;
  // The warm-up and cool-down are one kind of thing each: no parts to mark.
  if (!workout || IsBlockRound(round)) return marks;
  double total = 0;
  for (const auto& l : workout->workoutLineList)
    if (l.round == round) total += l.time;
  // Lines without any time would otherwise lead to a division by zero below.
  if (total <= 0) return marks;
  double at = 0;
  for (const auto& l : workout->workoutLineList) {
    if (l.round != round) continue;
    const bool rest = l.combos == MyConstants::RECOVERY;
    const std::string kind = l.type == MyConstants::LINE_COMBO ? "TRAINING_PART_BOXING"
                             : rest                            ? "TRAINING_PART_REST"
                                                               : "TRAINING_PART_FUNCTIONAL";
    // Lines of one kind in a row make one part.
    if (marks.empty() || marks.back().term != kind)
      marks.push_back({kind, static_cast<float>(at / total), 0, rest});
    // A new mark starts with length 0, so this adds the first line of a part and its followers in
    // the same way.
    marks.back().length += static_cast<float>(l.time / total);
    at += l.time;
  }
  return marks;
}

FinishDetails GameController::details() const {
  FinishDetails d;
  d.workoutName = Term(GameData::workoutInfo.workoutName);
  // "Kickboxing Advanced · 6 rounds · Hard"
  std::vector<std::string> parts;
  if (!GameData::workoutInfo.collectionID.empty()) {
    const std::string collection = "COLLECTION_" + GameData::workoutInfo.collectionID;
    // A collection without a translation is left out of the subtitle, where Term would show its
    // raw key.
    if (engine::Runtime::the().localization().tryTranslate(collection))
      parts.push_back(Term(collection));
  }
  parts.push_back(fillCount(Term("TRAINING_ROUNDS"), GameData::rounds));
  // Level 1 is easy and 2 medium; any other value reads as hard.
  parts.push_back(Term(GameData::level == 1 ? "Easy" : GameData::level == 2 ? "Medium" : "Hard"));
  // The separator goes before each part but the first, so a missing collection leaves no stray
  // dot.
  for (std::size_t i = 0; i < parts.size(); ++i) d.subtitle += (i ? " · " : "") + parts[i];
  for (const auto& id : achievementController()->LastEarned())
    d.achievements.push_back(achievementTitle(id));
  return d;
}

void GameController::Trace(TraceEvent event) const {
  // Without a trace the event is dropped, so callers needn't check for one.
  if (trace_) trace_->emit(std::move(event));
}

}  // namespace kavro
