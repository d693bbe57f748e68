// Anchored rects: parent size × anchors, offsets and pivot → rect; the size helpers; components'
// lifecycle and size-change events through layout passes.
#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui {
namespace {

using testing::UiFixture;

TEST(RectLayout, AnchorsAndOffsetsGiveTheRect) {
  struct Case {
    const char* what;
    Rect parent;
    Vec2 anchorMin, anchorMax, offsetMin, offsetMax;
    Rect expected;
  };
  const Case cases[] = {
      {"stretch fills the parent",
       {0, 0, 400, 300},
       {0, 0},
       {1, 1},
       {0, 0},
       {0, 0},
       {0, 0, 400, 300}},
      {"stretch with margins",
       {0, 0, 400, 300},
       {0, 0},
       {1, 1},
       {10, 20},
       {-30, -40},
       {10, 20, 360, 240}},
      {"parent offset carries over",
       {100, 50, 400, 300},
       {0, 0},
       {1, 1},
       {0, 0},
       {0, 0},
       {100, 50, 400, 300}},
      {"top bar of fixed height",
       {0, 0, 400, 300},
       {0, 1},
       {1, 1},
       {0, -60},
       {0, 0},
       {0, 240, 400, 60}},
      {"point anchor at the centre",
       {0, 0, 400, 300},
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {-50, -25},
       {50, 25},
       {150, 125, 100, 50}},
      {"header above a fraction",
       {0, 0, 1080, 2400},
       {0, 0.7f},
       {1, 1},
       {0, 0},
       {0, 0},
       {0, 1680, 1080, 720}},
      {"inverted span collapses at the pivot",
       {0, 0, 400, 300},
       {0, 0},
       {0, 0},
       {100, 0},
       {50, 10},
       {75, 0, 0, 10}},
  };
  for (const auto& c : cases) {
    Widget w;
    w.setAnchors(c.anchorMin, c.anchorMax);
    w.setOffsets(c.offsetMin, c.offsetMax);
    EXPECT_EQ(w.rectIn(c.parent), c.expected) << c.what;
  }
}

TEST(RectLayout, SizeAndPositionHelpersKeepThePivotInPlace) {
  UiFixture ui({400, 300});
  Widget& w = ui.root().add<Widget>("w");
  w.place({1, 1}, {1, 1}, {-10, -10}, {100, 40});  // top-right corner, 10 in
  ui.canvas.layout();
  EXPECT_EQ(w.rect(), (Rect{290, 250, 100, 40}));
  EXPECT_EQ(w.anchoredPosition(), (Vec2{-10, -10}));

  w.setSizeDelta({50, 20});  // grows toward the bottom-left: the pivot corner stays
  ui.canvas.layout();
  EXPECT_EQ(w.rect(), (Rect{340, 270, 50, 20}));

  w.pivot = {0.5f, 0.5f};
  w.setAnchoredPosition({0, 0});
  ui.canvas.layout();
  EXPECT_EQ(w.rect().center(), (Vec2{400, 300}));

  // Under stretched anchors setSize sets the size, not the delta.
  Widget& s = ui.root().add<Widget>("s");
  s.setAnchors({0, 0}, {1, 0});
  ui.canvas.layout();
  s.setSize({200, 30});
  ui.canvas.layout();
  EXPECT_FLOAT_EQ(s.rect().w, 200);
  EXPECT_FLOAT_EQ(s.rect().h, 30);
  EXPECT_FLOAT_EQ(s.rect().center().x, 200);  // the centre pivot stayed
}

TEST(RectLayout, CanvasScalesByWidthHeightOrABlend) {
  struct Case {
    Vec2 pixels;
    Vec2 reference;
    float match;
    float scale;
  };
  const Case cases[] = {
      {{1280, 720}, {720, 720}, 1, 1},        // landscape follows the height
      {{720, 1280}, {720, 720}, 0, 1},        // portrait follows the width
      {{2560, 1440}, {1280, 720}, 0, 2},      // twice the reference
      {{1920, 1080}, {1080, 1920}, 0.5f, 1},  // log-space blend of 1.78 and 0.56
      {{1440, 720}, {720, 720}, 0.5f, 1.41421356f},
  };
  for (const auto& c : cases) {
    CanvasScaler s{c.reference, c.match};
    EXPECT_NEAR(s.scaleFactor(c.pixels), c.scale, 1e-4) << c.pixels.x << "x" << c.pixels.y;
  }
  UiFixture ui;
  ui.canvas.setPixelSize({2560, 1440});
  ui.canvas.scaler = {{1280, 720}, 0};
  EXPECT_EQ(ui.canvas.size(), (Vec2{1280, 720}));
  // Window points to canvas units: y flips, and a high-DPI drawable doubles the points.
  ui.canvas.pixelsPerPoint = 2;
  EXPECT_EQ(ui.canvas.toCanvas({0, 0}), (Vec2{0, 720}));
  EXPECT_EQ(ui.canvas.toCanvas({640, 720}), (Vec2{640, 0}));
}

// Records what the canvas tells a component.
struct Probe : Component {
  std::vector<std::string>* log;
  explicit Probe(std::vector<std::string>* l) : log(l) {}
  void awake() override { log->push_back("awake"); }
  void start() override {
    log->push_back("start " + std::to_string(static_cast<int>(widget().rect().w)));
  }
  void onEnable() override { log->push_back("enable"); }
  void onDisable() override { log->push_back("disable"); }
  void onRectSizeChanged() override {
    log->push_back("size " + std::to_string(static_cast<int>(widget().rect().w)));
  }
  void onDestroy() override { log->push_back("destroy"); }
};

TEST(RectLayout, ComponentsFollowTheirWidgetsLifeAndSize) {
  UiFixture ui({400, 300});
  std::vector<std::string> log;
  Widget& panel = ui.root().add<Widget>("panel");
  panel.attach<Probe>(&log);
  EXPECT_EQ(log, (std::vector<std::string>{"awake"}));

  ui.frame();
  // It starts on a laid-out tree: its first look at the rect sees the size.
  EXPECT_EQ(log, (std::vector<std::string>{"awake", "enable", "size 400", "start 400"}));
  log.clear();
  ui.frame();
  EXPECT_TRUE(log.empty()) << "nothing changed";

  ui.resize({800, 300});
  ui.frame();
  EXPECT_EQ(log, (std::vector<std::string>{"size 800"}));
  log.clear();

  panel.setActive(false);
  ui.frame();
  ui.resize({600, 300});
  ui.frame();  // hidden: laid out no more, told nothing
  panel.setActive(true);
  ui.frame();
  EXPECT_EQ(log, (std::vector<std::string>{"disable", "enable", "size 600"}));
  log.clear();

  ui.root().clearChildren();
  ui.frame();
  EXPECT_EQ(log, (std::vector<std::string>{"disable", "destroy"}));
}

// Re-fits its widget to half the parent's width whenever the parent changes: a size handler
// that moves anchors makes the canvas lay out again until nothing changes.
struct HalfWidth : Component {
  Widget* target;
  explicit HalfWidth(Widget* t) : target(t) {}
  void onRectSizeChanged() override {
    target->setAnchors({0, 0}, {0, 1});
    target->setSizeDelta({widget().rect().w / 2, 0});
  }
};

TEST(RectLayout, SizeHandlersThatMoveAnchorsSettleInTheSameFrame) {
  UiFixture ui({400, 300});
  Widget& panel = ui.root().add<Widget>("panel");
  Widget& side = panel.add<Widget>("side");
  int sideChanges = 0;
  side.onSizeChanged.connect([&](Vec2) { ++sideChanges; });
  panel.attach<HalfWidth>(&side);
  ui.frame();
  EXPECT_FLOAT_EQ(side.rect().w, 200);
  ui.resize({1000, 300});
  ui.frame();
  EXPECT_FLOAT_EQ(side.rect().w, 500) << "settled within the frame of the resize";
  EXPECT_EQ(sideChanges, 3) << "first layout, the handler's fit, the resize's";
}

TEST(RectLayout, WidgetsRemovedInsideTheirOwnHandlerDieAfterIt) {
  UiFixture ui({400, 300});
  Widget& list = ui.root().add<Widget>("list");
  auto& b = testing::placed<Button>(list, "item", {0, 0, 100, 100});
  int clicks = 0;
  // A list item's button that rebuilds its list: the button is destroyed while it clicks.
  b.onClick.connect([&] {
    ++clicks;
    list.clearChildren();
    list.add<Button>("fresh");
  });
  ui.frame();
  ui.click({50, 50});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(list.children().size(), 1u);
  EXPECT_NE(list.find("fresh"), nullptr);
  ui.frame();
}

TEST(RectLayout, FindAndPathsNameWidgetsFromTheRoot) {
  Widget root("root");
  Widget& a = root.add<Widget>("a");
  Widget& b = a.add<Widget>("b");
  Widget& c = b.add<Text>("c");
  root.add<Widget>("b");  // a later "b" does not shadow the first one found depth first
  EXPECT_EQ(root.findPath("a/b/c"), &c);
  EXPECT_EQ(root.findPath("b/c"), &c);
  EXPECT_EQ(root.findPath("a/x"), nullptr);
  EXPECT_EQ(c.path(), "root/a/b/c");
  WidgetRef ref = b.ref();
  a.clearChildren();  // off a canvas: destroyed at once
  EXPECT_EQ(ref.get(), nullptr);
}

}  // namespace
}  // namespace engine::ui
