// ScrollView and SnapList: bounds, drags with rubber-banding, coasting, springing back, the
// wheel, revealing, normalized positions, snapping.
#include "engine/ui/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/ui/canvas.h"
#include "engine/ui/layout_group.h"

namespace engine::ui {

namespace {

// How far a drag past the end moves the content: less and less, never beyond the view's size.
float rubberDelta(float over, float viewSize) {
  // Without a size there is nothing to scale by, and the division below would fail.
  if (viewSize <= 0) return 0;
  // A pull of 100 past the end of a 400 view moves the content about 48; longer pulls approach 400
  // without reaching it. The last factor restores the direction.
  return (1 - 1 / (std::abs(over) * 0.55f / viewSize + 1)) * viewSize * (over < 0 ? -1.0f : 1.0f);
}

// A critically damped spring toward `target` (the usual smooth-damp).
float smoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  // The floor keeps omega finite when the smooth time is zero.
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2 / smoothTime;
  const float x = omega * dt;
  const float e = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
  const float change = current - target;
  const float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * e;
  float out = target + (change + temp) * e;
  // A step that would cross the target lands exactly on it and leaves no velocity.
  if ((target - current > 0) == (out > target)) {
    out = target;
    velocity = dt > 0 ? (out - target) / dt : 0;
  }
  return out;
}

// Both rects are in one coordinate space, so their edges can be compared directly.
struct Bounds {
  Rect view;
  Rect content;
};

}  // namespace

ScrollView::ScrollView(std::string name) : Image(std::move(name)) {
  // The image takes raycasts although its colour is fully transparent.
  raycastTarget = true;
  clipChildren = true;
  color = Color{0, 0, 0, 0};
}

// The remembered widget wins; otherwise the lookup by name runs on each call and may give null,
// which callers check.
Widget* ScrollView::content() const {
  if (Widget* w = content_.get()) return w;
  return find("content");
}

Vec2 ScrollView::contentPosition() const {
  const Widget* c = content();
  return c ? c->anchoredPosition() : Vec2{};
}

void ScrollView::setContentPosition(Vec2 p) {
  if (Widget* c = content()) c->setAnchoredPosition(p);
}

namespace {

// The view and the content (as placed by its anchors now) in the view's parent space; content
// smaller than the view counts as the view's size about its pivot, so it rests where it is.
bool bounds(const Widget& content, Bounds& b) {
  // The view is the content's parent, which need not be the scroll view itself.
  const Widget* viewport = content.parent();
  if (!viewport) return false;
  b.view = viewport->rect();
  b.content = content.rectIn(b.view);
  for (int axis = 0; axis < 2; ++axis) {
    float& pos = axis == 0 ? b.content.x : b.content.y;
    float& size = axis == 0 ? b.content.w : b.content.h;
    const float view = axis == 0 ? b.view.w : b.view.h;
    const float pivot = axis == 0 ? content.pivot.x : content.pivot.y;
    // A 100-wide content at x 150 in a 400 view with pivot 0.5 becomes 400 wide at x 0. After this
    // the content covers at least the view's size, which overshoot relies on.
    if (size < view) {
      pos -= (view - size) * pivot;
      size = view;
    }
  }
  return true;
}

}  // namespace

// Returns the correction to add so that content shifted by delta covers the view again; zero means
// it is within bounds. Callers add it to clamp fully, or soften it for an elastic pull.
Vec2 ScrollView::overshoot(Vec2 delta) const {
  const Widget* c = content();
  Bounds b;
  if (!c || !bounds(*c, b) || movement == Movement::Unrestricted) return {};
  Vec2 off;
  const float minX = b.content.x + delta.x, maxX = b.content.xMax() + delta.x;
  const float minY = b.content.y + delta.y, maxY = b.content.yMax() + delta.y;
  if (horizontal) {
    // Content starting 30 inside the left edge gives -30. Since it is never narrower than the view
    // here, only one side can show a gap, so else-if is enough.
    if (minX > b.view.x)
      off.x = b.view.x - minX;
    else if (maxX < b.view.xMax())
      off.x = b.view.xMax() - maxX;
  }
  if (vertical) {
    if (minY > b.view.y)
      off.y = b.view.y - minY;
    else if (maxY < b.view.yMax())
      off.y = b.view.yMax() - maxY;
  }
  return off;
}

