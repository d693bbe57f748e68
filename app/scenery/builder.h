// What the scenery builders share: the scenery being filled, shared textures made once per
// process, and small modelling helpers (a mesh on a node, a soft contact shadow).
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "app/scenery/scenery.h"
#include "engine/render/image.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_builder.h"

namespace kavro {

struct SceneryBuilder {
  Scenery& scenery;
  engine::render::Assets& assets;
  const SceneryOptions& options;

  engine::render::Node& root() { return *scenery.root_; }
  engine::render::Node& stage() { return *scenery.stage_; }
  engine::render::Lighting& lighting() { return scenery.lighting_; }
  void setBag(const PunchBagModel& bag) { scenery.bag_ = bag; }
  void animate(std::function<void(float)> fn) { scenery.animators_.push_back(std::move(fn)); }
  /// Keeps the cameras within this rectangle of the floor (a room's walls).
  void cameraBounds(float minX, float maxX, float minZ, float maxZ) {
    scenery.cameraMinX_ = minX;
    scenery.cameraMaxX_ = maxX;
    scenery.cameraMinZ_ = minZ;
    scenery.cameraMaxZ_ = maxZ;
  }

  engine::render::MaterialId material(engine::render::Material m) {
    return assets.addMaterial(std::move(m));
  }
  /// A texture made by `make` once per process and added once per asset store.
  engine::render::TextureId texture(const std::string& name,
                                    engine::render::TextureEncoding encoding,
                                    const std::function<engine::render::Image()>& make);
  /// A node with a mesh and one material per sub-mesh.
  engine::render::Node& meshNode(engine::render::Node& parent, std::string name,
                                 engine::render::MeshData mesh,
                                 std::initializer_list<engine::render::MaterialId> materials,
                                 bool castShadows = true);
  /// A soft round shadow on the floor under `parent`'s origin (shown in reduced graphics only).
  void contactShadow(engine::render::Node& parent, float radiusX, float radiusZ, float strength,
                     float floorHeight = 0);
};

void BuildGym(SceneryBuilder& b);
void BuildBeach(SceneryBuilder& b);

/// Paint with no tint slots: the material's own colour, times (r, g, b), with `gloss`.
engine::render::Paint Plain(float r = 1, float g = 1, float b = 1, float gloss = 0.5f);

/// sRGB colour helpers for radiance functions: linear light of a written colour.
engine::render::Vec3 Linear(float r, float g, float b, float scale = 1);

float Smooth(float e0, float e1, float x);

}  // namespace kavro
