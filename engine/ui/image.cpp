// Image: its style and theme colours.
#include "engine/ui/image.h"

namespace engine::ui {

void Image::styleBox(const Theme& theme, const Style& s) {
  styleColor(theme, s, "fill", color);
  // Naming a second colour is what switches the gradient on. Properties the style leaves out keep
  // the values the image already has.
  if (auto token = theme.styleText(s, "gradientTo")) {
    gradient = true;
    gradientTo = ColorValue::themed(*token);
  }
  if (auto a = theme.styleNumber(s, "gradientAngle")) gradientAngle = *a;
  if (auto r = theme.styleNumber(s, "radius")) radius = *r;
  if (auto b = theme.styleNumber(s, "border")) borderWidth = *b;
  styleColor(theme, s, "borderColor", borderColor);
  // A shadow name the theme does not know leaves the present shadows in place.
  if (auto sh = theme.styleText(s, "shadow"))
    if (const auto* layers = theme.shadow(*sh)) shadows = *layers;
}

void Image::applyStyle(const Theme& theme) {
  if (style.empty()) return;
  // An unknown style name changes nothing.
  if (const Style* s = theme.style(style)) styleBox(theme, *s);
}

void Image::applyTheme(const Theme& theme) {
  resolve(theme, color);
  resolve(theme, gradientTo);
  resolve(theme, borderColor);
}

}  // namespace engine::ui
