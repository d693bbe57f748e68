/*
 * Named colours are found by linear search, overwritten in place when present and appended
 * otherwise, so a list holds no duplicate names and keeps the order of first declaration.
 */
#include "engine/render/material.h"

namespace engine::render {

void PropertyBlock::setColor(std::string_view name, Color color) {
  for (auto& [n, c] : colors_)
    if (n == name) {
      c = color;
      return;
    }
  colors_.emplace_back(std::string(name), color);
}

std::optional<Color> PropertyBlock::color(std::string_view name) const {
  for (const auto& [n, c] : colors_)
    if (n == name) return c;
  return std::nullopt;
}

void Material::setColor(std::string_view property, Color value) {
  // The main colour stays out of properties_, so setting it by name uses up none of the slots
  // filled in declaration order.
  if (property == kMainColor) {
    color_ = value;
    return;
  }
  for (auto& [n, c] : properties_)
    if (n == property) {
      c = value;
      return;
    }
  properties_.emplace_back(std::string(property), value);
}

bool Material::hasProperty(std::string_view property) const {
  return property == kMainColor || propertyColor(property).has_value();
}

std::optional<Color> Material::propertyColor(std::string_view property) const {
  if (property == kMainColor) return color_;
  for (const auto& [n, c] : properties_)
    if (n == property) return c;
  return std::nullopt;
}

}  // namespace engine::render
