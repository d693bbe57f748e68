// The layout helpers' algorithms.
#include "app/ui/layout_helpers.h"

#include <algorithm>

#include "app/content/my_constants.h"
#include "app/ui/screen_shape.h"
#include "engine/scene/runtime.h"
#include "engine/ui/canvas.h"

namespace kavro {

using engine::ui::Canvas;
using engine::ui::GridLayoutGroup;
using engine::ui::Rect;
using engine::ui::Vec2;
using engine::ui::Widget;

namespace {

// The screen in pixels; the widget's own rect when it is on no canvas.
Vec2 screenOf(const engine::ui::Component& c) {
  if (const Canvas* cv = c.canvas()) return cv->pixelSize();
  return c.widget().rect().size();
}

// A rect as its anchors place it now: the helpers read sizes right after moving anchors.
Rect currentRect(const engine::ui::Component& c, const Widget& w) {
  if (const Canvas* cv = c.canvas()) return cv->currentRect(w);
  return w.rect();
}

// Cells filling the frame along one axis: n cells and n - 1 gaps inside the padding.
void fillCells(GridLayoutGroup& grid, const Rect& frame, int n, bool expand, bool ratioMode,
               float cellRatio) {
  // At least one cell, which keeps the divisions below valid.
  n = std::max(1, n);
  Vec2 cell = grid.cellSize;
  if (expand) {
    cell.y = (frame.h - grid.padding.top - grid.padding.bottom - grid.spacing.y * (n - 1)) / n;
    if (ratioMode) cell.x = cell.y * cellRatio;
  } else {
    // A frame 1000 wide with 20 of padding on each side, gaps of 20 and n = 4 gives (1000 - 40 -
    // 60) / 4 = 225.
    cell.x = (frame.w - grid.padding.left - grid.padding.right - grid.spacing.x * (n - 1)) / n;
    if (ratioMode) cell.y = cell.x * cellRatio;
  }
  // Padding and gaps can exceed a small frame, which would make the size negative.
  grid.cellSize = {std::max(0.0f, cell.x), std::max(0.0f, cell.y)};
}

}  // namespace

void AdjustImageSize::UpdateImageSize() {
  if (!image || !image->hasPicture() || !baseTransform) return;
  const Rect frame = currentRect(*this, *baseTransform);
  const float pw = image->spriteSize.x, ph = image->spriteSize.y;
  if (frame.w <= 0 || frame.h <= 0 || pw <= 0 || ph <= 0) return;
  // Cover: the side that is relatively shorter fills the frame, the other overflows.
  Vec2 size;
  // A square picture in a 200 × 100 frame has 2 ≥ 1, so it becomes 200 × 200 and overflows
  // vertically; in a 100 × 200 frame it becomes 200 × 200 too and overflows sideways.
  if (frame.w / frame.h >= pw / ph)
    size = {frame.w, frame.w * ph / pw};
  else
    size = {frame.h * pw / ph, frame.h};
  widget().setSize(size);
}

void AdjustHeaderPanel::AdjustHeader() {
  const Vec2 screen = screenOf(*this);
  const double r = AspectRatio(screen.x, screen.y);
  // The stored ratio starts at 0, so the first real screen is fitted, while an empty one, whose
  // ratio is also 0, is left alone.
  if (!ShapeChanged(r, prevAspectRatio)) return;
  float f = portraitMobile;
  switch (ClassOf(r)) {
    case ScreenClass::PortraitUltraWide:
      f = portraitUltraWide;
      break;
    case ScreenClass::PortraitMobile:
      f = portraitMobile;
      break;
    case ScreenClass::PortraitTablet:
      f = portraitTablet;
      break;
    case ScreenClass::LandscapeTablet:
      f = landscapeTablet;
      break;
    case ScreenClass::LandscapeMobile:
      f = landscapeMobile;
      break;
    case ScreenClass::LandscapeUltraWide:
      f = landscapeUltraWide;
      break;
  }
  // In landscape the content keeps clear of the notches: half of what the safe area leaves
  // out. The safe area is in pixels and offsets are in layout units, hence the scale.
  float m = 0;
  if (r >= 1)
    if (const Canvas* cv = canvas()) {
      const float outside = cv->safeAreaInsets.left + cv->safeAreaInsets.right;
      // Insets of 90 and 30 pixels at scale 2 give 120 * 0.5 / 2 = 30 units, applied to both sides
      // alike so the content stays centred.
      m = outside * 0.5f / cv->scaleFactor();
    }
  const float side = std::max(m, minMargin);
  // The fraction f is the height of the dividing line measured from the bottom: 0.8 leaves the
  // header the top fifth.
  if (headerPanel) headerPanel->setAnchors({0, f}, {1, 1});
  if (mainPanel) {
    mainPanel->setAnchors({0, 0}, {1, f});
    mainPanel->offsetMin = {side, 0};
    mainPanel->offsetMax = {-side, 0};
  }
  prevAspectRatio = r;
  // Comes after the anchors have moved, because the picture is fitted to its frame as those
  // anchors place it now.
  if (adjustImageSize) adjustImageSize->UpdateImageSize();
}

void AdjustGridLayoutCellSize::UpdateCellSize() {
  if (!grid || !baseTransform) return;
  const Rect frame = currentRect(*this, *baseTransform);
  if (frame.h <= 0) return;
  // This is the frame's own unrounded ratio, not the screen's class, so a narrow panel on a wide
  // screen can still get the portrait counts.
  const float a = frame.w / frame.h;
  const int n = a < 0.6f   ? columnsPortraitMobile
                : a < 1    ? columnsPortraitTablet
                : a < 1.4f ? columnsLandscapeTablet
                           : columnsLandscapeMobile;
  grid->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
  grid->constraintCount = std::max(1, n);
  fillCells(*grid, frame, n, expand, ratioMode, cellRatio);
}

void AdjustAnimationsGridLayout::UpdateCellSize() {
  if (!grid || !baseTransform) return;
  // The 4 only sizes the cells; with expand it counts rows, since the height is then the side
  // being divided.
  fillCells(*grid, currentRect(*this, *baseTransform), 4, expand, ratioMode, cellRatio);
}

void SplitPanelViewPresenter::UpdateLayout() {
  const Vec2 screen = screenOf(*this);
  const double r = AspectRatio(screen.x, screen.y);
  if (!ShapeChanged(r, prevAspectRatio)) return;
  prevAspectRatio = r;
  if (!panel1 || !panel2) return;
  float p;
  bool columns;
  if (r < 1) {
    p = panel1PercentPortrait;
    columns = inverse;
  } else {
    // Only two landscape fractions exist, so ultra-wide screens share the mobile one.
    p = r < 1.4 ? panel1PercentLandscapeTablet : panel1PercentLandscapeMobile;
    columns = !inverse;
  }
  if (columns) {
    panel1->setAnchors({0, 0}, {p, 1});
    panel2->setAnchors({p, 0}, {1, 1});
    if (adjustMargins) {
      // Insets the first panel by 80 units on its left and right.
      panel1->offsetMin = {80, 0};
      panel1->offsetMax = {-80, 0};
    }
  } else {
    // The first panel is on top and anchors count from the bottom, hence 1 - p: with p = 0.3 it
    // spans 0.7 to 1 and the second panel 0 to 0.7.
    panel1->setAnchors({0, 1 - p}, {1, 1});
    panel2->setAnchors({0, 0}, {1, 1 - p});
    // Clears the side insets that an earlier side-by-side layout may have left.
    if (adjustMargins) panel1->setOffsets({0, 0}, {0, 0});
  }
}

void CanvasScalerController::UpdateLayout() {
  Canvas* cv = canvas();
  if (!cv) return;
  const Vec2 screen = cv->pixelSize();
  const double r = AspectRatio(screen.x, screen.y);
  if (!ShapeChanged(r, prevAspectRatio)) return;
  float match;
  if (r < 0.5)
    match = portraitUltraWide;
  else if (r < 1)
    match = portrait;
  else if (r < 1.4)
    match = landscapeTablet;
  else if (r < 2)
    match = landscapeMobile;
  else
    match = landscapeUltraWide;
  // Recorded together with the ratio, so the scaler is touched only when the shape changes, not on
  // each resize that the new scale itself may cause.
  cv->scaler.matchWidthOrHeight = match;
  prevAspectRatio = r;
}

void UpdateAchievementsGridLayout::onRectSizeChanged() {
  if (userPanel && userPanel->activeSelf()) Schedule();
}

void UpdateAchievementsGridLayout::Schedule() {
  Canvas* cv = canvas();
  // Several size changes in one frame share a single pending update.
  if (!cv || scheduled_) return;
  scheduled_ = true;
  // After the frame's layout, so the panel's size is the settled one.
  engine::ui::WidgetRef self = widget().ref();
  // The callback may run after the widget is gone, so the captured reference is checked before any
  // member is touched.
  cv->atEndOfFrame([this, self] {
    if (!self.get()) return;
    // Lowered before the layout is applied, so a resize that follows from it can schedule another
    // pass.
    scheduled_ = false;
    if (!userPanel) return;
    const Rect r = canvas() ? canvas()->currentRect(*userPanel) : userPanel->rect();
    Apply(r.w, r.h);
  });
}

void UpdateAchievementsGridLayout::Apply(float width, float height) {
  if (!levelsGroup) return;
  DEVICE device = DEVICE::Phone;
  // An explicit callback wins; without one the platform is asked only if the runtime exists, and
  // otherwise the phone layout stands.
  if (deviceType)
    device = deviceType();
  else if (engine::Runtime::exists())
    device = MyConstants::GetDeviceType();
  const bool portrait = width < height;
  float spacing;
  int n;
  if (device == DEVICE::Phone) {
    spacing = 0;
    n = portrait ? 3 : 6;
  } else {
    spacing = portrait ? 20 : 50;
    n = 5;
  }
  // The left padding stands for both sides, which is why it is doubled below.
  const float margin = verticalLayoutGroup ? verticalLayoutGroup->padding.left : 0;
  auto tile = [&](int cols) { return (width - (cols - 1) * spacing - 2 * margin) / cols; };
  // Columns are dropped until a tile reaches 200 or one column remains. A tablet panel 1000 × 800
  // with margin 40 starts at (1000 - 200 - 80) / 5 = 144, then gets 192.5 with four columns and
  // settles at about 273 with three. A single column may stay below 200.
  float c = tile(n);
  while (c < 200 && n > 1) c = tile(--n);
  levelsGroup->spacing.x = spacing;
  levelsGroup->cellSize = {c, c * 1.1f};
}

}  // namespace kavro
