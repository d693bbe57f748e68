// Controls: the selectable base (normal, hover, pressed, disabled, focused, with eased colour
// changes and a pressed scale), buttons (with a working state), toggles and toggle groups, and
// sliders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/signal.h"
#include "engine/ui/image.h"
#include "engine/ui/input.h"

namespace engine::ui {

class Text;

enum class SelectState { Normal, Hover, Pressed, Disabled };

/// The look of a selectable in one state: its fill and its label's colour.
struct StateLook {
  ColorValue fill = Color{0, 0, 0, 0};
  ColorValue content = Color{0, 0, 0, 0};  ///< label and icon colour; clear: the normal one
  bool set = false;                        ///< the style gave this state
};

class Selectable : public Image {
 public:
  explicit Selectable(std::string name = {});
  bool interactable = true;

  SelectState state() const;
  /// Shows a state whatever the input does, and the focus ring with `pinnedFocus`: for a
  /// gallery of every state, never for a panel.
  std::optional<SelectState> pinnedState;
  bool pinnedFocus = false;
  bool hovered() const { return hovered_; }
  bool isPressed() const { return pressed_; }
  bool hasFocus() const { return focused_; }

  /// Per state looks; an unset state falls back to normal.
  StateLook normal, hover, pressedLook, disabled;
  /// Scale while pressed (0.98 for buttons).
  float pressedScale = 1;
  /// Seconds colour changes take.
  float transitionSeconds = 0.12f;
  /// The fill it shows now, on its way to the current state's.
  const Color& fillColor() const { return fillNow_; }
  /// The colour the label and icons inside take now (when the style sets one).
  const Color& contentColor() const { return contentNow_; }
  bool hasContentColor() const {
    return normal.content.value.a > 0 || !normal.content.token.empty();
  }

  bool isInteractable() const override { return interactable && visible(); }
  float stateScale() const override;
  bool focusable() const override { return true; }
  bool handlesPress() const override { return true; }
  void onPointerEnter(const PointerEvent&) override { hovered_ = true; }
  void onPointerExit(const PointerEvent&) override { hovered_ = false; }
  void onPointerDown(const PointerEvent&) override { pressed_ = true; }
  void onPointerUp(const PointerEvent&) override { pressed_ = false; }
  void onFocusChanged(bool on) override { focused_ = on; }
  void tick(const FrameTime& t) override;
  void applyStyle(const Theme& theme) override;
  void applyTheme(const Theme& theme) override;
  void paint(Painter& p) const override;
  void paintOver(Painter& p) const override;

 protected:
  const StateLook& look(SelectState s) const;
  /// Colours jump to the current state (after a theme change, before the first frame).
  void snapColours();
  Color fillNow_;
  Color contentNow_;

 private:
  bool hovered_ = false;
  bool pressed_ = false;
  bool focused_ = false;
  bool snapped_ = false;
};

class Button : public Selectable {
 public:
  using Selectable::Selectable;
  std::string_view typeName() const override { return "Button"; }

  Signal<> onClick;
  /// A user's press: clicks only when visible and interactable; returns whether it clicked.
  bool press();
  /// Something slow is going on: a spinner shows, the label reads `workingLabel`, and presses
  /// are ignored; the button keeps its size.
  bool working = false;
  std::string workingLabel = "Loading";

  void onPointerClick(const PointerEvent&) override { press(); }
  void onSubmit() override { press(); }
  void tick(const FrameTime& t) override;
  void paintOver(Painter& p) const override;

 private:
  float spin_ = 0;
  bool showingWorking_ = false;
  std::string idleLabel_;
};

class Toggle;

/// Toggles of one group: at most one is on (exactly one unless switching off is allowed).
class ToggleGroup : public Component {
 public:
  bool allowSwitchOff = false;
  const std::vector<Toggle*>& toggles() const { return toggles_; }
  Toggle* activeToggle() const;
  /// Turns every toggle off, telling their listeners.
  void setAllTogglesOff();

 protected:
  void onDestroy() override;

 private:
  friend class Toggle;
  void add(Toggle& t);
  void remove(Toggle& t);
  void turnedOn(Toggle& t);
  std::vector<Toggle*> toggles_;
};

class Toggle : public Selectable {
 public:
  /// How it looks: a switch (track and knob), a segment or tab (filled when on), a checkbox.
  enum class Look { Switch, Segment, Check };
  /// Colour changes of graphics that follow the toggle: faded or at once.
  enum class Transition { None, Fade };

  explicit Toggle(std::string name = {});
  ~Toggle() override;
  std::string_view typeName() const override { return "Toggle"; }

  Look lookKind = Look::Switch;
  Transition transition = Transition::Fade;
  /// Looks while on (the segment's fill, the switch track); from the style's "on" values.
  StateLook onLook;

  bool isOn() const { return on_; }
  /// Sets the state; listeners hear of a change only with `notify`.
  void setIsOn(bool on, bool notify = true);
  /// A user's press: flips the state when visible and interactable (in a group, an on toggle
  /// stays on unless the group allows switching off).
  bool press();
  Signal<bool> onValueChanged;

  void setGroup(ToggleGroup* group);
  ToggleGroup* group() const { return group_; }

  void onPointerClick(const PointerEvent&) override { press(); }
  void onSubmit() override { press(); }
  void tick(const FrameTime& t) override;
  void applyStyle(const Theme& theme) override;
  void applyTheme(const Theme& theme) override;
  void paint(Painter& p) const override;

  /// 0 off … 1 on, eased: the switch knob's place.
  float knob() const { return knob_; }

 private:
  friend class ToggleGroup;
  bool on_ = false;
  float knob_ = 0;
  ToggleGroup* group_ = nullptr;
};

/// A value in a range: dragged or pressed along its track, stepped by the arrow keys.
class Slider : public Selectable {
 public:
  explicit Slider(std::string name = {});
  std::string_view typeName() const override { return "Slider"; }

  float minValue = 0.0f;
  float maxValue = 1.0f;
  bool wholeNumbers = false;
  /// Shows a knob the user can drag (a progress bar has none and takes no input).
  bool showKnob = true;
  ColorValue trackColor = Color{1, 1, 1, 0.16f};
  ColorValue fillColor = Color{1, 0.478f, 0.102f, 1};
  ColorValue knobColor = Color{0.957f, 0.961f, 0.969f, 1};
  float trackThickness = 8;

  float value() const { return value_; }
  /// Clamps to the range (rounded for whole numbers); notifies listeners when the value
  /// changed and `notify` is set.
  void setValue(float v, bool notify = true);
  /// 0 … 1 along the range.
  float normalizedValue() const;
  Signal<float> onValueChanged;

  bool isInteractable() const override { return showKnob && Selectable::isInteractable(); }
  bool focusable() const override { return showKnob; }
  bool handlesPress() const override { return showKnob; }
  bool handlesDrag() const override { return showKnob && interactable; }
  void onPointerDown(const PointerEvent& e) override;
  void onBeginDrag(const PointerEvent& e) override { setFromPointer(e.position); }
  void onDrag(const PointerEvent& e) override { setFromPointer(e.position); }
  bool onKey(const KeyEvent& k) override;
  void applyStyle(const Theme& theme) override;
  void applyTheme(const Theme& theme) override;
  void paint(Painter& p) const override;

 private:
  void setFromPointer(Vec2 canvasPoint);
  float value_ = 0.0f;
};

}  // namespace engine::ui
