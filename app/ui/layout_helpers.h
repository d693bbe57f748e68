// Components that re-fit panels to the screen's shape whenever it or a panel changes size: the
// header and content proportions, a picture filling its frame, grid cell sizes, a two-panel
// split, the UI scaler's match, and the achievements grid of the profile panel.
#pragma once

#include <functional>

#include "app/content/enums.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/widget.h"

namespace kavro {

/// Fits a picture to cover its frame (the overflow is cropped by the frame's clip).
class AdjustImageSize : public engine::ui::Component {
 public:
  engine::ui::Widget* baseTransform = nullptr;  ///< the frame
  engine::ui::Image* image = nullptr;

  void UpdateImageSize();

 protected:
  void start() override { UpdateImageSize(); }
  void onRectSizeChanged() override { UpdateImageSize(); }
};

/// Header above, content below, split at a fraction of the height that depends on the screen's
/// class; in landscape the content keeps out of the notches.
class AdjustHeaderPanel : public engine::ui::Component {
 public:
  engine::ui::Widget* headerPanel = nullptr;
  engine::ui::Widget* mainPanel = nullptr;
  float minMargin = 0;
  AdjustImageSize* adjustImageSize = nullptr;
  float portraitMobile = 0.5f;
  float portraitUltraWide = 0.5f;
  float portraitTablet = 0.5f;
  float landscapeMobile = 0.5f;
  float landscapeUltraWide = 0.5f;
  float landscapeTablet = 0.5f;
  double prevAspectRatio = 0;

  /// Re-fits when the screen's shape changed since the last time (the workouts and detail
  /// panels call it at each set-up too).
  void AdjustHeader();

 protected:
  void start() override { AdjustHeader(); }
  void onRectSizeChanged() override { AdjustHeader(); }
};

/// A grid's column count by the frame's shape and its cells sized to fill the frame's width
/// (or height, with `expand`).
class AdjustGridLayoutCellSize : public engine::ui::Component {
 public:
  engine::ui::Widget* baseTransform = nullptr;
  int columnsPortraitMobile = 2;
  int columnsLandscapeMobile = 4;
  int columnsPortraitTablet = 3;
  int columnsLandscapeTablet = 4;
  bool expand = false;
  bool ratioMode = false;
  float cellRatio = 1;
  engine::ui::GridLayoutGroup* grid = nullptr;

  void UpdateCellSize();

 protected:
  void start() override { UpdateCellSize(); }
  void onRectSizeChanged() override { UpdateCellSize(); }
};

/// The movement library's grid: four cells across the frame, its column count left alone.
class AdjustAnimationsGridLayout : public engine::ui::Component {
 public:
  engine::ui::Widget* baseTransform = nullptr;
  bool expand = false;
  bool ratioMode = false;
  float cellRatio = 1;
  engine::ui::GridLayoutGroup* grid = nullptr;

  void UpdateCellSize();

 protected:
  void start() override { UpdateCellSize(); }
  void onRectSizeChanged() override { UpdateCellSize(); }
};

/// Two panels side by side in landscape and one above the other in portrait (or the other way
/// round with `inverse`), the first taking a fraction by the screen's class.
class SplitPanelViewPresenter : public engine::ui::Component {
 public:
  float panel1PercentPortrait = 0.5f;
  float panel1PercentLandscapeMobile = 0.5f;
  float panel1PercentLandscapeTablet = 0.5f;
  engine::ui::Widget* panel1 = nullptr;
  engine::ui::Widget* panel2 = nullptr;
  bool inverse = false;
  bool adjustMargins = false;
  double prevAspectRatio = 0;

  void UpdateLayout();

 protected:
  void start() override { UpdateLayout(); }
  void onRectSizeChanged() override { UpdateLayout(); }
};

/// The canvas scaler's width-or-height match by the screen's class (0 follows the width, 1
/// the height).
class CanvasScalerController : public engine::ui::Component {
 public:
  float portrait = 1;
  float portraitUltraWide = 1;
  float landscapeMobile = 0.3f;
  float landscapeUltraWide = 0.3f;
  float landscapeTablet = 0;
  double prevAspectRatio = 0;

  void UpdateLayout();

 protected:
  void start() override { UpdateLayout(); }
  void onRectSizeChanged() override { UpdateLayout(); }
};

/// The profile panel's achievement tiles: columns and spacing by device and orientation, tiles
/// as wide as fits (but at least 200, fewer columns otherwise) and 1.1 times as high.
class UpdateAchievementsGridLayout : public engine::ui::Component {
 public:
  engine::ui::Widget* userPanel = nullptr;
  engine::ui::GridLayoutGroup* levelsGroup = nullptr;
  engine::ui::LinearLayoutGroup* verticalLayoutGroup = nullptr;
  /// Phone or tablet; the device's own by default.
  std::function<DEVICE()> deviceType;

  /// The tile layout for a panel `width` × `height` (what the routine applies).
  void Apply(float width, float height);

 protected:
  void start() override { Schedule(); }
  void onRectSizeChanged() override;

 private:
  void Schedule();
  bool scheduled_ = false;
};

}  // namespace kavro
