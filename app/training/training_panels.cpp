// The training's panels.
#include "app/training/training_panels.h"

#include <cmath>
#include <string>
#include <utility>

namespace kavro {

namespace {

using engine::ui::Button;
using engine::ui::Text;
using engine::ui::Widget;

std::string TwoDigits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// Minutes and seconds of a clock, seconds rounded half to even with 60 carried into the minutes.
std::pair<int, int> MinutesSeconds(double t) {
  int minutes = static_cast<int>(std::floor(t / 60.0));
  int seconds = static_cast<int>(std::nearbyint(std::fmod(t, 60.0)));
  if (seconds >= 60) {
    seconds = 0;
    ++minutes;
  }
  return {minutes, seconds};
}

}  // namespace

TrainingPanelsPresenter::TrainingPanelsPresenter(TrainingPanelRefs& refs)
    : refs_(refs), root_(std::make_unique<Widget>("TrainingUI")) {
  Widget& root = *root_;
  refs_.topPanel = &root.add<Widget>("topPanel");
  refs_.timerLeftText = &refs_.topPanel->add<Text>("timerLeftText");
  refs_.clockFillImage = &refs_.topPanel->add<engine::ui::Image>("clockFillImage");
  refs_.clockFillImage->fillAmount = 0;
  refs_.roundText = &refs_.topPanel->add<Text>("roundText");
  refs_.comboSlider = &refs_.topPanel->add<engine::ui::Slider>("comboSlider");
  refs_.sliderTimerText = &refs_.topPanel->add<Text>("sliderTimerText");

  refs_.comboPanels = &root.add<Widget>("comboPanels");
  refs_.comboPanelVertical = &refs_.comboPanels->add<Widget>("comboPanelVertical");
  refs_.comboPanelHorizontal = &refs_.comboPanels->add<Widget>("comboPanelHorizontal");
  Widget& rowV = refs_.comboPanelVertical->add<Widget>("comboListTextsV");
  Widget& rowH = refs_.comboPanelHorizontal->add<Widget>("comboListTextsH");
  for (int i = 0; i < TrainingPanelRefs::kIconsPerRow; ++i) {
    refs_.comboListTextsV.emplace_back(rowV.add<Widget>("animIcon" + std::to_string(i)));
    refs_.comboListTextsH.emplace_back(rowH.add<Widget>("animIcon" + std::to_string(i)));
  }
  refs_.scrollDotsControllerV =
      &refs_.comboPanelVertical->add<Widget>("scrollDotsV").attach<ScrollDotsController>();
  refs_.scrollDotsControllerH =
      &refs_.comboPanelHorizontal->add<Widget>("scrollDotsH").attach<ScrollDotsController>();

  refs_.animTextSM = &root.add<engine::ui::TextEffect>("animTextSM");

  refs_.optionsPanelGridLayout = &root.add<engine::ui::GridLayout>("optionsPanelGridLayout");
  refs_.pauseButton = &refs_.optionsPanelGridLayout->add<Button>("pauseButton");
  refs_.skipComboButton = &refs_.optionsPanelGridLayout->add<Button>("skipComboButton");
  refs_.rewindComboButton = &refs_.optionsPanelGridLayout->add<Button>("rewindComboButton");
  refs_.changeWorkoutSectionButton =
      &refs_.optionsPanelGridLayout->add<Button>("changeWorkoutSectionButton");
  refs_.pauseButtonMini = &root.add<Button>("pauseButtonMini");

  refs_.pausePanel = &root.add<Widget>("pausePanel");
  refs_.continueButton = &refs_.pausePanel->add<Button>("continueButton");
  refs_.restartButton = &refs_.pausePanel->add<Button>("restartButton");
  refs_.quitButton = &refs_.pausePanel->add<Button>("quitButton");
  refs_.instructorVoiceToggle = &refs_.pausePanel->add<engine::ui::Toggle>("instructorVoiceToggle");
  refs_.soundToggle = &refs_.pausePanel->add<engine::ui::Toggle>("soundToggle");
  refs_.musicToggle = &refs_.pausePanel->add<engine::ui::Toggle>("musicToggle");

  refs_.finishWindow = &root.add<Widget>("finishWindow");
  refs_.finishTime = &refs_.finishWindow->add<Text>("finishTime");
  refs_.finishPunches = &refs_.finishWindow->add<Text>("finishPunches");
  refs_.finishKicks = &refs_.finishWindow->add<Text>("finishKicks");
  refs_.finishStatsButton = &refs_.finishWindow->add<Button>("finishStatsButton");
  refs_.finishAchievementsButton = &refs_.finishWindow->add<Button>("finishAchievementsButton");
  refs_.finishShareButton = &refs_.finishWindow->add<Button>("finishShareButton");
  refs_.finishExitButton = &refs_.finishWindow->add<Button>("finishExitButton");
  refs_.confettiPanel = &root.add<Widget>("confettiPanel");
  refs_.finishWindow->setActive(false);
  refs_.confettiPanel->setActive(false);
}

TrainingPanelsPresenter::~TrainingPanelsPresenter() = default;

void TrainingPanelsPresenter::AdjustPanels(bool portrait, bool comboLine) {
  if (portrait) {
    refs_.topPanel->offsetMin = {0, 0};
    refs_.topPanel->offsetMax = {0, 0};
    refs_.comboPanelVertical->setActive(true);
    refs_.comboPanelHorizontal->setActive(false);
    refs_.optionsPanelGridLayout->setColumns(1);
    return;
  }
  refs_.topPanel->offsetMin = {30, 0};
  refs_.topPanel->offsetMax = {comboLine ? -480.0f : -30.0f, 0};
  refs_.comboPanelHorizontal->setActive(true);
  refs_.comboPanelVertical->setActive(false);
  refs_.optionsPanelGridLayout->setColumns(3);
}

void TrainingPanelsPresenter::showClocks(double trainingLeft, double sectionLeft) {
  auto [wm, ws] = MinutesSeconds(trainingLeft);
  refs_.timerLeftText->text = TwoDigits(wm) + "\n" + TwoDigits(ws);
  auto [rm, rs] = MinutesSeconds(sectionLeft);
  refs_.sliderTimerText->text = TwoDigits(rm) + ":<size=40>" + TwoDigits(rs) + "</size>";
}

}  // namespace kavro
