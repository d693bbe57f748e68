// Pictures that materials sample: colour maps (written in sRGB) and data maps (normals,
// roughness, occlusion; stored as they are). CPU side only; the renderer uploads them with
// mipmaps on first use and again whenever their version changes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/render/image.h"

namespace engine::render {

struct TextureId {
  std::uint32_t value = 0;
  bool valid() const { return value != 0; }
  constexpr bool operator==(const TextureId&) const = default;
};

enum class TextureEncoding : std::uint8_t {
  Srgb,    ///< colours as written (albedo, emission): turned into linear light when sampled
  Linear,  ///< numbers (normals, roughness, occlusion): sampled as stored
};

struct TextureData {
  std::string name;
  Image image;
  TextureEncoding encoding = TextureEncoding::Srgb;
  /// Repeats beyond 0..1 (tiling maps); otherwise the edge pixels stretch.
  bool repeat = true;
};

}  // namespace engine::render
