// Home's collection tiles and the workouts panel: grouping, order, filters and their chips, the
// rows' texts, the grid's shape, and what choosing a workout hands on.
#include <gtest/gtest.h>

#include "app/catalogue/home_panel.h"
#include "app/catalogue/workout_info_panel.h"
#include "app/catalogue/workouts_panel.h"
#include "app/delivery/assets_manager.h"
#include "app/shell/menu_panel.h"
#include "app/shell/services/instance_locator.h"
#include "app/users/user_manager.h"
#include "engine/ui/layout_group.h"
#include "tests/app/catalogue/menu_fixture.h"

namespace kavro::testing {
namespace {

// Checks the home tiles and the workouts panel against the real menu scene, plus the plain
// grouping function behind the tiles. The scene tests start the menu, in several cases swap
// GameData::allWorkouts.list for a few hand-made entries, and then open a collection through home.
// That order matters, because the panel's rows are read from the list that stands when the
// collection is opened. Filter choices stay pending until the apply button is pressed, whereas
// closing a chip or clearing the filters takes effect directly.
WorkoutInfo Entry(std::string id, std::string collection, std::string workout, int rounds,
                  int level, int music = 1) {
  WorkoutInfo w;
  w.id = std::move(id);
  w.collectionID = std::move(collection);
  w.workout = std::move(workout);
  w.workoutName = "Workout " + w.id;
  w.rounds = rounds;
  w.level = level;
  w.music = music;
  return w;
}

TEST(Collections, AreGroupedInTheOrderOfTheirFirstEntry) {
  AllWorkouts c;
  // Collection 1 comes back after collection 2, so merging only neighbouring entries would give
  // four groups instead of three.
  c.list = {Entry("a", "1", "1", 3, 1), Entry("b", "2", "1", 8, 3), Entry("c", "1", "2", 6, 2),
            Entry("d", "3", "1", 4, 7)};
  const auto groups = collectionsOf(c);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].id, "1");
  EXPECT_EQ(groups[0].count, 2);
  EXPECT_EQ(groups[1].id, "2");
  EXPECT_EQ(groups[1].count, 1);
  EXPECT_EQ(groups[2].id, "3");
  EXPECT_EQ(groups[2].count, 1);
  // The tile's ranges: 20 to 35 minutes, easy to medium; a level outside 1 … 3 counts as hard.
  EXPECT_EQ(groups[0].minMinutes, 20);
  // Group 1 holds a with 3 rounds and c with 6, so a gives the 20 minutes and c the 35.
  EXPECT_EQ(groups[0].maxMinutes, 35);
  EXPECT_EQ(groups[0].minLevel, 1);
  EXPECT_EQ(groups[0].maxLevel, 2);
  EXPECT_EQ(groups[2].maxLevel, 3);
}

class CatalogueTest : public MenuTest {
 protected:
  // These must be stored before startMenu so that the menu comes up on home rather than on the
  // consent or welcome panel. useScreen replaces the runtime that holds them, so a test calling it
  // has to run SetUp again.
  void SetUp() override {
    setPref(MyConstants::PP_DISCLAIMER_ACCEPTED, 1);
    setPref(MyConstants::PP_GUEST_MODE, 1);
    setPref(MyConstants::PP_APP_OPEN_NO_EMAIL, 1);
  }
  /// The workouts panel of `collection` opened from home; the rows are there afterwards.
  Workouts_PanelViewPresenter& open(const std::string& collection) {
    auto& w = *menu().workouts;
    menu().home->OnCollectionButton(collection);
    // Waiting for either rows or the empty state also ends the wait for a collection that lists
    // nothing. It is an EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(runUntil([&] { return !w.rows().empty() || find("emptyState")->visible(); }, 20));
    return w;
  }
  std::vector<std::string> rowIds() {
    std::vector<std::string> ids;
    for (auto* r : menu().workouts->rows()) ids.push_back(r->workoutInfo.id);
    return ids;
  }
  // A failed ASSERT leaves only this helper; the test that called it runs on.
  void select(const std::string& filter) { ASSERT_TRUE(press(filter)) << filter; }
};

TEST_F(CatalogueTest, HomeShowsATilePerCollectionWithItsCountAndPicture) {
  startMenu();
  auto& home = *menu().home;
  ASSERT_TRUE(runUntil([&] { return home.tiles().size() == 6; }, 20));
  auto* first = home.tiles()[0];
  EXPECT_EQ(first->collectionID, "1");
  EXPECT_EQ(first->collectionName->text, "Boxing Fundamentals");
  EXPECT_EQ(first->workoutsCount->text, "6 workouts");
  EXPECT_EQ(first->collectionImage->sprite, "collectionsimagesbundle/1") << "from the bundle";
  EXPECT_EQ(text("totalWorkoutsText"), "36 workouts");
  // A second set-up refreshes home but does not build the tiles again.
  home.Setup();
  frames(2);
  // The pointer is compared rather than the text, since a rebuilt tile would show the same text.
  EXPECT_EQ(home.tiles()[0], first);
}

