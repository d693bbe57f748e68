// The scroll helpers (fling measured on real time; a list inside a carousel), the toggle and
// platform helpers, the page dots, and all of them read from a layout file.
#include <gtest/gtest.h>

#include "app/ui/layout_helpers.h"
#include "app/ui/scroll_dots.h"
#include "app/ui/scroll_helpers.h"
#include "app/ui/toggle_helpers.h"
#include "app/ui/ui_registry.h"
#include "tests/engine/ui/ui_fixture.h"

namespace kavro {
namespace {

using engine::ui::Color;
using engine::ui::HorizontalLayoutGroup;
using engine::ui::Image;
using engine::ui::Toggle;
using engine::ui::Vec2;
using engine::ui::VerticalLayoutGroup;
using engine::ui::Widget;
using engine::ui::testing::placed;
using engine::ui::testing::UiFixture;

// A 400 × 300 view over ten 100-high rows.
template <class View>
struct ListOf : UiFixture {
  // The view has to stay declared before the content: members are initialised in declaration
  // order, and the content is created as a child of the view.
  View& view;
  Widget& content;
  ListOf()
      : UiFixture({400, 300}),
        view(placed<View>(root(), "view", {0, 0, 400, 300})),
        content(view.template add<Widget>("content")) {
    // Anchored and pivoted at the top, the content grows downwards from the view's upper edge. Its
    // preferred height is 10 × 100 = 1000 in a view of 300, which leaves 700 to scroll.
    content.setAnchors({0, 1}, {1, 1});
    content.pivot = {0, 1};
    content.fitHeight = engine::ui::Fit::Preferred;
    content.setLayoutGroup<VerticalLayoutGroup>();
    for (int i = 0; i < 10; ++i) content.add<Image>().layout.preferredHeight = 100;
    frame();
  }
};

TEST(InertialScrollRect, AFingersSpeedCountsAsMeasuredAMousesSmoothed) {
  // The same jerky drag: slow for three frames, then one fast frame.
  auto run = [](int pointer) {
    // A fresh list for each pointer, so no speed is carried over from the run before.
    ListOf<InertialScrollRect> f;
    f.down({200, 20}, pointer);
    float y = 20;
    // At 0.02 s a frame the slow steps move at 500 units a second and the last at 4500. A finger
    // must report the 4500 alone, while the mouse's smoothing still holds the slow frames back
    // below half of that.
    for (float step : {10.0f, 10.0f, 10.0f, 90.0f}) {
      y += step;
      f.move({200, y}, pointer);
      f.frame(0.02);
    }
    EXPECT_TRUE(f.view._isDragging);
    // Read while the pointer is still down, so the value is the drag's own speed, before release
    // can start a fling or slow it.
    const Vec2 v = f.view.velocity;
    f.up({200, y}, pointer);
    EXPECT_FALSE(f.view._isDragging);
    return v.y;
  };
  const float finger = run(1);
  const float mouse = run(engine::ui::kMousePointer);
  EXPECT_NEAR(finger, 90 / 0.02f, 1) << "the last frame's speed";
  EXPECT_LT(mouse, finger / 2) << "smoothed over the frames";
  EXPECT_GT(mouse, 0);
}

// No pointer release is ever sent here. Hiding the view has to clear the drag by itself, or it
// would come back believing a finger still holds it.
TEST(InertialScrollRect, HidingItEndsTheDrag) {
  ListOf<InertialScrollRect> f;
  f.down({200, 20});
  f.move({200, 60});
  f.frame();
  EXPECT_TRUE(f.view._isDragging);
  f.view.setActive(false);
  f.frame();
  EXPECT_FALSE(f.view._isDragging);
}

// A horizontal carousel of two 400-wide pages, each a vertical list of rows.
struct CarouselFixture : UiFixture {
  // Declaration order matters here too, since the pages are created inside the carousel. The list
  // pointers are borrowed: the widget tree owns the lists.
  engine::ui::ScrollView& carousel;
  Widget& pages;
  std::vector<ScrollRectEx*> lists;
  CarouselFixture()
      : UiFixture({400, 300}),
        carousel(placed<engine::ui::ScrollView>(root(), "carousel", {0, 0, 400, 300})),
        pages(carousel.add<Widget>("content")) {
    carousel.horizontal = true;
    carousel.vertical = false;
    // Without inertia, here and on the lists, the content stops where the pointer left it, so the
    // tests can compare positions with the drag's exact length.
    carousel.inertia = false;
    pages.setAnchors({0, 0}, {0, 1});
    pages.pivot = {0, 0.5f};
    // Two pages of 400 make the content 800 wide in a view of 400, so the carousel has 400 to
    // travel, more than the 180 of the swipe.
    pages.fitWidth = engine::ui::Fit::Preferred;
    pages.setLayoutGroup<HorizontalLayoutGroup>();
    for (int p = 0; p < 2; ++p) {
      auto& list = pages.add<ScrollRectEx>("list" + std::to_string(p));
      list.layout.preferredWidth = 400;
      list.inertia = false;
      auto& rows = list.add<Widget>("content");
      rows.setAnchors({0, 1}, {1, 1});
      rows.pivot = {0, 1};
      rows.fitHeight = engine::ui::Fit::Preferred;
      rows.setLayoutGroup<VerticalLayoutGroup>();
      for (int i = 0; i < 8; ++i) rows.add<Image>().layout.preferredHeight = 100;
      lists.push_back(&list);
    }
    frames(2);
  }
};

// The list receives the drag first and decides by its main direction whether to handle it or pass
// it to the carousel. The first drag goes 180 sideways against 10 up, so the carousel moves by 120
// - 300 = -180. The second goes 200 up against 10 sideways and stays with the list. In both, the
// small movement across is dropped entirely.
TEST(ScrollRectEx, ASidewaysSwipeOnTheListMovesTheCarouselAnUpwardOneTheList) {
  CarouselFixture f;
  f.drag({300, 150}, {120, 160}, 8);  // mostly sideways
  EXPECT_FLOAT_EQ(f.carousel.contentPosition().x, -180) << "the carousel followed";
  EXPECT_FLOAT_EQ(f.lists[0]->contentPosition().y, 0) << "the list did not";
  // Were the flag to outlive its drag, the upward drag below could still be sent to the carousel.
  EXPECT_FALSE(f.lists[0]->routeToParent) << "cleared at the drag's end";

  f.carousel.setContentPosition({0, 0});
  f.frame();
  f.drag({200, 50}, {190, 250}, 8);  // mostly upward
  EXPECT_FLOAT_EQ(f.lists[0]->contentPosition().y, 200);
  EXPECT_FLOAT_EQ(f.carousel.contentPosition().x, 0);
}

// With togglesActive the graphics are switched by activating and deactivating them; without it
// both stay active and their alpha changes, at once or as a fade according to the toggle's own
// transition.
TEST(MultiGraphicToggle, GraphicsSwitchOrCrossFadeWithTheToggle) {
  UiFixture ui;
  auto& toggle = ui.root().add<Toggle>("toggle");
  Widget& on = toggle.add<Widget>("on");
  Widget& off = toggle.add<Widget>("off");
  auto& multi = toggle.attach<MultiGraphicToggle>();
  multi.activeGraphics = {&on};
  multi.defaultGraphics = {&off};
  multi.togglesActive = true;
  ui.frame();
  EXPECT_FALSE(on.activeSelf());
  EXPECT_TRUE(off.activeSelf());
  toggle.press();
  EXPECT_TRUE(on.activeSelf());
  EXPECT_FALSE(off.activeSelf());

  multi.togglesActive = false;
  // The first mode left one graphic inactive. Both are brought back by hand because the fade mode
  // is checked through alpha alone.
  on.setActive(true);
  off.setActive(true);
  toggle.transition = Toggle::Transition::None;
  toggle.press();  // off, at once
  EXPECT_FLOAT_EQ(on.alpha, 0);
  EXPECT_FLOAT_EQ(off.alpha, 1);
  toggle.transition = Toggle::Transition::Fade;
  toggle.press();  // on, over a tenth of a second on real time
  // The second argument holds game time still, so the fade can only advance on real time. 0.05 s
  // of the 0.1 s is halfway; the next 0.06 s runs past the end, and alpha must stop at exactly 1
  // and 0.
  ui.frame(0.05, 0);
  EXPECT_NEAR(on.alpha, 0.5f, 1e-4);
  EXPECT_NEAR(off.alpha, 0.5f, 1e-4);
  ui.frame(0.06, 0);
  EXPECT_FLOAT_EQ(on.alpha, 1);
  EXPECT_FLOAT_EQ(off.alpha, 0);
}

TEST(ToggleController, TheOffPictureShowsExactlyWhileOff) {
  UiFixture ui;
  auto& toggle = ui.root().add<Toggle>("musicToggle");
  Widget& onPic = toggle.add<Widget>("on");
  Widget& offPic = toggle.add<Widget>("off");
  auto& tc = toggle.attach<ToggleController>();
  tc.activateImage = &onPic;
  tc.desactivateImage = &offPic;
  ui.frame();
  EXPECT_TRUE(offPic.activeSelf());
  toggle.setIsOn(true);
  EXPECT_FALSE(offPic.activeSelf());
  EXPECT_TRUE(onPic.activeSelf()) << "the on picture is not switched";
  // Passing false as the second argument changes the state without telling listeners, so the off
  // picture is still hidden at this point. Turning the widget off and on makes the controller read
  // the state afresh.
  toggle.setIsOn(false, false);  // unheard: it shows again when enabled
  toggle.setActive(false);
  ui.frame();
  toggle.setActive(true);
  ui.frame();
  EXPECT_TRUE(offPic.activeSelf());
}

// The platform Other follows the windows flag, which is why it is shown here although no flag
// carries its name.
TEST(ShowInPlatform, OnlyTheRunningPlatformsFlagCounts) {
  struct Case {
    ShowInPlatform::Platform platform;
    bool shown;
  };
  // Flags: iOS and windows set, android and OSX not.
  const Case cases[] = {{ShowInPlatform::Platform::IPhone, true},
                        {ShowInPlatform::Platform::Android, false},
                        {ShowInPlatform::Platform::OSX, false},
                        {ShowInPlatform::Platform::Other, true}};
  for (const auto& c : cases) {
    // Set before the widget exists, so the component finds the pretended platform when it first
    // runs.
    ShowInPlatform::pretend = c.platform;
    UiFixture ui;
    Widget& w = ui.root().add<Widget>("rateButton");
    auto& s = w.attach<ShowInPlatform>();
    s.iOS = true;
    s.windows = true;
    ui.frame();
    EXPECT_EQ(w.activeSelf(), c.shown) << static_cast<int>(c.platform);
  }
  // The override is static and outlives this test, so it has to be cleared or later tests would
  // run on the last pretended platform.
  ShowInPlatform::pretend.reset();
  EXPECT_EQ(ShowInPlatform::Running(), ShowInPlatform::Platform::Other)
      << "Linux is another platform";
}

TEST(ScrollDotsController, OneDotPerPageTheHighlightGoingRound) {
  UiFixture ui;
  auto& dots = ui.root().add<Widget>("dots").attach<ScrollDotsController>();
  // A single page still counts in dotsNumber, but no dot widgets are made for it.
  dots.Setup(1);
  EXPECT_TRUE(dots.widget().children().empty()) << "one page: no dots";
  EXPECT_EQ(dots.dotsNumber, 1);
  dots.NextDot();  // nothing with fewer than two
  dots.Setup(3);
  ASSERT_EQ(dots.dots.size(), 3u);
  // Draws the row as text, a star for a lit dot, so one comparison checks both which dot is lit
  // and that no other is.
  auto lit = [&] {
    std::string s;
    for (auto* d : dots.dots) s += d->Selected() ? '*' : '.';
    return s;
  };
  EXPECT_EQ(lit(), "*..");
  dots.NextDot();
  EXPECT_EQ(lit(), ".*.");
  dots.NextDot();
  dots.NextDot();
  EXPECT_EQ(lit(), "*..") << "three steps bring it back";
  // The list and the current index are reset at once; the widgets themselves are checked after a
  // frame has passed.
  dots.CleanUp();
  EXPECT_TRUE(dots.dots.empty());
  EXPECT_EQ(dots.currentDot, 0);
  ui.frame();
  EXPECT_TRUE(dots.widget().children().empty());
}

// The dot's state is read back from the picture's colour, so whatever recolours the picture also
// changes the answer. The comparison allows for float rounding: 0.000001 off still counts as
// selected, 0.01 off does not.
TEST(ScrollDot_ItemViewPresenter, SelectedReadsTheColourWithinRounding) {
  Image img;
  ScrollDot_ItemViewPresenter dot;
  dot.image = &img;
  dot.selectedColor = {1, 0.5f, 0, 1};
  dot.Selected(true);
  EXPECT_TRUE(dot.Selected());
  img.color = Color{1, 0.5f + 1e-6f, 0, 1};
  EXPECT_TRUE(dot.Selected()) << "a hair off still counts";
  img.color = Color{1, 0.51f, 0, 1};
  EXPECT_FALSE(dot.Selected());
  dot.Selected(false);
  EXPECT_EQ(img.color, dot.unselectedColor);
}

TEST(AppUiRegistry, TheHelpersComeFromLayoutFiles) {
  engine::ui::LayoutLoader loader;
  RegisterAppUi(loader);
  // Components refer to widgets by name, and the root's component names children that come later
  // in the text, so a name need not be defined before it is used.
  auto panel = loader.parse(R"({"root": {"name": "workoutsPanel", "components": [
      {"type": "AdjustHeaderPanel", "headerPanel": "header", "mainPanel": "main",
       "adjustImageSize": "cover", "portraitMobile": 0.4, "minMargin": 24}],
    "children": [
      {"name": "header", "children": [
        {"type": "Image", "name": "cover", "anchor": "center", "components": [
          {"type": "AdjustImageSize", "baseTransform": "header", "image": "cover"}]}]},
      {"name": "main", "children": [
        {"type": "ScrollRectEx", "name": "list", "vertical": true},
        {"name": "grid", "layoutGroup": {"type": "grid"}, "components": [
          {"type": "AdjustGridLayoutCellSize", "baseTransform": "main", "grid": "grid",
           "columnsPortraitMobile": 2, "ratioMode": true, "cellRatio": 1.2}]}]}]}})",
                            "workouts.json");
  ASSERT_TRUE(panel.ok()) << panel.message();
  Widget& root = (*panel)->root();
  auto* header = root.get<AdjustHeaderPanel>();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->headerPanel, root.find("header"));
  // The same name "cover" gives a widget or a component depending on the type of the field that
  // asks. Likewise "grid" gives the layout group on that widget, not the widget.
  EXPECT_EQ(header->adjustImageSize, root.find("cover")->get<AdjustImageSize>());
  EXPECT_FLOAT_EQ(header->portraitMobile, 0.4f);
  EXPECT_NE(dynamic_cast<ScrollRectEx*>(root.find("list")), nullptr);
  auto* grid = root.find("grid")->get<AdjustGridLayoutCellSize>();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->grid, root.find("grid")->layoutGroup());

  // Errors carry the file name, the path to the member and the reason, so a layout's author can
  // find the spot. The tests compare the whole text, and any change of wording has to be made here
  // as well.
  auto bad = loader.parse(
      R"({"root": {"components": [{"type": "AdjustHeaderPanel", "headerPanel": "nowhere"}]}})",
      "w.json");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "w.json: root.components[0].headerPanel: no widget named \"nowhere\"");
  // A misspelt member is an error; if it were ignored, the field would silently keep its default.
  auto typo = loader.parse(
      R"({"root": {"components": [{"type": "CanvasScalerController", "portait": 1}]}})", "w.json");
  ASSERT_FALSE(typo.ok());
  EXPECT_EQ(typo.message(), "w.json: root.components[0].portait: unknown member");
  // The widget "g" does exist but has no grid layout group, so this fails on the kind of target
  // and not on the name.
  auto notGrid = loader.parse(
      R"({"root": {"name": "g", "components": [{"type": "AdjustAnimationsGridLayout", "grid": "g"}]}})",
      "w.json");
  ASSERT_FALSE(notGrid.ok());
  EXPECT_EQ(notGrid.message(),
            "w.json: root.components[0].grid: \"g\" is not what this field needs");
}

}  // namespace
}  // namespace kavro
