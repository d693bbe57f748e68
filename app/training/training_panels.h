// The training's panels: the clocks and titles at the top, the combo icon rows with their page
// dots, the exercise caption, the options and pause panels and the finish window. The presenter
// builds them, lays them out for the screen's orientation and fills the clock texts; the
// training controller reaches each widget by the name it has in the scene.
#pragma once

#include <memory>
#include <vector>

#include "app/training/anim_icon_item.h"
#include "app/ui/scroll_dots.h"
#include "engine/ui/widgets.h"

namespace kavro {

/// The training controller's scene references: the widgets of its panels.
struct TrainingPanelRefs {
  static constexpr int kIconsPerRow = 8;

  engine::ui::Text* timerLeftText = nullptr;
  engine::ui::Image* clockFillImage = nullptr;
  engine::ui::Text* roundText = nullptr;
  engine::ui::Slider* comboSlider = nullptr;
  engine::ui::Text* sliderTimerText = nullptr;
  engine::ui::Widget* comboPanels = nullptr;
  engine::ui::Widget* comboPanelVertical = nullptr;
  engine::ui::Widget* comboPanelHorizontal = nullptr;
  std::vector<AnimIcon_ItemViewPresenter> comboListTextsV;
  std::vector<AnimIcon_ItemViewPresenter> comboListTextsH;
  engine::ui::TextEffect* animTextSM = nullptr;
  engine::ui::Widget* pausePanel = nullptr;
  engine::ui::Button* pauseButton = nullptr;
  engine::ui::Button* pauseButtonMini = nullptr;
  engine::ui::Button* continueButton = nullptr;
  engine::ui::Button* restartButton = nullptr;
  engine::ui::Button* quitButton = nullptr;
  engine::ui::Button* skipComboButton = nullptr;
  engine::ui::Button* rewindComboButton = nullptr;
  engine::ui::Button* changeWorkoutSectionButton = nullptr;
  engine::ui::Toggle* instructorVoiceToggle = nullptr;
  engine::ui::Toggle* soundToggle = nullptr;
  engine::ui::Toggle* musicToggle = nullptr;
  ScrollDotsController* scrollDotsControllerV = nullptr;
  ScrollDotsController* scrollDotsControllerH = nullptr;
  engine::ui::Widget* finishWindow = nullptr;
  engine::ui::Text* finishTime = nullptr;
  engine::ui::Text* finishPunches = nullptr;
  engine::ui::Text* finishKicks = nullptr;
  engine::ui::Button* finishStatsButton = nullptr;
  engine::ui::Button* finishAchievementsButton = nullptr;
  engine::ui::Button* finishShareButton = nullptr;
  engine::ui::Button* finishExitButton = nullptr;
  engine::ui::Widget* confettiPanel = nullptr;
  engine::ui::GridLayout* optionsPanelGridLayout = nullptr;
  engine::ui::Widget* topPanel = nullptr;
  engine::ui::Tweens tweens;
};

class TrainingPanelsPresenter {
 public:
  /// Builds the panels and points `refs` at their widgets.
  explicit TrainingPanelsPresenter(TrainingPanelRefs& refs);
  ~TrainingPanelsPresenter();
  TrainingPanelsPresenter(const TrainingPanelsPresenter&) = delete;
  TrainingPanelsPresenter& operator=(const TrainingPanelsPresenter&) = delete;

  engine::ui::Widget& root() { return *root_; }

  /// Portrait: the vertical icon row and one column of options; landscape: the horizontal row,
  /// three columns, and the top panel kept clear of the icons during a combo line.
  void AdjustPanels(bool portrait, bool comboLine);
  /// The training's and the section's time left, as minutes and seconds.
  void showClocks(double trainingLeft, double sectionLeft);

 private:
  TrainingPanelRefs& refs_;
  std::unique_ptr<engine::ui::Widget> root_;
};

}  // namespace kavro
