// Materials and per-renderer overrides. A material describes a surface physically: its colour
// (albedo), how rough and how metallic it is, fine normal detail, what it emits and lets through,
// each either constant or read from textures. Its named colour properties tint the mesh's
// painted colour slots. A material is shared by every renderer that uses it; a PropertyBlock on
// one renderer's slot overrides some of its colours for that renderer only, so that two figures
// built from the same materials can wear different colours.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/render/mesh.h"
#include "engine/render/texture.h"

namespace engine::render {

/// Red, green, blue, alpha in 0..1, in the sRGB space colours are written in.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr bool operator==(const Color&) const = default;
};

struct MaterialId {
  std::uint32_t value = 0;
  bool valid() const { return value != 0; }
  constexpr bool operator==(const MaterialId&) const = default;
};

/// How a material's textures land on a mesh.
enum class TextureMapping : std::uint8_t {
  /// By the vertices' texture coordinates (scaled and offset by the material).
  UV,
  /// Projected along the mesh's own three axes and blended by the surface direction, in the
  /// mesh's rest pose: needs no texture coordinates and sticks to skinned figures as they move.
  /// `uvScale` is then repeats per metre.
  Triplanar,
  /// Wrapped around the mesh's own vertical axis (bags, posts, trunks), in its rest pose: u goes
  /// once around (times uvScale[0]), v is the height in metres (times uvScale[1]), with no seam.
  Cylindrical,
};

/// A second, finer normal map over the first (fabric weave over folds, ripples over waves), with
/// its own tiling and drift.
struct DetailLayer {
  TextureId normalMap;
  /// Repeats relative to the main maps' tiling.
  float scale = 4;
  float strength = 0.5f;
  std::array<float, 2> offset{0, 0};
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

  // How the surface answers light. Albedo = colour x vertex paint x slot tints x albedoMap.

  /// 0 polished (sharp reflections) to 1 matte; scaled per vertex by its gloss.
  float roughness = 0.6f;
  /// 0 for everything but bare metal, 1 for metal (its albedo tints its reflections).
  float metalness = 0;
  /// How strongly a non-metal reflects head-on: 0.5 is 4 %, true of most materials.
  float reflectance = 0.5f;
  /// Light that creeps past the shadow line (skin, thick cloth), 0..1, tinted by scatterColor.
  float wrap = 0;
  Color scatterColor{0.85f, 0.35f, 0.25f, 1};
  /// A soft bright edge at grazing angles, as on velvet and knitwear, 0..1.
  float sheen = 0;
  /// Light the surface gives off by itself (lamps, screens, the sun's disc), in sRGB, times
  /// emissionStrength.
  Color emission{0, 0, 0, 1};
  float emissionStrength = 0;
  /// Below 1 the surface is see-through and drawn after everything solid.
  float opacity = 1;
  /// Above 0, spots whose albedo alpha is below it are cut out (leaves, fringes).
  float alphaCutoff = 0;

  // Textures (any may be missing).
  TextureMapping mapping = TextureMapping::UV;
  TextureId albedoMap;  ///< sRGB colour; its alpha multiplies the opacity
  TextureId normalMap;  ///< tangent-space normals, +y up (as most tools draw them)
  float normalStrength = 1;
  /// Linear: r occlusion, g roughness factor, b metalness factor.
  TextureId surfaceMap;
  DetailLayer detail;
  std::array<float, 2> uvScale{1, 1};
  std::array<float, 2> uvOffset{0, 0};

 private:
  std::string name_;
  Color color_;
  std::vector<std::pair<std::string, Color>> properties_;
};

}  // namespace engine::render
