// The light that reaches a scene from all around (sky, walls, windows, ground), made from a
// function of direction: its diffuse part as nine spherical-harmonic coefficients, its
// reflections as a cube map blurred level by level for rougher surfaces, and optionally a sky
// picture to draw behind everything. Built once on the CPU; the renderer uploads it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/math.h"

namespace engine::render {

class Environment {
 public:
  /// Light arriving from `direction` (unit, pointing away from the scene), linear RGB.
  using Radiance = std::function<Vec3(Vec3 direction)>;

  struct Options {
    /// Edge of the sharpest reflection cube face, in pixels (rounded up to a power of two).
    int cubeSize = 64;
    /// Importance samples per texel for the blurred levels.
    int samples = 48;
    /// A sky picture (equirectangular) of this size; 0 for none.
    int skyWidth = 0;
    int skyHeight = 0;
  };

  /// Samples `radiance` into the maps. Cheap enough for start-up at the default sizes.
  static std::shared_ptr<const Environment> build(const Radiance& radiance, const Options& options);
  static std::shared_ptr<const Environment> build(const Radiance& radiance) {
    return build(radiance, Options{});
  }
  /// Sky above, ground below, blended over the horizon: the plain studio ambient.
  static std::shared_ptr<const Environment> gradient(Color sky, Color ground, float intensity);

  /// Light a surface facing `normal` gets from the environment, divided by pi (times the albedo
  /// this is the diffuse light it sends back).
  Vec3 irradiance(Vec3 normal) const;
  /// The nine coefficients irradiance() evaluates (already convolved and divided by pi).
  const std::array<Vec3, 9>& shCoefficients() const { return sh_; }

  /// Reflection levels: level 0 sharp, each next one half the size and rougher; roughness r
  /// reads level r x (levels - 1). Faces in GL order (+x, -x, +y, -y, +z, -z), rows from t = 0.
  struct CubeLevel {
    int size = 0;
    std::array<std::vector<float>, 6> faces;  ///< RGB floats
  };
  const std::vector<CubeLevel>& reflectionLevels() const { return levels_; }
  /// The reflection of direction `d` for roughness 0..1 (for tests and CPU-side probes).
  Vec3 reflection(Vec3 d, float roughness) const;

  /// The sky picture: longitude across (u = 0 looking down -z, growing toward +x), latitude
  /// down (v = 0 straight up), RGB floats; empty without one.
  int skyWidth() const { return skyWidth_; }
  int skyHeight() const { return skyHeight_; }
  const std::vector<float>& sky() const { return sky_; }

  /// Tells environments apart in the renderer's upload cache.
  std::uint64_t uid() const { return uid_; }

 private:
  Environment();
  std::array<Vec3, 9> sh_{};
  std::vector<CubeLevel> levels_;
  int skyWidth_ = 0, skyHeight_ = 0;
  std::vector<float> sky_;
  std::uint64_t uid_;
};

/// Direction through the centre of texel (x, y) of cube face `face` (GL order) of `size`.
Vec3 cubeDirection(int face, float x, float y, int size);

}  // namespace engine::render