// Uses the content's real size, not the widened one from bounds; the half unit keeps rounding from
// counting as scrollable.
bool ScrollView::canScroll(Axis axis) const {
  const Widget* c = content();
  if (!c) return false;
  if (axis == Axis::Horizontal ? !horizontal : !vertical) return false;
  const Rect view = c->parent() ? c->parent()->rect() : rect();
  const Rect r = c->rectIn(view);
  return axis == Axis::Horizontal ? r.w > view.w + 0.5f : r.h > view.h + 0.5f;
}

Vec2 ScrollView::normalizedPosition() const {
  const Widget* c = content();
  Bounds b;
  // Without content the answer is the top-left position.
  if (!c || !bounds(*c, b)) return {0, 1};
  auto along = [](float viewMin, float viewSize, float contentMin, float contentSize) {
    const float hidden = contentSize - viewSize;
    // With nothing hidden there is no range to divide by, so the result is just one end or the
    // other.
    if (hidden <= 0.0001f) return viewMin > contentMin + 0.001f ? 1.0f : 0.0f;
    // With a view of 400 at 0 and content of 1000 at -300, 300 of 600 hidden units lie before the
    // view: 0.5. Vertically, 1 is the top.
    return (viewMin - contentMin) / hidden;
  };
  return {along(b.view.x, b.view.w, b.content.x, b.content.w),
          along(b.view.y, b.view.h, b.content.y, b.content.h)};
}

void ScrollView::setNormalizedPosition(Vec2 v) {
  Widget* c = content();
  Bounds b;
  if (!c || !bounds(*c, b)) return;
  Vec2 pos = c->anchoredPosition();
  const float hiddenX = b.content.w - b.view.w;
  const float hiddenY = b.content.h - b.view.h;
  // The bracket is where the content's low edge should stand; the difference from where it stands
  // now is added to the anchored position. An axis with nothing hidden keeps its place.
  if (hiddenX > 0) pos.x += (b.view.x - v.x * hiddenX) - b.content.x;
  if (hiddenY > 0) pos.y += (b.view.y - v.y * hiddenY) - b.content.y;
  c->setAnchoredPosition(pos);
  // Leftover speed would carry the content away from the place just set.
  velocity = {};
  notifyIfMoved();
}

// Pressing catches coasting content before it is known whether a drag follows.
void ScrollView::onInitializePotentialDrag(const PointerEvent&) {
  velocity = {};
}

void ScrollView::onBeginDrag(const PointerEvent& e) {
  // dragging_ stays false for other buttons, so their onDrag calls do nothing.
  if (e.button != InputEvent::Button::Left) return;
  dragging_ = true;
  // From the press, so the distance that made it a drag is not lost.
  pointerStart_ = e.pressPosition;
  contentStart_ = contentPosition();
}

void ScrollView::onDrag(const PointerEvent& e) {
  if (!dragging_) return;
  Widget* c = content();
  if (!c) return;
  const Vec2 now = c->anchoredPosition();
  const Vec2 d = e.position - pointerStart_;
  // The position is computed from the start of the drag rather than step by step, so pulling past
  // an end and back retraces the same path. A locked axis keeps its current value.
  Vec2 pos{horizontal ? contentStart_.x + d.x : now.x, vertical ? contentStart_.y + d.y : now.y};
  const Vec2 off = overshoot(pos - now);
  // First clamp fully, then let the elastic mode give back a damped part: a pull 100 past the left
  // edge clamps by -100, then returns about 48 in a 400 view.
  pos += off;
  if (movement == Movement::Elastic) {
    const Rect view = c->parent() ? c->parent()->rect() : rect();
    if (off.x != 0) pos.x -= rubberDelta(off.x, view.w);
    if (off.y != 0) pos.y -= rubberDelta(off.y, view.h);
  }
  c->setAnchoredPosition(pos);
  notifyIfMoved();
}

