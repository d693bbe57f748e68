// Layout groups: columns, rows and grids with padding, spacing, alignment and child sizing;
// contents that fit their children.
#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui {
namespace {

using testing::UiFixture;

struct Child {
  float minSize = -1, preferred = -1, flexible = -1;
};

// A 400 × 300 owner with children sized along the group's axis by their hints.
std::vector<Rect> column(const std::vector<Child>& kids,
                         const std::function<void(LinearLayoutGroup&)>& edit,
                         Axis axis = Axis::Vertical) {
  UiFixture ui({400, 300});
  Widget& owner = ui.root().add<Widget>("owner");
  LinearLayoutGroup& g =
      axis == Axis::Vertical
          ? static_cast<LinearLayoutGroup&>(owner.setLayoutGroup<VerticalLayoutGroup>())
          : owner.setLayoutGroup<HorizontalLayoutGroup>();
  edit(g);
  std::vector<Widget*> ws;
  for (const auto& k : kids) {
    Widget& w = owner.add<Widget>();
    if (axis == Axis::Vertical) {
      w.layout.minHeight = k.minSize, w.layout.preferredHeight = k.preferred,
      w.layout.flexibleHeight = k.flexible;
      w.layout.preferredWidth = 100;
    } else {
      w.layout.minWidth = k.minSize, w.layout.preferredWidth = k.preferred,
      w.layout.flexibleWidth = k.flexible;
      w.layout.preferredHeight = 50;
    }
    ws.push_back(&w);
  }
  ui.canvas.layout();
  std::vector<Rect> out;
  for (Widget* w : ws) out.push_back(w->rect());
  return out;
}

TEST(LayoutGroups, ColumnStacksFromTheTopWithPaddingAndSpacing) {
  const auto r = column({{-1, 40}, {-1, 60}}, [](LinearLayoutGroup& g) {
    g.padding = {10, 20, 30, 0};  // left, right, top, bottom
    g.spacing = 8;
  });
  // y-up: the first child sits at the top, below the top padding.
  EXPECT_EQ(r[0], (Rect{10, 300 - 30 - 40, 370, 40}));
  EXPECT_EQ(r[1], (Rect{10, 300 - 30 - 40 - 8 - 60, 370, 60}));
}

TEST(LayoutGroups, SpaceIsSharedByMinimumPreferredAndFlexibleSizes) {
  struct Case {
    const char* what;
    std::vector<Child> kids;
    std::vector<float> heights;
  };
  const Case cases[] = {
      {"room to spare: preferred sizes", {{-1, 100}, {-1, 50}}, {100, 50}},
      {"spare room to the flexible ones", {{-1, 100}, {-1, 50, 1}}, {100, 200}},
      {"flexible shares in proportion", {{-1, 0, 1}, {-1, 0, 2}}, {100, 200}},
      {"between minimum and preferred: in proportion", {{100, 200}, {100, 200}}, {150, 150}},
      {"below the minimum: the minimum", {{200, 300}, {200, 300}}, {200, 200}},
  };
  for (const auto& c : cases) {
    const auto r = column(c.kids, [](LinearLayoutGroup& g) { g.expandHeight = false; });
    for (std::size_t i = 0; i < r.size(); ++i)
      EXPECT_FLOAT_EQ(r[i].h, c.heights[i]) << c.what << " #" << i;
  }
}

TEST(LayoutGroups, CrossAxisStretchesOrKeepsThePreferredSizeAligned) {
  // Not expanding across: the preferred 100 wide, centred by the alignment.
  const auto r = column({{-1, 40}}, [](LinearLayoutGroup& g) {
    g.expandWidth = false;
    g.childAlignment = {0.5f, 1};
  });
  EXPECT_EQ(r[0], (Rect{150, 260, 100, 40}));
  // A short column aligned to the bottom sits there.
  const auto b = column({{-1, 40}}, [](LinearLayoutGroup& g) { g.childAlignment = {0, 0}; });
  EXPECT_EQ(b[0], (Rect{0, 0, 400, 40}));
}

TEST(LayoutGroups, RowsLayOutLeftToRightAndReverse) {
  const auto r = column(
      {{-1, 100}, {-1, 50}}, [](LinearLayoutGroup& g) { g.spacing = 10; }, Axis::Horizontal);
  EXPECT_EQ(r[0], (Rect{0, 0, 100, 300}));  // expands across (the row's height) by default
  EXPECT_EQ(r[1], (Rect{110, 0, 50, 300}));
  const auto rev = column(
      {{-1, 100}, {-1, 50}}, [](LinearLayoutGroup& g) { g.reverse = true; }, Axis::Horizontal);
  EXPECT_FLOAT_EQ(rev[1].x, 0);
  EXPECT_FLOAT_EQ(rev[0].x, 50);
}

TEST(LayoutGroups, ChildrenKeepTheirOwnSizeWhenTheGroupDoesNotControlIt) {
  UiFixture ui({400, 300});
  Widget& owner = ui.root().add<Widget>();
  auto& g = owner.setLayoutGroup<VerticalLayoutGroup>();
  g.controlHeight = false;
  g.controlWidth = false;
  Widget& a = owner.add<Widget>();
  a.setAnchors({0, 1}, {0, 1});
  a.setSizeDelta({120, 30});
  Widget& hidden = owner.add<Widget>();
  hidden.setActive(false);  // inactive children take no room
  Widget& b = owner.add<Widget>();
  b.layout.ignoreLayout = true;  // nor do those that ignore layout: they keep their anchors
  ui.canvas.layout();
  EXPECT_EQ(a.rect(), (Rect{0, 270, 120, 30}));
  EXPECT_EQ(b.rect(), (Rect{0, 0, 400, 300}));
}

TEST(LayoutGroups, GridFillsRowsOfCellsForEachConstraint) {
  struct Case {
    GridLayoutGroup::Constraint constraint;
    int count;
    int children;
    Vec2 lastCell;  // lower-left corner of the last child
    Vec2 preferred;
  };
  using C = GridLayoutGroup::Constraint;
  const Case cases[] = {
      // 400 wide, cells 100 + 10 spacing, padding 5: three fit a row.
      {C::Flexible, 0, 5, {5 + 110, 300 - 5 - 100 - 110}, {5 + 5 + 320, 5 + 5 + 210}},
      {C::FixedColumnCount, 2, 5, {5, 300 - 5 - 100 - 220}, {10 + 210, 10 + 320}},
      {C::FixedRowCount, 1, 3, {5 + 220, 300 - 5 - 100}, {10 + 320, 10 + 100}},
  };
  for (const auto& c : cases) {
    UiFixture ui({400, 300});
    Widget& owner = ui.root().add<Widget>();
    auto& g = owner.setLayoutGroup<GridLayoutGroup>();
    g.cellSize = {100, 100};
    g.spacing = {10, 10};
    g.padding = {5, 5, 5, 5};
    g.constraint = c.constraint;
    g.constraintCount = c.count;
    for (int i = 0; i < c.children; ++i) owner.add<Widget>();
    ui.canvas.layout();
    const Rect last = owner.children().back()->rect();
    EXPECT_EQ((Vec2{last.x, last.y}), c.lastCell) << static_cast<int>(c.constraint);
    EXPECT_EQ((Vec2{last.w, last.h}), (Vec2{100, 100}));
    const LayoutContext ctx;
    EXPECT_FLOAT_EQ(owner.sizeInfo(Axis::Horizontal, -1, ctx).preferred, c.preferred.x)
        << static_cast<int>(c.constraint);
    EXPECT_FLOAT_EQ(owner.sizeInfo(Axis::Vertical, 400, ctx).preferred, c.preferred.y)
        << static_cast<int>(c.constraint);
  }
}

TEST(LayoutGroups, ContentFitsItsChildrenAndWrappedTextGrowsWithItsWidth) {
  UiFixture ui({400, 300});
  Widget& content = ui.root().add<Widget>("content");
  content.setAnchors({0, 1}, {1, 1});  // a scroll content: full width, height from its rows
  content.pivot = {0.5f, 1};
  content.fitHeight = Fit::Preferred;
  auto& g = content.setLayoutGroup<VerticalLayoutGroup>();
  g.padding = {0, 0, 10, 10};
  g.spacing = 4;
  for (int i = 0; i < 3; ++i) content.add<Widget>().layout.preferredHeight = 50;
  // A text of 40 characters at 20 units: 400 wide on one line with the stand-in measurer.
  Text& t = content.add<Text>("t", std::string(40, 'x'));
  t.font.size = 20;
  t.font.lineHeight = 1.5f;
  ui.canvas.layout();
  EXPECT_FLOAT_EQ(t.rect().h, 30);
  EXPECT_FLOAT_EQ(content.rect().h, 10 + 3 * 50 + 3 * 4 + 30 + 10);
  EXPECT_FLOAT_EQ(content.rect().yMax(), 300) << "it grows downward from its top pivot";
  ui.resize({200, 300});
  ui.canvas.layout();
  EXPECT_FLOAT_EQ(t.rect().h, 60) << "half the width: two lines";
  EXPECT_FLOAT_EQ(content.rect().h, 10 + 3 * 50 + 3 * 4 + 60 + 10);
}

}  // namespace
}  // namespace engine::ui
