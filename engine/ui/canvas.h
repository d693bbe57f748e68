// Canvas: the root of a widget tree on a screen. It turns window pixels into layout units (the
// scaler), runs each UI frame (component lifecycle, widget ticks, tweens, layout passes with
// size-change events until the tree settles, end-of-frame calls) and routes input through its
// event system. Drawing reads the settled tree (see draw.h); nothing here needs a GL context.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/core/signal.h"
#include "engine/ui/event_system.h"
#include "engine/ui/types.h"
#include "engine/ui/widget.h"

namespace engine::ui {

class Theme;
class TextMeasurer;
class Tweens;

/// Screen pixels to layout units: the reference resolution is scaled to the screen by its width
/// (match 0), its height (match 1) or a blend between them in log space.
struct CanvasScaler {
  Vec2 referenceResolution{720, 720};
  float matchWidthOrHeight = 0;
  /// Pixels per layout unit for a screen of `pixels`.
  float scaleFactor(Vec2 pixels) const;
};

/// A 2D transform of layout space into canvas space: p' = p × scale + offset, per axis.
struct Xform {
  Vec2 s{1, 1};
  Vec2 t{0, 0};
  Vec2 apply(Vec2 p) const { return {p.x * s.x + t.x, p.y * s.y + t.y}; }
  Rect apply(const Rect& r) const {
    const Vec2 a = apply(Vec2{r.x, r.y});
    return {a.x, a.y, r.w * s.x, r.h * s.y};
  }
  Vec2 invert(Vec2 p) const {
    return {s.x != 0 ? (p.x - t.x) / s.x : 0, s.y != 0 ? (p.y - t.y) / s.y : 0};
  }
  /// This transform after `local`.
  Xform then(const Xform& local) const {
    return {{s.x * local.s.x, s.y * local.s.y}, {s.x * local.t.x + t.x, s.y * local.t.y + t.y}};
  }
  /// A widget's own part: scale about its pivot point, then its translation.
  static Xform of(const Widget& w);
};

class Canvas {
 public:
  Canvas();
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  Widget& root() { return *root_; }
  const Widget& root() const { return *root_; }
  /// Puts a loaded tree in place of the current one (the old one is destroyed after the frame).
  void setRoot(std::unique_ptr<Widget> root);

  // --- Screen -----------------------------------------------------------------------------

  /// The drawable size in pixels (high-DPI screens have more pixels than window points).
  void setPixelSize(Vec2 pixels);
  Vec2 pixelSize() const { return pixels_; }
  /// The part of the screen free of notches and rounded corners, as insets in pixels.
  Insets safeAreaInsets;
  CanvasScaler scaler;
  /// Pixels per layout unit.
  float scaleFactor() const { return scaler.scaleFactor(pixels_); }
  /// The canvas size in layout units.
  Vec2 size() const;
  /// Window pixels (y down) to canvas units (y up), and back.
  Vec2 toCanvas(Vec2 pixel) const;
  Vec2 toPixels(Vec2 canvasPoint) const;
  /// Window points to drawable pixels (2 on a high-DPI screen); events arrive in points.
  float pixelsPerPoint = 1;

  // --- Settings ---------------------------------------------------------------------------

  /// The user's text size setting: multiplies every font size.
  float textScale = 1;
  /// The user's reduced-motion setting: slides and pops become short fades.
  bool reducedMotion = false;

  /// Sets the theme and applies its colours to the whole tree; with `restyle` its styles too
  /// (a tree built in code). A loaded tree has its styles already, under the members of its
  /// file that override them, so it is not restyled.
  void setTheme(const Theme* theme, bool restyle = true);
  const Theme* theme() const { return theme_; }
  /// Theme colours again for the whole tree (after a dark/light switch); with `restyle`, the
  /// styles too (after the theme file changed).
  void applyTheme(bool restyle = false);
  void setTextMeasurer(const TextMeasurer* text) { text_ = text; }
  const TextMeasurer* textMeasurer() const { return text_; }
  LayoutContext layoutContext() const { return {text_, textScale}; }

  EventSystem& input() { return *events_; }
  const EventSystem& input() const { return *events_; }
  /// Feeds one platform event (shorthand for input().handle()).
  void handle(const InputEvent& e) { events_->handle(e); }

  // --- Frames -----------------------------------------------------------------------------

  /// One UI frame: lifecycle, ticks, tweens, layout until settled, late updates, end of frame.
  void update(const FrameTime& t);
  /// Layout passes until no rect changes size (at most a few), with size-change events.
  void layout();
  /// Runs `fn` at the end of this frame (after layout), once.
  void atEndOfFrame(std::function<void()> fn) { endOfFrame_.push_back(std::move(fn)); }
  /// Tween sets that advance with this canvas's frames (a panel's tweens register here).
  void addTweens(Tweens& t);
  void removeTweens(Tweens& t);
  const FrameTime& lastFrame() const { return last_; }

  /// A widget's rect from its anchors and offsets as they are now (rect() is the last layout's):
  /// what code that just moved anchors reads before the next layout pass.
  Rect currentRect(const Widget& w) const;

  /// The transform from a widget's layout space to canvas space (its ancestors' and its own
  /// scale and translation), and the clip its ancestors put on it (none: the whole canvas).
  Xform transformOf(const Widget& w) const;
  Rect clipOf(const Widget& w) const;

  // Tree bookkeeping for Widget: removed widgets are destroyed after the current event or
  // frame, since a handler inside them may still be running.
  void retire(std::unique_ptr<Widget> w);
  void forget(Widget& subtree);
  /// Destroys retired widgets now (the canvas does so after each event and frame).
  void collect();

 private:
  void lateUpdate(Widget& w, const FrameTime& t);
  void layoutWidget(Widget& w, const Rect& parent, const LayoutContext& ctx,
                    std::vector<WidgetRef>& changed);
  void applyThemeTo(Widget& w, bool restyle);
  void enableWalk(Widget& w, bool parentShown,
                  std::vector<std::pair<WidgetRef, Component*>>& start);
  void updateWalk(Widget& w, const FrameTime& t);

  std::unique_ptr<Widget> root_;
  std::unique_ptr<EventSystem> events_;
  Vec2 pixels_{1280, 720};
  const Theme* theme_ = nullptr;
  const TextMeasurer* text_ = nullptr;
  std::vector<std::function<void()>> endOfFrame_;
  std::vector<Tweens*> tweens_;
  std::vector<std::unique_ptr<Widget>> graveyard_;
  FrameTime last_;
};

}  // namespace engine::ui
