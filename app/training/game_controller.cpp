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
#include "engine/core/localization.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {

using engine::ui::Button;
using engine::ui::Text;
using engine::ui::Widget;

bool IsBlockRound(const std::string& round) {
  return round == MyConstants::WARMUP || round == MyConstants::COOLDOWN;
}

std::string TwoDigits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// Minutes and seconds of a clock, seconds rounded half to even with 60 carried into the minutes.
std::pair<int, int> MinutesSeconds(float t) {
  int minutes = static_cast<int>(std::floor(t / 60.0f));
  int seconds = static_cast<int>(std::nearbyint(std::fmod(t, 60.0f)));
  if (seconds >= 60) {
    seconds = 0;
    ++minutes;
  }
  return {minutes, seconds};
}

engine::PreferenceStore& Prefs() {
  return engine::Runtime::the().prefs();
}

}  // namespace

GameController::GameController(TrainingServices services, const TrainingTrace* trace,
                               std::uint32_t randomSeed)
    : services_(services),
      trace_(trace),
      ui_(std::make_unique<Widget>("TrainingUI")),
      rng_(randomSeed) {
  Widget& root = *ui_;
  topPanel = &root.add<Widget>("topPanel");
  timerLeftText = &topPanel->add<Text>("timerLeftText");
  clockFillImage = &topPanel->add<engine::ui::Image>("clockFillImage");
  clockFillImage->fillAmount = 0;
  roundText = &topPanel->add<Text>("roundText");
  comboSlider = &topPanel->add<engine::ui::Slider>("comboSlider");
  sliderTimerText = &topPanel->add<Text>("sliderTimerText");

  comboPanels = &root.add<Widget>("comboPanels");
  comboPanelVertical = &comboPanels->add<Widget>("comboPanelVertical");
  comboPanelHorizontal = &comboPanels->add<Widget>("comboPanelHorizontal");
  Widget& rowV = comboPanelVertical->add<Widget>("comboListTextsV");
  Widget& rowH = comboPanelHorizontal->add<Widget>("comboListTextsH");
  for (int i = 0; i < kIconsPerRow; ++i) {
    comboListTextsV.emplace_back(rowV.add<Widget>("animIcon" + std::to_string(i)));
    comboListTextsH.emplace_back(rowH.add<Widget>("animIcon" + std::to_string(i)));
  }
  scrollDotsControllerV =
      std::make_unique<ScrollDotsController>(comboPanelVertical->add<Widget>("scrollDotsV"));
  scrollDotsControllerH =
      std::make_unique<ScrollDotsController>(comboPanelHorizontal->add<Widget>("scrollDotsH"));

  animTextSM = &root.add<engine::ui::TextEffect>("animTextSM");

  optionsPanelGridLayout = &root.add<engine::ui::GridLayout>("optionsPanelGridLayout");
  pauseButton = &optionsPanelGridLayout->add<Button>("pauseButton");
  skipComboButton = &optionsPanelGridLayout->add<Button>("skipComboButton");
  rewindComboButton = &optionsPanelGridLayout->add<Button>("rewindComboButton");
  changeWorkoutSectionButton = &optionsPanelGridLayout->add<Button>("changeWorkoutSectionButton");
  pauseButtonMini = &root.add<Button>("pauseButtonMini");

  pausePanel = &root.add<Widget>("pausePanel");
  continueButton = &pausePanel->add<Button>("continueButton");
  restartButton = &pausePanel->add<Button>("restartButton");
  quitButton = &pausePanel->add<Button>("quitButton");
  instructorVoiceToggle = &pausePanel->add<engine::ui::Toggle>("instructorVoiceToggle");
  soundToggle = &pausePanel->add<engine::ui::Toggle>("soundToggle");
  musicToggle = &pausePanel->add<engine::ui::Toggle>("musicToggle");

  finishWindow = &root.add<Widget>("finishWindow");
  finishTime = &finishWindow->add<Text>("finishTime");
  finishPunches = &finishWindow->add<Text>("finishPunches");
  finishKicks = &finishWindow->add<Text>("finishKicks");
  finishStatsButton = &finishWindow->add<Button>("finishStatsButton");
  finishAchievementsButton = &finishWindow->add<Button>("finishAchievementsButton");
  finishShareButton = &finishWindow->add<Button>("finishShareButton");
  finishExitButton = &finishWindow->add<Button>("finishExitButton");
  confettiPanel = &root.add<Widget>("confettiPanel");
  finishWindow->setActive(false);
  confettiPanel->setActive(false);
}