// The measured velocity is kept, so tick can coast or spring back from here.
void ScrollView::onEndDrag(const PointerEvent&) {
  dragging_ = false;
}

void ScrollView::onShownChanged(bool shown) {
  // A drag left open on a hidden view would keep tick from coasting or springing back.
  if (!shown) dragging_ = false;
}

void ScrollView::onScroll(const PointerEvent& e) {
  Vec2 w = e.scrollDelta;
  // A vertical wheel moves a horizontal-only view sideways.
  if (horizontal && !vertical && w.x == 0) w = {-w.y, 0};
  const bool mine =
      (w.y != 0 && canScroll(Axis::Vertical)) || (w.x != 0 && canScroll(Axis::Horizontal));
  if (!mine) {
    // A view that cannot move this way hands the wheel on (a list inside a carousel).
    for (Widget* a = parent(); a; a = a->parent())
      if (a->handlesScroll()) {
        // The nearest ancestor that takes the wheel gets it and may pass it on in turn.
        a->onScroll(e);
        return;
      }
    return;
  }
  Widget* c = content();
  Vec2 pos = c->anchoredPosition();
  // With y up, a positive wheel step lowers the content and so shows what lies above.
  if (vertical) pos.y -= w.y * wheelStep;
  if (horizontal) pos.x -= w.x * wheelStep;
  // The wheel clamps hard at the ends, even in elastic mode.
  if (movement != Movement::Unrestricted) pos += overshoot(pos - c->anchoredPosition());
  c->setAnchoredPosition(pos);
  velocity = {};
  notifyIfMoved();
}

// Scrolls by the least amount that brings w inside the view with a margin, and does nothing if it
// already is or is not inside the content.
void ScrollView::reveal(const Widget& w) {
  Widget* c = content();
  const Canvas* cv = canvas();
  if (!c || !cv || !c->contains(w)) return;
  const Rect view = cv->transformOf(*this).apply(rect());
  Rect target = cv->transformOf(w).apply(w.rect());
  // The content may have moved since the last layout (an earlier reveal this frame).
  if (c->parent()) {
    // rect() holds the last layout's place, while rectIn follows the anchors as they are now; the
    // difference is the movement since that layout.
    const Rect now = c->rectIn(c->parent()->rect());
    target.x += now.x - c->rect().x;
    target.y += now.y - c->rect().y;
  }
  constexpr float kMargin = 8;
  Vec2 delta;
  if (vertical) {
    if (target.y < view.y + kMargin)
      delta.y = view.y + kMargin - target.y;
    else if (target.yMax() > view.yMax() - kMargin)
      delta.y = view.yMax() - kMargin - target.yMax();
  }
  if (horizontal) {
    if (target.x < view.x + kMargin)
      delta.x = view.x + kMargin - target.x;
    else if (target.xMax() > view.xMax() - kMargin)
      delta.x = view.xMax() - kMargin - target.xMax();
  }
  if (delta == Vec2{}) return;
  Vec2 pos = c->anchoredPosition() + delta;
  // The bounds win over the margin, so the first and last items may end up closer to the edge.
  pos += overshoot(pos - c->anchoredPosition());
  c->setAnchoredPosition(pos);
  velocity = {};
  notifyIfMoved();
}

void ScrollView::tick(const FrameTime& t) {
  Widget* c = content();
  if (!c) return;
  const float dt = static_cast<float>(t.realDt);
  // A zero step would move nothing and cannot yield a speed.
  if (dt <= 0) return;
  // An empty delta asks how far the content is out of bounds where it stands.
  const Vec2 off = overshoot({});
  if (!dragging_ && (off != Vec2{} || velocity != Vec2{})) {
    Vec2 pos = c->anchoredPosition();
    for (int axis = 0; axis < 2; ++axis) {
      float& p = axis == 0 ? pos.x : pos.y;
      float& v = axis == 0 ? velocity.x : velocity.y;
      const float o = axis == 0 ? off.x : off.y;
      // Each axis decides for itself: one can spring back while the other still coasts.
      if (movement == Movement::Elastic && o != 0) {
        p = smoothDamp(p, p + o, v, elasticity, dt);
        if (std::abs(v) < 1) v = 0;
      } else if (inertia) {
        // decelerationRate is the share of speed left after one second; raising it to dt makes the
        // slowdown independent of frame rate.
        v *= std::pow(decelerationRate, dt);
        // An exponential decay never quite ends, so below 1 unit per second it is cut off.
        if (std::abs(v) < 1) v = 0;
        p += v * dt;
      } else {
        v = 0;
      }
    }
    // Coasting may have run past an end in this step, so clamped views are pulled back before the
    // position is written.
    if (movement == Movement::Clamped) pos += overshoot(pos - c->anchoredPosition());
    c->setAnchoredPosition(pos);
  }
  // Runs last, so it compares final positions from one tick to the next.
  measureVelocity(t.realDt);
  notifyIfMoved();
}