TEST_F(CatalogueTest, HomeGreetsByNameOrNotAtAll) {
  startMenu();
  auto* users = InstanceLocator::Get<UserManager>();
  users->GetCurrentUser().name = "";
  menu().home->Setup();
  EXPECT_EQ(text("userNameInitial"), "") << "an empty name has no initial";
  users->GetCurrentUser().name = "émile";
  users->SaveUserData(false);
  menu().home->Setup();
  // The initial is a whole character, not a byte: "é" takes two bytes in UTF-8, and it is
  // capitalised as well.
  EXPECT_EQ(text("userNameInitial"), "É");
  EXPECT_EQ(text("userNameText"), "émile, ready for some rounds?");
}

TEST_F(CatalogueTest, GridHasOneColumnOnAnUprightPhoneAndTwoSideways) {
  // A phone: its long side more than twice its short one.
  useScreen(engine::Screen{1080, 2400, 400.0f});
  SetUp();
  startMenu();
  auto& home = *menu().home;
  home.phoneMinHeight = 420;
  auto* grid =
      dynamic_cast<engine::ui::GridLayoutGroup*>(home.gridLayoutCollections->layoutGroup());
  ASSERT_NE(grid, nullptr);
  // phoneMinHeight was changed after the menu had started, so the grid is adjusted by hand to take
  // it in.
  home.adjustGrid();
  EXPECT_EQ(grid->constraintCount, 1);
  const float w = home.rtUI->rect().w;
  EXPECT_FLOAT_EQ(grid->cellSize.x, w - 80);
  // A cell is half as high as it is wide, but never below phoneMinHeight: a width of 900 gives
  // 450, while 700 gives 420 instead of 350.
  EXPECT_FLOAT_EQ(grid->cellSize.y, std::max((w - 80) * 0.5f, 420.0f));
  // Sideways: two columns at the next size change.
  rt().screen() = engine::Screen{2400, 1080, 400.0f};
  // adjustGrid is not called here: the frames alone must carry the new size to the grid.
  frames(4);
  EXPECT_EQ(grid->constraintCount, 2);
}

TEST_F(CatalogueTest, CollectionListsItsWorkoutsByRoundsThenWorkout) {
  startMenu();
  GameData::allWorkouts.list = {Entry("x6", "9", "6", 5, 1), Entry("x2", "9", "2", 8, 2),
                                Entry("x10", "9", "10", 5, 3), Entry("y", "8", "1", 3, 1),
                                Entry("x1", "9", "1", 3, 2)};
  open("9");
  // "10" sorts before "6" as text.
  EXPECT_EQ(rowIds(), (std::vector<std::string>{"x1", "x10", "x6", "x2"}));
  EXPECT_TRUE(menu().workouts->isShown());
  EXPECT_FALSE(menu().home->isShown());
  EXPECT_FALSE(menu().menu->isShown()) << "the workouts panel hides the menu bar";
  // Both numbers leave out y, which belongs to collection 8.
  EXPECT_EQ(text("resultCountText"), "4 of 4 workouts");
}

TEST_F(CatalogueTest, FiltersCombineAndTheirChipsRemoveThem) {
  startMenu();
  GameData::allWorkouts.list = {Entry("e3", "9", "1", 3, 1), Entry("m4", "9", "2", 4, 2),
                                Entry("h5", "9", "3", 5, 3), Entry("e6", "9", "4", 6, 1),
                                Entry("h7", "9", "5", 7, 3), Entry("odd", "9", "6", 9, 5)};
  auto& w = open("9");
  // Easy and hard: levels 1 and 3 (and a level beyond, which counts as hard).
  press("filterButton");
  EXPECT_TRUE(find("filterPanel")->visible());
  select("levelFilter0");
  select("levelFilter2");
  // Nothing changes before the filters are applied.
  EXPECT_EQ(w.rows().size(), 6u);
  press("applyFilterButton");
  // Levels widen each other: level 1 lets e3 and e6 through, level 3 lets h5, h7 and odd through,
  // and only m4 with level 2 drops out.
  EXPECT_EQ(rowIds(), (std::vector<std::string>{"e3", "h5", "e6", "h7", "odd"}));
  EXPECT_EQ(w.chips().size(), 2u);
  // And 30 to 39 minutes: only the 5- and 6-round ones.
  press("filterButton");
  // The two level choices are still set when the filter panel opens again, so only the duration is
  // pressed.
  select("durationFilter1");
  press("applyFilterButton");
  EXPECT_EQ(rowIds(), (std::vector<std::string>{"h5", "e6"}));
  // Level chips come before duration chips, which is why index 2 is the duration and index 0 below
  // is easy. The size is asserted because both are indexed.
  ASSERT_EQ(w.chips().size(), 3u);
  EXPECT_EQ(w.chips()[2]->widget().findAs<engine::ui::Text>("filterText")->text, "30–39 min");
  // The easy chip removes only the easy filter.
  w.chips()[0]->OnCloseButton();
  frames(1);
  // With easy gone, e6 fails the level filter and h5 is the only hard workout in the 30 to 39
  // minute range. No apply button is needed.
  EXPECT_EQ(rowIds(), (std::vector<std::string>{"h5"}));
  EXPECT_EQ(w.chips().size(), 2u);
  EXPECT_FALSE(w.levelFilters[0]->state);
  EXPECT_TRUE(w.levelFilters[2]->state);
  // A workout of 9 rounds has no nominal length: it passes only the under-30 button.
  w.OnClearFiltersButton();
  press("filterButton");
  select("durationFilter0");
  press("applyFilterButton");
  // m4 is back because clearing dropped the level filters too; odd passes because its 0 minutes
  // lie under 30.
  EXPECT_EQ(rowIds(), (std::vector<std::string>{"e3", "m4", "odd"}));
  EXPECT_EQ(w.rows().back()->workoutTime->text, "0 min");
}