GameController::~GameController() = default;

// Shared controllers are looked up on every use, so the current scene's instance answers. A
// missing one is a scene set up wrongly: it is logged and a silent stand-in takes the call, so
// the training goes on.
namespace {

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
    return engine::fail("no users manager in this scene");
  }
  void Upload2Cloud() override {}
  void UpdateAchievements(const User&, std::function<void()>) override {}
  std::vector<std::string> LastEarned() const override { return {}; }
  void ScheduleAllNotifications(int) override {}
};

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
  skipComboButton->onClick.connect([this] { OnSkipComboButton(); });
  rewindComboButton->onClick.connect([this] { OnRewindComboButton(); });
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
  if (GameData::switchStance) {
    workoutStance = currentUser.stance == MyConstants::STANCE_ORTHODOX
                        ? MyConstants::STANCE_SOUTHPAW
                        : MyConstants::STANCE_ORTHODOX;
  } else {
    workoutStance = currentUser.stance;
  }

  IAvatarController* shown = services_.manAvatarController;
  IAvatarController* hidden = services_.womanAvatarController;
  if (currentUser.avatar != 0) std::swap(shown, hidden);
  hidden->SetVisible(false);
  shown->SetVisible(true);
  shown->Setup(currentUser, workoutStance);
  services_.syncMusicAnim->avatarAnimator = shown;
  services_.syncMusicAnim->onLoadNextCombo = [this] { LoadNextCombo(); };

  musicToggle->setIsOn(Prefs().getInt(MyConstants::PP_MUSIC_ON, 1) == 1, false);
  soundToggle->setIsOn(Prefs().getInt(MyConstants::PP_SOUNDS_ON, 1) == 1, false);
  instructorVoiceToggle->setIsOn(Prefs().getInt(MyConstants::PP_VOICES_ON, 1) == 1, false);

  if (!LoadWorkoutJSONData()) return;

  services_.syncMusicAnim->InitMusic([this] { ChangeComboCompleted(); });
  UpdateUI();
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
  timeWorkout_Full = timeWorkout_Left = workout->GetWorkoutTime();
  return true;
}

void GameController::StartTraining() {
  engine::Runtime::the().time().setKeepScreenAwake(true);
  LoadNextWorkoutLine();
  isStopped = false;
  AmplitudeManager::StartWorkout();
}

void GameController::update() {
  if (isStopped || isPaused || isLoadingNewLine) return;
  const auto dt = static_cast<float>(engine::Runtime::the().time().deltaTime());
  timeWorkout_Left -= dt;
  timeTrained += dt;
  timeRound_Left -= dt;
  timeCombo_Left -= dt;
  UpdateClockFill();
  UpdateRoundSlider();
  if (timeCombo_Left <= 0) LoadNextWorkoutLine();
}

void GameController::UpdateClockFill() {
  clockFillImage->fillAmount =
      timeWorkout_Full > 0 ? 1.0f - timeWorkout_Left / timeWorkout_Full : 1.0f;
}

void GameController::UpdateRoundSlider() {
  const float done = timeRound_Full > 0 ? 1.0f - timeRound_Left / timeRound_Full : 1.0f;
  comboSlider->setValue(std::max(MyConstants::MIN_COMBO_SLIDER, done), false);
}

