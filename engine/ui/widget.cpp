// Widget: the tree, the anchored rectangle and its helpers, components.
#include "engine/ui/widget.h"

#include <algorithm>

#include "engine/ui/canvas.h"
#include "engine/ui/layout_group.h"

namespace engine::ui {

// Keeps the widget tree, works out rectangles from anchors and runs the life cycle of components.
// A parent owns its children, and each child holds a plain pointer back that adopting and
// detaching keep in step. The canvas is found by climbing to the root, so a widget cut from the
// tree no longer reaches it, and removal asks the parent instead. Removed children go to the
// canvas to be destroyed later, or are torn down at once when there is none.
Canvas* Component::canvas() const {
  return widget_ ? widget_->canvas() : nullptr;
}

Widget::Widget(std::string name) : name_(std::move(name)) {}

Widget::~Widget() {
  teardown();
  // The refs handed out share this pointer, so clearing it tells them all that the widget is gone.
  if (self_) *self_ = nullptr;
}

// Children go first, so a component's last calls come after those of the widgets below it. The
// destructor may run this a second time; the component lists are empty by then and nothing is
// called twice.
void Widget::teardown() {
  for (auto& c : children_) c->teardown();
  destroyComponents();
}

void Widget::destroyChild(Widget& child) {
  Canvas* c = canvas();
  auto gone = detach(child);
  if (!gone) return;
  // On a canvas it dies after the event or frame (a handler inside it may be running).
  if (c)
    c->retire(std::move(gone));
  else
    gone->teardown();
}

void Widget::destroyComponents() {
  for (auto& c : components_) {
    // onDisable is called just for enabled components, while onDestroy follows for both kinds.
    if (c->enabled_) c->onDisable();
    c->enabled_ = false;
    c->onDestroy();
  }
  components_.clear();
}

Widget& Widget::adopt(std::unique_ptr<Widget> child) {
  child->parent_ = this;
  // Taken before the move empties the pointer. The widget itself stays put when the vector grows,
  // so the reference remains valid.
  Widget& ref = *child;
  children_.push_back(std::move(child));
  return ref;
}

std::unique_ptr<Widget> Widget::detach(Widget& child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const auto& c) { return c.get() == &child; });
  if (it == children_.end()) return nullptr;
  std::unique_ptr<Widget> out = std::move(*it);
  children_.erase(it);
  out->parent_ = nullptr;
  // Looked up from this widget, since the detached one has lost its parent.
  if (Canvas* c = canvas()) c->forget(*out);
  return out;
}

void Widget::clearChildren() {
  Canvas* c = canvas();
  // Detached first, so that a handler running inside one of them (a list item's button that
  // rebuilds its list) finds the tree already consistent; the canvas destroys them after the
  // event, since that handler's widget is still on the stack.
  std::vector<std::unique_ptr<Widget>> old = std::move(children_);
  children_.clear();
  for (auto& w : old) {
    w->parent_ = nullptr;
    if (c)
      c->retire(std::move(w));
    else
      w->teardown();
  }
}

int Widget::siblingIndex() const {
  if (!parent_) return 0;
  const auto& s = parent_->children_;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i].get() == this) return static_cast<int>(i);
  return 0;
}

void Widget::setSiblingIndex(int index) {
  if (!parent_) return;
  auto& s = parent_->children_;
  const int from = siblingIndex();
  // Out-of-range indices go to the nearest end; a negative one means first.
  const int to = std::clamp(index, 0, static_cast<int>(s.size()) - 1);
  if (from == to) return;
  auto moving = std::move(s[from]);
  s.erase(s.begin() + from);
  // The index counts positions after the removal: moving A to 2 in A, B, C, D gives B, C, A, D.
  s.insert(s.begin() + to, std::move(moving));
}

// Searches depth first: a child's whole subtree comes before its next sibling, and the first match
// wins. The widget itself is not tested.
Widget* Widget::find(std::string_view name) const {
  for (const auto& child : children_) {
    if (child->name_ == name) return child.get();
    if (Widget* found = child->find(name)) return found;
  }
  return nullptr;
}

Widget* Widget::findPath(std::string_view path) const {
  const Widget* at = this;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty()) continue;
    // Each part may lie at any depth below the previous match, not just directly under it. There
    // is no going back: if the first match lacks the next part, the search fails even when a later
    // namesake has it.
    at = at->find(part);
    if (!at) return nullptr;
  }
  // An empty path, or one of slashes alone, finds nothing rather than this widget.
  return at == this ? nullptr : const_cast<Widget*>(at);
}

bool Widget::contains(const Widget& other) const {
  for (const Widget* w = &other; w; w = w->parent_)
    if (w == this) return true;
  return false;
}

Canvas* Widget::canvas() const {
  const Widget* w = this;
  while (w->parent_) w = w->parent_;
  return w->canvas_;
}

std::string Widget::path() const {
  std::string out = name_.empty() ? std::string(typeName()) : name_;
  for (const Widget* w = parent_; w; w = w->parent_)
    out = (w->name_.empty() ? std::string(w->typeName()) : w->name_) + "/" + out;
  return out;
}

