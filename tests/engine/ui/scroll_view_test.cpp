// Scroll views: dragging, rubber-banding and springing back, coasting, clamping, normalized
// positions, revealing the focused control; the snapping picker.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui {
namespace {

using testing::placed;
using testing::UiFixture;

// A 200 × 300 view over a 200 × 1000 column of ten 100-high rows, its top at the view's top.
struct ListFixture : UiFixture {
  ScrollView& view;
  Widget& content;
  std::vector<Button*> rows;
  ListFixture()
      : UiFixture({400, 300}),
        view(placed<ScrollView>(root(), "view", {0, 0, 200, 300})),
        content(view.add<Widget>("content")) {
    // Anchored and pivoted at the view's top edge, the content hangs down from it: an anchored y
    // of 0 shows the top, and 1000 - 300 = 700 shows the bottom.
    content.setAnchors({0, 1}, {1, 1});
    content.pivot = {0, 1};
    content.fitHeight = Fit::Preferred;
    content.setLayoutGroup<VerticalLayoutGroup>();
    for (int i = 0; i < 10; ++i) {
      auto& b = content.add<Button>("row" + std::to_string(i));
      b.layout.preferredHeight = 100;
      rows.push_back(&b);
    }
    frame();
  }
  float y() const { return content.anchoredPosition().y; }
};

TEST(ScrollView, DraggingMovesTheContentWithThePointer) {
  ListFixture f;
  EXPECT_EQ(f.view.normalizedPosition().y, 1) << "a fresh list shows its top";
  f.down({100, 100});
  f.move({100, 150});
  f.move({100, 250});
  EXPECT_FLOAT_EQ(f.y(), 150) << "from the press, the threshold's distance included";
  f.up({100, 250});
}

TEST(ScrollView, PastAnEndItStretchesLessAndSpringsBack) {
  ListFixture f;
  f.down({100, 100});
  f.move({100, 50});
  f.move({100, 0});  // 100 down from the top end
  EXPECT_LT(f.y(), 0);
  EXPECT_GT(f.y(), -100) << "rubber-banded: less than the pointer moved";
  const float stretched = f.y();
  f.move({100, -100});
  EXPECT_LT(f.y(), stretched);
  // The second 100 units of pointer travel may add less than 60 units of stretch, so a barely
  // noticeable resistance would not pass.
  EXPECT_GT(f.y() - stretched, -100 * 0.6f) << "less and less";
  f.up({100, -100});
  f.frames(60);
  EXPECT_NEAR(f.y(), 0, 0.5) << "back at the end within a second";
  EXPECT_EQ(f.view.velocity, (Vec2{0, 0}));
}

TEST(ScrollView, AFlingCoastsSlowsAndStops) {
  ListFixture f;
  // 300 units in a tenth of a second: a fast flick up.
  f.drag({100, 20}, {100, 320}, 6, kMousePointer, 1.0 / 60);
  const float released = f.y();
  // 300 units in six steps of 1/60 s is about 3000 units a second; the bound of 1000 leaves the
  // view room to smooth its estimate.
  EXPECT_GT(f.view.velocity.y, 1000);
  f.frame();
  const float v1 = f.view.velocity.y;
  EXPECT_GT(f.y(), released) << "it coasts on";
  f.frames(10);
  EXPECT_LT(f.view.velocity.y, v1) << "and slows";
  f.frames(600);
  EXPECT_EQ(f.view.velocity.y, 0);
  EXPECT_NEAR(f.y(), 700, 0.5) << "the bottom end holds it (1000 - 300)";
}

TEST(ScrollView, ClampedAndWithoutInertiaItStopsWhereLetGo) {
  ListFixture f;
  f.view.movement = ScrollView::Movement::Clamped;
  f.view.inertia = false;
  f.down({100, 200});
  f.move({100, 100});
  f.move({100, 0});
  EXPECT_FLOAT_EQ(f.y(), 0) << "never past the end";
  f.up({100, 0});
  f.drag({100, 0}, {100, 250}, 5);
  const float at = f.y();
  f.frames(30);
  EXPECT_FLOAT_EQ(f.y(), at);
}

TEST(ScrollView, NormalizedPositionReadsAndSetsEachEnd) {
  ListFixture f;
  std::vector<float> heard;
  // Connected after the fixture's first frame, so it hears just the two positions set below. The
  // scale runs from 1 at the top to 0 at the bottom: y = (1 - n) × 700, so 0.5 gives 350.
  f.view.onValueChanged.connect([&](Vec2 n) { heard.push_back(n.y); });
  f.view.setNormalizedPosition({0, 0});
  EXPECT_FLOAT_EQ(f.y(), 700);
  f.view.setNormalizedPosition({0, 0.5f});
  EXPECT_FLOAT_EQ(f.y(), 350);
  EXPECT_FLOAT_EQ(f.view.normalizedPosition().y, 0.5f);
  EXPECT_EQ(heard, (std::vector<float>{0, 0.5f}));
  EXPECT_TRUE(f.view.canScroll(Axis::Vertical));
  EXPECT_FALSE(f.view.canScroll(Axis::Horizontal));
}

TEST(ScrollView, KeyboardFocusScrollsItsControlIntoView) {
  ListFixture f;
  auto& in = f.canvas.input();
  in.setFocus(f.rows[0], true);
  for (int i = 0; i < 5; ++i) f.key(Key::Tab);
  EXPECT_EQ(in.focused(), f.rows[5]);
  f.frame();
  // Row 5 spans 500 to 600 below the content's top, so y must end between 300 and 500 for the row
  // to fit. Its rect is mapped to canvas units, where the view spans 0 to 300.
  const Rect r = f.canvas.transformOf(*f.rows[5]).apply(f.rows[5]->rect());
  EXPECT_GE(r.y, 0);
  EXPECT_LE(r.yMax(), 300);
  // Pointer focus does not scroll.
  const float at = f.y();
  // Row 9 starts 900 below the top and the view now reaches 800 at most, so a scroll towards it
  // would show up in y.
  in.setFocus(f.rows[9], false);
  f.frame();
  EXPECT_FLOAT_EQ(f.y(), at);
}

// Five 100-wide items in a 300-wide picker.
struct PickerFixture : UiFixture {
  SnapList& list;
  Widget& content;
  std::vector<int> heard;
  PickerFixture()
      : UiFixture({300, 100}),
        list(placed<SnapList>(root(), "picker", {0, 0, 300, 100})),
        content(list.add<Widget>("content")) {
    content.setAnchors({0, 0}, {0, 1});
    content.pivot = {0, 0.5f};
    content.fitWidth = Fit::Preferred;
    content.setLayoutGroup<HorizontalLayoutGroup>();
    for (int i = 0; i < 5; ++i)
      content.add<Widget>("item" + std::to_string(i)).layout.preferredWidth = 100;
    // Connected before the first frames, yet the drag test hears only item 1: the initial
    // selection of item 0 is not announced.
    list.onSelected.connect([&](int i) { heard.push_back(i); });
    frames(3);
  }
  // The centre of an item in canvas units, where it is drawn now.
  float centreOf(int i) {
    const Widget& it = *content.children()[static_cast<std::size_t>(i)];
    return canvas.transformOf(it).apply(it.rect()).center().x;
  }
};

TEST(SnapList, TheNearestItemSnapsToTheMiddleWhenLetGo) {
  PickerFixture f;
  EXPECT_EQ(f.list.selected(), 0);
  // Item 0's centre lies 50 into the content, so the content starts 100 right of the view's left
  // edge. Held at its ends like a plain list, it would leave the item at 50.
  EXPECT_NEAR(f.centreOf(0), 150, 0.5) << "the first item can stand in the middle";
  // Slowly left by 1.3 items: item 1 is nearest.
  f.drag({250, 50}, {120, 50}, 40);
  // The drag of 130 leaves item 1's centre at 120 and item 2's at 220, so 30 against 70 from the
  // middle at 150. Forty small steps keep the release slow.
  f.frames(30);
  EXPECT_EQ(f.list.selected(), 1);
  EXPECT_NEAR(f.centreOf(1), 150, 0.5);
  EXPECT_EQ(f.heard, (std::vector<int>{1}));
}

TEST(SnapList, ArrowsStepAndTheEndsLetTheFocusGo) {
  PickerFixture f;
  f.canvas.input().setFocus(&f.list, true);
  f.key(Key::Right);
  f.key(Key::Right);
  f.frames(30);
  EXPECT_EQ(f.list.selected(), 2);
  EXPECT_NEAR(f.centreOf(2), 150, 0.5);
  // With false the item stands in the middle after a single frame; the arrow steps above are given
  // 30.
  f.list.select(4, false);
  f.frame();
  EXPECT_NEAR(f.centreOf(4), 150, 0.5) << "the last item can stand in the middle too";
  EXPECT_FALSE(f.list.onKey({Key::Right}));  // at the end the arrow is not used
  f.wheel({150, 50}, {0, 1});
  f.frames(30);
  EXPECT_EQ(f.list.selected(), 3);
}

}  // namespace
}  // namespace engine::ui
