#include "app/scenery/scenery.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/scenery/builder.h"
#include "engine/render/procedural.h"

namespace kavro {

using engine::render::Camera;
using engine::render::Color;
using engine::render::Image;
using engine::render::Material;
using engine::render::MeshData;
using engine::render::Node;
using engine::render::TextureData;
using engine::render::TextureEncoding;
using engine::render::TextureId;
using engine::render::Vec3;

namespace {

// A named view: the camera around the stage (degrees from straight in front of the coach, +Z,
// toward the coach's right, -X), its distance from the focus, its height and the focus height,
// and the lens.
struct ViewSpec {
  const char* name;
  float yaw, distance, height, focusHeight, fov;
};

// The focus sits between the coach and the bag, so both stay in the picture.
constexpr ViewSpec kViews[] = {
    {"side", -58, 3.4f, 1.35f, 1.0f, 36},      // the training's usual view, from the right
    {"side_left", 58, 3.4f, 1.35f, 1.0f, 36},  // the same from the coach's left
    {"front", -40, 3.8f, 1.45f, 1.05f, 36},    // facing the coach past the bag
    {"back", 155, 3.6f, 1.6f, 1.05f, 42},      // over the coach's shoulder onto the bag
    {"close", -70, 2.3f, 1.5f, 1.25f, 34},     // upper body and gloves
    {"low", -40, 3.0f, 0.55f, 0.95f, 42},      // from low down: kicks and footwork
    {"wide", -45, 6.5f, 2.3f, 1.1f, 42},       // the whole scenery around them
};

}  // namespace

const std::vector<std::string>& Scenery::ViewNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& v : kViews) n.emplace_back(v.name);
    return n;
  }();
  return names;
}

std::optional<Camera> Scenery::View(std::string_view view, float aspect) const {
  for (const auto& v : kViews) {
    if (view != v.name) continue;
    float yaw = engine::anim::degToRad(v.yaw);
    Vec3 focus{0, v.focusHeight, bagDistance_ * 0.45f};
    Camera c;
    // A portrait picture shows less across: step back so the coach and the bag still fit.
    float distance = v.distance * (aspect < 1 ? std::min(1.9f, 1.0f / std::sqrt(aspect)) : 1.0f);
    Vec3 dir{std::sin(yaw), 0, std::cos(yaw)};
    // Closer in where a wall would stand behind the camera.
    distance = std::min(distance, CameraReach(focus, dir));
    Vec3 local{focus.x + dir.x * distance, v.height, focus.z + dir.z * distance};
    engine::render::Mat4 toWorld = stage_->worldMatrix();
    c.position = engine::render::transformPoint(toWorld, local);
    c.target = engine::render::transformPoint(toWorld, focus);
    c.fovYDegrees = v.fov;
    c.nearPlane = 0.05f;
    c.farPlane = farPlane_;
    return c;
  }
  return std::nullopt;
}

float Scenery::CameraReach(Vec3 focus, Vec3 direction) const {
  auto limit = [](float d, float lo, float hi, float f) {
    if (d > 0) return (hi - f) / d;
    if (d < 0) return (lo - f) / d;
    return 1e9f;
  };
  return std::min(limit(direction.x, cameraMinX_, cameraMaxX_, focus.x),
                  limit(direction.z, cameraMinZ_, cameraMaxZ_, focus.z));
}

void Scenery::Animate(float seconds) {
  for (auto& a : animators_) a(seconds);
}

void Scenery::SetReducedGraphics(bool on) {
  for (Node* n : contactShadows_) n->setActive(on);
}

const std::vector<std::string>& SceneryNames() {
  static const std::vector<std::string> names{std::string(kBoxingGymScene),
                                              std::string(kBeachScene)};
  return names;
}

engine::Result<std::unique_ptr<Scenery>> BuildScenery(std::string_view sceneName,
                                                      engine::render::Assets& assets,
                                                      engine::render::Node& parent,
                                                      const SceneryOptions& options) {
  if (sceneName != kBoxingGymScene && sceneName != kBeachScene)
    return engine::fail("scenery: no scenery called \"" + std::string(sceneName) + "\"");
  std::unique_ptr<Scenery> s(new Scenery());
  s->name_ = std::string(sceneName);
  s->root_ = &parent.addChild(std::string(sceneName));
  s->stage_ = &s->root_->addChild("Stage");
  s->bagDistance_ = options.bagDistance;
  SceneryBuilder b{*s, assets, options};
  if (sceneName == kBoxingGymScene) {
    BuildGym(b);
  } else {
    BuildBeach(b);
    s->farPlane_ = 3200;  // the sea runs out to the horizon (its far corners ~3 km off)
  }
  s->SetReducedGraphics(false);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Builder helpers

TextureId SceneryBuilder::texture(const std::string& name, TextureEncoding encoding,
                                  const std::function<Image()>& make) {
  // Pictures are the same for every store: made once per process (main thread only).
  static std::map<std::string, Image> pictures;
  static std::map<std::pair<std::uint64_t, std::string>, TextureId> added;
  auto key = std::make_pair(assets.uid(), name);
  if (auto it = added.find(key); it != added.end() && assets.contains(it->second))
    return it->second;
  auto pic = pictures.find(name);
  if (pic == pictures.end()) pic = pictures.emplace(name, make()).first;
  TextureId id = assets.addTexture(TextureData{name, pic->second, encoding, true});
  added[key] = id;
  return id;
}

Node& SceneryBuilder::meshNode(Node& parent, std::string name, MeshData mesh,
                               std::initializer_list<engine::render::MaterialId> materials,
                               bool castShadows) {
  Node& n = parent.addChild(std::move(name));
  auto& r = n.addRenderer();
  r.mesh = assets.addMesh(std::move(mesh));
  r.materials = materials;
  r.castShadows = castShadows;
  return n;
}

void SceneryBuilder::contactShadow(Node& parent, float radiusX, float radiusZ, float strength,
                                   float floorHeight) {
  TextureId blob = texture("T_ContactShadow", TextureEncoding::Srgb, [] {
    return engine::render::procedural::paint(64, 64, [](float u, float v) {
      float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
      float a = 1 - Smooth(0.0f, 1.0f, d);
      return Color{0, 0, 0, a * a};
    });
  });
  Material m("MI_ContactShadow", {0, 0, 0, 1});
  m.albedoMap = blob;
  m.opacity = std::clamp(strength, 0.0f, 0.99f);
  m.roughness = 1;
  m.reflectance = 0;
  engine::render::MeshBuilder mb;
  mb.setPaint(Plain());
  mb.quad({-radiusX, floorHeight + 0.004f, radiusZ}, {2 * radiusX, 0, 0}, {0, 0, -2 * radiusZ});
  MeshData mesh = mb.take("ContactShadow");
  // The quad's coordinates are metres; the blob spans it once.
  for (auto& v : mesh.vertices) v.uv = {v.uv[0] / (2 * radiusX), v.uv[1] / (2 * radiusZ)};
  Node& n = meshNode(parent, "ContactShadow", std::move(mesh), {material(std::move(m))}, false);
  scenery.contactShadows_.push_back(&n);
}

engine::render::Paint Plain(float r, float g, float b, float gloss) {
  return engine::render::Paint{{r, g, b, gloss}, {0, 0, 0, 0}};
}

Vec3 Linear(float r, float g, float b, float scale) {
  auto l = [](float c) { return std::pow(std::clamp(c, 0.0f, 1.0f), 2.2f); };
  return {l(r) * scale, l(g) * scale, l(b) * scale};
}

float Smooth(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

}  // namespace kavro
