// The CPU side of what gets drawn: meshes, textures and materials behind small handles. Needs no
// GL, so figures can be built, dressed and tested without a context; the Renderer uploads on
// demand.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

namespace engine::render {

struct MeshId {
  std::uint32_t value = 0;
  bool valid() const { return value != 0; }
  constexpr bool operator==(const MeshId&) const = default;
};

class Assets {
 public:
  Assets();

  MeshId addMesh(MeshData mesh);
  /// A separate copy that can be changed without touching the original (a dented bag).
  MeshId copyMesh(MeshId source);
  bool contains(MeshId id) const { return id.valid() && id.value <= meshes_.size(); }
  const MeshData& mesh(MeshId id) const;
  /// For changing a mesh in place: the renderer uploads it again on its next frame.
  MeshData& editMesh(MeshId id);
  std::uint64_t meshVersion(MeshId id) const;

  TextureId addTexture(TextureData texture);
  bool contains(TextureId id) const { return id.valid() && id.value <= textures_.size(); }
  const TextureData& texture(TextureId id) const;
  /// For changing a texture in place: the renderer uploads it again on its next frame.
  TextureData& editTexture(TextureId id);
  std::uint64_t textureVersion(TextureId id) const;

  MaterialId addMaterial(Material material);
  bool contains(MaterialId id) const { return id.valid() && id.value <= materials_.size(); }
  Material& material(MaterialId id);
  const Material& material(MaterialId id) const;

  /// Tells this store apart from others in the renderer's upload cache.
  std::uint64_t uid() const { return uid_; }

 private:
  struct MeshEntry {
    MeshData data;
    std::uint64_t version = 1;
  };
  struct TextureEntry {
    TextureData data;
    std::uint64_t version = 1;
  };
  std::vector<std::unique_ptr<MeshEntry>> meshes_;
  std::vector<std::unique_ptr<TextureEntry>> textures_;
  std::vector<std::unique_ptr<Material>> materials_;
  std::uint64_t uid_;
};

}  // namespace engine::render