WidgetRef Widget::ref() {
  // Created on first request and shared by later refs.
  if (!self_) self_ = std::make_shared<Widget*>(this);
  return WidgetRef(self_);
}

bool Widget::visible() const {
  for (const Widget* w = this; w; w = w->parent_)
    if (!w->active_) return false;
  return true;
}

void Widget::setSizeDelta(Vec2 size) {
  const Vec2 pos = anchoredPosition();
  // The pivot point stays where it is and the size is shared out around it: position 10, size 40
  // and pivot 0.5 give offsets -10 and 30.
  offsetMin = {pos.x - size.x * pivot.x, pos.y - size.y * pivot.y};
  offsetMax = {pos.x + size.x * (1 - pivot.x), pos.y + size.y * (1 - pivot.y)};
}

Vec2 Widget::anchoredPosition() const {
  const Vec2 sd = sizeDelta();
  return {offsetMin.x + sd.x * pivot.x, offsetMin.y + sd.y * pivot.y};
}

void Widget::setAnchoredPosition(Vec2 pos) {
  const Vec2 sd = sizeDelta();
  offsetMin = {pos.x - sd.x * pivot.x, pos.y - sd.y * pivot.y};
  offsetMax = offsetMin + sd;
}

void Widget::setSize(Axis axis, float size) {
  // The parent's rectangle must already hold its current size, because the stretch between the
  // anchors is subtracted: 150 wide in a 200 wide parent with anchors 0 and 1 gives a delta of
  // -50.
  const Vec2 parentSize = parent_ ? parent_->rect_.size() : Vec2{};
  Vec2 sd = sizeDelta();
  if (axis == Axis::Horizontal)
    sd.x = size - parentSize.x * (anchorMax.x - anchorMin.x);
  else
    sd.y = size - parentSize.y * (anchorMax.y - anchorMin.y);
  setSizeDelta(sd);
}

void Widget::place(Vec2 anchor, Vec2 pivotPoint, Vec2 pos, Vec2 size) {
  // With both anchors on one point the size does not depend on the parent's.
  anchorMin = anchorMax = anchor;
  pivot = pivotPoint;
  offsetMin = {pos.x - size.x * pivot.x, pos.y - size.y * pivot.y};
  offsetMax = offsetMin + size;
}

void Widget::stretch(const Insets& m) {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  offsetMin = {m.left, m.bottom};
  // Negative because these offsets are measured from the parent's top-right corner: a right margin
  // of 10 in a width of 200 ends at 190.
  offsetMax = {-m.right, -m.top};
}

Rect Widget::rectIn(const Rect& p) const {
  // With a parent at 0 of width 200, both anchors at 0.5 and offsets -20 and 20, the span runs
  // from 80 to 120.
  float x0 = p.x + anchorMin.x * p.w + offsetMin.x;
  float x1 = p.x + anchorMax.x * p.w + offsetMax.x;
  float y0 = p.y + anchorMin.y * p.h + offsetMin.y;
  float y1 = p.y + anchorMax.y * p.h + offsetMax.y;
  // An inverted span collapses to nothing at its pivot point rather than drawing inside out.
  if (x1 < x0) x0 = x1 = x0 + (x1 - x0) * pivot.x;
  // For example, edges 50 and 30 with pivot 0.5 both become 40.
  if (y1 < y0) y0 = y1 = y0 + (y1 - y0) * pivot.y;
  return {x0, y0, x1 - x0, y1 - y0};
}

void Widget::removeLayoutGroup() {
  group_.reset();
}

SizeInfo Widget::measure(Axis axis, float crossSize, const LayoutContext& ctx) const {
  if (group_) return group_->measure(*this, axis, crossSize, ctx);
  return {};
}

SizeInfo Widget::sizeInfo(Axis axis, float crossSize, const LayoutContext& ctx) const {
  SizeInfo s = measure(axis, crossSize, ctx);
  const bool h = axis == Axis::Horizontal;
  const float mn = h ? layout.minWidth : layout.minHeight;
  const float pr = h ? layout.preferredWidth : layout.preferredHeight;
  const float fl = h ? layout.flexibleWidth : layout.flexibleHeight;
  // A negative layout value means not set and keeps the measured one; zero is a real override.
  if (mn >= 0) s.min = mn;
  if (pr >= 0) s.preferred = pr;
  if (fl >= 0) s.flexible = fl;
  // Done after the overrides, so a minimum of 80 lifts a preferred size of 50 to 80.
  s.preferred = std::max(s.preferred, s.min);
  return s;
}

void Widget::applyStyle(const Theme&) {}

void Widget::applyTheme(const Theme&) {}

void Widget::attachComponent(std::unique_ptr<Component> c) {
  c->widget_ = this;
  Component& ref = *c;
  components_.push_back(std::move(c));
  // Called last, so the component already has its widget and is in the list when it wakes.
  ref.awake();
}

}  // namespace engine::ui
