// The node of the retained widget tree: an anchored rectangle with children, components that
// follow its lifecycle and size, an optional layout group arranging its children, and the input
// hooks controls override. Layout, input and drawing are run by the Canvas that holds the tree.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/signal.h"
#include "engine/ui/types.h"

namespace engine::ui {

class Canvas;
class Widget;
class LayoutGroup;
class Painter;
class Theme;
struct PointerEvent;
struct KeyEvent;

/// Time of one UI frame: scaled (stops while a training is paused) and real seconds.
struct FrameTime {
  double dt = 0;
  double realDt = 0;
  double time = 0;
  double realTime = 0;
};

/// A behaviour attached to a widget. The canvas calls it as the widget lives: awake when
/// attached, enable/disable as the widget is shown and hidden, start before its first update
/// while shown, size changes after a layout pass, update before and lateUpdate after layout.
class Component {
 public:
  virtual ~Component() = default;
  Widget& widget() const { return *widget_; }
  /// The canvas of the widget's tree, or null while the tree is not on one.
  Canvas* canvas() const;
  bool started() const { return started_; }

 protected:
  friend class Widget;
  friend class Canvas;
  virtual void awake() {}
  virtual void start() {}
  virtual void onEnable() {}
  virtual void onDisable() {}
  virtual void onRectSizeChanged() {}
  virtual void update(const FrameTime&) {}
  virtual void lateUpdate(const FrameTime&) {}
  virtual void onDestroy() {}

 private:
  Widget* widget_ = nullptr;
  bool started_ = false;
  bool enabled_ = false;  // onEnable ran and onDisable has not yet
};

/// What a parent layout group reads of a child; a negative value is unset.
struct LayoutHints {
  float minWidth = -1, minHeight = -1;
  float preferredWidth = -1, preferredHeight = -1;
  float flexibleWidth = -1, flexibleHeight = -1;
  bool ignoreLayout = false;  ///< the parent's group leaves this child where its anchors put it
};

/// Sizes a layout group needs of a child along one axis.
struct SizeInfo {
  float min = 0;
  float preferred = 0;
  float flexible = 0;
};

/// Whether a widget sizes itself to its content along an axis (scroll contents, chips).
enum class Fit { None, Preferred };

class TextMeasurer;

/// What measuring needs beyond the tree: the text measurer and the text scale setting.
struct LayoutContext {
  const TextMeasurer* text = nullptr;
  float textScale = 1;
};

/// A weak reference to a widget that reads null once the widget is destroyed.
class WidgetRef {
 public:
  WidgetRef() = default;
  Widget* get() const { return slot_ ? *slot_ : nullptr; }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const WidgetRef& o) const { return get() == o.get(); }

 private:
  friend class Widget;
  explicit WidgetRef(std::shared_ptr<Widget*> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<Widget*> slot_;
};

class Widget {
 public:
  explicit Widget(std::string name = {});
  virtual ~Widget();
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  /// The widget kind, as layout files and test scripts name it.
  virtual std::string_view typeName() const { return "Widget"; }

  // --- Tree -------------------------------------------------------------------------------

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  template <class W, class... Args>
  W& add(Args&&... args) {
    static_assert(std::is_base_of_v<Widget, W>);
    return static_cast<W&>(adopt(std::make_unique<W>(std::forward<Args>(args)...)));
  }
  /// Takes a child in as the last one; returns it.
  Widget& adopt(std::unique_ptr<Widget> child);
  /// Takes a child out of the tree and hands it over (null when it is not a child).
  std::unique_ptr<Widget> detach(Widget& child);
  /// Destroys one child and its subtree.
  void destroyChild(Widget& child);
  /// Removes every child (lists are rebuilt, never patched).
  void clearChildren();
  const std::vector<std::unique_ptr<Widget>>& children() const { return children_; }
  Widget* parent() const { return parent_; }
  int siblingIndex() const;
  /// Moves the widget among its siblings (clamped); later siblings draw on top.
  void setSiblingIndex(int index);
  /// The first descendant with that name, depth first, or null.
  Widget* find(std::string_view name) const;
  /// A descendant by a "/"-separated path of names, each found depth first below the previous.
  Widget* findPath(std::string_view path) const;
  template <class W>
  W* findAs(std::string_view name) const {
    return dynamic_cast<W*>(find(name));
  }
  /// Whether `other` is this widget or lies below it.
  bool contains(const Widget& other) const;
  /// The canvas holding the tree (set on the root), or null.
  Canvas* canvas() const;
  /// "root/panel/button": names from the root, for error messages and scripts.
  std::string path() const;
  WidgetRef ref();