void ScrollView::measureVelocity(double realDt) {
  const Vec2 pos = contentPosition();
  if (dragging_ && inertia && realDt > 0) {
    const Vec2 v = (pos - prevPosition_) * static_cast<float>(1 / realDt);
    // Blends ten times the frame time of the new speed into the old: a sixth at 60 frames per
    // second, all of it from 0.1 seconds up. This smooths uneven pointer steps before a fling.
    const float k = std::min(1.0f, static_cast<float>(realDt) * 10);
    velocity = velocity + (v - velocity) * k;
  }
  // Updated even when not dragging, so the first frame of a drag does not count earlier movement
  // as speed.
  prevPosition_ = pos;
}

void ScrollView::notifyIfMoved() {
  // Before the first layout the position means nothing yet.
  const Widget* c = content();
  if (!c || (c->rect().w <= 0 && c->rect().h <= 0)) return;
  const Vec2 n = normalizedPosition();
  // Tiny rounding differences do not count as movement, so listeners hear nothing while the
  // content rests.
  if (std::abs(n.x - lastNormalized_.x) < 1e-5f && std::abs(n.y - lastNormalized_.y) < 1e-5f)
    return;
  // Stored before the signal, so a listener that sets the same position again does not trigger
  // another round.
  lastNormalized_ = n;
  onValueChanged.emit(n);
}

// --- SnapList ----------------------------------------------------------------------------

SnapList::SnapList(std::string name) : ScrollView(std::move(name)) {
  horizontal = true;
  vertical = false;
}

int SnapList::itemCount() const {
  const Widget* c = content();
  if (!c) return 0;
  int n = 0;
  for (const auto& k : c->children())
    if (k->activeSelf()) ++n;
  return n;
}

// Gives the content's anchored x at which active item i stands in the middle of the view. An index
// past the last item gives the current x, which means no movement.
float SnapList::targetFor(int i) const {
  const Widget* c = content();
  if (!c) return 0;
  int n = 0;
  for (const auto& k : c->children()) {
    if (!k->activeSelf()) continue;
    if (n++ != i) continue;
    // The content moves by as much as the item's centre lies off the view's centre.
    const Rect view = c->parent() ? c->parent()->rect() : rect();
    const Rect cr = c->rectIn(view);
    // The item's offset within the content comes from the last layout and holds while the content
    // slides; cr.x supplies where the content is now. With the view's centre at 200, an offset of
    // 350 and cr.x at 0, the content must move by -150.
    const float inContent = k->rect().center().x - c->rect().x;
    return c->anchoredPosition().x + (view.center().x - inContent - cr.x);
  }
  return c->anchoredPosition().x;
}

int SnapList::nearestTo(float x) const {
  int best = 0;
  float bestD = std::numeric_limits<float>::max();
  for (int i = 0; i < itemCount(); ++i) {
    const float d = std::abs(targetFor(i) - x);
    // The strict comparison keeps the lower index on a tie.
    if (d < bestD) bestD = d, best = i;
  }
  return best;
}

