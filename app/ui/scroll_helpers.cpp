// InertialScrollRect and ScrollRectEx.
#include "app/ui/scroll_helpers.h"

#include <algorithm>
#include <cmath>

namespace kavro {

using engine::ui::PointerEvent;
using engine::ui::Vec2;
using engine::ui::Widget;

// Resizing can move the content with no drag behind it. Restarting the measurement keeps that jump
// out of the next velocity.
InertialScrollRect::InertialScrollRect(std::string name) : ScrollView(std::move(name)) {
  onSizeChanged.connect([this](Vec2) { ResetPrevPosition(); });
}

void InertialScrollRect::onBeginDrag(const PointerEvent& e) {
  ScrollView::onBeginDrag(e);
  _isDragging = true;
  // Anything but the left mouse button counts as a finger.
  _draggingByTouch = !e.leftMouse();
  // The first measurement of this drag then covers only movement made since it began.
  _prevPosition = contentPosition();
}

void InertialScrollRect::onEndDrag(const PointerEvent& e) {
  ScrollView::onEndDrag(e);
  _isDragging = false;
}

void InertialScrollRect::onShownChanged(bool shown) {
  ScrollView::onShownChanged(shown);
  // Hiding the view in mid-drag ends the drag here, so measureVelocity() stops writing velocity
  // without waiting for onEndDrag().
  if (!shown) _isDragging = false;
}

void InertialScrollRect::measureVelocity(double realDt) {
  // A layout pass that resized the content starts the measurement afresh.
  if (const Widget* c = content(); c && c->rect().size() != contentSize_) {
    // contentSize_ starts at -1 by -1, so the first pass that finds content normally lands here as
    // well.
    contentSize_ = c->rect().size();
    ResetPrevPosition();
  }
  const Vec2 pos = contentPosition();
  // Outside a drag velocity is left alone, while _prevPosition below still follows the content.
  if (_isDragging && inertia && realDt > 0) {
    const Vec2 measured = (pos - _prevPosition) * static_cast<float>(1 / realDt);
    if (_draggingByTouch) {
      velocity = measured;
    } else {
      // The mouse speed closes part of the gap per call: 0.016 s gives 0.16 of it, and from 0.1 s
      // on the measured speed is taken whole.
      const float k = std::min(1.0f, static_cast<float>(realDt) * 10);
      velocity = velocity + (measured - velocity) * k;
    }
  }
  _prevPosition = pos;
}

// Calls fn on every ancestor that handles drags, not just the nearest one.
void ScrollRectEx::toAncestors(void (Widget::*fn)(const PointerEvent&), const PointerEvent& e) {
  for (Widget* a = parent(); a; a = a->parent())
    if (a->handlesDrag()) (a->*fn)(e);
}

void ScrollRectEx::onInitializePotentialDrag(const PointerEvent& e) {
  // The direction is not known yet, so both the ancestors and this view are prepared.
  toAncestors(&Widget::onInitializePotentialDrag, e);
  ScrollView::onInitializePotentialDrag(e);
}

void ScrollRectEx::onBeginDrag(const PointerEvent& e) {
  // With horizontal off, a delta of (8, 3) goes to the ancestors and (3, 8) stays here; a tie
  // stays too.
  const float dx = std::abs(e.delta.x), dy = std::abs(e.delta.y);
  // A drag this view cannot follow belongs to the scroll views around it, wholly.
  if ((!horizontal && dx > dy) || (!vertical && dx < dy)) routeToParent = true;
  if (routeToParent)
    toAncestors(&Widget::onBeginDrag, e);
  else
    ScrollView::onBeginDrag(e);
}

void ScrollRectEx::onDrag(const PointerEvent& e) {
  if (routeToParent)
    toAncestors(&Widget::onDrag, e);
  else
    ScrollView::onDrag(e);
}

void ScrollRectEx::onEndDrag(const PointerEvent& e) {
  if (routeToParent)
    toAncestors(&Widget::onEndDrag, e);
  else
    ScrollView::onEndDrag(e);
  // Cleared only after the branch above has used it. onBeginDrag() just sets it, so a flag left on
  // would route the next drag too.
  routeToParent = false;
}

}  // namespace kavro