  // --- Activity ---------------------------------------------------------------------------

  bool activeSelf() const { return active_; }
  void setActive(bool on) { active_ = on; }
  /// Shown: this widget and every ancestor are active.
  bool visible() const;

  // --- Rect transform ---------------------------------------------------------------------
  // The rect spans from anchorMin + offsetMin to anchorMax + offsetMax of the parent's rect;
  // the pivot is the point that stays put when the size is set, and that scale turns about.

  Vec2 anchorMin{0, 0}, anchorMax{1, 1};
  Vec2 offsetMin{0, 0}, offsetMax{0, 0};
  Vec2 pivot{0.5f, 0.5f};

  void setAnchors(Vec2 min, Vec2 max) { anchorMin = min, anchorMax = max; }
  void setOffsets(Vec2 min, Vec2 max) { offsetMin = min, offsetMax = max; }
  /// Size beyond the anchored span (the whole size when the anchors meet).
  Vec2 sizeDelta() const { return offsetMax - offsetMin; }
  /// Sets sizeDelta keeping the pivot point in place.
  void setSizeDelta(Vec2 size);
  /// The pivot's position relative to the anchors' reference point.
  Vec2 anchoredPosition() const;
  void setAnchoredPosition(Vec2 pos);
  /// Sets the size along one axis under the current anchors, keeping the pivot in place.
  void setSize(Axis axis, float size);
  void setSize(Vec2 size) { setSize(Axis::Horizontal, size.x), setSize(Axis::Vertical, size.y); }
  /// Anchors both corners at `anchor` with the given pivot, position and size: the usual
  /// fixed-size placement.
  void place(Vec2 anchor, Vec2 pivotPoint, Vec2 pos, Vec2 size);
  /// Anchors to the parent's whole rect with inner margins (0 fills it).
  void stretch(const Insets& margins = {});

  /// The rect from the last layout pass, in canvas units (y-up); before any layout, 0.
  const Rect& rect() const { return rect_; }
  /// The rect this widget gets inside `parent` from its anchors and offsets.
  Rect rectIn(const Rect& parent) const;

  // --- Visual transform (no effect on layout) ---------------------------------------------

  Vec2 scale{1, 1};        ///< about the pivot (tweens animate it)
  Vec2 translation{0, 0};  ///< canvas units, y-up
  float alpha = 1;         ///< multiplies down the tree
  bool clipChildren = false;
  /// Drawn after its siblings (an item being dragged floats over the others).
  bool raised = false;
  /// A control's own extra scale about its pivot (a pressed button shrinks a little).
  virtual float stateScale() const { return 1; }

  // --- Layout -----------------------------------------------------------------------------

  LayoutHints layout;
  Fit fitWidth = Fit::None;
  Fit fitHeight = Fit::None;

  LayoutGroup* layoutGroup() const { return group_.get(); }
  template <class G, class... Args>
  G& setLayoutGroup(Args&&... args) {
    auto g = std::make_unique<G>(std::forward<Args>(args)...);
    G& ref = *g;
    group_ = std::move(g);
    return ref;
  }
  void removeLayoutGroup();

  /// Min, preferred and flexible size along an axis: the hints over the measured content.
  /// `crossSize` is the size on the other axis (a width when asking for a height), or < 0.
  SizeInfo sizeInfo(Axis axis, float crossSize, const LayoutContext& ctx) const;
  /// The content's own needs (text, a layout group's children); 0 for a plain widget.
  virtual SizeInfo measure(Axis axis, float crossSize, const LayoutContext& ctx) const;

  /// Heard after a layout pass changed the rect's size.
  Signal<Vec2> onSizeChanged;