void GameController::UpdateUI() {
  timeWorkout_Left = std::max(0.0f, timeWorkout_Left);
  timeRound_Left = std::max(0.0f, timeRound_Left);
  auto [wm, ws] = MinutesSeconds(timeWorkout_Left);
  timerLeftText->text = TwoDigits(wm) + "\n" + TwoDigits(ws);
  auto [rm, rs] = MinutesSeconds(timeRound_Left);
  sliderTimerText->text = TwoDigits(rm) + ":<size=40>" + TwoDigits(rs) + "</size>";
}

// ---------------------------------------------------------------------------------------------
// Lines and change-overs

void GameController::LoadNextWorkoutLine() {
  services_.syncMusicAnim->StopAnimations();
  isLoadingNewLine = true;
  services_.manAvatarController->ChangeStance(workoutStance);
  services_.womanAvatarController->ChangeStance(workoutStance);

  prevWorkoutLine = currentWorkoutLine;
  currentWorkoutLine = workout->GetNextWorkoutLine();
  // Any change-over still waiting belongs to an older line from here on.
  ++changeOverCount_;
  if (!currentWorkoutLine) {
    timeWorkout_Left = 0;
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
  if (skipAnim && IsBlockRound(line.round)) {
    timeCombo_Left = static_cast<float>(line.time);
    OnSkipComboButton();
    return;
  }
  startCoroutine(ChangeCombo(changeOverCount_));
  skipAnim = false;
}

engine::Task GameController::ChangeCombo(std::uint64_t changeOver) {
  const WorkoutLine& line = *currentWorkoutLine;
  const bool newSection = !prevWorkoutLine || prevWorkoutLine->round != line.round;

  timeCombo_Left = static_cast<float>(line.time);
  if (newSection) {
    timeRound_Full = timeRound_Left = workout->GetCurrentRoundTime();
    UpdateUI();
    UpdateRoundSlider();
  }
  comboPanels->setActive(false);
  isSyncCombo = line.type == MyConstants::LINE_COMBO;

  auto* sound = soundController();
  auto* message = messagePanelController();

  if (IsBlockRound(line.round)) {
    SetGloves(false);
    if (newSection) {
      AdjustPanels();
      float wait;
      if (line.round == MyConstants::WARMUP) {
        SetRoundText(UpperTerm("WARM UP"));
        std::uniform_int_distribution<int> pick(0, 2);
        const VOICES voices[] = {VOICES::WARMUP_0, VOICES::WARMUP_1, VOICES::WARMUP_2};
        sound->PlayVoice(voices[pick(rng_)], 3.5f);
        wait = 1.0f;
      } else {
        SetRoundText(UpperTerm("COOL DOWN"));
        sound->PlayVoice(VOICES::COOLDOWN_0, 3.0f);
        wait = 5.0f;
      }
      message->ShowPanel(roundText->text, "", MyConstants::MESSAGE_PANEL_TIME);
      co_await engine::WaitForSeconds{wait + MyConstants::MESSAGE_PANEL_TIME};
      if (Superseded(changeOver)) co_return;
    }
    AnimText();
  } else {
    if (isSyncCombo) {
      comboPanels->setActive(true);
      SaveAllCombos(line);
      currentCombo = 0;
      if (!allCombos.empty()) UpdateComboIcons(allCombos[0]);
      for (auto* dots : {scrollDotsControllerV.get(), scrollDotsControllerH.get()}) {
        dots->CleanUp();
        dots->Setup(static_cast<int>(allCombos.size()));
      }
    }
    AdjustPanels();
    const float glovesTime =
        std::max(MyConstants::MESSAGE_PANEL_TIME,
                 static_cast<float>(Prefs().getInt(MyConstants::PP_REMOVE_GLOVES_TIME, 5)));

    if (!newSection) {
      if (prevWorkoutLine->type == MyConstants::LINE_COMBO && GameData::includeFunctional) {
        message->ShowPanel(UpperTerm("FUNCTIONAL_EXERCISES"), Term("FUNCTIONAL_EXERCISES_MESSAGE"),
                           glovesTime);
        co_await engine::WaitForSeconds{glovesTime};
        if (Superseded(changeOver)) co_return;
      }
      AnimText();
    } else if (!isSyncCombo) {
      // A jump into the middle of a round: the line is an exercise or a rest, not the round's
      // combos, so it gets its caption rather than the gloves message and combo announcements.
      AnimText();
    } else {
      SetRoundText(RoundTitle(line.round));
      message->ShowPanel(UpperTerm("Round") + " " + line.round, Term("PUT_ON_GLOVES"), glovesTime);
      SetGloves(true);
      co_await engine::WaitForSeconds{glovesTime};
      if (Superseded(changeOver)) co_return;

      struct RoundVoices {
        const char* combos;
        VOICES first, info, encourage;
      };
      static constexpr RoundVoices kTable[] = {
          {"0", VOICES::COMBO_1, VOICES::INFO_0, VOICES::ENCOURAGE_0},
          {"1", VOICES::COMBO_2, VOICES::INFO_1, VOICES::ENCOURAGE_1},
          {"2", VOICES::COMBO_3, VOICES::INFO_2, VOICES::ENCOURAGE_2},
          {"3", VOICES::COMBO_4, VOICES::INFO_0, VOICES::ENCOURAGE_0},
          {"0-1", VOICES::COMBO_1_2, VOICES::INFO_1, VOICES::ENCOURAGE_1},
          {"2-3", VOICES::COMBO_3_4, VOICES::INFO_2, VOICES::ENCOURAGE_2},
      };
      RoundVoices v{"", VOICES::COMBO_ALL, VOICES::INFO_0, VOICES::ENCOURAGE_0};
      for (const auto& row : kTable)
        if (line.combos == row.combos) v = row;

      sound->PlayVoice(v.first, 0.0f);
      if (line.combos == "0") {
        sound->PlayVoice(workoutStance == MyConstants::STANCE_ORTHODOX ? VOICES::INIT_ORTHODOX
                                                                       : VOICES::INIT_SOUTHPAW,
                         1.5f);
        co_await engine::WaitForSeconds{3.0};
        if (Superseded(changeOver)) co_return;
      }
      sound->PlayVoice(v.info, 40.0f);
      sound->PlayVoice(v.encourage, 65.0f);
      co_await engine::WaitForSeconds{MyConstants::LOAD_VOICE_TIME};
      if (Superseded(changeOver)) co_return;
    }
  }
  services_.syncMusicAnim->ChangeCombo(*currentWorkoutLine, *workout);
}

void GameController::ChangeComboCompleted() {
  isLoadingNewLine = false;
  soundController()->PlaySound(SOUNDS::BELL1);
}

void GameController::AnimText() {
  const WorkoutLine& line = *currentWorkoutLine;
  if (line.type == MyConstants::LINE_COMBO) {
    animTextSM->setActive(false);
    return;
  }
  SetGloves(false);
  const bool rest = line.combos == MyConstants::RECOVERY;
  if (rest) {
    SetRoundText(UpperTerm("RECOVERY"));
    std::uniform_int_distribution<int> pick(0, 1);
    soundController()->PlayVoice(pick(rng_) == 0 ? VOICES::RECOVERY_0 : VOICES::RECOVERY_1, 3.5f);
  } else if (!IsBlockRound(line.round)) {
    SetRoundText(RoundTitle(line.round));
  }
  const std::string caption = MovementCaption(rest ? std::string("BOXING_WALK") : line.combos);
  animTextSM->items.at(0) = caption;
  animTextSM->setActive(true);
  animTextSM->refresh();
  animTextSM->play();
  Trace({"caption", {{"text", caption}}});
}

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
    if (dash == std::string_view::npos) break;
    ids.remove_prefix(dash + 1);
  }
}

