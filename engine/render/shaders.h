// The renderer's GLSL programs, as source text: the lit surface pass, depth-only passes (light
// and camera), the sky, the lighting mask (screen-space ambient occlusion and the key light's
// soft shadow) with its blur, bloom and the final composite (tone mapping, grading, vignette). Each
// fragment program writes linear light either compressed for multisample resolve (full quality) or
// already tone mapped (reduced graphics).
#pragma once

#include <cstdint>
#include <string>

namespace engine::render::shaders {

/// Vertex inputs and skinning, shared by every program that draws meshes.
std::string surfaceVertex();
std::string depthVertex();
std::string depthFragment();
/// What one variant of the lit surface program computes.
struct SurfaceFeatures {
  bool albedoMap = false, normalMap = false, surfaceMap = false, detailMap = false;
  bool triplanar = false;
  bool cylindrical = false;
  bool cutout = false;
  /// Wrapped light and sheen (skin, cloth).
  bool softLight = false;
  /// Reads occlusion and the key light's shadow from the lighting mask.
  bool lightingMask = false;
  bool fog = false;
  /// Writes display colours (reduced graphics) instead of compressed linear light.
  bool toneMapNow = false;
  int pointLights = 0;
  std::uint32_t key() const {
    return static_cast<std::uint32_t>(albedoMap) | static_cast<std::uint32_t>(normalMap) << 1 |
           static_cast<std::uint32_t>(surfaceMap) << 2 |
           static_cast<std::uint32_t>(detailMap) << 3 | static_cast<std::uint32_t>(triplanar) << 4 |
           static_cast<std::uint32_t>(cutout) << 5 | static_cast<std::uint32_t>(lightingMask) << 6 |
           static_cast<std::uint32_t>(fog) << 8 | static_cast<std::uint32_t>(toneMapNow) << 9 |
           static_cast<std::uint32_t>(softLight) << 10 |
           static_cast<std::uint32_t>(cylindrical) << 11 |
           static_cast<std::uint32_t>(pointLights) << 12;
  }
};
std::string surfaceFragment(const SurfaceFeatures& features);

/// A triangle that covers the screen; hands its fragments `vUv` (0..1).
std::string fullscreenVertex();
/// The sky or background at the far plane.
std::string skyVertex();
std::string skyFragment(bool toneMapNow, bool panorama);
/// Occlusion and the key light's soft shadow per pixel (at half size), from the depth buffer.
std::string lightingMaskFragment(bool shadows, bool occlusion);
std::string maskBlurFragment();
std::string bloomDownFragment();
std::string bloomUpFragment();
std::string compositeFragment();

}  // namespace engine::render::shaders
