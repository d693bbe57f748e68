// Lists: the drag-and-drop reorderable column (drag an item by its handle, or after holding it
// still; Alt+Up/Down moves the item holding the focus) and page dots.
#pragma once

#include "engine/core/signal.h"
#include "engine/ui/input.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/theme.h"
#include "engine/ui/widget.h"

namespace engine::ui {

/// Its children are the items, in a column. A drag that starts on a child named "handle"
/// (or after holding an item for `holdSeconds`) picks the item up; the others make room as it
/// moves, and dropping puts it there. Other drags go on to the scroll view around the list.
class ReorderList : public Widget {
 public:
  explicit ReorderList(std::string name = {});
  std::string_view typeName() const override { return "ReorderList"; }

  float holdSeconds = 0.4f;
  /// An item moved from one index to another (after the move).
  Signal<int, int> onReordered;

  /// Moves an item as a drop would, telling listeners.
  void move(int from, int to);
  /// The item being dragged, or null.
  Widget* dragged() const { return dragged_.get(); }
  /// Where the dragged item would land now.
  int dropIndex() const { return dropIndex_; }

  bool handlesDrag() const override { return true; }
  void onInitializePotentialDrag(const PointerEvent& e) override;
  void onBeginDrag(const PointerEvent& e) override;
  void onDrag(const PointerEvent& e) override;
  void onEndDrag(const PointerEvent& e) override;
  bool onKey(const KeyEvent& k) override;
  void tick(const FrameTime& t) override;

 private:
  Widget* itemAt(Vec2 canvasPoint) const;
  Widget* itemHolding(const Widget& w) const;
  void passToAncestors(void (Widget::*fn)(const PointerEvent&), const PointerEvent& e);
  WidgetRef pressedItem_;
  bool pressedOnHandle_ = false;
  double heldFor_ = 0;
  bool pressing_ = false;
  int pointerId_ = kMousePointer;
  bool routed_ = false;
  WidgetRef dragged_;
  int fromIndex_ = -1;
  int dropIndex_ = -1;
  float grabOffset_ = 0;
};

/// Page dots: one per page, the current one wide and in the accent colour.
class PageDots : public Widget {
 public:
  explicit PageDots(std::string name = {}) : Widget(std::move(name)) {}
  std::string_view typeName() const override { return "PageDots"; }

  int count = 0;
  int current = 0;
  float dot = 10;
  float activeWidth = 28;
  float gap = 8;
  ColorValue onColor = Color{1, 0.478f, 0.102f, 1};
  ColorValue offColor = Color{1, 1, 1, 0.35f};

  SizeInfo measure(Axis axis, float crossSize, const LayoutContext& ctx) const override;
  void tick(const FrameTime& t) override;
  void applyStyle(const Theme& theme) override;
  void applyTheme(const Theme& theme) override;
  void paint(Painter& p) const override;

 private:
  std::vector<float> widths_;  // eased width of each dot
};

}  // namespace engine::ui
