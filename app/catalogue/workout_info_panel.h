// The workout detail: a header with the picture, name, rounds, nominal minutes and level, and
// the workout's standard plan as a list — the warm-up as one row, each round under a heading
// with its total length and its combo and exercise lines, the cool-down as one row. A line's
// demo button opens the demonstration player; the play button opens the configuration panel,
// whose result starts the training.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/content/workout.h"
#include "app/shell/panel_view_presenter.h"

namespace engine::ui {
class Image;
class ScrollView;
class Text;
}  // namespace engine::ui

namespace kavro {

class AdjustHeaderPanel;
class ConfigureWorkout_PanelViewPresenter;
class DemoWorkout_PanelViewPresenter;
class Menu_PanelViewPresenter;
struct WorkoutConfigurationResult;

class warmUpCooldown_ItemViewPresenter : public engine::ui::Component {
 public:
  engine::ui::Text* comboName = nullptr;
  engine::ui::Text* comboTime = nullptr;
  engine::ui::Text* comboInfo = nullptr;  ///< optional: how many exercises

  /// `name` "W" for the warm-up, anything else for the cool-down.
  void Setup(const std::string& name, int time, int exercises);

 protected:
  void awake() override;
};

class RoundText_ItemViewPresenter : public engine::ui::Component {
 public:
  engine::ui::Text* roundText = nullptr;
  engine::ui::Text* roundTime = nullptr;
  /// Where the round's lines go (the heading's own card); null: beside the heading.
  engine::ui::Widget* roundContent = nullptr;

 protected:
  void awake() override;
};

class ComboInfo_ItemViewPresenter : public engine::ui::Component {
 public:
  engine::ui::Text* comboName = nullptr;
  engine::ui::Text* comboTime = nullptr;
  engine::ui::Button* demoButton = nullptr;
  std::string animDemoName;
  DemoWorkout_PanelViewPresenter* demoWorkout_PanelViewPresenter = nullptr;
  bool isRecovery = false;

  void Setup(const std::string& name, const std::string& time, DemoWorkout_PanelViewPresenter* demo,
             bool recovery);
  void OnDemoButton();

 protected:
  void awake() override;
};

class ComboInfoGrid_ItemViewPresenter : public engine::ui::Component {
 public:
  engine::ui::Widget* baseTransform = nullptr;
  engine::ui::Widget* grid = nullptr;  ///< the icons' grid
  engine::ui::Text* comboTime = nullptr;
  engine::ui::Text* comboName = nullptr;
  engine::ui::Button* comboButton = nullptr;
  engine::ui::Widget* container = nullptr;
  float lastWidth = 0;
  std::vector<std::string> combos;
  DemoWorkout_PanelViewPresenter* demoWorkout = nullptr;
  int bpm = 0;

  // The icon grid's spacing (layout units): none while cells are narrower than the threshold.
  float wideCellWidth = 250;
  float wideSpacing = 50;
  float verticalSpacing = 50;
  float narrowSpacing = 0;

  /// `comboIds` the line's combo ids ("0-1"), `names` every beat of them.
  void Setup(const std::string& time, const std::string& comboIds, std::vector<std::string> names,
             DemoWorkout_PanelViewPresenter* demo, int tempo);
  void UpdateCellSize();
  void OnComboButton();

 protected:
  void awake() override;
  void onRectSizeChanged() override;
};

/// "COMBO 1+2" for the ids "0-1" (each id as a number, plus one).
std::string comboTitle(const std::string& comboIds);

class WorkoutInfo_PanelViewPresenter : public PanelViewPresenter {
 public:
  using PanelViewPresenter::PanelViewPresenter;

  Menu_PanelViewPresenter* menu_PanelViewPresenter = nullptr;
  DemoWorkout_PanelViewPresenter* demoWorkout_PanelViewPresenter = nullptr;
  ConfigureWorkout_PanelViewPresenter* configureWorkoutPanel = nullptr;
  engine::ui::Button* backButton = nullptr;
  engine::ui::Button* playButton = nullptr;
  /// Opens the demonstration of the first combo line.
  engine::ui::Button* demoButton = nullptr;
  engine::ui::Image* workoutInfoImage = nullptr;
  engine::ui::Text* workoutNameText = nullptr;
  engine::ui::Text* roundInfoText = nullptr;
  engine::ui::Text* timeInfoText = nullptr;
  engine::ui::Text* levelInfoText = nullptr;
  engine::ui::Text* musicInfoText = nullptr;
  engine::ui::Text* collectionText = nullptr;
  engine::ui::Text* planSummaryText = nullptr;
  AdjustHeaderPanel* adjustHeaderPanel = nullptr;
  engine::ui::Widget* workoutContainer = nullptr;
  engine::ui::ScrollView* scroll = nullptr;

  /// The display timeline, when the definition could be read.
  std::unique_ptr<Workout> workout;
  WorkoutInfo workoutInfo;
  std::function<void()> onBackButton;
  RoundText_ItemViewPresenter* headerRound = nullptr;
  int warmupTime = 0;
  int cooldownTime = 0;

  // The combo icons' grid spacing, for this layout's units.
  float iconWideCellWidth = 250;
  float iconWideSpacing = 12;
  float iconNarrowSpacing = 8;
  float iconVerticalSpacing = 8;

  void Setup(const WorkoutInfo& info, std::function<void()> onBack);
  void OnBackButton();
  void OnPlayButton();
  void OnDemoButton();
  void OnWorkoutConfigurationCompleted(const WorkoutConfigurationResult& result);

  bool onEscape() override;

  /// The items as built, in order (tests).
  const std::vector<engine::ui::Component*>& items() const { return items_; }

 protected:
  void Bind() override;

 private:
  void FillWorkoutPanel();
  void UpdateLastHeaderRound(int time, const std::string& round);
  engine::ui::Widget* instantiate(const char* templateName, engine::ui::Widget& parent);
  engine::ui::Widget& lineParent();
  void FillComboItem(engine::ui::Widget& item, const WorkoutLine& line);
  void FillComboItemGrid(engine::ui::Widget& item, const WorkoutLine& line);

  std::vector<engine::ui::Component*> items_;
  ComboInfoGrid_ItemViewPresenter* firstCombo_ = nullptr;
};

}  // namespace kavro
