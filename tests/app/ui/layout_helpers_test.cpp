// The layout helpers on a real tree and real size changes: screen classes, the header split
// and its margins, pictures covering frames, grid cells, the two-panel split, the scaler's
// match, the achievements grid.
#include "app/ui/layout_helpers.h"

#include <gtest/gtest.h>

#include "app/ui/screen_shape.h"
#include "tests/engine/ui/ui_fixture.h"

namespace kavro {
namespace {

using engine::ui::GridLayoutGroup;
using engine::ui::Image;
using engine::ui::Rect;
using engine::ui::Vec2;
using engine::ui::Widget;
using engine::ui::testing::UiFixture;

// The ratio is width over height, rounded to two decimals before it is classed, so the class
// borders apply to the rounded number. 1080 / 1790 is 0.6034 and stays a portrait phone at 0.60,
// while 1080 / 1760 is 0.6136 and becomes a portrait tablet at 0.61.
TEST(ScreenShape, RatiosRoundToTwoDecimalsAndFallIntoClasses) {
  struct Case {
    double w, h, r;
    ScreenClass cls;
  };
  const Case cases[] = {
      {1080, 2400, 0.45, ScreenClass::PortraitUltraWide},
      {1080, 2160, 0.5, ScreenClass::PortraitMobile},
      {1080, 1800, 0.6, ScreenClass::PortraitMobile},  // 0.60 is below 0.6 in single precision
      {1080, 1790, 0.6, ScreenClass::PortraitMobile},  // 0.6034 rounds to 0.60
      {1080, 1760, 0.61, ScreenClass::PortraitTablet},
      {1536, 2048, 0.75, ScreenClass::PortraitTablet},
      {1024, 1024, 1, ScreenClass::LandscapeTablet},
      {1400, 1000, 1.4, ScreenClass::LandscapeMobile},
      {1920, 1080, 1.78, ScreenClass::LandscapeMobile},
      {2400, 1080, 2.22, ScreenClass::LandscapeUltraWide},
      {1, 8, 0.13, ScreenClass::PortraitUltraWide},  // 0.125 rounds away from zero
  };
  for (const auto& c : cases) {
    const double r = AspectRatio(c.w, c.h);
    EXPECT_DOUBLE_EQ(r, c.r) << c.w << "x" << c.h;
    EXPECT_EQ(ClassOf(r), c.cls) << c.w << "x" << c.h;
  }
  // A zero height, as a frame may have before it is laid out, gives the ratio 0 instead of a
  // division by zero.
  EXPECT_EQ(AspectRatio(100, 0), 0);
  // A difference of 0.0005 is less than one rounding step and counts as the same shape; a full
  // step of 0.01 counts as a new one.
  EXPECT_FALSE(ShapeChanged(0.4505, 0.45));
  EXPECT_TRUE(ShapeChanged(0.46, 0.45));
}

// Header over main panel under a root, with the component on the root.
struct HeaderFixture : UiFixture {
  // These references are bound in the initializer list, after the UiFixture base has built the
  // tree that root() returns. The fields of the component are filled in before the first frame,
  // which is when the tests expect it to fit the panels.
  Widget& header;
  Widget& main;
  AdjustHeaderPanel& adjust;
  explicit HeaderFixture(Vec2 screen)
      : UiFixture(screen),
        header(root().add<Widget>("header")),
        main(root().add<Widget>("main")),
        adjust(root().attach<AdjustHeaderPanel>()) {
    adjust.headerPanel = &header;
    adjust.mainPanel = &main;
    // Six different fractions, so that picking the wrong class cannot pass by coincidence.
    adjust.portraitUltraWide = 0.7f;
    adjust.portraitMobile = 0.65f;
    adjust.portraitTablet = 0.6f;
    adjust.landscapeTablet = 0.55f;
    adjust.landscapeMobile = 0.5f;
    adjust.landscapeUltraWide = 0.4f;
  }
};

TEST(AdjustHeaderPanel, TheFractionFollowsTheScreensClass) {
  struct Case {
    Vec2 screen;
    float f;
  };
  const Case cases[] = {{{1080, 2400}, 0.7f}, {{1080, 1800}, 0.65f}, {{1536, 2048}, 0.6f},
                        {{1024, 768}, 0.55f}, {{1920, 1080}, 0.5f},  {{2400, 1080}, 0.4f}};
  for (const auto& c : cases) {
    HeaderFixture f(c.screen);
    f.frame();
    // The fraction is the height of the line between the panels: the main panel runs from 0 up to
    // it and the header from it to the top. At 1080 × 2400 the fraction 0.7 gives a main panel
    // 1680 high and leaves 720 for the header.
    EXPECT_EQ(f.header.anchorMin, (Vec2{0, c.f})) << c.screen.x << "x" << c.screen.y;
    EXPECT_EQ(f.header.anchorMax, (Vec2{1, 1}));
    EXPECT_EQ(f.main.anchorMax, (Vec2{1, c.f}));
    EXPECT_FLOAT_EQ(f.main.rect().h, c.screen.y * c.f) << "laid out in the same frame";
  }
}

TEST(AdjustHeaderPanel, LandscapeKeepsTheContentOutOfTheNotchesButAtLeastTheMinimum) {
  HeaderFixture f({2400, 1080});
  // The two insets are summed and shared out evenly, so the content stays centred: (90 + 30) / 2 =
  // 60 on either side. That is above the minimum of 40, so the minimum plays no part here.
  f.canvas.safeAreaInsets = {90, 30, 0, 0};  // a notch on the left, a rounded corner right
  f.adjust.minMargin = 40;
  f.frame();
  EXPECT_EQ(f.main.offsetMin, (Vec2{60, 0})) << "half the 120 outside the safe area";
  EXPECT_EQ(f.main.offsetMax, (Vec2{-60, 0}));

  HeaderFixture g({2400, 1080});
  g.adjust.minMargin = 40;
  g.frame();
  EXPECT_EQ(g.main.offsetMin, (Vec2{40, 0})) << "no notch: the minimum";

  // The same insets as in the first case, so only the portrait shape can account for the zero
  // margin.
  HeaderFixture p({1080, 2400});
  p.canvas.safeAreaInsets = {90, 30, 0, 0};
  p.frame();
  EXPECT_EQ(p.main.offsetMin, (Vec2{0, 0})) << "portrait: no side margin";
}

TEST(AdjustHeaderPanel, NothingChangesWithoutANewShapeAndRotatingRefits) {
  HeaderFixture f({1080, 2400});
  f.frame();
  // A value no class would produce, so any rewrite by the component shows up in the next check.
  f.header.anchorMin = {0, 0.123f};  // someone else moved it
  f.adjust.AdjustHeader();
  EXPECT_EQ(f.header.anchorMin, (Vec2{0, 0.123f})) << "same shape: left alone";
  f.resize({2400, 1080});  // the device turns: a real size change
  f.frame();
  EXPECT_EQ(f.header.anchorMin, (Vec2{0, 0.4f}));
  // The remembered ratio is the rounded one, 2400 / 1080 = 2.222 kept as 2.22, and the next shape
  // is compared with it.
  EXPECT_DOUBLE_EQ(f.adjust.prevAspectRatio, 2.22);
}

// The picture keeps its own shape and grows until neither side of the frame is left bare, so one
// side may overflow. For the 1920 × 1080 picture in a 300 × 300 frame the height is the tight
// side: 300 high needs 300 × 1920 / 1080 = 533.33 across.
TEST(AdjustImageSize, APictureCoversItsFrame) {
  struct Case {
    Vec2 frame, picture, size;
  };
  const Case cases[] = {
      {{400, 200}, {1000, 1000}, {400, 400}},  // frame wider than the picture: full width
      {{200, 400}, {1000, 1000}, {400, 400}},  // taller: full height
      {{400, 200}, {800, 400}, {400, 200}},    // the same shape: exactly
      {{300, 300}, {1920, 1080}, {533.33333f, 300}},
  };
  for (const auto& c : cases) {
    UiFixture ui({1280, 720});
    Widget& frame = ui.root().add<Widget>("frame");
    frame.place({0, 0}, {0, 0}, {0, 0}, c.frame);
    auto& img = frame.add<Image>("picture");
    // Anchors in the middle let the overflow fall equally on both sides, and the 10 × 10 start
    // size matches no expected result, so a fit that did not run would fail.
    img.place({0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {10, 10});
    img.setSprite("Covers/c1", c.picture);
    auto& fit = img.attach<AdjustImageSize>();
    fit.baseTransform = &frame;
    fit.image = &img;
    ui.frame();
    EXPECT_NEAR(img.rect().w, c.size.x, 1e-3) << c.frame.x << "x" << c.frame.y;
    EXPECT_NEAR(img.rect().h, c.size.y, 1e-3);
    EXPECT_EQ(img.rect().center(), (Vec2{c.frame.x / 2, c.frame.y / 2}))
        << "centred, the overflow even";
  }
  // With no sprite set there is no picture shape to fit, so the start size has to survive.
  UiFixture ui;
  auto& img = ui.root().add<Image>("empty");
  img.place({0, 0}, {0, 0}, {0, 0}, {10, 10});
  auto& fit = img.attach<AdjustImageSize>();
  fit.baseTransform = &ui.root();
  fit.image = &img;
  ui.frame();
  EXPECT_EQ(img.rect().size(), (Vec2{10, 10})) << "no picture: nothing";
}

TEST(AdjustGridLayoutCellSize, ColumnsByTheFramesShapeAndCellsFillingIt) {
  struct Case {
    Vec2 frame;
    bool expand, ratioMode;
    int columns;
    Vec2 cell;
  };
  // Padding 10 all round, spacing 20 × 12; cell ratio 1.5; columns 2 / 3 / 4 / 5.
  const Case cases[] = {
      {{500, 1000}, false, false, 2, {(500 - 20 - 20) / 2.0f, 50}},
      {{800, 1000}, false, true, 3, {(800 - 20 - 40) / 3.0f, (800 - 20 - 40) / 3.0f * 1.5f}},
      {{1200, 1000}, false, false, 4, {(1200 - 20 - 60) / 4.0f, 50}},
      {{1400, 1000}, false, false, 5, {(1400 - 20 - 80) / 5.0f, 50}},  // 1.4 is landscape mobile
      {{1920, 1080}, true, true, 5, {(1080 - 20 - 48) / 5.0f * 1.5f, (1080 - 20 - 48) / 5.0f}},
  };
  for (const auto& c : cases) {
    UiFixture ui({2000, 2000});
    Widget& frame = ui.root().add<Widget>("frame");
    frame.place({0, 0}, {0, 0}, {0, 0}, c.frame);
    auto& grid = frame.add<Widget>("grid").setLayoutGroup<GridLayoutGroup>();
    grid.padding = {10, 10, 10, 10};
    grid.spacing = {20, 12};
    // The 50 is what the rows without ratio mode expect to find again as the height: there the
    // component sets the width alone.
    grid.cellSize = {50, 50};
    auto& fit = frame.attach<AdjustGridLayoutCellSize>();
    fit.baseTransform = &frame;
    fit.grid = &grid;
    fit.columnsPortraitMobile = 2;
    fit.columnsPortraitTablet = 3;
    fit.columnsLandscapeTablet = 4;
    fit.columnsLandscapeMobile = 5;
    fit.expand = c.expand;
    fit.ratioMode = c.ratioMode;
    fit.cellRatio = 1.5f;
    ui.frame();
    EXPECT_EQ(grid.constraint, GridLayoutGroup::Constraint::FixedColumnCount);
    EXPECT_EQ(grid.constraintCount, c.columns) << c.frame.x << "x" << c.frame.y;
    EXPECT_NEAR(grid.cellSize.x, c.cell.x, 1e-3) << c.frame.x << "x" << c.frame.y;
    EXPECT_NEAR(grid.cellSize.y, c.cell.y, 1e-3) << c.frame.x << "x" << c.frame.y;
  }
}

TEST(AdjustAnimationsGridLayout, FourCellsAcrossTheColumnCountLeftAlone) {
  UiFixture ui({1280, 720});
  Widget& frame = ui.root().add<Widget>("frame");
  auto& grid = frame.setLayoutGroup<GridLayoutGroup>();
  grid.spacing = {16, 16};
  // A count other than four shows both halves of the rule: the width is still divided by four, and
  // the grid's own count is not written. Three gaps of 16 leave (1280 - 48) / 4 = 308 across and
  // 308 × 1.25 = 385 down.
  grid.constraintCount = 7;
  auto& fit = frame.attach<AdjustAnimationsGridLayout>();
  fit.baseTransform = &frame;
  fit.grid = &grid;
  fit.ratioMode = true;
  fit.cellRatio = 1.25f;
  ui.frame();
  EXPECT_FLOAT_EQ(grid.cellSize.x, (1280 - 48) / 4.0f);
  EXPECT_FLOAT_EQ(grid.cellSize.y, (1280 - 48) / 4.0f * 1.25f);
  EXPECT_EQ(grid.constraintCount, 7);
  // The column count stays at four however narrow the frame gets, so the cells shrink: (640 - 48)
  // / 4 = 148.
  ui.resize({640, 720});
  ui.frame();
  EXPECT_FLOAT_EQ(grid.cellSize.x, (640 - 48) / 4.0f) << "again on the size change";
}

// In rows the first panel is on top, so its share is measured down from the top edge: 0.4 puts the
// dividing line at 1 - 0.4 = 0.6. In columns it is on the left and the share is the line itself.
// Inverse swaps rows and columns but keeps the share chosen by the screen's class, as the last
// case shows with 0.35.
TEST(SplitPanelViewPresenter, RowsInPortraitColumnsInLandscape) {
  struct Case {
    Vec2 screen;
    bool inverse;
    Vec2 p1min, p1max, p2min, p2max;
  };
  const Case cases[] = {
      {{720, 1280}, false, {0, 0.6f}, {1, 1}, {0, 0}, {1, 0.6f}},     // rows, p = 0.4
      {{720, 1280}, true, {0, 0}, {0.4f, 1}, {0.4f, 0}, {1, 1}},      // columns
      {{1024, 768}, false, {0, 0}, {0.45f, 1}, {0.45f, 0}, {1, 1}},   // landscape tablet
      {{1920, 1080}, false, {0, 0}, {0.35f, 1}, {0.35f, 0}, {1, 1}},  // landscape mobile
      {{1920, 1080}, true, {0, 0.65f}, {1, 1}, {0, 0}, {1, 0.65f}},   // rows
  };
  for (const auto& c : cases) {
    UiFixture ui(c.screen);
    Widget& p1 = ui.root().add<Widget>("p1");
    Widget& p2 = ui.root().add<Widget>("p2");
    auto& split = ui.root().attach<SplitPanelViewPresenter>();
    split.panel1 = &p1;
    split.panel2 = &p2;
    split.panel1PercentPortrait = 0.4f;
    split.panel1PercentLandscapeTablet = 0.45f;
    split.panel1PercentLandscapeMobile = 0.35f;
    split.inverse = c.inverse;
    split.adjustMargins = true;
    ui.frame();
    EXPECT_NEAR(p1.anchorMin.x, c.p1min.x, 1e-6);
    EXPECT_NEAR(p1.anchorMin.y, c.p1min.y, 1e-6);
    EXPECT_NEAR(p1.anchorMax.x, c.p1max.x, 1e-6);
    EXPECT_NEAR(p1.anchorMax.y, c.p1max.y, 1e-6);
    EXPECT_NEAR(p2.anchorMin.x, c.p2min.x, 1e-6);
    EXPECT_NEAR(p2.anchorMax.y, c.p2max.y, 1e-6);
    // A first panel that spans the full height is a column, which is read from the expected
    // anchors and so needs no extra field in the table.
    const bool columns = c.p1max.y == 1 && c.p1min.y == 0;
    EXPECT_EQ(p1.offsetMin.x, columns ? 80 : 0) << "margins inside the side panel only in columns";
    EXPECT_EQ(p1.offsetMax.x, columns ? -80 : 0);
  }
}

// Portrait has two values, one for ultra wide and one for the rest, where landscape has three. 720
// / 1280 is 0.56, past the ultra wide class, and so takes the plain portrait value.
TEST(CanvasScalerController, TheMatchFollowsTheScreensClass) {
  struct Case {
    Vec2 screen;
    float match;
  };
  const Case cases[] = {{{1080, 2400}, 0.9f},
                        {{720, 1280}, 0.8f},
                        {{1024, 768}, 0.1f},
                        {{1920, 1080}, 0.2f},
                        {{2400, 1000}, 0.3f}};
  for (const auto& c : cases) {
    UiFixture ui(c.screen);
    auto& s = ui.root().attach<CanvasScalerController>();
    s.portraitUltraWide = 0.9f;
    s.portrait = 0.8f;
    s.landscapeTablet = 0.1f;
    s.landscapeMobile = 0.2f;
    s.landscapeUltraWide = 0.3f;
    ui.frame();
    EXPECT_FLOAT_EQ(ui.canvas.scaler.matchWidthOrHeight, c.match)
        << c.screen.x << "x" << c.screen.y;
  }
}

// The search starts from a column count set by device and shape and takes one away until the tile
// is wide enough. On the 900 wide tablet five columns leave (900 - 4 × 20) / 5 = 164, which is too
// narrow, and four leave (900 - 3 × 20) / 4 = 210. It stops at one column, so the 150 wide panel
// gets a single tile of 150 though that is narrower still.
TEST(UpdateAchievementsGridLayout, ColumnsDropUntilTilesAreWideEnough) {
  struct Case {
    DEVICE device;
    Vec2 panel;
    float inner;  // the column's left padding
    float spacing;
    float tile;
  };
  const Case cases[] = {
      {DEVICE::Tablet, {900, 1200}, 0, 20, 210},  // 5 columns give 164: 4 give 210
      {DEVICE::Tablet, {2000, 1200}, 0, 50, (2000 - 200) / 5.0f},
      {DEVICE::Phone, {700, 1400}, 20, 0, 220},  // 3 columns: (700 - 40) / 3
      {DEVICE::Phone, {1000, 500}, 0, 0, 200},   // 6 give 166: 5 give 200
      {DEVICE::Phone, {150, 500}, 0, 0, 150},    // never fewer than one
  };
  for (const auto& c : cases) {
    UiFixture ui({3000, 3000});
    Widget& user = ui.root().add<Widget>("userPanel");
    user.place({0, 0}, {0, 0}, {0, 0}, c.panel);
    auto& column = user.add<Widget>("column").setLayoutGroup<engine::ui::VerticalLayoutGroup>();
    // Only the left padding is set, yet it is taken off both sides: (700 - 2 × 20) / 3 = 220.
    column.padding.left = c.inner;
    auto& levels = user.add<Widget>("levels").setLayoutGroup<GridLayoutGroup>();
    auto& fit = user.attach<UpdateAchievementsGridLayout>();
    fit.userPanel = &user;
    fit.levelsGroup = &levels;
    fit.verticalLayoutGroup = &column;
    // The device kind comes through a callback, so tablet and phone cases run on the same machine.
    // It captures the loop's case by reference, which holds because the fixture dies within the
    // same turn of the loop.
    fit.deviceType = [&] { return c.device; };
    ui.frame();
    EXPECT_FLOAT_EQ(levels.spacing.x, c.spacing) << c.panel.x;
    EXPECT_NEAR(levels.cellSize.x, c.tile, 1e-3) << c.panel.x;
    EXPECT_NEAR(levels.cellSize.y, c.tile * 1.1f, 1e-3) << c.panel.x;
  }
}

}  // namespace
}  // namespace kavro