void GameController::UpdateComboIcons(const std::vector<std::string>& combo) {
  const std::size_t n = std::min<std::size_t>(combo.size(), kIconsPerRow);
  for (std::size_t i = 0; i < n; ++i) {
    comboListTextsV[i].Setup(combo[i], false);
    comboListTextsH[i].Setup(combo[i], false);
  }
  if (trace_ && trace_->active()) Trace({"icons", {{"names", combo}}});
}

void GameController::LoadNextCombo() {
  if (allCombos.empty()) return;
  currentCombo = (currentCombo + 1) % static_cast<int>(allCombos.size());
  UpdateComboIcons(allCombos[currentCombo]);
  scrollDotsControllerV->NextDot();
  scrollDotsControllerH->NextDot();
}

// ---------------------------------------------------------------------------------------------
// Skip, rewind, jump

void GameController::OnSkipComboButton() {
  if (isStopped || !currentWorkoutLine) return;
  if (!skipAnim && IsBlockRound(currentWorkoutLine->round)) skipAnim = true;
  timeWorkout_Left -= timeCombo_Left;
  timeRound_Left -= timeCombo_Left;
  UpdateClockFill();
  UpdateUI();
  LoadNextWorkoutLine();
}

void GameController::RestartFromFirstLine() {
  timeRound_Left = timeRound_Full;
  timeWorkout_Left = timeWorkout_Full;
  workout->lastWorkoutLine = 0;
  currentWorkoutLine = nullptr;
  LoadNextWorkoutLine();
}

