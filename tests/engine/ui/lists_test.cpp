// The reorderable list: picking an item up by its handle or by holding it, the others making
// room, drops, drags left to the scroll view, keyboard moves; page dots.
#include <gtest/gtest.h>

#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui {
namespace {

using testing::placed;
using testing::UiFixture;

// A 300-high scroll view over six 100-high rows, each with a handle at its right end.
struct ReorderFixture : UiFixture {
  ScrollView& view;
  ReorderList& list;
  std::vector<std::pair<int, int>> moves;
  ReorderFixture()
      : UiFixture({400, 300}),
        view(placed<ScrollView>(root(), "view", {0, 0, 400, 300})),
        list(view.add<ReorderList>("content")) {
    list.setAnchors({0, 1}, {1, 1});
    list.pivot = {0, 1};
    list.fitHeight = Fit::Preferred;
    for (int i = 0; i < 6; ++i) {
      auto& row = list.add<Button>("row" + std::to_string(i));
      row.layout.preferredHeight = 100;
      auto& handle = row.add<Image>("handle");
      handle.place({1, 0.5f}, {1, 0.5f}, {0, 0}, {48, 48});
    }
    list.onReordered.connect([&](int a, int b) { moves.emplace_back(a, b); });
    frame();
  }
  std::string order() const {
    std::string s;
    for (const auto& c : list.children()) s += c->name().back();
    return s;
  }
};

TEST(ReorderList, AnItemPickedUpByItsHandleLandsWhereItIsDropped) {
  ReorderFixture f;
  // Row 0 spans y 200..300; its handle sits at x 352..400. Down by two rows and a bit.
  f.down({376, 250});
  for (int i = 1; i <= 12; ++i) {
    f.move({376, 250 - i * 20.0f});
    f.frame();
    if (i == 6) {
      EXPECT_EQ(f.list.dragged(), f.list.find("row0"));
      EXPECT_EQ(f.list.dropIndex(), 1);
      EXPECT_FLOAT_EQ(f.list.find("row1")->translation.y, 100) << "row 1 makes room above";
    }
  }
  f.up({376, 10});
  EXPECT_EQ(f.order(), "120345");
  EXPECT_EQ(f.moves, (std::vector<std::pair<int, int>>{{0, 2}}));
  EXPECT_FLOAT_EQ(f.list.find("row1")->translation.y, 0);
  EXPECT_FLOAT_EQ(f.view.contentPosition().y, 0) << "the scroll view did not move";
}

TEST(ReorderList, ADragOnTheBodyScrollsInsteadAndHoldingPicksUp) {
  ReorderFixture f;
  f.drag({100, 50}, {100, 250}, 10);
  EXPECT_EQ(f.order(), "012345");
  EXPECT_GT(f.view.contentPosition().y, 150) << "the list scrolled";
  f.view.setNormalizedPosition({0, 1});
  f.frame();

  f.down({100, 250});
  f.frames(30);  // held half a second
  for (int i = 1; i <= 6; ++i) {
    f.move({100, 250 - i * 25.0f});
    f.frame();
  }
  f.up({100, 100});
  EXPECT_EQ(f.order(), "102345");
  EXPECT_EQ(f.moves, (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST(ReorderList, AltAndTheArrowsMoveTheFocusedItem) {
  ReorderFixture f;
  f.canvas.input().setFocus(f.list.find("row2"), true);
  f.key(Key::Up, kAlt);
  f.key(Key::Up, kAlt);
  f.key(Key::Up, kAlt);  // already first: nothing more
  EXPECT_EQ(f.order(), "201345");
  f.frame();
  f.key(Key::Down);  // without Alt the arrow moves the focus
  EXPECT_EQ(f.canvas.input().focused(), f.list.find("row0"));
  EXPECT_EQ(f.moves, (std::vector<std::pair<int, int>>{{2, 1}, {1, 0}}));
}

TEST(PageDots, OneDotAPageTheCurrentOneWide) {
  UiFixture ui;
  auto& dots = ui.root().add<PageDots>("dots");
  const LayoutContext ctx;
  EXPECT_FLOAT_EQ(dots.sizeInfo(Axis::Horizontal, -1, ctx).preferred, 0) << "no dots for one page";
  dots.count = 3;
  EXPECT_FLOAT_EQ(dots.sizeInfo(Axis::Horizontal, -1, ctx).preferred, 2 * (10 + 8) + 28);
}

}  // namespace
}  // namespace engine::ui