TEST_F(CatalogueTest, FiltersThatLeaveNothingSayWhyAndOfferToClearThem) {
  startMenu();
  GameData::allWorkouts.list = {Entry("e3", "9", "1", 3, 1)};
  auto& w = open("9");
  press("filterButton");
  select("levelFilter2");
  press("applyFilterButton");
  EXPECT_TRUE(w.rows().empty());
  EXPECT_TRUE(find("emptyState")->visible());
  EXPECT_TRUE(press("clearFiltersButton"));
  // The row returns within the one frame that press lets pass.
  EXPECT_EQ(w.rows().size(), 1u);
  EXPECT_FALSE(find("emptyState")->visible());
}

TEST_F(CatalogueTest, OpeningACollectionAgainResetsItsFilters) {
  startMenu();
  auto& w = open("1");
  press("filterButton");
  select("levelFilter0");
  press("applyFilterButton");
  const auto filtered = w.rows().size();
  // Without this the later count of 6 would prove nothing, as the filter might have removed no
  // row.
  ASSERT_LT(filtered, 6u);
  w.OnBackButton();
  EXPECT_TRUE(menu().home->isShown());
  open("1");
  EXPECT_EQ(w.rows().size(), 6u);
  EXPECT_TRUE(w.chips().empty());
  EXPECT_FALSE(w.levelFilters[0]->state);
}

TEST_F(CatalogueTest, RowsShowTheWorkoutAndHowOftenTheUserDidIt) {
  startMenu();
  auto* users = InstanceLocator::Get<UserManager>();
  // Both runs are saved before the collection is opened, so the rows find them when they are
  // filled. The second row is expected to count 2, the first none.
  users->SaveStat("b102", 4, 10, 0, 1000, "99_Beach");
  users->SaveStat("b102", 4, 10, 0, 1000, "99_Beach");
  auto& w = open("1");
  ASSERT_EQ(w.rows().size(), 6u);
  auto* first = w.rows()[0];
  EXPECT_EQ(first->workoutInfo.id, "b101");
  EXPECT_EQ(first->workoutName->text, "Jab Foundations");
  EXPECT_EQ(first->workoutTime->text, "20 min");
  EXPECT_EQ(first->workoutLevel->text, "EASY");
  EXPECT_EQ(first->workoutMusic->text, "POP");
  EXPECT_EQ(first->workoutImage->sprite, "workoutsimagesbundle/c1w1");
  EXPECT_FALSE(first->completedIcon->activeSelf());
  EXPECT_EQ(first->completedText->text, "0");
  auto* second = w.rows()[1];
  EXPECT_TRUE(second->completedIcon->activeSelf());
  EXPECT_EQ(second->completedText->text, "2");
}

TEST_F(CatalogueTest, ChoosingAWorkoutHandsItToTheDetailAndLoadsItsMusic) {
  startMenu();
  auto& w = open("3");
  auto it = std::find_if(w.rows().begin(), w.rows().end(),
                         [](auto* r) { return r->workoutInfo.id == "b302"; });
  // The iterator is dereferenced next, so a missing b302 has to end the test here.
  ASSERT_NE(it, w.rows().end());
  (*it)->button->press();
  frames(1);
  // The choice reaches the rest of the app through GameData as well as through the detail panel's
  // own workoutInfo, so both are checked.
  EXPECT_EQ(GameData::rounds, 4);
  EXPECT_EQ(GameData::level, 2);
  EXPECT_EQ(GameData::musicType, static_cast<int>(MusicType::EDM));
  EXPECT_TRUE(menu().detail->isShown());
  EXPECT_FALSE(w.isShown());
  EXPECT_EQ(menu().detail->workoutInfo.id, "b302");
  // Back from the detail: the same list, scrolled to the top.
  menu().detail->OnBackButton();
  EXPECT_TRUE(w.isShown());
  EXPECT_EQ(w.collectionID, "3");
}

}  // namespace
}  // namespace kavro::testing
