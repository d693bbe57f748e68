// Scroll views with better touch behaviour: one that measures its fling on real time (a finger's
// speed as measured, a mouse's smoothed), and one inside another scroll view that hands a drag
// it cannot take to its ancestors (a vertical list inside a horizontal carousel).
#pragma once

#include "engine/ui/scroll_view.h"

namespace kavro {

class InertialScrollRect : public engine::ui::ScrollView {
 public:
  explicit InertialScrollRect(std::string name = {});
  std::string_view typeName() const override { return "InertialScrollRect"; }

  bool _draggingByTouch = false;
  bool _isDragging = false;
  engine::ui::Vec2 _prevPosition{0, 0};

  void onBeginDrag(const engine::ui::PointerEvent& e) override;
  void onEndDrag(const engine::ui::PointerEvent& e) override;
  void onShownChanged(bool shown) override;
  /// After a layout pass changed the view or its content: the next velocity starts here.
  void ResetPrevPosition() { _prevPosition = contentPosition(); }

 protected:
  void measureVelocity(double realDt) override;

 private:
  engine::ui::Vec2 contentSize_{-1, -1};
};

class ScrollRectEx : public engine::ui::ScrollView {
 public:
  using ScrollView::ScrollView;
  std::string_view typeName() const override { return "ScrollRectEx"; }

  /// This drag belongs to the ancestors.
  bool routeToParent = false;

  void onInitializePotentialDrag(const engine::ui::PointerEvent& e) override;
  void onBeginDrag(const engine::ui::PointerEvent& e) override;
  void onDrag(const engine::ui::PointerEvent& e) override;
  void onEndDrag(const engine::ui::PointerEvent& e) override;

 private:
  void toAncestors(void (engine::ui::Widget::*fn)(const engine::ui::PointerEvent&),
                   const engine::ui::PointerEvent& e);
};

}  // namespace kavro