void GameController::OnRewindComboButton() {
  if (isStopped || !currentWorkoutLine) return;
  const WorkoutLine& line = *currentWorkoutLine;
  const float elapsed = static_cast<float>(line.time) - timeCombo_Left;

  if (line.round == MyConstants::WARMUP) {
    RestartFromFirstLine();
    return;
  }
  if (line.round == MyConstants::COOLDOWN) {
    timeRound_Left = timeWorkout_Left = timeRound_Full;
    const bool firstOfCooldown = !prevWorkoutLine || prevWorkoutLine->round != line.round;
    if (firstOfCooldown && elapsed < 10.0f && prevWorkoutLine) {
      MovePointersBackward();
      timeRound_Left = static_cast<float>(currentWorkoutLine->time);
      timeWorkout_Left += static_cast<float>(currentWorkoutLine->time);
    } else {
      while (prevWorkoutLine && prevWorkoutLine->round == currentWorkoutLine->round)
        MovePointersBackward();
    }
    MovePointersBackward();
    LoadNextWorkoutLine();
    return;
  }
  if (elapsed >= 10.0f || !prevWorkoutLine) {
    timeRound_Left += elapsed;
    timeWorkout_Left += elapsed;
    MovePointersBackward();
    LoadNextWorkoutLine();
    return;
  }
  const WorkoutLine& prev = *prevWorkoutLine;
  if (prev.round == MyConstants::WARMUP) {
    MovePointersBackward();
    RestartFromFirstLine();
    return;
  }
  if (prev.round == line.round) {
    timeRound_Left += elapsed + static_cast<float>(prev.time);
  } else {
    timeRound_Left = static_cast<float>(prev.time);
  }
  timeWorkout_Left += elapsed + static_cast<float>(prev.time);
  MovePointersBackward();
  MovePointersBackward();
  LoadNextWorkoutLine();
}

void GameController::MovePointersBackward() {
  workout->GetPreviousWorkoutLine();
  currentWorkoutLine = prevWorkoutLine;
  prevWorkoutLine = workout->GetPreviousWorkoutLineWithoutMove();
}

void GameController::MovePointersForward() {
  prevWorkoutLine = currentWorkoutLine;
  currentWorkoutLine = workout->GetNextWorkoutLine();
}

