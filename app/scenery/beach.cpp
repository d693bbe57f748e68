// "99_Beach": a training deck on a sandy beach in the late afternoon. The bag hangs from a
// timber frame on the deck; behind it the sea rolls in with foam on the waterline under a sky
// with a low sun and clouds; palms, a pier, a striped umbrella and distant headlands.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/scenery/builder.h"
#include "engine/render/procedural.h"

namespace kavro {

namespace {

using engine::render::Color;
using engine::render::Image;
using engine::render::Material;
using engine::render::MaterialId;
using engine::render::MeshBuilder;
using engine::render::MeshData;
using engine::render::MeshId;
using engine::render::Node;
using engine::render::Ring;
using engine::render::TextureEncoding;
using engine::render::TextureId;
using engine::render::TextureMapping;
using engine::render::Vec3;
namespace procedural = engine::render::procedural;

constexpr float kPi = engine::render::kPi;

// The deck's top is the stage's floor; the sand lies a little below it.
constexpr float kSand = -0.16f;
// The sea's resting level, and how far from the stage the water begins, along kSeaward.
constexpr float kSeaLevel = -0.55f;
constexpr float kShore = 11.0f;
const Vec3 kSeaward = engine::render::normalize({0.55f, 0, -0.83f});
// The sun: low in the west, behind the usual camera's left shoulder.
const Vec3 kSun = engine::render::normalize({-0.58f, 0.46f, 0.67f});

float mixf(float a, float b, float t) {
  return a + (b - a) * t;
}
Color mixc(Color a, Color b, float t) {
  return {mixf(a.r, b.r, t), mixf(a.g, b.g, t), mixf(a.b, b.b, t), mixf(a.a, b.a, t)};
}
Color scale(Color c, float s) {
  return {c.r * s, c.g * s, c.b * s, c.a};
}
Vec3 mixv(Vec3 a, Vec3 b, float t) {
  return a * (1 - t) + b * t;
}

float seaward(Vec3 p) {
  return engine::anim::dot(p, kSeaward);
}

// The beach's height: level round the deck, falling gently to the water and on under it, dunes
// rising inland.
float sandHeight(float x, float z) {
  Vec3 p{x, 0, z};
  float d = seaward(p);
  float h = kSand;
  h -= 0.045f * std::max(0.0f, d - 3.0f);
  h -= 0.05f * std::max(0.0f, d - kShore);
  float inland = Smooth(-5.0f, -14.0f, d);
  float dunes = procedural::fbm(x * 0.013f, z * 0.013f, 2, 3, 0.5f, 51) * 0.5f + 0.5f;
  h += inland * (0.4f + dunes * 1.6f);
  // Small wind-blown bumps everywhere but on the wet sand.
  h += procedural::fbm(x * 0.05f, z * 0.05f, 4, 2, 0.5f, 52) * 0.08f *
       Smooth(kShore - 1, kShore - 4, d);
  return h;
}

// ---------------------------------------------------------------------------------------------
// The sky, as light from every direction: gradient, sun glow, clouds, and below the horizon the
// sea on one side and the sand on the other.

Vec3 skyRadiance(Vec3 d) {
  const float k = 0.9f;
  Vec3 zenith = Linear(0.12f, 0.34f, 0.76f, k);
  Vec3 horizon = Linear(0.68f, 0.79f, 0.90f, k * 1.15f);
  float up = std::max(d.y, 0.0f);
  Vec3 c = mixv(horizon, zenith, std::pow(up, 0.38f));
  float sd = std::max(0.0f, engine::anim::dot(d, kSun));
  Vec3 warm = Linear(1.0f, 0.80f, 0.55f, 1);
  c += warm * (std::pow(sd, 6.0f) * 0.9f + std::pow(sd, 48.0f) * 2.5f);
  if (d.y > 0.005f) {
    // Clouds on a high layer: puffy near the horizon, thin overhead.
    float u = d.x / (d.y + 0.12f) * 0.09f, v = d.z / (d.y + 0.12f) * 0.09f;
    float n = procedural::fbm(u, v, 6, 4, 0.5f, 77) * 0.5f + 0.5f;
    float cover =
        Smooth(0.56f, 0.74f, n) * Smooth(0.005f, 0.06f, d.y) * (1 - Smooth(0.5f, 0.9f, d.y));
    float lit = 0.75f + 0.25f * Smooth(0.0f, 1.0f, sd);
    Vec3 cloud = mixv(Linear(0.66f, 0.70f, 0.78f, k), Linear(1.0f, 0.96f, 0.90f, k * 1.2f), lit);
    c = mixv(c, cloud, cover * 0.9f);
  }
  if (d.y < 0) {
    // What lies below the horizon, for the ambient light and reflections.
    float sea =
        Smooth(-0.3f, 0.3f, engine::anim::dot(engine::render::normalize({d.x, 0, d.z}), kSeaward));
    Vec3 water = Linear(0.10f, 0.32f, 0.42f, 0.9f);
    Vec3 sand = Linear(0.78f, 0.68f, 0.52f, 1.2f);
    Vec3 below = mixv(sand, water, sea);
    c = mixv(horizon, below, Smooth(0.0f, 0.12f, -d.y));
  }
  return c;
}

// ---------------------------------------------------------------------------------------------
// Textures

Image sandAlbedo() {
  return procedural::paint(512, 512, [](float u, float v) {
    float n = procedural::fbm(u, v, 8, 4, 0.55f, 31);
    float grains = procedural::noise(u, v, 128, 32);
    Color c = mixc({0.80f, 0.70f, 0.54f, 1}, {0.72f, 0.61f, 0.46f, 1}, 0.5f + 0.5f * n);
    // Dark and light grains.
    c = scale(c, 0.93f + 0.1f * grains);
    if (procedural::hash01(
            static_cast<std::uint32_t>(u * 512) * 977U + static_cast<std::uint32_t>(v * 512), 3) >
        0.985f)
      c = scale(c, 0.55f);
    return c;
  });
}

Image sandNormal() {
  auto field = procedural::sampleHeights(512, [](float u, float v) {
    // Wind ripples: waves across v, bent by noise.
    float bend = procedural::fbm(u, v, 3, 3, 0.5f, 36) * 0.06f;
    float ripple = std::sin((v + bend) * 2 * kPi * 14 + std::sin(u * 2 * kPi * 2) * 0.8f);
    return ripple * 0.5f + procedural::noise(u, v, 96, 37) * 0.3f;
  });
  return procedural::normalMap(field, 2.0f);
}

Image waterNormal() {
  auto field = procedural::sampleHeights(
      256, [](float u, float v) { return procedural::fbm(u, v, 4, 4, 0.5f, 41); });
  return procedural::normalMap(field, 14);
}

// Foam across the band (v: 0 at its landward edge, 1 at its seaward one): a dense rim where the
// water stops, lace behind it thinning out toward the sea. Repeats along the shore (u).
Image foamAlbedo() {
  return procedural::paint(256, 128, [](float u, float v) {
    auto c = procedural::cells(u, v, 12, 45);
    float lace = 1 - Smooth(0.0f, 0.06f, c.second - c.nearest);
    float body = procedural::fbm(u, v, 6, 3, 0.5f, 46) * 0.5f + 0.5f;
    float wobble = procedural::noise(u, 0.5f, 8, 47) * 0.08f;
    float rim =
        Smooth(0.02f + wobble, 0.08f + wobble, v) * (1 - Smooth(0.12f + wobble, 0.3f + wobble, v));
    float behind = Smooth(0.05f, 0.15f, v) * (1 - Smooth(0.35f, 0.95f, v));
    float a = std::clamp(rim * 0.95f + behind * (lace * 0.7f + Smooth(0.6f, 0.8f, body) * 0.3f),
                         0.0f, 1.0f);
    return Color{0.96f, 0.98f, 0.99f, a};
  });
}

// Weathered deck boards: 8 boards across a 1.2 m tile, each 2.4 m long.
Image deckAlbedo() {
  return procedural::paint(512, 512, [](float u, float v) {
    auto b = procedural::boards(u, v, 8, 1, 0.04f, 61);
    float tone = procedural::hash01(b.board, 62);
    Color wood = mixc({0.58f, 0.49f, 0.40f, 1}, {0.44f, 0.36f, 0.29f, 1}, tone);
    float grain = procedural::fbm(u + tone, v * 16, 4, 4, 0.55f, 63);
    wood = scale(wood, 0.88f + 0.14f * grain);
    return mixc({0.12f, 0.09f, 0.07f, 1}, wood, 0.2f + 0.8f * b.edge);
  });
}

Image deckNormal() {
  auto field = procedural::sampleHeights(512, [](float u, float v) {
    auto b = procedural::boards(u, v, 8, 1, 0.04f, 61);
    return b.edge + procedural::fbm(u, v * 16, 4, 3, 0.5f, 64) * 0.25f;
  });
  return procedural::normalMap(field, 3);
}

// Palm bark: rings of old leaf bases around the trunk.
Image barkAlbedo() {
  return procedural::paint(256, 256, [](float u, float v) {
    float ring = std::fmod(v * 28 + procedural::noise(u, v, 8, 71) * 0.3f + 8, 1.0f);
    float n = procedural::fbm(u, v, 8, 3, 0.5f, 72);
    Color c = mixc({0.45f, 0.38f, 0.30f, 1}, {0.30f, 0.25f, 0.20f, 1}, Smooth(0.6f, 0.95f, ring));
    return scale(c, 0.9f + 0.15f * n);
  });
}

Image barkNormal() {
  auto field = procedural::sampleHeights(256, [](float u, float v) {
    float ring = std::fmod(v * 28 + procedural::noise(u, v, 8, 71) * 0.3f + 8, 1.0f);
    return ring * ring + procedural::noise(u, v, 32, 73) * 0.1f;
  });
  return procedural::normalMap(field, 4);
}

// A palm frond seen flat: a rib down the middle (u = 0.5) and leaflets slanting out to both
// sides, the gaps between them cut out.
Image frondAlbedo() {
  return procedural::paint(256, 256, [](float u, float v) {
    float across = std::fabs(u - 0.5f) * 2;  // 0 at the rib, 1 at the leaflets' tips
    float rib = 1 - Smooth(0.02f, 0.04f, across);
    // Leaflets: many thin blades, slanted toward the tip.
    float phase = v * 46 - across * 1.6f;
    float f = phase - std::floor(phase);
    float blade = 1 - Smooth(0.22f, 0.38f, std::fabs(f - 0.5f));
    // Blades narrow and end toward the frond's tip and toward their own ends.
    float length = 1 - Smooth(0.65f, 1.0f, v);
    float reach =
        across < 0.96f * (0.35f + 0.65f * std::sin(std::min(1.0f, v * 1.25f) * kPi * 0.5f)) * length
            ? 1.0f
            : 0.0f;
    float a = std::max(rib, blade * reach);
    float tone = procedural::noise(u, v, 16, 81);
    Color green = mixc({0.18f, 0.36f, 0.10f, 1}, {0.32f, 0.46f, 0.14f, 1}, 0.5f + 0.5f * tone);
    green = mixc(green, {0.55f, 0.52f, 0.22f, 1}, Smooth(0.6f, 1.0f, across) * 0.5f);
    if (rib > 0.5f) green = {0.45f, 0.42f, 0.22f, 1};
    green.a = a;
    return green;
  });
}

Image umbrellaAlbedo() {
  return procedural::paint(256, 64, [](float u, float) {
    bool stripe = static_cast<int>(u * 8) % 2 == 0;
    return stripe ? Color{1.0f, 0.478f, 0.102f, 1} : Color{0.96f, 0.95f, 0.92f, 1};
  });
}

// ---------------------------------------------------------------------------------------------

struct Materials {
  MaterialId sand, water, foam, deck, timber, steel, bark, frond, coconut, umbrella, towel,
      headland, pole;
};

Materials makeMaterials(SceneryBuilder& b) {
  Materials m;
  const auto srgb = TextureEncoding::Srgb, lin = TextureEncoding::Linear;
  auto tex = [&](const char* name, TextureEncoding e, Image (*make)()) {
    return b.texture(name, e, make);
  };
  Material sand("MI_Sand", {1, 1, 1, 1});
  sand.albedoMap = tex("T_Sand_Albedo", srgb, sandAlbedo);
  sand.normalMap = tex("T_Sand_Normal", lin, sandNormal);
  sand.uvScale = {0.35f, 0.35f};
  sand.normalStrength = 0.7f;
  sand.roughness = 0.92f;
  sand.reflectance = 0.4f;
  m.sand = b.material(std::move(sand));

  TextureId ripples = tex("T_Water_Normal", lin, waterNormal);
  Material water("MI_Sea", {1, 1, 1, 1});
  water.normalMap = ripples;
  water.normalStrength = 0.35f;
  water.uvScale = {0.08f, 0.08f};
  water.detail = {ripples, 5, 0.25f, {0, 0}};
  water.roughness = 0.07f;
  water.reflectance = 0.36f;  // water reflects 2 % head-on
  m.water = b.material(std::move(water));

  Material foam("MI_Foam", {1, 1, 1, 1});
  foam.albedoMap = tex("T_Foam_Albedo", srgb, foamAlbedo);
  foam.opacity = 0.9f;
  foam.roughness = 0.6f;
  foam.uvScale = {0.12f, 1};
  m.foam = b.material(std::move(foam));

  Material deck("MI_Deck", {1, 1, 1, 1});
  deck.albedoMap = tex("T_Deck_Albedo", srgb, deckAlbedo);
  deck.normalMap = tex("T_Deck_Normal", lin, deckNormal);
  deck.uvScale = {1 / 2.4f, 1 / 1.2f};
  deck.roughness = 0.8f;
  m.deck = b.material(std::move(deck));

  Material timber("MI_Timber", {0.52f, 0.44f, 0.36f, 1});
  timber.albedoMap = b.texture("T_Deck_Albedo", srgb, deckAlbedo);
  timber.mapping = TextureMapping::Triplanar;
  timber.uvScale = {0.6f, 0.6f};
  timber.roughness = 0.8f;
  m.timber = b.material(std::move(timber));

  Material steel("MI_Bracket", {0.12f, 0.12f, 0.13f, 1});
  steel.metalness = 0.8f;
  steel.roughness = 0.45f;
  m.steel = b.material(std::move(steel));

  Material bark("MI_PalmBark", {1, 1, 1, 1});
  // Projected: the trunk leans and curves, and its rings stay level.
  bark.mapping = TextureMapping::Triplanar;
  bark.albedoMap = tex("T_Bark_Albedo", srgb, barkAlbedo);
  bark.normalMap = tex("T_Bark_Normal", lin, barkNormal);
  bark.uvScale = {0.24f, 0.24f};
  bark.roughness = 0.9f;
  m.bark = b.material(std::move(bark));

  Material frond("MI_PalmFrond", {1, 1, 1, 1});
  frond.albedoMap = tex("T_Frond_Albedo", srgb, frondAlbedo);
  frond.alphaCutoff = 0.5f;
  frond.roughness = 0.55f;
  frond.wrap = 0.5f;
  frond.scatterColor = {0.55f, 0.75f, 0.2f, 1};
  m.frond = b.material(std::move(frond));

  Material coconut("MI_Coconut", {0.36f, 0.30f, 0.14f, 1});
  coconut.roughness = 0.5f;
  m.coconut = b.material(std::move(coconut));

  Material umbrella("MI_Umbrella", {1, 1, 1, 1});
  umbrella.mapping = TextureMapping::Cylindrical;
  umbrella.albedoMap = tex("T_Umbrella_Albedo", srgb, umbrellaAlbedo);
  umbrella.roughness = 0.7f;
  umbrella.sheen = 0.3f;
  umbrella.wrap = 0.4f;
  umbrella.scatterColor = {1.0f, 0.7f, 0.4f, 1};
  m.umbrella = b.material(std::move(umbrella));

  Material towel("MI_Towel", {0.10f, 0.55f, 0.68f, 1});
  towel.roughness = 0.95f;
  towel.sheen = 0.5f;
  m.towel = b.material(std::move(towel));

  Material headland("MI_Headland", {0.33f, 0.40f, 0.30f, 1});
  headland.roughness = 0.95f;
  m.headland = b.material(std::move(headland));

  Material pole("MI_Pole", {0.9f, 0.9f, 0.88f, 1});
  pole.roughness = 0.4f;
  m.pole = b.material(std::move(pole));
  return m;
}

// The beach: a grid that is finer near the stage, its height from sandHeight, darker and
// glossier where the sea has wet it.
void buildSand(SceneryBuilder& b, const Materials& m, Node& parent) {
  const int n = 96;
  const float extent = 140;
  MeshData mesh;
  mesh.name = "Sand";
  auto coord = [&](int i) {
    // Denser in the middle: more detail near the stage.
    float t = static_cast<float>(i) / n * 2 - 1;
    return std::copysign(t * t, t) * extent;
  };
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      engine::render::Vertex v;
      float x = coord(i), z = coord(j);
      v.position = {x, sandHeight(x, z), z};
      v.uv = {x, z};
      float d = seaward(v.position);
      float wet = Smooth(kShore - 3.5f, kShore - 0.5f, d);
      v.paint = {1 - 0.38f * wet, 1 - 0.38f * wet, 1 - 0.33f * wet, 0.5f + 0.45f * wet};
      v.mask = {0, 0, 0, 0};
      mesh.vertices.push_back(v);
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      auto a = static_cast<std::uint32_t>(j * (n + 1) + i);
      auto c = a + static_cast<std::uint32_t>(n + 1);
      mesh.indices.insert(mesh.indices.end(), {a, c, a + 1, a + 1, c, c + 1});
    }
  mesh.recomputeNormals();
  mesh.recomputeTangents();
  b.meshNode(parent, "Sand", std::move(mesh), {m.sand}, false);
}

// The sea: a grid from the shore out to the horizon, rows further apart the further out, moved
// every frame by a few travelling waves that grow as the water deepens; ripples drift over it.
void buildSea(SceneryBuilder& b, const Materials& m, Node& parent) {
  const int across = 48, out = 40;
  const Vec3 alongShore = engine::anim::cross(kSeaward, {0, 1, 0});
  MeshData mesh;
  mesh.name = "Sea";
  std::vector<float> depths;
  for (int j = 0; j <= out; ++j) {
    float t = static_cast<float>(j) / out;
    float dist = kShore - 2.5f + 1800 * t * t * t;
    for (int i = 0; i <= across; ++i) {
      float s = (static_cast<float>(i) / across * 2 - 1);
      float side = std::copysign(s * s, s) * (200 + dist * 1.2f);
      engine::render::Vertex v;
      v.position = kSeaward * dist + alongShore * side + Vec3{0, kSeaLevel, 0};
      v.uv = {v.position.x, v.position.z};
      // Shallow water over the sand is lighter and greener than the open sea.
      float shallow = 1 - Smooth(kShore, kShore + 14, dist);
      v.paint = {mixf(0.04f, 0.22f, shallow), mixf(0.19f, 0.48f, shallow),
                 mixf(0.27f, 0.50f, shallow), 0.5f};
      v.mask = {0, 0, 0, 0};
      mesh.vertices.push_back(v);
      depths.push_back(dist);
    }
  }
  for (int j = 0; j < out; ++j)
    for (int i = 0; i < across; ++i) {
      auto a = static_cast<std::uint32_t>(j * (across + 1) + i);
      auto c = a + static_cast<std::uint32_t>(across + 1);
      mesh.indices.insert(mesh.indices.end(), {a, a + 1, c, a + 1, c + 1, c});
    }
  mesh.recomputeNormals();
  mesh.recomputeTangents();
  std::vector<Vec3> rest;
  for (const auto& v : mesh.vertices) rest.push_back(v.position);
  Node& sea = b.meshNode(parent, "Sea", std::move(mesh), {m.water}, false);
  MeshId id = sea.renderer()->mesh;
  engine::render::Assets& assets = b.assets;
  MaterialId water = m.water;
  b.animate([&assets, id, water, rest, depths](float t) {
    struct Wave {
      float dirX, dirZ, length, height, speed;
    };
    // Swell from the open sea and two shorter wind waves across it.
    const Wave waves[] = {{-0.55f, 0.83f, 14, 0.16f, 1},
                          {-0.2f, 0.98f, 6.5f, 0.06f, 1.1f},
                          {-0.85f, 0.52f, 3.8f, 0.035f, 1.3f}};
    auto& mesh = assets.editMesh(id);
    for (std::size_t i = 0; i < rest.size(); ++i) {
      // Waves grow as the water deepens and fade into the distance, where they would only
      // shimmer.
      float grow = Smooth(kShore - 2.5f, kShore + 8, depths[i]) * (1 - Smooth(150, 500, depths[i]));
      Vec3 p = rest[i];
      for (const auto& w : waves) {
        float k = 2 * kPi / w.length;
        float c = std::sqrt(9.8f / k) * w.speed;
        float phase = k * (w.dirX * rest[i].x + w.dirZ * rest[i].z) - k * c * t;
        float a = w.height * grow;
        // Gerstner: crests sharpen as the water moves round in circles.
        p.x += w.dirX * a * 0.6f * std::cos(phase);
        p.z += w.dirZ * a * 0.6f * std::cos(phase);
        p.y += a * std::sin(phase);
      }
      mesh.vertices[i].position = p;
    }
    mesh.recomputeNormals();
    auto& mat = assets.material(water);
    mat.uvOffset = {t * 0.011f, t * -0.006f};
    mat.detail.offset = {t * -0.05f, t * 0.031f};
  });
}

// Foam where the waves run up the sand: a band along the waterline that surges and falls back.
void buildFoam(SceneryBuilder& b, const Materials& m, Node& parent) {
  const Vec3 alongShore = engine::anim::cross(kSeaward, {0, 1, 0});
  const int n = 80, rows = 4;
  const float width = 2.4f;
  MeshData mesh;
  mesh.name = "Foam";
  for (int i = 0; i <= n; ++i) {
    float s = (static_cast<float>(i) / n * 2 - 1) * 60;
    for (int r = 0; r < rows; ++r) {
      float across = static_cast<float>(r) / (rows - 1);
      Vec3 p = kSeaward * (kShore - 1.6f + across * width) + alongShore * s;
      p.y = sandHeight(p.x, p.z) + 0.03f;
      engine::render::Vertex v;
      v.position = p;
      v.uv = {s, across};
      v.mask = {0, 0, 0, 0};
      mesh.vertices.push_back(v);
    }
  }
  for (int i = 0; i < n; ++i)
    for (int r = 0; r < rows - 1; ++r) {
      auto a = static_cast<std::uint32_t>(i * rows + r);
      auto c = a + static_cast<std::uint32_t>(rows);
      mesh.indices.insert(mesh.indices.end(), {a, c, a + 1, a + 1, c, c + 1});
    }
  mesh.recomputeNormals();
  mesh.recomputeTangents();
  Node& foam = b.meshNode(parent, "Foam", std::move(mesh), {m.foam}, false);
  engine::render::Assets& assets = b.assets;
  MaterialId mat = m.foam;
  b.animate([&foam, &assets, mat](float t) {
    // A surge every seven seconds or so: up the slope quickly, back slowly.
    float cycle = std::fmod(t / 7.0f, 1.0f);
    float run = cycle < 0.3f ? Smooth(0.0f, 0.3f, cycle) : 1 - Smooth(0.3f, 1.0f, cycle);
    foam.position = kSeaward * (-1.3f * run) + Vec3{0, 0.06f * run, 0};
    auto& f = assets.material(mat);
    f.opacity = 0.45f + 0.45f * run;
    f.uvOffset = {t * 0.02f, 0};
  });
}

// The deck the coach trains on, with the timber frame the bag hangs from.
void buildDeck(SceneryBuilder& b, const Materials& m, Node& parent, float bagZ, float top) {
  MeshBuilder deck, frame, metal;
  deck.setPaint(Plain());
  frame.setPaint(Plain());
  metal.setPaint(Plain(1, 1, 1, 0.6f));
  const float hx = 2.3f, z0 = -1.8f, z1 = bagZ + 1.5f, thick = 0.16f;
  deck.quad({-hx, 0, z1}, {2 * hx, 0, 0}, {0, 0, z0 - z1}, 4, 4);
  // Its edges: the boards' ends and a fascia board.
  frame.box({0, -thick / 2, z1 + 0.02f}, {hx + 0.02f, thick / 2, 0.02f});
  frame.box({0, -thick / 2, z0 - 0.02f}, {hx + 0.02f, thick / 2, 0.02f});
  frame.box({hx + 0.02f, -thick / 2, (z0 + z1) / 2}, {0.02f, thick / 2, (z1 - z0) / 2 + 0.04f});
  frame.box({-hx - 0.02f, -thick / 2, (z0 + z1) / 2}, {0.02f, thick / 2, (z1 - z0) / 2 + 0.04f});
  // A bag stand behind the bag (away from the coach): one post and an arm out over the bag,
  // with a brace, so that nothing stands between the coach and the cameras at the sides.
  const float post = 0.08f, behind = 1.05f;
  const Vec3 foot{0, 0, bagZ + behind};
  frame.box(foot + Vec3{0, (top + 0.16f) / 2, 0}, {post, (top + 0.16f) / 2, post});
  frame.box({0, top + 0.07f, bagZ + behind / 2 - 0.1f}, {0.07f, 0.08f, behind / 2 + 0.2f});
  {
    Vec3 a{0, top - 0.62f, bagZ + behind}, c{0, top - 0.02f, bagZ + behind - 0.6f};
    Vec3 mid = (a + c) * 0.5f, d = c - a;
    frame.box(mid, {0.035f, engine::anim::length(d) / 2, 0.04f},
              engine::anim::axisAngle({1, 0, 0}, -std::atan2(d.z, d.y)));
  }
  // Its foot: a steel plate bolted to the deck, with two struts.
  metal.box(foot + Vec3{0, 0.006f, 0}, {0.2f, 0.006f, 0.2f});
  // The bag's bracket under the arm.
  metal.box({0, top - 0.02f, bagZ}, {0.05f, 0.02f, 0.05f});
  metal.torus({0, top - 0.06f, bagZ}, {1, 0, 0}, {0, 1, 0}, 0.02f, 0.005f, 0, 12, 6);
  b.meshNode(parent, "Deck", deck.take("BeachDeck"), {m.deck});
  b.meshNode(parent, "Frame", frame.take("BeachFrame"), {m.timber});
  b.meshNode(parent, "Bracket", metal.take("BeachBracket"), {m.steel});
}

// A coconut palm: a leaning, curving trunk, a crown of drooping fronds and a few coconuts. Its
// fronds sway.
void buildPalm(SceneryBuilder& b, const Materials& m, Node& parent, Vec3 at, float height,
               float lean, float heading, std::uint32_t seed) {
  Node& palm = parent.addChild("Palm");
  palm.position = at;
  palm.rotation = engine::anim::axisAngle({0, 1, 0}, heading);
  MeshBuilder trunk;
  trunk.setPaint(Plain());
  std::vector<Ring> rs;
  const int n = 18;
  Vec3 top;
  for (int k = 0; k <= n; ++k) {
    float t = static_cast<float>(k) / n;
    // Leans out along +x, bending more toward the top.
    Vec3 c{lean * height * (t * t * 0.8f + t * 0.2f), height * t, 0};
    float r = mixf(0.21f, 0.13f, t) * (k == 0 ? 1.25f : 1.0f);
    rs.push_back({c, {r, 0, 0}, {0, 0, r}});
    top = c;
  }
  trunk.loft(rs, 14, true, true);
  b.meshNode(palm, "Trunk", trunk.take("PalmTrunk"), {m.bark});

  Node& crown = palm.addChild("Crown");
  crown.position = top;
  MeshData fronds;
  fronds.name = "PalmFronds";
  MeshBuilder nuts;
  nuts.setPaint(Plain(1, 1, 1, 0.6f));
  const int count = 11;
  for (int f = 0; f < count; ++f) {
    float yaw =
        2 * kPi *
        (static_cast<float>(f) + procedural::hash01(static_cast<std::uint32_t>(f), seed) * 0.5f) /
        count;
    float rise = 0.25f + 0.5f * procedural::hash01(static_cast<std::uint32_t>(f) + 50, seed);
    float length = 2.6f + 0.8f * procedural::hash01(static_cast<std::uint32_t>(f) + 90, seed);
    Vec3 out{std::cos(yaw), 0, std::sin(yaw)};
    Vec3 side = engine::anim::cross({0, 1, 0}, out);
    // The frond's rib: out and up, then drooping under its own weight; a frond is a folded
    // ribbon along it (a shallow V), its leaflets cut out by the texture.
    const int segs = 10;
    MeshData ribbon;
    for (int k = 0; k <= segs; ++k) {
      float t = static_cast<float>(k) / segs;
      float s = t * length;
      Vec3 rib = out * s + Vec3{0, rise * s - 0.55f * s * s / length, 0};
      float width = 0.55f * std::sin(std::min(1.0f, t * 1.1f) * kPi * 0.85f) + 0.04f;
      for (int e = 0; e < 3; ++e) {
        float across = static_cast<float>(e - 1);
        engine::render::Vertex v;
        v.position = rib + side * (across * width) + Vec3{0, -std::fabs(across) * width * 0.28f, 0};
        v.uv = {0.5f + across * 0.5f, t};
        v.mask = {0, 0, 0, 0};
        ribbon.vertices.push_back(v);
      }
    }
    for (int k = 0; k < segs; ++k)
      for (int e = 0; e < 2; ++e) {
        auto a = static_cast<std::uint32_t>(k * 3 + e);
        ribbon.indices.insert(ribbon.indices.end(), {a, a + 3, a + 1, a + 1, a + 3, a + 4});
      }
    ribbon.recomputeNormals();
    fronds.append(ribbon);
  }
  fronds.recomputeTangents();
  for (int c = 0; c < 4; ++c) {
    float a = static_cast<float>(c) * 1.7f + static_cast<float>(seed);
    nuts.ellipsoid(
        {std::cos(a) * 0.16f, -0.12f - 0.05f * static_cast<float>(c % 2), std::sin(a) * 0.16f},
        {0.1f, 0.11f, 0.1f}, 8, 10);
  }
  Node& leaves = b.meshNode(crown, "Fronds", std::move(fronds), {m.frond});
  b.meshNode(crown, "Coconuts", nuts.take("Coconuts"), {m.coconut});
  float phase = static_cast<float>(seed) * 0.7f;
  b.animate([&leaves, phase](float t) {
    float sway = 0.025f * std::sin(t * 0.9f + phase) + 0.012f * std::sin(t * 2.3f + phase * 2);
    leaves.rotation = engine::anim::axisAngle({1, 0, 0.3f}, sway);
  });
}

// A wooden pier out into the sea: posts, a deck, a rail.
void buildPier(SceneryBuilder& b, const Materials& m, Node& parent) {
  const Vec3 alongShore = engine::anim::cross(kSeaward, {0, 1, 0});
  MeshBuilder boards, posts;
  boards.setPaint(Plain());
  posts.setPaint(Plain(0.8f, 0.78f, 0.75f));
  Vec3 start = kSeaward * (kShore - 4) + alongShore * -9.0f;
  const float length = 46, width = 2.2f, deckY = 0.9f;
  float yaw = std::atan2(kSeaward.x, kSeaward.z);
  auto q = engine::anim::axisAngle({0, 1, 0}, yaw);
  Vec3 mid = start + kSeaward * (length / 2);
  boards.box(mid + Vec3{0, deckY, 0}, {width / 2, 0.05f, length / 2}, q);
  for (int i = 0; i <= 14; ++i) {
    Vec3 along = start + kSeaward * (length * static_cast<float>(i) / 14);
    for (float s : {-1.0f, 1.0f}) {
      Vec3 p = along + alongShore * (s * width / 2);
      float ground = std::min(sandHeight(p.x, p.z), kSeaLevel);
      posts.tube({p.x, ground - 0.5f, p.z}, {p.x, deckY + 1.0f, p.z}, 0.1f, 0.1f, 8, true);
    }
  }
  for (float s : {-1.0f, 1.0f})
    boards.box(mid + alongShore * (s * width / 2) + Vec3{0, deckY + 0.95f, 0},
               {0.04f, 0.04f, length / 2}, q);
  b.meshNode(parent, "PierDeck", boards.take("PierDeck"), {m.timber});
  b.meshNode(parent, "PierPosts", posts.take("PierPosts"), {m.timber});
}

// An orange and white umbrella over a towel on the sand.
void buildUmbrella(SceneryBuilder& b, const Materials& m, Node& parent, Vec3 at) {
  Node& u = parent.addChild("Umbrella");
  u.position = at;
  u.rotation = engine::anim::axisAngle({0, 0, 1}, 0.12f);
  MeshBuilder canopy, pole, towel;
  canopy.setPaint(Plain());
  pole.setPaint(Plain());
  towel.setPaint(Plain());
  std::vector<Ring> rs;
  const float profile[][2] = {
      {0.0f, 2.35f}, {0.5f, 2.3f}, {1.0f, 2.17f}, {1.35f, 2.0f}, {1.42f, 1.95f}};
  for (const auto& p : profile) rs.push_back({{0, p[1], 0}, {p[0], 0, 0}, {0, 0, p[0]}, 2});
  canopy.loft(rs, 16);
  b.meshNode(u, "Canopy", canopy.take("UmbrellaCanopy"), {m.umbrella});
  pole.tube({0, -0.3f, 0}, {0, 2.4f, 0}, 0.022f, 0.022f, 8, true);
  b.meshNode(u, "Pole", pole.take("UmbrellaPole"), {m.pole});
  towel.roundedBox({0.4f, 0.01f, 1.0f}, {0.45f, 0.012f, 0.9f}, 8, 4, 12);
  b.meshNode(parent, "Towel", towel.take("Towel"), {m.towel}, false).position =
      at + Vec3{0, 0.02f, 0};
}

// Hills far off along the coast, softened by the haze.
void buildHeadlands(SceneryBuilder& b, const Materials& m, Node& parent) {
  MeshBuilder hills;
  hills.setPaint(Plain());
  const Vec3 alongShore = engine::anim::cross(kSeaward, {0, 1, 0});
  for (int i = 0; i < 5; ++i) {
    float s = 260 + 70 * static_cast<float>(i);
    Vec3 c = kSeaward * (420 + 60 * static_cast<float>(i % 2)) + alongShore * s;
    hills.ellipsoid({c.x, kSeaLevel, c.z},
                    {120 + 30 * static_cast<float>(i % 3), 38 + 14 * static_cast<float>(i % 2), 80},
                    6, 16);
  }
  b.meshNode(parent, "Headlands", hills.take("Headlands"), {m.headland}, false);
}

// Green hills inland, where the sand ends: from the deck the land rises behind the dunes, so
// a view away from the sea does not run out into empty sand.
void buildHinterland(SceneryBuilder& b, const Materials& m, Node& parent) {
  MeshBuilder hills;
  const Vec3 inland = kSeaward * -1.0f;
  const Vec3 alongShore = engine::anim::cross(kSeaward, {0, 1, 0});
  for (int i = 0; i < 11; ++i) {
    float a = (static_cast<float>(i) / 10 * 2 - 1) * 1.75f;
    float wobble = procedural::hash01(static_cast<std::uint32_t>(i), 91);
    float distance = 132 + 22 * wobble;
    Vec3 c = (inland * std::cos(a) + alongShore * std::sin(a)) * distance;
    float shade = 0.85f + 0.3f * procedural::hash01(static_cast<std::uint32_t>(i), 92);
    hills.setPaint(Plain(shade, shade, shade * 0.95f));
    hills.ellipsoid({c.x, kSand - 2, c.z}, {46 + 18 * wobble, 13 + 15 * wobble, 34}, 6, 14,
                    engine::anim::axisAngle({0, 1, 0}, -a));
  }
  b.meshNode(parent, "Hinterland", hills.take("Hinterland"), {m.headland}, false);
}

}  // namespace

