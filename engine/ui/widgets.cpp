// Widgets: visibility through the tree, lookup by name, and the input rules of the controls.
#include "engine/ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace engine::ui {

bool Widget::visible() const {
  for (const Widget* w = this; w; w = w->parent_)
    if (!w->active_) return false;
  return true;
}

Widget* Widget::find(std::string_view name) {
  for (const auto& child : children_) {
    if (child->name_ == name) return child.get();
    if (Widget* found = child->find(name)) return found;
  }
  return nullptr;
}

void Slider::setValue(float v, bool notify) {
  if (std::isnan(v)) return;  // a broken input must not poison the value
  const float lo = minValue;
  const float hi = std::max(minValue, maxValue);
  const float clamped = std::clamp(v, lo, hi);
  if (clamped == value_) return;
  value_ = clamped;
  if (notify) onValueChanged.emit(value_);
}

bool Button::press() {
  if (!interactable || !visible()) return false;
  onClick.emit();
  return true;
}

void Toggle::setIsOn(bool on, bool notify) {
  if (on == on_) return;
  on_ = on;
  if (notify) onValueChanged.emit(on_);
}

bool Toggle::press() {
  if (!interactable || !visible()) return false;
  setIsOn(!on_);
  return true;
}

}  // namespace engine::ui
