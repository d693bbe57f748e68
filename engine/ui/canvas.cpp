// Canvas: scaling, the UI frame and the layout passes.
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/layout_group.h"
#include "engine/ui/theme.h"
#include "engine/ui/tween.h"

namespace engine::ui {

namespace {
// Layout passes per frame: size-change handlers may move anchors again, but a tree that keeps
// changing after this many passes oscillates, and the next frame carries on.
constexpr int kMaxLayoutPasses = 6;
// Size differences up to this many layout units count as none, so float rounding neither fires
// size events nor uses up passes.
constexpr float kSizeEpsilon = 1e-3f;
}  // namespace

float CanvasScaler::scaleFactor(Vec2 px) const {
  if (px.x <= 0 || px.y <= 0 || referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1;
  const float lw = std::log2(px.x / referenceResolution.x);
  const float lh = std::log2(px.y / referenceResolution.y);
  const float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  // A 1440 × 720 screen on a 720 × 720 reference has lw = 1 and lh = 0: match 0 gives 2, match 1
  // gives 1 and match 0.5 gives 2^0.5, about 1.41.
  return std::exp2(lw + (lh - lw) * m);
}

Xform Xform::of(const Widget& w) {
  const Rect& r = w.rect();
  const Vec2 p{r.x + w.pivot.x * r.w, r.y + w.pivot.y * r.h};
  const float k = w.stateScale();
  const Vec2 s{w.scale.x * k, w.scale.y * k};
  // The offset p - p × s holds the pivot still: with the pivot at x = 100 and scale 0.98 it is 2,
  // and 100 maps to 98 + 2.
  return {s, {p.x - p.x * s.x + w.translation.x, p.y - p.y * s.y + w.translation.y}};
}

Canvas::Canvas()
    : root_(std::make_unique<Widget>("root")), events_(std::make_unique<EventSystem>(*this)) {
  root_->canvas_ = this;
}

Canvas::~Canvas() {
  collect();
  root_->teardown();
  root_.reset();
}

void Canvas::setRoot(std::unique_ptr<Widget> root) {
  events_->forget(*root_);
  root_->canvas_ = nullptr;
  // The caller may be a handler inside the old tree, so that tree waits in the graveyard until
  // collect(). The new root must not be null, as it is dereferenced at once.
  graveyard_.push_back(std::move(root_));
  root_ = std::move(root);
  root_->parent_ = nullptr;
  root_->canvas_ = this;
}

void Canvas::setPixelSize(Vec2 pixels) {
  pixels_ = {std::max(1.0f, pixels.x), std::max(1.0f, pixels.y)};
}

Vec2 Canvas::size() const {
  const float s = scaleFactor();
  return {pixels_.x / s, pixels_.y / s};
}

Vec2 Canvas::toCanvas(Vec2 p) const {
  const float s = scaleFactor();
  // The y axis flips about the drawable's height: with 2 pixels per point, 720 pixels of height
  // and a scale factor of 1, point (100, 60) becomes (200, 720 - 120) = (200, 600).
  return {p.x * pixelsPerPoint / s, (pixels_.y - p.y * pixelsPerPoint) / s};
}

Vec2 Canvas::toPixels(Vec2 c) const {
  const float s = scaleFactor();
  return {c.x * s / pixelsPerPoint, (pixels_.y - c.y * s) / pixelsPerPoint};
}

void Canvas::setTheme(const Theme* theme, bool restyle) {
  theme_ = theme;
  applyTheme(restyle);
}

void Canvas::applyTheme(bool restyle) {
  if (theme_) applyThemeTo(*root_, restyle);
}

void Canvas::applyThemeTo(Widget& w, bool restyle) {
  if (restyle) w.applyStyle(*theme_);
  w.applyTheme(*theme_);
  for (const auto& c : w.children_) applyThemeTo(*c, restyle);
}

void Canvas::addTweens(Tweens& t) {
  // A set listed twice would advance twice per frame. Only the pointer is kept, so its owner must
  // call removeTweens before the set dies.
  if (std::find(tweens_.begin(), tweens_.end(), &t) == tweens_.end()) tweens_.push_back(&t);
}

void Canvas::removeTweens(Tweens& t) {
  std::erase(tweens_, &t);
}

void Canvas::enableWalk(Widget& w, bool parentShown,
                        std::vector<std::pair<WidgetRef, Component*>>& toStart) {
  const bool shown = parentShown && w.active_;
  // A subtree hidden now and last frame has nothing to hear.
  if (!shown && !w.shownLastFrame_) return;
  if (shown != w.shownLastFrame_) {
    w.shownLastFrame_ = shown;
    w.onShownChanged(shown);
    for (std::size_t i = 0; i < w.components_.size(); ++i) {
      Component& c = *w.components_[i];
      if (c.enabled_ == shown) continue;
      c.enabled_ = shown;
      if (shown)
        c.onEnable();
      else
        c.onDisable();
    }
  }
  // Starting waits until the walk is over and the tree laid out; the WidgetRef lets update()
  // notice a widget that is gone by then.
  if (shown)
    for (const auto& c : w.components_)
      if (!c->started_) toStart.emplace_back(w.ref(), c.get());
  // By index: a handler may add or remove children.
  for (std::size_t i = 0; i < w.children_.size(); ++i) enableWalk(*w.children_[i], shown, toStart);
}

void Canvas::updateWalk(Widget& w, const FrameTime& t) {
  if (!w.active_) return;
  // A component added during this walk has not started, so it waits for the next frame's
  // enableWalk.
  for (std::size_t i = 0; i < w.components_.size(); ++i)
    if (w.components_[i]->started_) w.components_[i]->update(t);
  w.tick(t);
  for (std::size_t i = 0; i < w.children_.size(); ++i) updateWalk(*w.children_[i], t);
}

void Canvas::lateUpdate(Widget& w, const FrameTime& t) {
  if (!w.active_) return;
  for (std::size_t i = 0; i < w.components_.size(); ++i)
    if (w.components_[i]->started_) w.components_[i]->lateUpdate(t);
  for (std::size_t i = 0; i < w.children_.size(); ++i) lateUpdate(*w.children_[i], t);
}

void Canvas::update(const FrameTime& t) {
  last_ = t;
  std::vector<std::pair<WidgetRef, Component*>> toStart;
  enableWalk(*root_, true, toStart);
  // Components start on a laid-out tree, as their first look at a rect should see its size.
  if (!toStart.empty()) layout();
  // The layout or an earlier start() may have removed a widget or component, so comp is looked up
  // by address among the widget's components before it is dereferenced.
  for (auto& [ref, comp] : toStart) {
    Widget* w = ref.get();
    if (!w) continue;
    const auto& cs = w->components_;
    const bool alive =
        std::any_of(cs.begin(), cs.end(), [&](const auto& c) { return c.get() == comp; });
    if (!alive || comp->started_) continue;
    comp->started_ = true;
    comp->start();
  }
  updateWalk(*root_, t);
  events_->dropHidden();
  const auto tweens = tweens_;
  for (Tweens* tw : tweens) tw->update(t.dt, t.realDt, reducedMotion);
  layout();
  lateUpdate(*root_, t);
  // The queue is emptied before the calls run, so a call that uses atEndOfFrame again is held for
  // the next frame.
  auto calls = std::move(endOfFrame_);
  endOfFrame_.clear();
  for (auto& fn : calls) fn();
  collect();
}

void Canvas::layout() {
  const LayoutContext ctx = layoutContext();
  const Vec2 sz = size();
  std::vector<WidgetRef> changed;
  for (int pass = 0; pass < kMaxLayoutPasses; ++pass) {
    changed.clear();
    layoutWidget(*root_, {0, 0, sz.x, sz.y}, ctx, changed);
    if (changed.empty()) break;
    // Handlers run only after the whole pass, so none sees a half laid-out tree; what they move is
    // picked up by the next pass.
    for (const WidgetRef& ref : changed) {
      Widget* w = ref.get();
      if (!w || !w->visible()) continue;
      w->onSizeChanged.emit(w->rect_.size());
      for (std::size_t i = 0; i < w->components_.size(); ++i)
        if (w->components_[i]->enabled_) w->components_[i]->onRectSizeChanged();
    }
  }
}

void Canvas::layoutWidget(Widget& w, const Rect& parent, const LayoutContext& ctx,
                          std::vector<WidgetRef>& changed) {
  if (!w.active_) return;
  Rect r = w.rectIn(parent);
  if (w.fitWidth == Fit::Preferred || w.fitHeight == Fit::Preferred) {
    // The parent's rect is final here, which setSize reads.
    w.rect_ = r;
    if (w.fitWidth == Fit::Preferred)
      w.setSize(Axis::Horizontal, w.sizeInfo(Axis::Horizontal, -1, ctx).preferred);
    if (w.fitHeight == Fit::Preferred) {
      // Width is fitted first, as the preferred height is asked for at that width, read back here
      // after setSize.
      const float width = w.rectIn(parent).w;
      w.setSize(Axis::Vertical, w.sizeInfo(Axis::Vertical, width, ctx).preferred);
    }
    r = w.rectIn(parent);
  }
  w.rect_ = r;
  if (w.group_) w.group_->arrange(w, ctx);
  for (std::size_t i = 0; i < w.children_.size(); ++i)
    layoutWidget(*w.children_[i], r, ctx, changed);
  const Vec2 s = r.size();
  // The comparison is with the last reported size, not the last pass, so slow drift adds up until
  // it is reported. Children come before their parent in the list.
  if (std::abs(s.x - w.lastSize_.x) > kSizeEpsilon ||
      std::abs(s.y - w.lastSize_.y) > kSizeEpsilon) {
    w.lastSize_ = s;
    changed.push_back(w.ref());
  }
}

Rect Canvas::currentRect(const Widget& w) const {
  if (!w.parent()) {
    const Vec2 sz = size();
    return w.rectIn({0, 0, sz.x, sz.y});
  }
  return w.rectIn(currentRect(*w.parent()));
}

Xform Canvas::transformOf(const Widget& w) const {
  std::vector<const Widget*> chain;
  for (const Widget* p = &w; p; p = p->parent_) chain.push_back(p);
  Xform x;
  // Root first, so each ancestor's scale also applies to the offsets below it: under a scale of 2
  // about the origin, a translation of 10 moves the widget by 20.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) x = x.then(Xform::of(**it));
  return x;
}

Rect Canvas::clipOf(const Widget& w) const {
  const Vec2 sz = size();
  Rect clip{0, 0, sz.x, sz.y};
  for (const Widget* p = w.parent_; p; p = p->parent_)
    if (p->clipChildren) clip = clip.intersect(transformOf(*p).apply(p->rect_));
  return clip;
}

void Canvas::retire(std::unique_ptr<Widget> w) {
  forget(*w);
  graveyard_.push_back(std::move(w));
}

void Canvas::forget(Widget& subtree) {
  events_->forget(subtree);
}

void Canvas::collect() {
  // Destroying may retire more (a component's onDestroy clearing a list), hence the loop.
  while (!graveyard_.empty()) {
    // The batch is moved out because teardown may call retire(), which appends to graveyard_. The
    // whole batch is torn down before the first widget in it is destroyed.
    auto dead = std::move(graveyard_);
    graveyard_.clear();
    for (auto& w : dead) w->teardown();
    dead.clear();
  }
}

}  // namespace engine::ui