  // --- Components -------------------------------------------------------------------------

  template <class C, class... Args>
  C& attach(Args&&... args) {
    static_assert(std::is_base_of_v<Component, C>);
    auto c = std::make_unique<C>(std::forward<Args>(args)...);
    C& ref = *c;
    attachComponent(std::move(c));
    return ref;
  }
  template <class C>
  C* get() const {
    for (const auto& c : components_)
      if (auto* p = dynamic_cast<C*>(c.get())) return p;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // --- Input and focus --------------------------------------------------------------------

  /// Takes pointer hits (pictures and controls do; plain containers let them through).
  bool raycastTarget = false;
  /// Keyboard order: widgets with a positive index come first by index, then tree order.
  int tabIndex = 0;
  /// While shown, keyboard focus stays inside (a dialog over a panel); the last shown scope in
  /// tree order wins.
  bool focusScope = false;

  /// Takes input now (controls can be switched off).
  virtual bool isInteractable() const { return true; }
  virtual bool focusable() const { return false; }
  virtual bool handlesPress() const { return false; }
  virtual bool handlesDrag() const { return false; }
  virtual bool handlesScroll() const { return false; }

  virtual void onPointerEnter(const PointerEvent&) {}
  virtual void onPointerExit(const PointerEvent&) {}
  virtual void onPointerDown(const PointerEvent&) {}
  virtual void onPointerUp(const PointerEvent&) {}
  virtual void onPointerClick(const PointerEvent&) {}
  /// Called on press for the widget that would take a drag, before the drag threshold.
  virtual void onInitializePotentialDrag(const PointerEvent&) {}
  virtual void onBeginDrag(const PointerEvent&) {}
  virtual void onDrag(const PointerEvent&) {}
  virtual void onEndDrag(const PointerEvent&) {}
  virtual void onScroll(const PointerEvent&) {}
  /// A key while focused; true when used (otherwise the canvas navigates).
  virtual bool onKey(const KeyEvent&) { return false; }
  /// Enter or Space while focused.
  virtual void onSubmit() {}
  virtual void onTextInput(std::string_view) {}
  virtual void onTextEditing(std::string_view, int) {}
  virtual void onFocusChanged(bool) {}
  /// Whether the widget takes text input while focused (the platform's text input is on).
  virtual bool wantsTextInput() const { return false; }
  /// Brings a descendant into view (scroll views scroll to it); keyboard focus asks for it.
  virtual void reveal(const Widget&) {}

  // --- Look -------------------------------------------------------------------------------

  /// A style name of the theme ("button.primary"): the look a panel asks for by name.
  std::string style;
  /// Takes the style's values (sizes, fonts, which theme colours); presenters' own colours set
  /// later stay, since a plain colour drops its token.
  virtual void applyStyle(const Theme& theme);
  /// Resolves theme colour tokens to colours (again after a dark/light switch).
  virtual void applyTheme(const Theme& theme);

  /// Draws the widget itself, below its children.
  virtual void paint(Painter&) const {}
  /// Draws over the children (carets, outlines).
  virtual void paintOver(Painter&) const {}

  /// Per-frame work of the widget itself while shown (inertia, carets, text effects).
  virtual void tick(const FrameTime&) {}
  /// The widget was shown or hidden (itself or an ancestor), told at the next frame.
  virtual void onShownChanged(bool) {}

 private:
  friend class Canvas;
  void attachComponent(std::unique_ptr<Component> c);
  void destroyComponents();
  // Ends the components of the subtree, deepest first, while every widget in it is still
  // whole (a component's onDestroy may use its widget as the type it is).
  void teardown();

  std::string name_;
  bool active_ = true;
  Widget* parent_ = nullptr;
  Canvas* canvas_ = nullptr;  // set on a canvas's root only
  std::vector<std::unique_ptr<Widget>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  std::unique_ptr<LayoutGroup> group_;
  std::shared_ptr<Widget*> self_;  // for WidgetRef; made on demand
  Rect rect_;
  Vec2 lastSize_{-1, -1};  // size at the last size event; -1 before the first layout
  bool shownLastFrame_ = false;
};

}  // namespace engine::ui
