// The home panel: greets the current user with the profile picture (or the initial of the
// name) and shows the workout collections as a grid of tiles, derived from the catalogue by
// grouping its entries on the collection id; a tile opens the collection's workouts panel. It
// also leads to the movement library and the social-media panel when the app has them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/content/workout.h"
#include "app/shell/panel_view_presenter.h"
#include "engine/coro/task.h"

namespace engine::ui {
class Image;
class ScrollView;
class Text;
class Toggle;
}  // namespace engine::ui

namespace kavro {

class Menu_PanelViewPresenter;
class Workouts_PanelViewPresenter;
class LateralButtons;

/// A collection: its id and how many catalogue entries it has, in the catalogue's order.
struct CollectionEntry {
  std::string id;
  int count = 0;
  // What the tile shows beside: the sport, the range of lengths and of levels.
  int sportType = 0;
  int minMinutes = 0, maxMinutes = 0;
  int minLevel = 0, maxLevel = 0;
};
/// The collections of a catalogue, in the order of each one's first entry.
std::vector<CollectionEntry> collectionsOf(const AllWorkouts& catalogue);

/// "Easy", "Medium" or "Hard" for a level (any other level counts as hard).
std::string levelTerm(int level);

class Collection_ItemViewPresenter : public engine::ui::Component {
 public:
  engine::ui::Image* image = nullptr;
  engine::ui::Text* collectionName = nullptr;
  engine::ui::Text* workoutsCount = nullptr;
  engine::ui::Button* button = nullptr;
  engine::ui::Image* collectionImage = nullptr;
  // The sport and the ranges (optional parts of the tile).
  engine::ui::Text* collectionSport = nullptr;
  engine::ui::Text* collectionTime = nullptr;
  engine::ui::Text* collectionLevel = nullptr;
  std::string collectionID;
  std::function<void(const std::string&)> onButton;

  void Setup(const std::string& id, int count, std::function<void(const std::string&)> action);
  /// The sport and the ranges of lengths and levels.
  void setSummary(const CollectionEntry& entry);

 protected:
  void awake() override;
};

class Home_PanelViewPresenter : public PanelViewPresenter {
 public:
  using PanelViewPresenter::PanelViewPresenter;

  Workouts_PanelViewPresenter* workouts_PanelViewPresenter = nullptr;
  Menu_PanelViewPresenter* menu_PanelViewPresenter = nullptr;
  /// The movement library and the social-media panel; null until the app has them (their
  /// buttons are disabled).
  Template_PanelViewPresenter* workoutsLibrary_PanelViewPresenter = nullptr;
  Template_PanelViewPresenter* instagram_PanelViewPresenter = nullptr;

  engine::ui::Button* userImageButton = nullptr;
  engine::ui::Image* userImage = nullptr;
  engine::ui::Text* userNameInitial = nullptr;
  engine::ui::Text* greetingText = nullptr;
  engine::ui::Text* userNameText = nullptr;
  engine::ui::Text* totalWorkoutsText = nullptr;
  engine::ui::Toggle* profileToggle = nullptr;
  engine::ui::Widget* allCollectionsContainer = nullptr;
  engine::ui::ScrollView* scrollHome = nullptr;
  engine::ui::Widget* gridLayoutCollections = nullptr;
  engine::ui::Widget* gridLayoutLearn = nullptr;
  engine::ui::Button* punchesLibraryButton = nullptr;
  engine::ui::Button* instagramButton = nullptr;
  LateralButtons* lateralButtons = nullptr;
  bool init = false;
  engine::ui::Widget* rtUI = nullptr;

  // The grid's shape (layout units): columns by device and orientation, the least cell height,
  // and what the panel keeps free at its sides.
  int phonePortraitColumns = 1;
  int phoneLandscapeColumns = 2;
  int tabletPortraitColumns = 2;
  int tabletLandscapeColumns = 2;
  float phoneMinHeight = 420;
  float tabletMinHeight = 450;
  float sideMargins = 80;

  void Setup();
  void openAsTab() override;
  void OnCollectionButton(const std::string& id);
  void OnPunchesLibraryButton();
  void OnProfileButton();
  void OnInstagramButton();
  void OnNextPanelGoBack();
  /// Sizes the grid's cells for the panel as it is now.
  void adjustGrid();

  /// The tiles as built (tests).
  const std::vector<Collection_ItemViewPresenter*>& tiles() const { return tiles_; }

 protected:
  void Bind() override;

 private:
  void loadUserInfo();
  engine::Task collectionFill();
  engine::Task gridAdjustment();
  std::vector<Collection_ItemViewPresenter*> tiles_;
};

}  // namespace kavro