void GameController::GoToWorkoutLine(const WorkoutLine& target, int workoutPositionInRound) {
  if (isStopped || !currentWorkoutLine) return;
  const WorkoutLine& line = *currentWorkoutLine;
  if (target.round == line.round && target.time == line.time && target.combos == line.combos) {
    OnRewindComboButton();
    return;
  }
  if (target.round == MyConstants::WARMUP) {
    while (prevWorkoutLine && currentWorkoutLine->round != MyConstants::WARMUP)
      MovePointersBackward();
    timeRound_Left = workout->GetCurrentRoundTime();
    timeWorkout_Left = timeWorkout_Full;
    workout->lastWorkoutLine = 0;
    currentWorkoutLine = nullptr;
    LoadNextWorkoutLine();
    return;
  }
  if (target.round == MyConstants::COOLDOWN) {
    const auto& lines = workout->workoutLineList;
    if (std::none_of(lines.begin(), lines.end(),
                     [](const WorkoutLine& l) { return l.round == MyConstants::COOLDOWN; })) {
      engine::log::warn("GameController.GoToWorkoutLine -- this training has no cool-down");
      return;
    }
    if (line.round == MyConstants::COOLDOWN) {
      while (prevWorkoutLine && prevWorkoutLine->round != currentWorkoutLine->round)
        MovePointersBackward();
    } else {
      while (currentWorkoutLine->round != MyConstants::COOLDOWN) MovePointersForward();
    }
    timeRound_Left = timeWorkout_Left = workout->GetCurrentRoundTime();
    MovePointersBackward();
    LoadNextWorkoutLine();
    return;
  }
  GoToRound(target.round, workoutPositionInRound);
}

void GameController::GoToRound(const std::string& round, int workoutPositionInRound) {
  if (isStopped || !workout) return;
  const auto& lines = workout->workoutLineList;
  int first = -1;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    if (lines[i].round == round) {
      first = i;
      break;
    }
  }
  const int target = first + workoutPositionInRound;
  if (first < 0 || workoutPositionInRound < 0 || target >= static_cast<int>(lines.size()) ||
      lines[target].round != round) {
    engine::log::warn("GameController.GoToRound -- no line {} in round {}", workoutPositionInRound,
                      round);
    return;
  }
  workout->lastWorkoutLine = target;
  float before = 0, beforeInRound = 0;
  for (int i = 0; i < target; ++i) {
    before += static_cast<float>(lines[i].time);
    if (i >= first) beforeInRound += static_cast<float>(lines[i].time);
  }
  timeRound_Left = workout->GetRoundTime(round) - beforeInRound;
  timeWorkout_Left = timeWorkout_Full - before;
  currentWorkoutLine = workout->GetNextWorkoutLine();
  prevWorkoutLine = workout->GetPreviousWorkoutLineWithoutMove();
  MovePointersBackward();
  LoadNextWorkoutLine();
}

// ---------------------------------------------------------------------------------------------
// Pause, toggles, leaving

void GameController::SuspendTraining() {
  auto& time = engine::Runtime::the().time();
  services_.audio->SetPaused(true);
  time.setTimeScale(0);
  time.setKeepScreenAwake(false);
  isPaused = true;
}

void GameController::OnPauseButton() {
  if (isPaused) return;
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
  services_.syncMusicAnim->InitSoundsSettings();
  Trace({"continue", {}});
}

void GameController::OnChangeWorkoutSectionButton() {
  SuspendTraining();
  services_.changeWorkoutSection->Setup(
      currentWorkoutLine, [this](const WorkoutLine& l, int p) { GoToWorkoutLine(l, p); },
      [this](const std::string& r, int p) { GoToRound(r, p); }, [this] { OnContinueButton(); });
}

void GameController::OnVoicesToggleValueChanged(bool isOn) {
  Prefs().setInt(MyConstants::PP_VOICES_ON, isOn ? 1 : 0);
  (void)Prefs().save();
}

void GameController::OnSoundToggleValueChanged(bool isOn) {
  Prefs().setInt(MyConstants::PP_SOUNDS_ON, isOn ? 1 : 0);
  (void)Prefs().save();
}

void GameController::OnMusicToggleValueChanged(bool isOn) {
  Prefs().setInt(MyConstants::PP_MUSIC_ON, isOn ? 1 : 0);
  (void)Prefs().save();
}

void GameController::OnRestartButton() {
  services_.audio->SetPaused(false);
  levelManager()->RestartLevel();
}

