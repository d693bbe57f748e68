// Scroll views: a viewport that clips a content child and moves it by drag (with inertia and
// elastic ends), by the wheel and to reveal what keyboard focus reaches; its position reads and
// sets as normalized (0 … 1) per axis. The snapping list (pickers) centres one item at a time.
#pragma once

#include <vector>

#include "engine/core/signal.h"
#include "engine/ui/image.h"
#include "engine/ui/input.h"

namespace engine::ui {

class ScrollView : public Image {
 public:
  enum class Movement { Unrestricted, Elastic, Clamped };

  explicit ScrollView(std::string name = {});
  std::string_view typeName() const override { return "ScrollView"; }

  /// The moving child (found by the name "content" when not set).
  Widget* content() const;
  void setContent(Widget* w) { content_ = w ? w->ref() : WidgetRef{}; }

  bool horizontal = false;
  bool vertical = true;
  Movement movement = Movement::Elastic;
  /// Seconds-ish the content takes to spring back from past its end.
  float elasticity = 0.1f;
  bool inertia = true;
  /// Velocity left after one second of coasting.
  float decelerationRate = 0.135f;
  /// Units per wheel notch.
  float wheelStep = 48;

  /// Scroll position per axis: x 0 = left end, 1 = right end; y 0 = bottom end, 1 = top end
  /// (a fresh list shows its top: y 1).
  Vec2 normalizedPosition() const;
  void setNormalizedPosition(Vec2 p);
  /// Whether the content can move along an axis now (enabled and larger than the view).
  bool canScroll(Axis axis) const;
  Vec2 velocity;
  bool isDragging() const { return dragging_; }
  /// Heard when the normalized position changes.
  Signal<Vec2> onValueChanged;

  bool handlesDrag() const override { return true; }
  bool handlesScroll() const override { return true; }
  void onInitializePotentialDrag(const PointerEvent& e) override;
  void onBeginDrag(const PointerEvent& e) override;
  void onDrag(const PointerEvent& e) override;
  void onEndDrag(const PointerEvent& e) override;
  void onScroll(const PointerEvent& e) override;
  void reveal(const Widget& w) override;
  void tick(const FrameTime& t) override;
  /// Hidden in the middle of a drag, the drag is over.
  void onShownChanged(bool shown) override;

  /// The content's position (its anchored position).
  Vec2 contentPosition() const;
  void setContentPosition(Vec2 p);

 protected:
  /// How far the content lies past its allowed range if moved by `delta` (0 inside it).
  Vec2 overshoot(Vec2 delta) const;
  /// Called after each frame's own scrolling with the real frame time: measures the fling
  /// velocity (smoothed) and remembers the position. Subclasses measure their own way.
  virtual void measureVelocity(double realDt);
  void notifyIfMoved();
  Vec2 prevPosition_;

 private:
  WidgetRef content_;
  bool dragging_ = false;
  Vec2 pointerStart_;
  Vec2 contentStart_;
  Vec2 lastNormalized_{-1, -1};
};

/// A horizontal picker: items in a row, the nearest one to the middle snaps there when the
/// drag ends; the arrow keys step through them.
class SnapList : public ScrollView {
 public:
  explicit SnapList(std::string name = {});
  std::string_view typeName() const override { return "SnapList"; }

  int selected() const { return selected_; }
  /// Selects an item; `animate` slides to it, otherwise it jumps there.
  void select(int index, bool animate = true, bool notify = true);
  int itemCount() const;
  Signal<int> onSelected;
  /// Seconds a snap takes.
  float snapSeconds = 0.25f;

  bool focusable() const override { return true; }
  bool isInteractable() const override { return visible(); }
  void onEndDrag(const PointerEvent& e) override;
  void onScroll(const PointerEvent& e) override;
  bool onKey(const KeyEvent& k) override;
  void onSubmit() override {}
  void tick(const FrameTime& t) override;

 private:
  /// The content x that centres item i.
  float targetFor(int i) const;
  int nearestTo(float contentX) const;
  int selected_ = 0;
  bool snapping_ = false;
  float snapFrom_ = 0;
  float snapTo_ = 0;
  double snapT_ = 0;
  bool placed_ = false;
};

}  // namespace engine::ui
