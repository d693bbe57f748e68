// Materials and per-renderer overrides. A material is shared by every renderer that uses it; a
// PropertyBlock on one renderer's slot overrides some of its colours for that renderer only, so
// that two figures built from the same materials can wear different colours.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/render/mesh.h"

namespace engine::render {

/// Red, green, blue, alpha in 0..1, in the sRGB space colours are written in.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr bool operator==(const Color&) const = default;
};

class PropertyBlock {
 public:
  void setColor(std::string_view name, Color color);
  std::optional<Color> color(std::string_view name) const;
  bool empty() const { return colors_.empty(); }
  void clear() { colors_.clear(); }
  const std::vector<std::pair<std::string, Color>>& colors() const { return colors_; }

 private:
  std::vector<std::pair<std::string, Color>> colors_;
};

class Material {
 public:
  /// The name of the main colour, which every material has.
  static constexpr std::string_view kMainColor = "_Color";

  Material() = default;
  explicit Material(std::string name, Color color = {}) : name_(std::move(name)), color_(color) {}

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  Color color() const { return color_; }
  void setColor(Color c) { color_ = c; }

  /// Declares a colour property; the first kColorSlots feed the vertex mask's slots in order.
  /// Declaring one again changes its value.
  void setColor(std::string_view property, Color value);
  bool hasProperty(std::string_view property) const;
  std::optional<Color> propertyColor(std::string_view property) const;
  const std::vector<std::pair<std::string, Color>>& properties() const { return properties_; }

  /// Blinn highlight strength and sharpness, scaled per vertex by its gloss.
  float specular = 0.25f;
  float shininess = 32.0f;

 private:
  std::string name_;
  Color color_;
  std::vector<std::pair<std::string, Color>> properties_;
};

}  // namespace engine::render