void GameController::Leave(int panel, bool saveNow) {
  services_.audio->SetPaused(false);
  Prefs().setInt(MyConstants::PP_PANEL_SELECTED, panel);
  if (saveNow) (void)Prefs().save();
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
  if (isStopped) return;
  soundController()->PlaySound(SOUNDS::BELL3);
  isStopped = true;
  engine::Runtime::the().time().setKeepScreenAwake(false);
  services_.syncMusicAnim->StopAnimations();

  // Saturates: a count at its largest (a tampered preference) must not overflow.
  const int completed = Prefs().getInt(MyConstants::PP_COMPLETED_TRAININGS, 0);
  Prefs().setInt(MyConstants::PP_COMPLETED_TRAININGS,
                 completed < std::numeric_limits<int>::max() ? completed + 1 : completed);
  (void)Prefs().save();

  SaveStats();
  achievementController()->UpdateAchievements(currentUser, [this] { ShowAchievementMessage(); });
  if (Prefs().getInt(MyConstants::PP_NOTIFICATIONS_AUTH_GRANTED, 0) == 1)
    notificationsController()->ScheduleAllNotifications(currentUser.goal);
  if (pendingSend2Cloud) userManager()->Upload2Cloud();

  finishTime->text = MyConstants::Time2String(std::nearbyint(timeTrained), true, true);
  finishPunches->text = std::to_string(services_.syncMusicAnim->punchCounter());
  finishKicks->text = std::to_string(services_.syncMusicAnim->kickCounter());
  Trace({"finish",
         {{"time", finishTime->text},
          {"punches", std::int64_t{services_.syncMusicAnim->punchCounter()}},
          {"kicks", std::int64_t{services_.syncMusicAnim->kickCounter()}},
          {"trained", std::round(static_cast<double>(timeTrained) * 1000.0) / 1000.0},
          {"saved", statSaved_},
          {"saveError", statSaveError_},
          {"achievements", achievementController()->LastEarned()}}});

  invoke([this] { ShowEndTraining(); }, 0.5);
  AmplitudeManager::CompleteWorkout(timeTrained / 60.0);
}

void GameController::SaveStats() {
  auto saved = userManager()->SaveStat(
      GameData::workout_id, GameData::rounds, services_.syncMusicAnim->punchCounter(),
      services_.syncMusicAnim->kickCounter(), timeTrained, GameData::mapName);
  statSaved_ = saved.ok();
  statSaveError_ = saved ? "" : saved.message();
  pendingSend2Cloud = true;
}

void GameController::ShowAchievementMessage() {
  newAchievement = true;
  pendingSend2Cloud = true;
}

void GameController::ShowEndTraining() {
  finishWindow->setActive(true);
  confettiPanel->setActive(true);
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
  const bool portrait = screen.width < screen.height;
  if (portrait) {
    topPanel->offsetMin = {0, 0};
    topPanel->offsetMax = {0, 0};
    comboPanelVertical->setActive(true);
    comboPanelHorizontal->setActive(false);
    optionsPanelGridLayout->columns = 1;
    return;
  }
  topPanel->offsetMin = {30, 0};
  topPanel->offsetMax = {isSyncCombo ? -480.0f : -30.0f, 0};
  comboPanelHorizontal->setActive(true);
  comboPanelVertical->setActive(false);
  optionsPanelGridLayout->columns = 3;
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

std::string GameController::RoundTitle(const std::string& round) const {
  return UpperTerm("Round") + " " + round + "/" + std::to_string(GameData::rounds);
}

std::string GameController::Term(const char* term) const {
  auto& loc = engine::Runtime::the().localization();
  if (auto t = loc.tryTranslate(term)) return *t;
  return term;
}

std::string GameController::UpperTerm(const char* term) const {
  return engine::toUpper(Term(term), engine::Runtime::the().localization().currentLanguageCode());
}

void GameController::Trace(TraceEvent event) const {
  if (trace_) trace_->emit(std::move(event));
}

}  // namespace kavro
