// ReorderList and PageDots.
#include "engine/ui/lists.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/canvas.h"

namespace engine::ui {

namespace {

// Reorders a column of widgets by drag or keyboard, and sizes and eases a row of page dots.
// Reordering counts in positions among the active children that take part in layout, a list
// rebuilt whenever it is needed. A press remembers the item under the pointer, tick times the
// hold, and the start of the drag either picks the item up or routes the whole drag to ancestors.
// While an item is dragged only translations change; the child order changes once, at the drop,
// through the same move that the keyboard uses. The dots share no state with the list.
std::vector<Widget*> itemsOf(const Widget& list) {
  std::vector<Widget*> out;
  for (const auto& c : list.children())
    if (c->activeSelf() && !c->layout.ignoreLayout) out.push_back(c.get());
  return out;
}

int indexOf(const std::vector<Widget*>& items, const Widget* w) {
  auto it = std::find(items.begin(), items.end(), w);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

}  // namespace

ReorderList::ReorderList(std::string name) : Widget(std::move(name)) {
  // onDrag later reads this group's spacing to know how far neighbours must shift.
  setLayoutGroup<VerticalLayoutGroup>();
}

Widget* ReorderList::itemAt(Vec2 p) const {
  const Canvas* c = canvas();
  for (Widget* item : itemsOf(*this)) {
    // The point is in canvas space, so each rect is mapped there first; without a canvas the raw
    // rect is used.
    const Rect r = c ? c->transformOf(*item).apply(item->rect()) : item->rect();
    if (r.contains(p)) return item;
  }
  return nullptr;
}

// Climbs from w to the direct child of this list that contains it; the list itself or a widget
// outside it gives null.
Widget* ReorderList::itemHolding(const Widget& w) const {
  for (const Widget* at = &w; at; at = at->parent())
    if (at->parent() == this) return const_cast<Widget*>(at);
  return nullptr;
}

// Every ancestor that handles drags is called, not just the nearest, and the call through the
// member pointer reaches each one's own override.
void ReorderList::passToAncestors(void (Widget::*fn)(const PointerEvent&), const PointerEvent& e) {
  for (Widget* a = parent(); a; a = a->parent())
    if (a->handlesDrag()) (a->*fn)(e);
}

void ReorderList::move(int from, int to) {
  auto items = itemsOf(*this);
  const int n = static_cast<int>(items.size());
  // Out-of-range and same-place moves do nothing and tell no listener.
  if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
  // Sibling indexes count every child; the target is where the item at `to` stands.
  items[from]->setSiblingIndex(items[to]->siblingIndex());
  onReordered.emit(from, to);
}

void ReorderList::onInitializePotentialDrag(const PointerEvent& e) {
  // Ancestors hear of each press before it is known whose drag this is, so a surrounding scroll
  // view can stop coasting.
  passToAncestors(&Widget::onInitializePotentialDrag, e);
  Widget* item = itemAt(e.position);
  pressedItem_ = item ? item->ref() : WidgetRef{};
  pressedOnHandle_ = false;
  // The walk from the hit widget stops before the item, so the item's own name does not make it a
  // handle.
  if (const Canvas* c = canvas(); c && item)
    for (Widget* h = c->input().hitTest(e.position); h && h != item; h = h->parent())
      if (h->name() == "handle") pressedOnHandle_ = true;
  heldFor_ = 0;
  pressing_ = true;
  pointerId_ = e.pointerId;
  routed_ = false;
}

void ReorderList::tick(const FrameTime& t) {
  if (!pressing_ || dragged_) return;
  Widget* item = pressedItem_.get();
  const Canvas* c = canvas();
  // A press that never became a drag ends here, so the lift from holding is undone here too.
  if (c && !c->input().isPointerDown(pointerId_)) {
    // Let go without dragging.
    pressing_ = false;
    if (item) item->scale = {1, 1};
    return;
  }
  heldFor_ += t.realDt;
  // Held long enough: the item lifts a little, ready to be dragged.
  if (item && heldFor_ >= holdSeconds) item->scale = {1.02f, 1.02f};
}

void ReorderList::onBeginDrag(const PointerEvent& e) {
  Widget* item = pressedItem_.get();
  // Ends the hold timing whichever way the drag goes; heldFor_ keeps its value for the test below.
  pressing_ = false;
  if (!item || !(pressedOnHandle_ || heldFor_ >= holdSeconds)) {
    // Not a pick-up: the drag belongs to the scroll view around the list.
    routed_ = true;
    passToAncestors(&Widget::onBeginDrag, e);
    return;
  }
  const auto items = itemsOf(*this);
  // Both indexes start equal, so a drop without any onDrag in between moves nothing.
  fromIndex_ = dropIndex_ = indexOf(items, item);
  dragged_ = item->ref();
  item->raised = true;
  item->scale = {1.03f, 1.03f};
  // Measuring from the press counts the travel before the drag began: pressed at y 300 and now at
  // 280, the item sits at -20.
  grabOffset_ = e.pressPosition.y;
}

void ReorderList::onDrag(const PointerEvent& e) {
  if (routed_) {
    passToAncestors(&Widget::onDrag, e);
    return;
  }
  Widget* item = dragged_.get();
  if (!item) return;
  const auto items = itemsOf(*this);
  item->translation.y = e.position.y - grabOffset_;
  // The item lands below every item whose middle lies above its own middle (y up).
  const float mid = item->rect().center().y + item->translation.y;
  int drop = 0;
  // Other items are compared by their laid-out rects, without translation, so their own shifting
  // cannot feed back into the count.
  for (Widget* other : items)
    if (other != item && other->rect().center().y > mid) ++drop;
  dropIndex_ = drop;
  // The others make room: those between the old and the new place shift by one item.
  const auto* group = dynamic_cast<const LinearLayoutGroup*>(layoutGroup());
  // The gap to open or close is the dragged item's height plus spacing, whatever the heights of
  // the others.
  const float step = item->rect().h + (group ? group->spacing : 0);
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    if (items[i] == item) continue;
    float shift = 0;
    // From 1 to 3, items 2 and 3 move up one step; from 3 to 1, items 1 and 2 move down. The rest
    // get 0, which also brings back items passed earlier.
    if (fromIndex_ < dropIndex_ && i > fromIndex_ && i <= dropIndex_) shift = step;
    if (dropIndex_ < fromIndex_ && i >= dropIndex_ && i < fromIndex_) shift = -step;
    items[i]->translation.y = shift;
  }
}

void ReorderList::onEndDrag(const PointerEvent& e) {
  if (routed_) {
    routed_ = false;
    passToAncestors(&Widget::onEndDrag, e);
    return;
  }
  Widget* item = dragged_.get();
  dragged_ = {};
  // Translations are cleared before the move, so layout alone positions the items afterwards, even
  // if the dragged widget is gone.
  for (Widget* w : itemsOf(*this)) w->translation = {};
  if (!item) return;
  item->raised = false;
  item->scale = {1, 1};
  // Copied and reset first, so a listener called from move already sees no drag in progress.
  const int from = fromIndex_, to = dropIndex_;
  fromIndex_ = dropIndex_ = -1;
  if (from >= 0 && to >= 0 && from != to) move(from, to);
}

bool ReorderList::onKey(const KeyEvent& k) {
  if (!(k.modifiers & kAlt) || (k.key != Key::Up && k.key != Key::Down)) return false;
  const Canvas* c = canvas();
  Widget* f = c ? c->input().focused() : nullptr;
  Widget* item = f ? itemHolding(*f) : nullptr;
  if (!item) return false;
  const auto items = itemsOf(*this);
  const int i = indexOf(items, item);
  const int to = i + (k.key == Key::Up ? -1 : 1);
  // At either end, or for a child that takes no part in layout, the key is consumed without a
  // move.
  if (i < 0 || to < 0 || to >= static_cast<int>(items.size())) return true;
  move(i, to);
  return true;
}

SizeInfo PageDots::measure(Axis axis, float, const LayoutContext&) const {
  if (count <= 1) return {};
  if (axis == Axis::Vertical) return {dot, dot, 0};
  // With the default sizes four dots take 3 * 18 + 28 = 82.
  const float w = static_cast<float>(count - 1) * (dot + gap) + activeWidth;
  return {w, w, 0};
}

void PageDots::tick(const FrameTime& t) {
  widths_.resize(static_cast<std::size_t>(std::max(0, count)), dot);
  const Canvas* c = canvas();
  const bool instant = c && c->reducedMotion;
  // The exponential makes the easing independent of frame rate: about 95% of the way is covered in
  // 0.2 seconds. A factor of 1 jumps straight to the target.
  const float k = instant ? 1.0f : 1 - static_cast<float>(std::exp(-3.0 * t.realDt / 0.2));
  for (int i = 0; i < count; ++i) {
    const float target = i == current ? activeWidth : dot;
    widths_[static_cast<std::size_t>(i)] += (target - widths_[static_cast<std::size_t>(i)]) * k;
  }
}

void PageDots::applyStyle(const Theme& theme) {
  if (style.empty()) return;
  const Style* s = theme.style(style);
  if (!s) return;
  styleColor(theme, *s, "on", onColor);
  styleColor(theme, *s, "off", offColor);
  // A number the style lacks leaves the present value in place.
  if (auto v = theme.styleNumber(*s, "dot")) dot = *v;
  if (auto v = theme.styleNumber(*s, "activeWidth")) activeWidth = *v;
  if (auto v = theme.styleNumber(*s, "gap")) gap = *v;
}

void PageDots::applyTheme(const Theme& theme) {
  resolve(theme, onColor);
  resolve(theme, offColor);
}

}  // namespace engine::ui
