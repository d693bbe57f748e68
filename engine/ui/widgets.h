// Retained-mode widgets: the state a panel shows (texts, pictures, values, visibility) and the
// input it takes (press, toggle, slide). Presenters drive them; a renderer draws them; a test
// reads them without a window.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/signal.h"

namespace engine::ui {

struct Vec2 {
  float x = 0;
  float y = 0;
  bool operator==(const Vec2&) const = default;
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;
};

/// A node of the widget tree. Owns its children. Layout follows anchors plus offsets: the rect
/// spans from anchorMin + offsetMin to anchorMax + offsetMax of the parent.
class Widget {
 public:
  explicit Widget(std::string name = {}) : name_(std::move(name)) {}
  virtual ~Widget() = default;
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  const std::string& name() const { return name_; }

  bool activeSelf() const { return active_; }
  void setActive(bool on) { active_ = on; }
  /// Shown: this widget and every ancestor are active.
  bool visible() const;

  Vec2 anchorMin{0, 0}, anchorMax{1, 1};
  Vec2 offsetMin{0, 0}, offsetMax{0, 0};

  template <class W, class... Args>
  W& add(Args&&... args) {
    static_assert(std::is_base_of_v<Widget, W>);
    auto w = std::make_unique<W>(std::forward<Args>(args)...);
    w->parent_ = this;
    W& ref = *w;
    children_.push_back(std::move(w));
    return ref;
  }
  /// Removes every child (lists are rebuilt, never patched).
  void clearChildren() { children_.clear(); }
  const std::vector<std::unique_ptr<Widget>>& children() const { return children_; }
  Widget* parent() const { return parent_; }
  /// The first descendant with that name, depth first, or null.
  Widget* find(std::string_view name);

 private:
  std::string name_;
  bool active_ = true;
  Widget* parent_ = nullptr;
  std::vector<std::unique_ptr<Widget>> children_;
};

/// Text, possibly rich ("<size=40>…</size>", "<b>…</b>", "<color=#RRGGBB>…</color>").
class Text : public Widget {
 public:
  using Widget::Widget;
  std::string text;
  Color color;
};

class Image : public Widget {
 public:
  using Widget::Widget;
  std::string sprite;       ///< resource name of the picture; empty for none
  float fillAmount = 1.0f;  ///< 0 … 1, for radial and bar fills
  Color color;
};

class Slider : public Widget {
 public:
  using Widget::Widget;
  float minValue = 0.0f;
  float maxValue = 1.0f;
  float value() const { return value_; }
  /// Clamps to the range; notifies listeners when the value changed and `notify` is set.
  void setValue(float v, bool notify = true);
  Signal<float> onValueChanged;

 private:
  float value_ = 0.0f;
};

class Button : public Widget {
 public:
  using Widget::Widget;
  bool interactable = true;
  Signal<> onClick;
  /// A user's press: clicks only when visible and interactable; returns whether it clicked.
  bool press();
};

class Toggle : public Widget {
 public:
  using Widget::Widget;
  bool interactable = true;
  bool isOn() const { return on_; }
  /// Sets the state; listeners hear of a change only with `notify`.
  void setIsOn(bool on, bool notify = true);
  /// A user's press: flips the state when visible and interactable.
  bool press();
  Signal<bool> onValueChanged;

 private:
  bool on_ = false;
};

class GridLayout : public Widget {
 public:
  using Widget::Widget;
  int columns = 1;
};

/// Animated text (the title and caption effects): items of text shown for a while when played.
class TextEffect : public Widget {
 public:
  using Widget::Widget;
  std::vector<std::string> items{std::string{}};
  float showFor = 0.0f;  ///< seconds the text stays up; 0 keeps it
  int refreshCount = 0;
  int playCount = 0;
  void refresh() { ++refreshCount; }
  void play() { ++playCount; }
};

/// Tween animations addressed by id ("ShowFinishWindow"); records what was played so that
/// presenters can be checked without a renderer.
class Tweens {
 public:
  void play(std::string_view id) {
    played_.emplace_back(id);
    onPlay.emit(id);
  }
  void restart(std::string_view id) { restarted_.emplace_back(id); }
  const std::vector<std::string>& played() const { return played_; }
  const std::vector<std::string>& restarted() const { return restarted_; }
  Signal<std::string_view> onPlay;

 private:
  std::vector<std::string> played_;
  std::vector<std::string> restarted_;
};

}  // namespace engine::ui
