// EventSystem: hit testing, pointer presses and drags, hover, the wheel, keyboard focus.
#include "engine/ui/event_system.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/ui/canvas.h"

namespace engine::ui {

namespace {

// The search starts at `w` itself, so a widget that handles the event is its own answer; a null
// `w`, as from a missed hit test, gives null.
Widget* handlerAbove(Widget* w, bool (Widget::*has)() const) {
  for (; w; w = w->parent())
    if ((w->*has)()) return w;
  return nullptr;
}

// Depth-first from the top of the drawing order: later siblings and children lie over earlier
// ones. `x` is the transform of w's parent, `clip` what its ancestors leave visible.
// A faded-out subtree (alpha 0) takes no hits.
Widget* hit(const Widget& w, Vec2 p, const Xform& parentX, const Rect& clip, float parentAlpha) {
  // Alpha multiplies down the tree: a 0.5 child under a 0.001 parent comes to 0.0005, under the
  // cutoff, so it and everything below it are skipped.
  const float a = parentAlpha * w.alpha;
  if (!w.activeSelf() || a <= 0.001f) return nullptr;
  const Xform x = parentX.then(Xform::of(w));
  const Rect r = x.apply(w.rect());
  // A widget's own clipping narrows only what its children get; the widget itself is tested
  // against its ancestors' clip. Without `clipChildren`, children lying outside its rect can still
  // be hit.
  Rect inner = clip;
  if (w.clipChildren) inner = clip.intersect(r);
  const auto& kids = w.children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if (Widget* h = hit(**it, p, x, inner, a)) return h;
  if (w.raycastTarget && clip.contains(p) && r.contains(p)) return const_cast<Widget*>(&w);
  return nullptr;
}

bool focusableNow(const Widget& w) {
  return w.focusable() && w.isInteractable() && w.visible();
}

// Collects in tree order, parents before their children. An inactive widget ends the walk for its
// whole subtree, while one that is merely not focusable still has its children searched.
void collectFocusable(Widget& w, std::vector<Widget*>& out) {
  if (!w.activeSelf()) return;
  if (w.focusable() && w.isInteractable()) out.push_back(&w);
  for (const auto& c : w.children()) collectFocusable(*c, out);
}

// Each scope found overwrites the one before, so the walk ends with the last in drawing order: a
// later sibling beats an earlier one, and a nested scope beats the scope around it.
void lastScope(Widget& w, Widget*& best) {
  if (!w.activeSelf()) return;
  if (w.focusScope) best = &w;
  for (const auto& c : w.children()) lastScope(*c, best);
}

}  // namespace

EventSystem::EventSystem(Canvas& canvas) : canvas_(canvas) {}

Widget* EventSystem::hitTest(Vec2 p) const {
  const Vec2 sz = canvas_.size();
  return hit(canvas_.root(), p, Xform{}, Rect{0, 0, sz.x, sz.y}, 1);
}

Widget* EventSystem::pressed(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it == pointers_.end() ? nullptr : it->second.press.get();
}

bool EventSystem::dragging(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it != pointers_.end() && it->second.dragging;
}

PointerEvent EventSystem::makeEvent(const InputEvent& e, Vec2 pos, const PointerState* st) const {
  PointerEvent pe;
  pe.pointerId = e.pointerId;
  pe.touch = e.touch;
  // A held pointer reports the button it was pressed with, because the move event itself need not
  // carry one.
  pe.button = st ? st->button : e.button;
  pe.position = pos;
  pe.pressPosition = st ? st->pressPos : pos;
  // Movement counts from the last stored position: from (10, 10) to (13, 14) gives (3, 4). Without
  // a press there is nothing to measure from, so the delta is zero.
  pe.delta = st ? pos - st->lastPos : Vec2{};
  pe.scrollDelta = e.wheel;
  pe.modifiers = e.modifiers;
  return pe;
}

void EventSystem::handle(const InputEvent& e) {
  using T = InputEvent::Type;
  switch (e.type) {
    case T::PointerDown:
      pointerDown(e, canvas_.toCanvas(e.position));
      break;
    case T::PointerMove:
      pointerMove(e, canvas_.toCanvas(e.position));
      break;
    case T::PointerUp:
      pointerUp(e, canvas_.toCanvas(e.position), false);
      break;
    case T::PointerCancel:
      pointerUp(e, canvas_.toCanvas(e.position), true);
      break;
    case T::PointerLeave:
      // Leaving the window ends only the hover. The press stays in `pointers_`, so a drag can go
      // on outside and still gets its release.
      updateHover(e, mousePos_, true);
      break;
    case T::Wheel: {
      // The wheel goes to whatever lies under the last known mouse position; the event's own
      // position is not read.
      Widget* target = handlerAbove(hitTest(mousePos_), &Widget::handlesScroll);
      if (target) target->onScroll(makeEvent(e, mousePos_, nullptr));
      break;
    }
    case T::KeyDown:
      key(e);
      break;
    case T::KeyUp:
      break;
    case T::Text:
      if (Widget* f = focused(); f && f->wantsTextInput()) f->onTextInput(e.text);
      break;
    case T::TextEditing:
      if (Widget* f = focused(); f && f->wantsTextInput()) f->onTextEditing(e.text, e.cursor);
      break;
  }
  // Widgets removed by a handler die now that no handler runs inside them.
  canvas_.collect();
}

void EventSystem::pointerDown(const InputEvent& e, Vec2 pos) {
  // Touches leave the mouse position alone, so the wheel keeps acting where the mouse rests.
  if (!e.touch) mousePos_ = pos;
  updateHover(e, pos, false);
  PointerState st;
  st.pressPos = st.lastPos = pos;
  st.button = e.button;
  st.touch = e.touch;
  Widget* h = hitTest(pos);
  Widget* press = h;
  while (press && !(press->handlesPress() && press->isInteractable())) press = press->parent();
  Widget* drag = handlerAbove(h, &Widget::handlesDrag);

  // A press moves focus to what it presses, without the ring; pressing elsewhere clears it.
  Widget* focusTarget = h;
  while (focusTarget && !focusableNow(*focusTarget)) focusTarget = focusTarget->parent();
  if (focusTarget != focused()) setFocus(focusTarget, false);
  // Cleared even when focus did not move, so pressing a widget reached by Tab hides its ring.
  focusVisible_ = false;

  if (press) {
    st.press = press->ref();
    st.eligibleForClick = true;
  }
  if (drag) st.drag = drag->ref();
  // Stored before the handler runs, so that `pressed()` already answers inside it and `forget()`
  // can drop the entry if the handler removes the widget.
  pointers_[e.pointerId] = st;
  const PointerEvent pe = makeEvent(e, pos, &st);
  if (press) press->onPointerDown(pe);
  // The press handler may have changed the tree; the drag target is looked up again.
  auto it = pointers_.find(e.pointerId);
  if (it == pointers_.end()) return;
  if (Widget* d = it->second.drag.get()) d->onInitializePotentialDrag(pe);
}

void EventSystem::pointerMove(const InputEvent& e, Vec2 pos) {
  if (!e.touch) {
    mousePos_ = pos;
    updateHover(e, pos, false);
  }
  auto it = pointers_.find(e.pointerId);
  if (it == pointers_.end()) return;
  PointerState& st = it->second;
  // Distance is taken from the press point, so slow movement adds up over many events. With the
  // threshold at 8, an offset of (3, 4) is 5 and waits; (6, 8) is 10 and starts the drag.
  if (!st.dragging && (pos - st.pressPos).length() >= dragThreshold) {
    if (Widget* d = st.drag.get()) {
      st.dragging = true;
      // A drag is no click: the pressed control lets go.
      if (Widget* p = st.press.get(); p && st.eligibleForClick)
        p->onPointerUp(makeEvent(e, pos, &st));
      st.eligibleForClick = false;
      // The delta of a drag's start is all it moved since the press: that tells its direction.
      PointerEvent begin = makeEvent(e, pos, &st);
      begin.delta = pos - st.pressPos;
      d->onBeginDrag(begin);
    }
  }
  // The event that starts a drag also delivers the first `onDrag`. Pressed at x = 0 and moved to
  // 5, then 12, the begin event has delta 12 and this one 7.
  if (st.dragging) {
    auto again = pointers_.find(e.pointerId);
    if (again == pointers_.end()) return;
    if (Widget* d = again->second.drag.get()) d->onDrag(makeEvent(e, pos, &again->second));
  }
  auto again = pointers_.find(e.pointerId);
  // Written last, since the events built above measure their delta from the old value.
  if (again != pointers_.end()) again->second.lastPos = pos;
}

void EventSystem::pointerUp(const InputEvent& e, Vec2 pos, bool cancelled) {
  auto it = pointers_.find(e.pointerId);
  if (it == pointers_.end()) return;
  // The state is copied and its entry erased before any handler runs, so handlers see the pointer
  // as already up and may change `pointers_` freely.
  PointerState st = it->second;
  pointers_.erase(it);
  const PointerEvent pe = makeEvent(e, pos, &st);
  if (st.dragging)
    if (Widget* d = st.drag.get()) d->onEndDrag(pe);
  // After a drag this is false: the control already got its `onPointerUp` when the drag began and
  // must not get a second one, nor a click.
  if (Widget* p = st.press.get(); p && st.eligibleForClick) {
    p->onPointerUp(pe);
    if (!cancelled) {
      // A click needs the release over the pressed control (or something inside it).
      Widget* h = hitTest(pos);
      if (h && p->contains(*h) && p->isInteractable() && p->visible()) p->onPointerClick(pe);
    }
  }
  // A lifted finger hovers over nothing, so the whole chain gets its exit events.
  if (e.touch) updateHover(e, pos, true);
}

void EventSystem::updateHover(const InputEvent& e, Vec2 pos, bool leave) {
  std::vector<WidgetRef> chain;
  if (!leave)
    for (Widget* w = hitTest(pos); w; w = w->parent()) chain.push_back(w->ref());
  const PointerEvent pe = makeEvent(e, pos, nullptr);
  auto in = [](const std::vector<WidgetRef>& list, Widget* w) {
    return std::any_of(list.begin(), list.end(), [&](const WidgetRef& r) { return r.get() == w; });
  };
  const auto old = hoverChain_;
  // The member changes before the handlers run, so `hovered()` is current inside them; the loops
  // walk local copies that a `forget()` cannot disturb.
  hoverChain_ = chain;
  for (const WidgetRef& r : old)
    if (Widget* w = r.get(); w && !in(chain, w)) w->onPointerExit(pe);
  // Exits run from the innermost widget outward, enters from the outermost inward. Ancestors
  // shared by both chains get neither.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (Widget* w = it->get(); w && !in(old, w)) w->onPointerEnter(pe);
}

void EventSystem::setFocus(Widget* w, bool fromKeyboard) {
  Widget* old = focused();
  // Set before the early return, so a Tab that lands on the widget already focused still shows the
  // ring.
  focusVisible_ = fromKeyboard && w;
  if (old == w) return;
  // Read before the switch, because afterwards `focused()` names the new widget.
  const bool hadText = old && old->wantsTextInput();
  focused_ = w ? w->ref() : WidgetRef{};
  if (old) old->onFocusChanged(false);
  if (w) {
    w->onFocusChanged(true);
    if (fromKeyboard)
      for (Widget* a = w->parent(); a; a = a->parent()) a->reveal(*w);
  }
  // Asked anew instead of using `w`, since a focus handler may have moved focus again. Going from
  // one text field to another also reports, with the new field's rect.
  const bool hasText = focused() && focused()->wantsTextInput();
  if (onTextInputChanged && (hadText || hasText)) {
    Rect caret;
    if (hasText) caret = canvas_.transformOf(*focused()).apply(focused()->rect());
    onTextInputChanged(hasText, caret);
  }
}

Widget* EventSystem::topScope() const {
  Widget* best = nullptr;
  lastScope(const_cast<Widget&>(canvas_.root()), best);
  return best;
}

std::vector<Widget*> EventSystem::focusOrder() const {
  std::vector<Widget*> all;
  Widget* scope = topScope();
  collectFocusable(scope ? *scope : const_cast<Widget&>(canvas_.root()), all);
  // Positive indexes sort ascending and all others share the largest key. The stable sort keeps
  // tree order among equals: A0, B2, C1, D0 becomes C, B, A, D.
  std::stable_sort(all.begin(), all.end(), [](const Widget* a, const Widget* b) {
    const int ka = a->tabIndex > 0 ? a->tabIndex : std::numeric_limits<int>::max();
    const int kb = b->tabIndex > 0 ? b->tabIndex : std::numeric_limits<int>::max();
    return ka < kb;
  });
  return all;
}

void EventSystem::focusNext(bool backwards) {
  const auto order = focusOrder();
  if (order.empty()) return;
  const auto it = std::find(order.begin(), order.end(), focused());
  int i;
  const int n = static_cast<int>(order.size());
  // With no focus, or focus outside the current scope, Tab enters at the first widget and
  // Shift+Tab at the last. Otherwise adding n - 1 steps back without going negative: from 0 of 4,
  // (0 + 3) % 4 is 3.
  if (it == order.end())
    i = backwards ? n - 1 : 0;
  else
    i = (static_cast<int>(it - order.begin()) + (backwards ? n - 1 : 1)) % n;
  setFocus(order[i], true);
}

bool EventSystem::focusToward(Vec2 dir) {
  const auto order = focusOrder();
  Widget* from = focused();
  if (!from) {
    if (order.empty()) return false;
    setFocus(order.front(), true);
    return true;
  }
  const Vec2 c0 = canvas_.transformOf(*from).apply(from->rect()).center();
  Widget* best = nullptr;
  float bestScore = std::numeric_limits<float>::max();
  for (Widget* w : order) {
    if (w == from) continue;
    const Vec2 d = canvas_.transformOf(*w).apply(w->rect()).center() - c0;
    const float along = d.x * dir.x + d.y * dir.y;
    // Widgets level with the focused one or behind it are no candidates.
    if (along <= 0.5f) continue;
    const float across = std::abs(d.x * dir.y - d.y * dir.x);
    // Straight ahead beats nearer but off to the side.
    const float score = along + across * 2;
    if (score < bestScore) bestScore = score, best = w;
  }
  if (!best) return false;
  setFocus(best, true);
  return true;
}

void EventSystem::key(const InputEvent& e) {
  KeyEvent k{e.key, e.modifiers, e.repeat};
  // Tab is taken before any widget sees it, so no `onKey` can hold it back.
  if (e.key == Key::Tab) {
    focusNext(k.shift());
    return;
  }
  Widget* f = focused();
  // A widget may have been hidden since the last `dropHidden()`; it must not receive the key.
  if (f && !f->visible()) {
    setFocus(nullptr);
    f = nullptr;
  }
  // The focused widget first, then its ancestors (a picker or a list around the focused item).
  for (Widget* w = f; w; w = w->parent()) {
    if (w->onKey(k)) {
      focusVisible_ = true;
      return;
    }
  }
  switch (e.key) {
    case Key::Enter:
    case Key::Space:
      if (f && f->isInteractable()) {
        focusVisible_ = true;
        f->onSubmit();
      }
      break;
    case Key::Escape:
      // In a text field the first Escape only leaves the field; the next one, with nothing
      // focused, goes back.
      if (f && f->wantsTextInput())
        setFocus(nullptr);
      else
        onBack.emit();
      break;
    case Key::Left:
      focusToward({-1, 0});
      break;
    case Key::Right:
      focusToward({1, 0});
      break;
    case Key::Up:
      // Canvas units are y-up, so up is positive here.
      focusToward({0, 1});
      break;
    case Key::Down:
      focusToward({0, -1});
      break;
    default:
      break;
  }
}

void EventSystem::forget(const Widget& subtree) {
  auto inside = [&](const WidgetRef& r) {
    const Widget* w = r.get();
    return w && subtree.contains(*w);
  };
  std::erase_if(hoverChain_, inside);
  if (inside(focused_)) {
    // Cleared directly, not through `setFocus()`, so the departing widget gets no
    // `onFocusChanged`.
    focused_ = {};
    if (onTextInputChanged) onTextInputChanged(false, {});
  }
  for (auto it = pointers_.begin(); it != pointers_.end();) {
    // Losing either target drops the whole press; later moves and the release of that pointer then
    // find no entry and do nothing more than hover.
    if (inside(it->second.press) || inside(it->second.drag))
      it = pointers_.erase(it);
    else
      ++it;
  }
}

void EventSystem::dropHidden() {
  std::erase_if(hoverChain_, [](const WidgetRef& r) { return !r.get() || !r.get()->visible(); });
  if (Widget* f = focused(); f && !f->visible()) setFocus(nullptr);
  for (auto it = pointers_.begin(); it != pointers_.end();) {
    Widget* p = it->second.press.get();
    Widget* d = it->second.drag.get();
    if ((p && !p->visible()) || (d && !d->visible())) {
      // No input event stands behind this, so only the pointer id is filled in. The widgets get
      // their up and end-of-drag calls, but never a click.
      PointerEvent pe;
      pe.pointerId = it->first;
      if (p && it->second.eligibleForClick) p->onPointerUp(pe);
      if (d && it->second.dragging) d->onEndDrag(pe);
      it = pointers_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace engine::ui
