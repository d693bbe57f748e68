// The section panel of the training: the warm-up, each round with its lines and the cool-down,
// from which the user jumps to any point; and its items. It is filled from a fresh expansion of
// the selected workout, so it shows the plan as configured, with the line playing now marked.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/content/workout.h"
#include "app/training/collaborators.h"
#include "engine/scene/object.h"
#include "engine/ui/widget.h"

namespace engine::ui {
class Button;
class Image;
class Panel;
class ScrollView;
class Text;
}  // namespace engine::ui

namespace kavro {

/// One line of a round, or the warm-up or cool-down as a whole.
class WorkoutSection_ItemViewPresenter : public engine::ui::Component {
 public:
  engine::ui::Text* workoutSectionNameText = nullptr;
  engine::ui::Image* workoutImage = nullptr;
  engine::ui::Widget* selectedWorkout = nullptr;
  engine::ui::Button* selectWorkoutSectionButton = nullptr;
  engine::ui::Text* timeText = nullptr;

  /// `workoutName` is "WARM UP", "COOLDOWN" or the line's combos.
  void Setup(const std::string& workoutName, int workoutLinePositionInRound,
             ISectionPanel::GoToWorkoutLineFn onGoToWorkoutLine, bool isSelected,
             const WorkoutLine& workoutLine, std::function<void()> onCloseButton);
  /// The time the item stands for (a line's, a block's), as minutes and seconds.
  void setTime(double seconds);

  const WorkoutLine& workoutLine() const { return workoutLine_; }
  bool isSelected() const { return isSelected_; }
  /// What picking the item does.
  void select();

 protected:
  void awake() override;

 private:
  WorkoutLine workoutLine_;
  int position_ = 0;
  bool isSelected_ = false;
  ISectionPanel::GoToWorkoutLineFn onGoToWorkoutLine_;
  std::function<void()> onCloseButton_;
};

/// A round: its header, which starts the round, and its lines.
class RoundSection_ItemViewPresenter : public engine::ui::Component {
 public:
  engine::ui::Text* roundSectionNameText = nullptr;
  engine::ui::Button* selectRoundSectionButton = nullptr;
  engine::ui::Widget* workoutSectionContent = nullptr;
  /// Shown when the round holds the line playing now.
  engine::ui::Widget* roundSelected = nullptr;
  /// Makes one line item under workoutSectionContent.
  std::function<engine::ui::Widget*(engine::ui::Widget& parent)> workoutSectionPrefab;

  void Setup(const std::string& roundSectionName, const std::vector<WorkoutLine>& workoutsInRound,
             const WorkoutLine* currentWorkoutLine, ISectionPanel::GoToRoundFn onGoToRound,
             const std::string& round, ISectionPanel::GoToWorkoutLineFn onGoToWorkoutLine,
             std::function<void()> onCloseButton);

  const std::string& round() const { return round_; }
  const std::vector<WorkoutSection_ItemViewPresenter*>& items() const { return items_; }
  /// What picking the header does.
  void select();

 protected:
  void awake() override;

 private:
  std::string round_;
  std::vector<WorkoutSection_ItemViewPresenter*> items_;
  ISectionPanel::GoToRoundFn onGoToRound_;
  std::function<void()> onCloseButton_;
};

class ChangeWorkoutSection_PanelViewPresenter : public engine::Component, public ISectionPanel {
 public:
  /// Builds the panel from its layout file under `layer` (hidden until set up).
  explicit ChangeWorkoutSection_PanelViewPresenter(engine::ui::Widget* layer);
  ~ChangeWorkoutSection_PanelViewPresenter() override;

  engine::ui::Widget* panel = nullptr;
  engine::ui::Button* closeButton = nullptr;
  engine::ui::Text* workoutNameText = nullptr;
  engine::ui::Widget* sectionContent = nullptr;
  engine::ui::ScrollView* sectionScroll = nullptr;

  void Setup(const WorkoutLine* currentWorkoutLine, GoToWorkoutLineFn onGoToWorkoutLine,
             GoToRoundFn onGoToRound, std::function<void()> onCloseButton) override;
  void OnCloseButton();
  bool shown() const;

  /// The items as listed: warm-up, rounds, cool-down (tests and the keyboard pick them).
  const std::vector<WorkoutSection_ItemViewPresenter*>& blockItems() const { return blocks_; }
  const std::vector<RoundSection_ItemViewPresenter*>& roundItems() const { return rounds_; }
  RoundSection_ItemViewPresenter* roundItem(const std::string& round) const;

 protected:
  void update() override;

 private:
  void fill();
  engine::ui::Widget* rowFor(int index);

  std::unique_ptr<engine::ui::Panel> layout_;
  std::unique_ptr<engine::ui::Widget> ownRoot_;
  std::optional<WorkoutLine> current_;
  GoToWorkoutLineFn onGoToWorkoutLine_;
  GoToRoundFn onGoToRound_;
  std::function<void()> onCloseButton_;
  std::vector<WorkoutSection_ItemViewPresenter*> blocks_;
  std::vector<RoundSection_ItemViewPresenter*> rounds_;
  int columns_ = 0;
  engine::ui::Widget* lastRow_ = nullptr;
};

}  // namespace kavro
