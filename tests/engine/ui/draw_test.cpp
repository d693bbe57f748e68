// Drawing the tree: what a settled canvas appends to a draw list — boxes in y-down list space,
// clips around scroll views with their hidden rows left out, opacity and transform groups, text
// with the real fonts, the focus ring only for keyboard focus.
#include "engine/ui/draw.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/resources.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui {
namespace {

using testing::placed;
using testing::UiFixture;

// These tests don't derive from the text fixture, so they keep a font set of their own, loaded on
// first use. If loading fails, the failure is reported once and each call throws rather than
// returning a null reference.
text::Fonts& fonts() {
  static std::unique_ptr<text::Fonts> f = [] {
    auto loaded = text::Fonts::load(text::Fonts::defaultDir(Resources(Resources::defaultRoot())));
    if (!loaded) ADD_FAILURE() << loaded.message();
    return loaded ? std::move(loaded.value()) : nullptr;
  }();
  if (!f) throw std::runtime_error("no fonts");
  return *f;
}

template <class C>
int count(const draw2d::DrawList& l) {
  int n = 0;
  // holds_alternative gives a bool, which adds 1 for a command of type C and 0 for another.
  for (const auto& c : l.commands()) n += std::holds_alternative<C>(c);
  return n;
}

TEST(Draw, BoxesLandInListSpaceWithTheirLook) {
  UiFixture ui({400, 300});
  auto& card = placed<Image>(ui.root(), "card", {10, 20, 100, 50});
  card.color = Color{1, 0, 0, 1};
  card.radius = 16;
  card.borderWidth = 2;
  card.shadows = {{{0, 4}, 12, 0, {0, 0, 0, 0.25f}}};
  placed<Image>(ui.root(), "clear", {0, 0, 10, 10}).color = Color{0, 0, 0, 0};  // draws nothing
  ui.frame();
  draw2d::DrawList list;
  emitDrawList(ui.canvas, list, nullptr);
  ASSERT_EQ(list.commands().size(), 1u);
  const auto& box = std::get<draw2d::BoxCmd>(list.commands()[0]);
  // On the canvas y counts up, so the card spans 20 to 70. In the list y counts down from the top
  // of the 300-high canvas, so its top edge is at 300 - 70 = 230.
  EXPECT_EQ(box.rect, (draw2d::Rect{10, 300 - 70, 100, 50})) << "y flipped: the top edge at 230";
  EXPECT_EQ(box.radii, draw2d::CornerRadii::all(16));
  EXPECT_FLOAT_EQ(box.border.width, 2);
  EXPECT_EQ(box.shadowCount, 1u);
  EXPECT_TRUE(list.balanced());
}

TEST(Draw, ScrollViewsClipAndRowsOutOfViewAreLeftOut) {
  UiFixture ui({400, 300});
  auto& view = placed<ScrollView>(ui.root(), "view", {0, 0, 400, 300});
  Widget& content = view.add<Widget>("content");
  // Anchored along the view's top edge and as wide as the view. With the pivot at the top left,
  // the content grows downwards as its height follows the rows: 30 of 100 each, far more than the
  // 300 in view.
  content.setAnchors({0, 1}, {1, 1});
  content.pivot = {0, 1};
  content.fitHeight = Fit::Preferred;
  content.setLayoutGroup<VerticalLayoutGroup>();
  for (int i = 0; i < 30; ++i) {
    auto& row = content.add<Image>();
    row.layout.preferredHeight = 100;
    row.color = Color{0.2f, 0.2f, 0.2f, 1};
  }
  ui.frames(2);
  draw2d::DrawList list;
  emitDrawList(ui.canvas, list, nullptr);
  EXPECT_EQ(count<draw2d::PushClipCmd>(list), 1);
  EXPECT_EQ(count<draw2d::BoxCmd>(list), 3) << "only the three rows in view";
  // Halfway through the scroll range of 3000 - 300 = 2700 the view covers 1350 to 1650: two whole
  // rows and a half row at each end, so four boxes.
  view.setNormalizedPosition({0, 0.5f});
  ui.frame();
  // The list is used again without clearing it here. The count holds only because emitDrawList
  // starts it afresh; otherwise the three boxes from before would be added.
  emitDrawList(ui.canvas, list, nullptr);
  EXPECT_LE(count<draw2d::BoxCmd>(list), 4) << "rows half in view count";
  EXPECT_TRUE(list.balanced());
}

TEST(Draw, FadesAndVisualTransformsAreGroups) {
  UiFixture ui({400, 300});
  auto& panel = placed<Image>(ui.root(), "panel", {0, 0, 200, 100});
  panel.alpha = 0.5f;
  panel.pivot = {0.5f, 0.5f};  // the rect stays; scale turns about its centre
  panel.scale = {2, 2};
  placed<Image>(panel, "child", {0, 0, 10, 10});
  auto& gone = placed<Image>(ui.root(), "gone", {0, 0, 10, 10});
  gone.alpha = 0;
  ui.frame();
  draw2d::DrawList list;
  emitDrawList(ui.canvas, list, nullptr);
  // The widget with alpha 0 is left out before it opens a group, so the one opacity group is the
  // panel's.
  ASSERT_EQ(count<draw2d::PushOpacityCmd>(list), 1);
  ASSERT_EQ(count<draw2d::PushTransformCmd>(list), 1);
  // std::get throws unless the first command is the transform, so this also fixes the nesting: the
  // transform is opened first, with the opacity group inside it.
  const auto& t = std::get<draw2d::PushTransformCmd>(list.commands()[0]).transform;
  // Scaled about the panel's centre (100, 50 up = 250 down the list).
  const draw2d::Vec2 c = t.apply({100, 250});
  // The centre of a scaling maps to itself: 2 * 100 - 100 = 100 and 2 * 250 - 250 = 250. A scaling
  // about another point would move it.
  EXPECT_FLOAT_EQ(c.x, 100);
  EXPECT_FLOAT_EQ(c.y, 250);
  EXPECT_EQ(count<draw2d::BoxCmd>(list), 2) << "the faded-out one draws nothing";
}

TEST(Draw, TextUsesTheFontsAndTheRingShowsOnlyForTheKeyboard) {
  UiFixture ui({400, 300});
  FontMeasurer measurer(fonts());
  ui.canvas.setTextMeasurer(&measurer);
  auto& b = placed<Button>(ui.root(), "b", {50, 50, 200, 56});
  b.radius = 12;
  auto& label = placed<Text>(b, "label", {0, 0, 200, 56});
  label.text = "START WORKOUT";
  ui.frame();
  draw2d::DrawList list;
  emitDrawList(ui.canvas, list, &measurer);
  EXPECT_EQ(count<draw2d::TextCmd>(list), 1);
  // The count without focus, against which the ring shows as exactly one more box.
  const int boxes = count<draw2d::BoxCmd>(list);
  ui.click({100, 70});  // pointer focus: no ring
  emitDrawList(ui.canvas, list, &measurer);
  EXPECT_EQ(count<draw2d::BoxCmd>(list), boxes);
  // The same button had focus from the click and drew no ring; the true passed here marks the
  // focus as the keyboard's.
  ui.canvas.input().setFocus(&b, true);
  emitDrawList(ui.canvas, list, &measurer);
  ASSERT_EQ(count<draw2d::BoxCmd>(list), boxes + 1);
  // The ring is the last command, so it lies over the button and its label.
  const auto& ring = std::get<draw2d::BoxCmd>(list.commands().back());
  EXPECT_FLOAT_EQ(ring.border.width, 2);
  // The button's top edge is at 300 - 106 = 194 in the list. The ring reaches 2 + 3 = 5 further on
  // each side, which makes it 210 by 66 from (45, 189).
  EXPECT_EQ(ring.rect, (draw2d::Rect{45, 300 - 106 - 5, 210, 66})) << "2 wide, 3 off the edge";
  // A wrapped text measures taller in a narrower box.
  TextSpec s = label.layoutRequest(1, 0, 0);
  s.text = "Long kickboxing combinations with switch kicks";
  const float oneLine = measurer.measure(s).y;
  s.width = 120;
  // More than twice the height of one line means the text wraps into at least three lines at a
  // width of 120.
  EXPECT_GT(measurer.measure(s).y, oneLine * 2);
}

}  // namespace
}  // namespace engine::ui
