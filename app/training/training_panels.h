// The training's panels: the clocks and titles at the top, the combo icon rows with their page
// dots, the exercise caption, the pause panel with its options and the finish window. They come
// from their layout files ("training", "pause_panel", "finish_window"); the presenter finds the
// widgets the training controller reaches by name, lays them out for the screen's orientation,
// fills the clock texts and shows the live state of the icon tiles.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/training/anim_icon_item.h"
#include "app/training/training_ui.h"
#include "app/ui/scroll_dots.h"
#include "engine/ui/widgets.h"

namespace engine::ui {
class Canvas;
class Panel;
}  // namespace engine::ui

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
  /// The training's tween ids; each plays the panel tween of that id.
  engine::ui::Tweens tweens;
};

/// A part of the round under its bar: boxing, functional exercises, the rest; as fractions of
/// the round.
struct SectionMark {
  std::string term;
  float start = 0;
  float length = 0;
  bool info = false;  ///< shown in the information colour (a rest)
};

/// What the finish window tells beside the numbers.
struct FinishDetails {
  std::string workoutName;
  std::string subtitle;
  /// Names of the achievements this training earned, in the order earned.
  std::vector<std::string> achievements;
  /// The training's record reached the users file.
  bool saved = true;
};

class TrainingPanelsPresenter {
 public:
  /// Builds the panels into the layers (their own tree when the layers are unset) and points
  /// `refs` at their widgets. A layout file that cannot be read leaves plain widgets in place,
  /// so the training still runs.
  TrainingPanelsPresenter(TrainingPanelRefs& refs, const TrainingLayers& layers = {});
  ~TrainingPanelsPresenter();
  TrainingPanelsPresenter(const TrainingPanelsPresenter&) = delete;
  TrainingPanelsPresenter& operator=(const TrainingPanelsPresenter&) = delete;

  /// The training's panels (the heads-up layer, the pause panel, the finish window).
  engine::ui::Widget& root() { return *root_; }
  engine::ui::Widget* find(std::string_view name) const;

  /// Portrait: the vertical icon row and one column of options; landscape: the horizontal row,
  /// three columns, and the top panel kept clear of the icons during a combo line.
  void AdjustPanels(bool portrait, bool comboLine);
  /// The training's and the section's time left, as minutes and seconds.
  void showClocks(double trainingLeft, double sectionLeft);

  /// A new combo in the rows: every tile back to waiting, its beat numbers shown.
  void resetIcons();
  /// The beat `icon` is live: its tile lit, those before it done.
  void lightIcon(int icon);
  /// "COMBO 2 OF 3" beside the dots (nothing for a single combo).
  void showComboPage(int current, int count);

  /// The round's parts under its bar (none for the warm-up and cool-down).
  void showSectionMarks(const std::vector<SectionMark>& marks);
  /// A rest is information: the round's bar and title take the cool colour, the accent comes
  /// back with the next line.
  void showRest(bool rest);
  /// The clock, titles, bar, tiles and buttons; the finish window stands alone.
  void showHud(bool shown);
  /// The scene steps back behind a round's title (0 … 1): a veil over it, the tiles dimmed.
  void showVeil(float amount);
  /// What the pause panel says: the workout, where the training stands and the time left (as
  /// the clock beside it shows it, once it has shown one).
  void showPauseInfo(const std::string& workoutName, const std::string& where, double left);
  void showFinishDetails(const FinishDetails& details);
  /// The camera button and what it shows.
  engine::ui::Button* cameraButton() const;
  engine::ui::Widget* cameraRandomIcon() const;
  engine::ui::Text* cameraNumber() const;

 private:
  /// The training's time left as the clock shows it; negative before the first.
  double shownTrainingLeft_ = -1;
  void build(const TrainingLayers& layers);
  void standIn();
  void bind();
  void forwardTween(std::string_view id);
  void lookOf(engine::ui::Widget& tile, AnimIcon_ItemViewPresenter& icon, int state);

  TrainingPanelRefs& refs_;
  std::unique_ptr<engine::ui::Widget> root_;
  std::vector<std::unique_ptr<engine::ui::Panel>> panels_;
  engine::ui::Widget* hud_ = nullptr;
  engine::ui::Widget* pause_ = nullptr;
  engine::ui::Widget* finish_ = nullptr;
  engine::ui::Canvas* canvas_ = nullptr;
};

}  // namespace kavro