void BuildBeach(SceneryBuilder& b) {
  Materials m = makeMaterials(b);
  Node& beach = b.root().addChild("Beach");
  const float bagZ = b.options.bagDistance;
  const float frameTop = 2.95f;
  buildSand(b, m, beach);
  buildSea(b, m, beach);
  buildFoam(b, m, beach);
  buildDeck(b, m, beach, bagZ, frameTop);
  // Palms: one near the deck, a group further along the beach, two behind the usual camera,
  // three on the dunes inland.
  struct PalmSpot {
    float x, z, height, lean, heading;
  };
  const PalmSpot palms[] = {{-3.6f, -4.8f, 7.6f, 0.16f, 2.4f},
                            {17.0f, -9.0f, 8.5f, 0.2f, 0.3f},
                            {20.5f, -5.5f, 7.4f, 0.26f, -0.5f},
                            {23.0f, -11.0f, 9.0f, 0.14f, 0.9f},
                            {9.0f, 4.0f, 7.0f, 0.24f, -1.2f},
                            {-8.0f, 3.0f, 7.8f, 0.2f, 1.2f},
                            // inland, on the dunes
                            {-14.0f, 16.0f, 8.2f, 0.12f, 2.0f},
                            {4.0f, 21.0f, 7.2f, 0.22f, -0.8f},
                            {-4.5f, 27.0f, 9.0f, 0.1f, 0.4f}};
  std::uint32_t seed = 3;
  for (const auto& p : palms)
    buildPalm(b, m, beach, {p.x, sandHeight(p.x, p.z), p.z}, p.height, p.lean, p.heading, seed++);
  buildPier(b, m, beach);
  buildUmbrella(b, m, beach, {3.4f, sandHeight(3.4f, 3.2f), 3.2f});
  buildHeadlands(b, m, beach);
  buildHinterland(b, m, beach);

  PunchBagShape shape = b.options.bag;
  shape.anchor = frameTop - 0.06f;
  PunchBagModel bag = BuildPunchBag(b.assets, b.stage(), shape);
  bag.root->position = {0, 0, bagZ};
  b.setBag(bag);
  b.contactShadow(b.stage(), 0.45f, 0.35f, 0.5f);
  b.contactShadow(*bag.root, 0.32f, 0.32f, 0.3f);

  engine::render::Lighting& l = b.lighting();
  l.keyDirection = kSun;
  l.keyColor = {1.0f, 0.90f, 0.76f, 1};
  l.keyIntensity = 3.2f;
  l.keyAngle = 2.2f;
  l.rimDirection = {0.35f, 0.35f, -1.0f};
  l.rimColor = {0.80f, 0.88f, 1.0f, 1};
  l.rimIntensity = 0.9f;
  l.fillDirection = {0.7f, 0.4f, -0.4f};
  l.fillColor = {0.65f, 0.78f, 1.0f, 1};
  l.fillIntensity = 0.25f;
  l.shadowFocus = {0.6f, 1.0f, bagZ * 0.5f - 0.8f};
  l.shadowExtent = 6.5f;
  // The same sky every time: made once per process.
  static const auto environment = [] {
    engine::render::Environment::Options eo;
    eo.cubeSize = 32;
    eo.samples = 32;
    eo.skyWidth = 1024;
    eo.skyHeight = 512;
    return engine::render::Environment::build(skyRadiance, eo);
  }();
  l.environment = environment;
  l.skyBackground = true;
  l.sunDiscDegrees = 1.6f;
  l.sunColor = {1.0f, 0.92f, 0.78f, 1};
  l.sunIntensity = 30;
  l.fogColor = {0.76f, 0.84f, 0.92f, 1};
  l.fogDensity = 0.0035f;
  l.fogStart = 30;
  l.exposure = 0.95f;
  l.contrast = 1.08f;
  l.saturation = 1.1f;
  l.shadowTint = {0.94f, 0.98f, 1.06f, 1};
  l.highlightTint = {1.04f, 1.0f, 0.95f, 1};
  l.bloomStrength = 0.12f;
  l.bloomThreshold = 1.6f;
  l.vignette = 0.2f;
  l.occlusionRadius = 0.35f;
  l.occlusionIntensity = 0.9f;
}

}  // namespace kavro
