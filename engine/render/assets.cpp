/*
 * Keeps meshes, textures and materials in append-only lists and hands out ids equal to list
 * position plus one, so 0 stays free for "no asset". Meshes and textures carry a version that
 * starts at 1 and rises with each edit call, so a cache can spot stale uploads by comparing
 * numbers. Materials have no version.
 */
#include "engine/render/assets.h"

#include <cassert>

namespace engine::render {

namespace {
std::uint64_t nextUid = 1;  // main thread only
}

Assets::Assets() : uid_(nextUid++) {}

MeshId Assets::addMesh(MeshData mesh) {
  // Each entry has its own allocation, so references from mesh() and editMesh() stay valid while
  // the list grows.
  meshes_.push_back(std::make_unique<MeshEntry>(MeshEntry{std::move(mesh), 1}));
  return MeshId{static_cast<std::uint32_t>(meshes_.size())};
}

MeshId Assets::copyMesh(MeshId source) {
  MeshData copy = mesh(source);
  return addMesh(std::move(copy));
}

const MeshData& Assets::mesh(MeshId id) const {
  assert(contains(id));
  return meshes_[id.value - 1]->data;
}

// The version rises at the call, not at the write, so call this again for each later round of
// changes instead of keeping the reference.
MeshData& Assets::editMesh(MeshId id) {
  assert(contains(id));
  auto& e = *meshes_[id.value - 1];
  ++e.version;
  return e.data;
}

std::uint64_t Assets::meshVersion(MeshId id) const {
  // Versions of real meshes start at 1, so 0 can only mean an unknown id.
  return contains(id) ? meshes_[id.value - 1]->version : 0;
}

TextureId Assets::addTexture(TextureData texture) {
  textures_.push_back(std::make_unique<TextureEntry>(TextureEntry{std::move(texture), 1}));
  return TextureId{static_cast<std::uint32_t>(textures_.size())};
}

const TextureData& Assets::texture(TextureId id) const {
  assert(contains(id));
  return textures_[id.value - 1]->data;
}

TextureData& Assets::editTexture(TextureId id) {
  assert(contains(id));
  auto& e = *textures_[id.value - 1];
  ++e.version;
  return e.data;
}

std::uint64_t Assets::textureVersion(TextureId id) const {
  return contains(id) ? textures_[id.value - 1]->version : 0;
}

MaterialId Assets::addMaterial(Material material) {
  materials_.push_back(std::make_unique<Material>(std::move(material)));
  return MaterialId{static_cast<std::uint32_t>(materials_.size())};
}

Material& Assets::material(MaterialId id) {
  assert(contains(id));
  return *materials_[id.value - 1];
}

const Material& Assets::material(MaterialId id) const {
  assert(contains(id));
  return *materials_[id.value - 1];
}

}  // namespace engine::render
