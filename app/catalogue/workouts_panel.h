// The workouts of one collection: a header with the collection's picture, name and description,
// level and duration filters in a sliding filter panel (applied as removable chips), and the
// list of workouts that pass them, each leading to the workout detail.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/content/workout.h"
#include "app/shell/panel_view_presenter.h"
#include "engine/coro/scheduler.h"
#include "engine/coro/task.h"

namespace engine::ui {
class Icon;
class Image;
class ScrollView;
class Text;
}  // namespace engine::ui

namespace kavro {

class AdjustHeaderPanel;
class Menu_PanelViewPresenter;
class WorkoutInfo_PanelViewPresenter;
class Workouts_PanelViewPresenter;

/// One filter button: pressing it selects or deselects it; nothing is filtered until the
/// filters are applied.
class FilterButtonControler : public engine::ui::Component {
 public:
  engine::ui::Button* image = nullptr;      ///< the button and its background
  engine::ui::Widget* levelIcon = nullptr;  ///< optional
  engine::ui::Text* infoText = nullptr;     ///< the label
  bool state = false;                       ///< selected

  void OnPressedButton();

 protected:
  void awake() override;

 private:
  void applyLook();
};

/// A chip of an applied filter; its close button removes that filter.
class CloseFilterButton : public engine::ui::Component {
 public:
  Workouts_PanelViewPresenter* workouts_PanelViewPresenter = nullptr;
  FilterButtonControler* filterButtonControler = nullptr;
  engine::ui::Button* closeButton = nullptr;

  void Setup(Workouts_PanelViewPresenter* panel, FilterButtonControler* filter);
  void OnCloseButton();

 protected:
  void awake() override;
};

class Workout_ItemViewPresenter : public engine::ui::Component {
 public:
  engine::ui::Image* image = nullptr;
  engine::ui::Text* workoutName = nullptr;
  engine::ui::Text* workoutTime = nullptr;
  engine::ui::Button* button = nullptr;
  engine::ui::Text* workoutLevel = nullptr;
  engine::ui::Text* workoutMusic = nullptr;
  engine::ui::Image* workoutImage = nullptr;
  engine::ui::Widget* completedIcon = nullptr;
  engine::ui::Text* completedText = nullptr;
  WorkoutInfo workoutInfo;
  std::function<void(const WorkoutInfo&)> onButton;

  void Setup(const WorkoutInfo& info, int minutes, int timesCompleted,
             std::function<void(const WorkoutInfo&)> action);

 protected:
  void awake() override;
};

class Workouts_PanelViewPresenter : public PanelViewPresenter {
 public:
  using PanelViewPresenter::PanelViewPresenter;

  WorkoutInfo_PanelViewPresenter* workoutInfo_PanelViewPresenter = nullptr;
  Menu_PanelViewPresenter* menu_PanelViewPresenter = nullptr;
  engine::ui::Image* collectionImage = nullptr;
  engine::ui::Text* collectionName = nullptr;
  engine::ui::Text* collectionDescription = nullptr;
  engine::ui::Text* collectionSport = nullptr;
  engine::ui::Text* resultCountText = nullptr;
  AdjustHeaderPanel* adjustHeaderPanel = nullptr;
  engine::ui::Button* backButton = nullptr;
  engine::ui::Button* filterButton = nullptr;
  engine::ui::Button* applyFilterButton = nullptr;
  engine::ui::Button* closeBackgroundFilterButton = nullptr;
  engine::ui::Widget* filterPanel = nullptr;
  std::array<FilterButtonControler*, 3> levelFilters{};
  std::array<FilterButtonControler*, 3> durationFilters{};
  engine::ui::Widget* filterContainer = nullptr;
  engine::ui::Widget* container = nullptr;
  engine::ui::ScrollView* scrollCollections = nullptr;
  /// Shown instead of the list when no workout passes the filters.
  engine::ui::Widget* emptyState = nullptr;
  engine::ui::Button* clearFiltersButton = nullptr;
  std::function<void()> onBackButton;
  std::string collectionID;

  static constexpr const char* kOpenFilter = "OpenWorkoutsPanelFilter";
  static constexpr const char* kCloseFilter = "CloseWorkoutsPanelFilter";

  void Setup(const std::string& id, std::function<void()> onBack);
  void OnFilterButton();
  void OnCloseBackgroundFilterButton();
  void OnApplyFilterButton();
  void OnWorkoutButton(const WorkoutInfo& entry);
  void OnBackButton();
  void OnNextPanelGoBack();
  /// Deselects every filter and lists the whole collection again.
  void OnClearFiltersButton();

  bool onEscape() override;

  /// Whether an entry passes the selected filters (level, then duration; AND between the two,
  /// OR inside each).
  bool passes(const WorkoutInfo& entry) const;
  /// The collection's entries in list order: by rounds, then by workout text.
  static std::vector<WorkoutInfo> entries(const AllWorkouts& catalogue, const std::string& id);

  /// The rows and chips as built (tests).
  const std::vector<Workout_ItemViewPresenter*>& rows() const { return rows_; }
  const std::vector<CloseFilterButton*>& chips() const { return chips_; }

 protected:
  void Bind() override;

 private:
  engine::Task workoutFill();
  void StartworkoutFill();
  std::vector<Workout_ItemViewPresenter*> rows_;
  std::vector<CloseFilterButton*> chips_;
  engine::RoutineId fill_{};
  bool filling_ = false;
};

}  // namespace kavro