// Every change of choice ends up here: the index is clamped, any coasting stops, and the content
// glides or jumps to its target. Without items it does nothing.
void SnapList::select(int index, bool animate, bool notify) {
  const int n = itemCount();
  if (n == 0) return;
  index = std::clamp(index, 0, n - 1);
  const bool changed = index != selected_;
  selected_ = index;
  snapFrom_ = contentPosition().x;
  snapTo_ = targetFor(index);
  velocity = {};
  // Until the first placement there is no meaningful starting point, so the content jumps even if
  // animation was asked for.
  if (animate && placed_) {
    snapping_ = true;
    snapT_ = 0;
  } else {
    snapping_ = false;
    setContentPosition({snapTo_, contentPosition().y});
  }
  // Sent last, once the new state is complete; choosing the same item again snaps back to it
  // without a signal.
  if (changed && notify) onSelected.emit(selected_);
}

void SnapList::onEndDrag(const PointerEvent& e) {
  ScrollView::onEndDrag(e);
  // A fling carries the choice on by where coasting would roughly take it; a slow drag lets
  // go at the nearest item.
  constexpr float kFlingSpeed = 400;
  // At 1000 units per second the choice is made 200 units further along; at 300 the speed is
  // ignored and the current position decides.
  const float v = std::abs(velocity.x) > kFlingSpeed ? velocity.x : 0;
  const float projected = contentPosition().x + v * 0.2f;
  // select clears the velocity, so the base class does not coast against the snap.
  select(nearestTo(projected));
}

void SnapList::onScroll(const PointerEvent& e) {
  // Sideways movement wins over vertical. The vertical sign is flipped, so a negative vertical
  // step goes to the next item; at an end select's clamp holds the index.
  const float w = e.scrollDelta.x != 0 ? e.scrollDelta.x : -e.scrollDelta.y;
  if (w != 0) select(selected_ + (w > 0 ? 1 : -1));
}

// At either end the key is reported as unhandled.
bool SnapList::onKey(const KeyEvent& k) {
  if (k.key == Key::Left && selected_ > 0) {
    select(selected_ - 1);
    return true;
  }
  if (k.key == Key::Right && selected_ + 1 < itemCount()) {
    select(selected_ + 1);
    return true;
  }
  return false;
}

void SnapList::tick(const FrameTime& t) {
  Widget* c = content();
  if (!c) return;
  // Room on both sides so the first and the last item can stand in the middle.
  if (auto* row = dynamic_cast<LinearLayoutGroup*>(c->layoutGroup());
      row && !c->children().empty()) {
    const Widget& first = *c->children().front();
    const Widget& last = *c->children().back();
    const float view = rect().w;
    const Insets before = row->padding;
    // A 100-wide first item in a 400 view gets 150 of padding, which lets it stand exactly in the
    // middle.
    row->padding.left = std::max(0.0f, (view - first.rect().w) / 2);
    row->padding.right = std::max(0.0f, (view - last.rect().w) / 2);
    // Items move with the padding at the next layout; place or snap only after it.
    if (!(row->padding == before)) return;
  }
  if (!placed_) {
    // A first child with no width has not been laid out, so the initial choice waits for a later
    // tick.
    if (itemCount() > 0 && c->children().front()->rect().w > 0) {
      placed_ = true;
      // Jumps to the starting item without telling listeners; select also clamps an index beyond
      // the items present.
      select(selected_, false, false);
    }
    return;
  }
  // Outside a snap the base class does the work, including measuring speed during a drag.
  if (!snapping_) {
    ScrollView::tick(t);
    return;
  }
  snapT_ += t.realDt;
  // A snap time of zero or less finishes in this very tick.
  const float p = snapSeconds > 0 ? static_cast<float>(std::min(1.0, snapT_ / snapSeconds)) : 1.0f;
  // The target is worked out again each tick, so a layout change during the glide still ends on
  // the item.
  snapTo_ = targetFor(selected_);
  setContentPosition(
      {snapFrom_ + (snapTo_ - snapFrom_) * Easing::easeOut().apply(p), contentPosition().y});
  if (p >= 1) snapping_ = false;
  // Keeps the previous position up to date during the glide, so a drag that follows does not read
  // the snap as its own speed.
  measureVelocity(t.realDt);
  notifyIfMoved();
}

}  // namespace engine::ui
