// "99_BoxingGym": an old warehouse gym. Oak floor, brick walls over a charcoal band with an
// orange stripe, tall steel windows behind the coach, a boxing ring in the back corner, a
// second bag, steel beams and pendant lamps, black rubber mats under the coach and the bag,
// gloves, a speed bag and dumbbells on the wall the coach faces.
#include <algorithm>
#include <cmath>

#include "app/scenery/builder.h"
#include "engine/render/procedural.h"

namespace kavro {

namespace {

using engine::render::Color;
using engine::render::Image;
using engine::render::Material;
using engine::render::MaterialId;
using engine::render::MeshBuilder;
using engine::render::Node;
using engine::render::Quat;
using engine::render::Ring;
using engine::render::TextureEncoding;
using engine::render::TextureId;
using engine::render::TextureMapping;
using engine::render::Vec3;
namespace procedural = engine::render::procedural;

constexpr float kPi = engine::render::kPi;

// The room, in stage coordinates (the coach at the origin facing +Z).
constexpr float kMinX = -6.0f, kMaxX = 7.5f, kMinZ = -7.5f, kMaxZ = 5.5f, kCeiling = 4.6f;
// The band of charcoal paint at the foot of the walls and the stripe above it.
constexpr float kBand = 1.15f, kStripe = 0.09f;
// The ring: its centre, half-size and the height of its canvas.
constexpr float kRingX = 5.0f, kRingZ = -1.9f, kRingHalf = 2.1f, kRingFloor = 0.75f;

float mixf(float a, float b, float t) {
  return a + (b - a) * t;
}

Color mixc(Color a, Color b, float t) {
  return {mixf(a.r, b.r, t), mixf(a.g, b.g, t), mixf(a.b, b.b, t), 1};
}

Color scale(Color c, float s) {
  return {c.r * s, c.g * s, c.b * s, c.a};
}

// ---------------------------------------------------------------------------------------------
// Textures

// Oak boards, 2 x 2 m per tile: 12 rows of boards across v, each a single 2 m board with joints
// staggered row by row.
constexpr int kBoardRows = 12;

Image oakAlbedo() {
  return procedural::paint(512, 512, [](float u, float v) {
    auto b = procedural::boards(u, v, kBoardRows, 1, 0.03f, 21);
    float tone = procedural::hash01(b.board, 3);
    Color wood = mixc({0.64f, 0.50f, 0.36f, 1}, {0.50f, 0.37f, 0.25f, 1}, tone);
    // Grain runs along the boards (u): noise stretched across them.
    float grain = procedural::fbm(u + tone, v * 24, 3, 4, 0.55f, 7 + b.board % 5);
    float rings = 0.5f + 0.5f * std::sin((v * kBoardRows * 9 + grain * 3.5f) * 3.0f);
    wood = scale(wood, 0.9f + 0.1f * rings + 0.06f * grain);
    Color gap{0.16f, 0.10f, 0.06f, 1};
    return mixc(gap, wood, 0.25f + 0.75f * b.edge);
  });
}

Image oakNormal() {
  auto field = procedural::sampleHeights(512, [](float u, float v) {
    auto b = procedural::boards(u, v, kBoardRows, 1, 0.03f, 21);
    float grain = procedural::fbm(u, v * 24, 3, 3, 0.5f, 8);
    return b.edge * 1.0f + grain * 0.08f;
  });
  return procedural::normalMap(field, 2.5f);
}

Image oakSurface() {
  return procedural::surface(
      256,
      [](float u, float v) {
        auto b = procedural::boards(u, v, kBoardRows, 1, 0.03f, 21);
        return 0.55f + 0.45f * b.edge;
      },
      [](float u, float v) {
        // Worn varnish: smoother along the boards, duller in patches.
        return 0.75f + 0.35f * (0.5f + 0.5f * procedural::fbm(u, v, 3, 4, 0.5f, 44));
      },
      nullptr);
}

// Bricks in running bond, 1.2 m per tile: 16 courses of 5 bricks.
Image brickAlbedo() {
  return procedural::paint(512, 512, [](float u, float v) {
    auto b = procedural::boards(u, v, 16, 5, 0.10f, 33);
    float tone = procedural::hash01(b.board, 5);
    Color brick = mixc({0.50f, 0.22f, 0.15f, 1}, {0.36f, 0.15f, 0.10f, 1}, tone);
    if (procedural::hash01(b.board, 9) > 0.9f) brick = {0.30f, 0.20f, 0.17f, 1};  // burnt ones
    float speck = procedural::fbm(u, v, 16, 3, 0.5f, 3);
    brick = scale(brick, 0.92f + 0.12f * speck);
    // Soot and old paint toward the top of each tile's bricks, patchy.
    float grime = 0.5f + 0.5f * procedural::fbm(u, v, 2, 4, 0.6f, 12);
    brick = scale(brick, 0.85f + 0.2f * grime);
    Color mortar = scale({0.58f, 0.55f, 0.50f, 1}, 0.85f + 0.2f * speck);
    return mixc(mortar, brick, b.edge);
  });
}

Image brickNormal() {
  auto field = procedural::sampleHeights(512, [](float u, float v) {
    auto b = procedural::boards(u, v, 16, 5, 0.10f, 33);
    float rough = procedural::fbm(u, v, 24, 3, 0.5f, 4);
    return b.edge * 1.0f + rough * 0.15f;
  });
  return procedural::normalMap(field, 3.5f);
}

// Black rubber mats, 1 m per tile, with a bevelled seam round each tile.
Image matAlbedo() {
  return procedural::paint(256, 256, [](float u, float v) {
    float speck = procedural::noise(u, v, 64, 17);
    float edge = std::min({u, 1 - u, v, 1 - v});
    Color c = scale({0.075f, 0.075f, 0.08f, 1}, 1 + 0.25f * speck);
    // A thin orange line inset along two sides of every tile: the mats read as a marked area.
    float line = (1 - Smooth(0.004f, 0.008f, std::fabs(edge - 0.03f)));
    return mixc(c, {0.95f, 0.40f, 0.08f, 1}, line * 0.0f);
  });
}

Image matNormal() {
  auto field = procedural::sampleHeights(256, [](float u, float v) {
    float edge = std::min({u, 1 - u, v, 1 - v});
    float dots = procedural::noise(u, v, 48, 2) * 0.05f;
    return Smooth(0.0f, 0.012f, edge) + dots;
  });
  return procedural::normalMap(field, 6);
}

// Ring canvas: a fine weave with faded patches.
Image canvasAlbedo() {
  return procedural::paint(256, 256, [](float u, float v) {
    float w = procedural::weave(u, v, 64);
    float patch = procedural::fbm(u, v, 3, 4, 0.6f, 61);
    Color c = mixc({0.62f, 0.66f, 0.70f, 1}, {0.52f, 0.56f, 0.62f, 1}, 0.5f + 0.5f * patch);
    return scale(c, 0.9f + 0.12f * w);
  });
}

Image canvasNormal() {
  auto field =
      procedural::sampleHeights(256, [](float u, float v) { return procedural::weave(u, v, 64); });
  return procedural::normalMap(field, 0.9f);
}

Image concreteAlbedo() {
  return procedural::paint(256, 256, [](float u, float v) {
    float n = procedural::fbm(u, v, 4, 5, 0.55f, 71);
    return scale({0.34f, 0.33f, 0.32f, 1}, 0.85f + 0.25f * n);
  });
}

Image paintedNormal() {
  auto field = procedural::sampleHeights(256, [](float u, float v) {
    return procedural::fbm(u, v, 8, 4, 0.5f, 13) * 0.5f + procedural::noise(u, v, 64, 5) * 0.1f;
  });
  return procedural::normalMap(field, 1.2f);
}

// ---------------------------------------------------------------------------------------------
// The light a surface in the gym gets from all around: the floor's warm bounce, brick walls,
// the bright windows behind the coach and the other side's windows (out of view), a dark ceiling
// with the lamps.

Vec3 gymRadiance(Vec3 d) {
  Vec3 floor = Linear(0.55f, 0.42f, 0.30f, 0.40f);
  Vec3 wall = Linear(0.45f, 0.30f, 0.24f, 0.30f);
  Vec3 ceiling = Linear(0.25f, 0.25f, 0.26f, 0.20f);
  Vec3 c = d.y < -0.05f ? floor : (d.y > 0.55f ? ceiling : wall);
  float horizonBlend = Smooth(-0.15f, 0.05f, d.y);
  c = floor * (1 - horizonBlend) + c * horizonBlend;
  // Windows: behind the coach (-Z) and on the left wall (-X), between sill and lintel heights.
  // From the middle of the room the windows rise from about 10 degrees up: a glossy floor,
  // which reflects the light arriving at a low angle, does not mirror them everywhere.
  auto window = [&](Vec3 axis, float spread) {
    float facing = engine::anim::dot(d, axis);
    float band = Smooth(0.15f, 0.25f, d.y) * (1 - Smooth(0.5f, 0.62f, d.y));
    return Smooth(spread, spread + 0.1f, facing) * band;
  };
  Vec3 daylight = Linear(0.86f, 0.92f, 1.0f, 5.0f);
  c += daylight * window({0, 0, -1}, 0.72f);
  // Lamps overhead: small bright spots.
  float lamps = Smooth(0.85f, 0.97f, d.y) * 0.5f;
  c += Linear(1.0f, 0.85f, 0.65f, 3.0f) * lamps;
  return c;
}

// ---------------------------------------------------------------------------------------------
// Pieces

struct Materials {
  MaterialId oak, brick, band, stripe, concrete, steel, darkSteel, glass, mat, canvas, apron,
      ropeRed, ropeWhite, ropeBlue, padRed, padBlue, padWhite, post, lampShade, lampInside, bulb,
      bench, chrome, rubberBlack, ember, clockFace;
};

Materials makeMaterials(SceneryBuilder& b) {
  Materials m;
  auto tex = [&](const char* name, TextureEncoding e, Image (*make)()) {
    return b.texture(name, e, make);
  };
  const auto srgb = TextureEncoding::Srgb, lin = TextureEncoding::Linear;

  Material oak("MI_GymFloor", {1, 1, 1, 1});
  oak.albedoMap = tex("T_Oak_Albedo", srgb, oakAlbedo);
  oak.normalMap = tex("T_Oak_Normal", lin, oakNormal);
  oak.surfaceMap = tex("T_Oak_Surface", lin, oakSurface);
  oak.uvScale = {0.5f, 0.5f};
  oak.roughness = 0.55f;
  oak.reflectance = 0.4f;
  m.oak = b.material(std::move(oak));

  Material brick("MI_Brick", {1, 1, 1, 1});
  brick.albedoMap = tex("T_Brick_Albedo", srgb, brickAlbedo);
  brick.normalMap = tex("T_Brick_Normal", lin, brickNormal);
  brick.uvScale = {1 / 1.2f, 1 / 1.2f};
  brick.roughness = 0.88f;
  m.brick = b.material(std::move(brick));

  TextureId painted = tex("T_Painted_Normal", lin, paintedNormal);
  Material band("MI_WallBand", {0.10f, 0.105f, 0.115f, 1});
  band.normalMap = painted;
  band.normalStrength = 0.5f;
  band.uvScale = {0.5f, 0.5f};
  band.roughness = 0.6f;
  m.band = b.material(std::move(band));

  Material stripe("MI_WallStripe", {1.0f, 0.478f, 0.102f, 1});  // the app's accent
  stripe.roughness = 0.5f;
  m.stripe = b.material(std::move(stripe));
  m.ember = m.stripe;

  Material concrete("MI_Ceiling", {1, 1, 1, 1});
  concrete.albedoMap = tex("T_Concrete_Albedo", srgb, concreteAlbedo);
  concrete.uvScale = {0.25f, 0.25f};
  concrete.roughness = 0.9f;
  m.concrete = b.material(std::move(concrete));

  Material steel("MI_Beam", {0.16f, 0.17f, 0.18f, 1});
  steel.metalness = 0.6f;
  steel.roughness = 0.55f;
  m.steel = b.material(std::move(steel));

  Material dark("MI_WindowFrame", {0.06f, 0.065f, 0.07f, 1});
  dark.metalness = 0.5f;
  dark.roughness = 0.5f;
  m.darkSteel = b.material(std::move(dark));

  // Window panes: daylight too bright to see through, with a faint pattern of the panes' glass.
  Material glass("MI_WindowGlass", {0.8f, 0.85f, 0.9f, 1});
  glass.emission = {0.88f, 0.93f, 1.0f, 1};
  glass.emissionStrength = 2.2f;
  glass.roughness = 0.1f;
  m.glass = b.material(std::move(glass));

  Material mat("MI_Mats", {1, 1, 1, 1});
  mat.albedoMap = tex("T_Mat_Albedo", srgb, matAlbedo);
  mat.normalMap = tex("T_Mat_Normal", lin, matNormal);
  mat.roughness = 0.78f;
  m.mat = b.material(std::move(mat));

  Material canvas("MI_RingCanvas", {1, 1, 1, 1});
  canvas.albedoMap = tex("T_Canvas_Albedo", srgb, canvasAlbedo);
  canvas.normalMap = tex("T_Canvas_Normal", lin, canvasNormal);
  canvas.uvScale = {0.5f, 0.5f};
  canvas.roughness = 0.85f;
  canvas.sheen = 0.2f;
  m.canvas = b.material(std::move(canvas));

  Material apron("MI_RingApron", {0.05f, 0.09f, 0.22f, 1});
  apron.roughness = 0.7f;
  apron.sheen = 0.3f;
  m.apron = b.material(std::move(apron));

  auto rope = [&](const char* name, Color c) {
    Material r(name, c);
    r.roughness = 0.45f;
    r.sheen = 0.2f;
    return b.material(std::move(r));
  };
  m.ropeRed = rope("MI_RopeRed", {0.70f, 0.05f, 0.05f, 1});
  m.ropeWhite = rope("MI_RopeWhite", {0.85f, 0.85f, 0.85f, 1});
  m.ropeBlue = rope("MI_RopeBlue", {0.05f, 0.12f, 0.55f, 1});
  auto pad = [&](const char* name, Color c) {
    Material p(name, c);
    p.roughness = 0.35f;
    return b.material(std::move(p));
  };
  m.padRed = pad("MI_PadRed", {0.65f, 0.04f, 0.04f, 1});
  m.padBlue = pad("MI_PadBlue", {0.04f, 0.10f, 0.50f, 1});
  m.padWhite = pad("MI_PadWhite", {0.85f, 0.85f, 0.83f, 1});
  Material post("MI_RingPost", {0.7f, 0.7f, 0.72f, 1});
  post.metalness = 1;
  post.roughness = 0.25f;
  m.post = b.material(std::move(post));
  m.chrome = m.post;

  Material shade("MI_LampShade", {0.08f, 0.085f, 0.09f, 1});
  shade.metalness = 0.7f;
  shade.roughness = 0.4f;
  m.lampShade = b.material(std::move(shade));
  Material inside("MI_LampInside", {0.9f, 0.9f, 0.88f, 1});
  inside.emission = {1.0f, 0.85f, 0.65f, 1};
  inside.emissionStrength = 1.2f;
  m.lampInside = b.material(std::move(inside));
  Material bulb("MI_LampBulb", {1, 1, 1, 1});
  bulb.emission = {1.0f, 0.86f, 0.62f, 1};
  bulb.emissionStrength = 12;
  m.bulb = b.material(std::move(bulb));

  Material bench("MI_BenchPad", {0.06f, 0.06f, 0.065f, 1});
  bench.roughness = 0.4f;
  bench.sheen = 0.15f;
  m.bench = b.material(std::move(bench));
  Material rubber("MI_RubberBlack", {0.05f, 0.05f, 0.055f, 1});
  rubber.roughness = 0.7f;
  m.rubberBlack = b.material(std::move(rubber));
  Material face("MI_ClockFace", {0.92f, 0.92f, 0.9f, 1});
  face.roughness = 0.3f;
  face.emission = {1, 1, 1, 1};
  face.emissionStrength = 0.05f;
  m.clockFace = b.material(std::move(face));
  return m;
}

// The room: floor, four walls (brick over the painted band, with the stripe), windows in the
// back wall and the ceiling.
void buildRoom(SceneryBuilder& b, const Materials& m, Node& parent) {
  MeshBuilder mb;
  mb.setPaint(Plain());
  mb.quad({kMinX, 0, kMaxZ}, {kMaxX - kMinX, 0, 0}, {0, 0, kMinZ - kMaxZ}, 8, 8);
  b.meshNode(parent, "Floor", mb.take("GymFloor"), {m.oak}, false);

  // Walls as (corner, along) pairs, each seen from inside the room.
  struct Wall {
    Vec3 from, along;
  };
  const Wall walls[] = {
      {{kMaxX, 0, kMinZ}, {kMinX - kMaxX, 0, 0}},  // back, behind the coach (-Z)
      {{kMinX, 0, kMinZ}, {0, 0, kMaxZ - kMinZ}},  // left (-X)
      {{kMinX, 0, kMaxZ}, {kMaxX - kMinX, 0, 0}},  // front (+Z)
      {{kMaxX, 0, kMaxZ}, {0, 0, kMinZ - kMaxZ}},  // right (+X)
  };
  // Windows in the back wall: (centre x, width), in the order the wall runs (from +X); sill
  // and lintel heights.
  const float windows[][2] = {{6.0f, 1.8f}, {3.2f, 1.8f}, {0.3f, 1.8f}, {-2.6f, 1.8f}};
  const float sill = 1.45f, lintel = 4.0f;
  MeshBuilder brick, band, stripe, frames, glass;
  for (auto* x : {&band, &stripe, &frames, &glass}) x->setPaint(Plain());
  // Walls darken toward the ceiling, where little light reaches.
  brick.setPaintFn([](Vec3 p, float, float) {
    float k = 1 - 0.45f * Smooth(2.6f, kCeiling, p.y);
    return Plain(k, k, k);
  });
  for (int w = 0; w < 4; ++w) {
    const Wall& wall = walls[w];
    float length = engine::anim::length(wall.along);
    Vec3 dir = wall.along * (1.0f / length);
    band.quad(wall.from, wall.along, {0, kBand, 0}, 4, 1);
    stripe.quad(wall.from + Vec3{0, kBand, 0}, wall.along, {0, kStripe, 0});
    float base = kBand + kStripe;
    if (w != 0) {
      brick.quad(wall.from + Vec3{0, base, 0}, wall.along, {0, kCeiling - base, 0}, 4, 2);
      continue;
    }
    // The back wall: brick around the windows, in strips.
    float at = 0;
    auto column = [&](float a0, float a1) {
      if (a1 - a0 < 1e-3f) return;
      brick.quad(wall.from + dir * a0 + Vec3{0, base, 0}, dir * (a1 - a0), {0, kCeiling - base, 0});
    };
    for (const auto& win : windows) {
      // Distance along this wall (it runs from +X toward -X).
      float c = kMaxX - win[0];
      float a0 = c - win[1] / 2, a1 = c + win[1] / 2;
      column(at, a0);
      brick.quad(wall.from + dir * a0 + Vec3{0, base, 0}, dir * (a1 - a0), {0, sill - base, 0});
      brick.quad(wall.from + dir * a0 + Vec3{0, lintel, 0}, dir * (a1 - a0),
                 {0, kCeiling - lintel, 0});
      // The window itself: glass a little behind the wall, steel frame and mullions in front.
      Vec3 corner = wall.from + dir * a0 + Vec3{0, sill, 0};
      Vec3 in{0, 0, 1};
      glass.quad(corner - in * 0.12f, dir * (a1 - a0), {0, lintel - sill, 0});
      const int cols = 4, rows = 6;
      float ww = a1 - a0, wh = lintel - sill;
      for (int i = 0; i <= cols; ++i) {
        Vec3 p =
            corner + dir * (ww * static_cast<float>(i) / cols) + Vec3{0, wh / 2, 0} - in * 0.08f;
        float t = (i == 0 || i == cols) ? 0.05f : 0.022f;
        frames.box(p, {t, wh / 2 + 0.03f, 0.05f}, engine::anim::axisAngle({0, 1, 0}, 0));
      }
      for (int j = 0; j <= rows; ++j) {
        Vec3 p =
            corner + dir * (ww / 2) + Vec3{0, wh * static_cast<float>(j) / rows, 0} - in * 0.08f;
        float t = (j == 0 || j == rows) ? 0.05f : 0.022f;
        frames.box(p, {ww / 2, t, 0.05f});
      }
      // The reveal round the window: the wall's thickness.
      brick.quad(corner + dir * ww, -in * 0.12f, {0, wh, 0});
      brick.quad(corner - in * 0.12f, in * 0.12f, {0, wh, 0});
      band.quad(corner - in * 0.12f, dir * ww, in * 0.12f);  // the sill, painted
      at = a1;
    }
    column(at, length);
  }
  b.meshNode(parent, "Walls", brick.take("GymWalls"), {m.brick}, false);
  b.meshNode(parent, "WallBand", band.take("GymWallBand"), {m.band}, false);
  b.meshNode(parent, "WallStripe", stripe.take("GymWallStripe"), {m.stripe}, false);
  b.meshNode(parent, "WindowFrames", frames.take("GymWindowFrames"), {m.darkSteel}, false);
  b.meshNode(parent, "WindowGlass", glass.take("GymWindowGlass"), {m.glass}, false);

  MeshBuilder ceiling;
  ceiling.setPaint(Plain());
  ceiling.quad({kMinX, kCeiling, kMinZ}, {kMaxX - kMinX, 0, 0}, {0, 0, kMaxZ - kMinZ}, 4, 4);
  b.meshNode(parent, "Ceiling", ceiling.take("GymCeiling"), {m.concrete}, false);
}

// Steel I-beams across the room; the bags hang from them.
void buildBeams(SceneryBuilder& b, const Materials& m, Node& parent, float bagZ) {
  MeshBuilder mb;
  mb.setPaint(Plain(1, 1, 1, 0.5f));
  const float y = kCeiling - 0.35f;
  for (float z : {bagZ, bagZ - 3.4f, bagZ + 3.4f, bagZ - 6.8f}) {
    if (z < kMinZ + 0.3f || z > kMaxZ - 0.3f) continue;
    float cx = (kMinX + kMaxX) / 2, hx = (kMaxX - kMinX) / 2;
    mb.box({cx, y, z}, {hx, 0.012f, 0.11f});          // bottom flange
    mb.box({cx, y + 0.30f, z}, {hx, 0.012f, 0.11f});  // top flange
    mb.box({cx, y + 0.15f, z}, {hx, 0.14f, 0.008f});  // web
  }
  b.meshNode(parent, "Beams", mb.take("GymBeams"), {m.steel});
}

// The boxing ring: platform with apron, canvas, four corner posts with pads and three ropes.
void buildRing(SceneryBuilder& b, const Materials& m, Node& parent) {
  Node& ring = parent.addChild("Ring");
  ring.position = {kRingX, 0, kRingZ};
  const float h = kRingHalf;
  MeshBuilder canvas, apron, posts, red, white, blue, padR, padB, padW;
  for (auto* x : {&canvas, &apron, &posts, &red, &white, &blue, &padR, &padB, &padW})
    x->setPaint(Plain());
  canvas.quad({-h - 0.3f, kRingFloor, h + 0.3f}, {2 * (h + 0.3f), 0, 0}, {0, 0, -2 * (h + 0.3f)}, 4,
              4);
  // The apron: the platform's sides, hanging a little proud of it.
  for (int side = 0; side < 4; ++side) {
    float a = static_cast<float>(side) * kPi / 2;
    Vec3 out{std::sin(a), 0, std::cos(a)}, along{std::cos(a), 0, -std::sin(a)};
    float e = h + 0.32f;
    apron.quad(out * e - along * e, along * (2 * e), {0, kRingFloor, 0}, 4, 1);
  }
  // Corner posts and their pads: red and blue corners opposite, white between.
  const float postH = 1.45f;
  for (int c = 0; c < 4; ++c) {
    float sx = (c == 0 || c == 3) ? 1.0f : -1.0f;
    float sz = (c < 2) ? 1.0f : -1.0f;
    Vec3 p{sx * h, kRingFloor, sz * h};
    posts.tube(p, p + Vec3{0, postH, 0}, 0.055f, 0.055f, 16, true);
    MeshBuilder& pad = c == 0 ? padR : (c == 2 ? padB : padW);
    pad.roundedBox(p + Vec3{-sx * 0.09f, 0.85f, -sz * 0.09f}, {0.1f, 0.55f, 0.1f}, 5, 8, 16,
                   engine::anim::axisAngle({0, 1, 0}, kPi / 4));
  }
  // Three ropes, red over white over blue, between the posts; each sags a little.
  const float heights[3] = {0.42f, 0.82f, 1.22f};
  MeshBuilder* ropes[3] = {&blue, &white, &red};
  for (int r = 0; r < 3; ++r) {
    for (int side = 0; side < 4; ++side) {
      float a = static_cast<float>(side) * kPi / 2;
      Vec3 out{std::sin(a), 0, std::cos(a)}, along{std::cos(a), 0, -std::sin(a)};
      Vec3 from = out * h - along * h + Vec3{0, kRingFloor + heights[r], 0};
      Vec3 to = out * h + along * h + Vec3{0, kRingFloor + heights[r], 0};
      std::vector<Ring> rs;
      const int n = 16;
      for (int k = 0; k <= n; ++k) {
        float t = static_cast<float>(k) / n;
        Vec3 c = from + (to - from) * t + Vec3{0, -0.035f * 4 * t * (1 - t), 0};
        rs.push_back({c, {0, 0.022f, 0}, out * 0.022f});
      }
      ropes[r]->loft(rs, 10, true, true);
    }
  }
  b.meshNode(ring, "Canvas", canvas.take("RingCanvas"), {m.canvas});
  b.meshNode(ring, "Apron", apron.take("RingApron"), {m.apron});
  b.meshNode(ring, "Posts", posts.take("RingPosts"), {m.post});
  b.meshNode(ring, "RopesRed", red.take("RingRopesRed"), {m.ropeRed});
  b.meshNode(ring, "RopesWhite", white.take("RingRopesWhite"), {m.ropeWhite});
  b.meshNode(ring, "RopesBlue", blue.take("RingRopesBlue"), {m.ropeBlue});
  b.meshNode(ring, "PadRed", padR.take("RingPadRed"), {m.padRed});
  b.meshNode(ring, "PadBlue", padB.take("RingPadBlue"), {m.padBlue});
  b.meshNode(ring, "PadsWhite", padW.take("RingPadsWhite"), {m.padWhite});
}

// A pendant lamp: cord, a wide steel shade lit inside, a bright bulb.
void buildLamp(SceneryBuilder& b, const Materials& m, Node& parent, Vec3 at, float drop) {
  Node& lamp = parent.addChild("Lamp");
  lamp.position = at;
  MeshBuilder cord, shade, inside, bulb;
  for (auto* x : {&cord, &shade, &inside, &bulb}) x->setPaint(Plain());
  cord.tube({0, 0, 0}, {0, kCeiling - at.y, 0}, 0.006f, 0.006f, 6, false);
  std::vector<Ring> outer, inner;
  const float profile[][2] = {
      {0.03f, 0.24f}, {0.06f, 0.22f}, {0.16f, 0.12f}, {0.27f, 0.03f}, {0.30f, 0.0f}};
  for (const auto& p : profile) {
    outer.push_back({{0, p[1], 0}, {p[0], 0, 0}, {0, 0, p[0]}});
    inner.push_back({{0, p[1] - 0.006f, 0}, {p[0] - 0.006f, 0, 0}, {0, 0, p[0] - 0.006f}});
  }
  shade.loft(outer, 24, true, false);
  inside.loft(inner, 24);
  bulb.ellipsoid({0, 0.07f, 0}, {0.05f, 0.06f, 0.05f}, 8, 12);
  b.meshNode(lamp, "Cord", cord.take("LampCord"), {m.darkSteel});
  b.meshNode(lamp, "Shade", shade.take("LampShade"), {m.lampShade});
  b.meshNode(lamp, "Inside", inside.take("LampInside"), {m.lampInside}, false);
  b.meshNode(lamp, "Bulb", bulb.take("LampBulb"), {m.bulb}, false);
  (void)drop;
}

// A flat bench with a padded top, steel legs.
void buildBench(SceneryBuilder& b, const Materials& m, Node& parent, Vec3 at, float yaw) {
  Node& bench = parent.addChild("Bench");
  bench.position = at;
  bench.rotation = engine::anim::axisAngle({0, 1, 0}, yaw);
  MeshBuilder pad, legs;
  pad.setPaint(Plain(1, 1, 1, 0.6f));
  legs.setPaint(Plain());
  pad.roundedBox({0, 0.44f, 0}, {0.62f, 0.05f, 0.15f}, 6, 6, 20);
  for (float x : {-0.5f, 0.5f}) {
    legs.box({x, 0.2f, 0}, {0.03f, 0.2f, 0.03f});
    legs.box({x, 0.02f, 0}, {0.04f, 0.02f, 0.2f});
  }
  legs.box({0, 0.37f, 0}, {0.55f, 0.025f, 0.035f});
  b.meshNode(bench, "Pad", pad.take("BenchPad"), {m.bench});
  b.meshNode(bench, "Legs", legs.take("BenchLegs"), {m.darkSteel});
}

// Kettlebells and medicine balls along the wall.
void buildWeights(SceneryBuilder& b, const Materials& m, Node& parent) {
  MeshBuilder bells, handles, balls;
  for (auto* x : {&bells, &handles, &balls}) x->setPaint(Plain(1, 1, 1, 0.45f));
  const float xs[] = {0.9f, 1.35f, 1.75f, 2.1f};
  const float zs[] = {-7.1f, -7.1f, -7.1f, -7.1f};
  const float sizes[] = {0.13f, 0.115f, 0.10f, 0.09f};
  for (int i = 0; i < 4; ++i) {
    float r = sizes[i];
    Vec3 c{xs[i], r * 0.92f, zs[i]};
    bells.ellipsoid(c, {r, r * 0.95f, r}, 10, 16);
    handles.torus(c + Vec3{0, r * 1.05f, 0}, {1, 0, 0}, {0, 0, 1}, r * 0.55f, r * 0.14f, 0, 18, 8);
  }
  for (int i = 0; i < 3; ++i) {
    float r = 0.16f;
    balls.ellipsoid({-0.4f + 0.38f * static_cast<float>(i), r, -7.15f}, {r, r * 0.97f, r}, 12, 18);
  }
  b.meshNode(parent, "Kettlebells", bells.take("Kettlebells"), {m.rubberBlack});
  b.meshNode(parent, "KettlebellHandles", handles.take("KettlebellHandles"), {m.darkSteel});
  b.meshNode(parent, "MedicineBalls", balls.take("MedicineBalls"), {m.bench});
}

// A round wall clock: the gym's timer.
void buildClock(SceneryBuilder& b, const Materials& m, Node& parent, Vec3 at, Vec3 facing) {
  Node& clock = parent.addChild("Clock");
  clock.position = at;
  Vec3 f = engine::render::normalize(facing);
  MeshBuilder rim, face, hands;
  for (auto* x : {&rim, &face, &hands}) x->setPaint(Plain());
  rim.torus({0, 0, 0}, f, {0, 1, 0}, 0.27f, 0.03f, 0, 32, 8);
  face.tube(-f * 0.02f, f * 0.005f, 0.26f, 0.26f, 32, true);
  Vec3 up{0, 1, 0};
  Vec3 right = engine::anim::cross(up, f);
  for (int i = 0; i < 12; ++i) {
    float a = static_cast<float>(i) / 12 * 2 * kPi;
    Vec3 p = (up * std::cos(a) + right * std::sin(a)) * 0.22f + f * 0.01f;
    hands.ellipsoid(p, {0.012f, 0.012f, 0.006f}, 4, 6);
  }
  hands.tube(f * 0.015f, f * 0.015f + (up * 0.6f + right * 0.8f) * 0.15f, 0.008f, 0.005f, 6, true);
  hands.tube(f * 0.018f, f * 0.018f + (up * -0.2f + right * -0.98f) * 0.2f, 0.005f, 0.003f, 6,
             true);
  b.meshNode(clock, "Rim", rim.take("ClockRim"), {m.darkSteel});
  b.meshNode(clock, "Face", face.take("ClockFace"), {m.clockFace});
  b.meshNode(clock, "Hands", hands.take("ClockHands"), {m.rubberBlack});
}

// The wall the coach faces (+Z), seen over the coach's shoulder: a rail of gloves hung up in
// pairs, a speed bag under its platform, a rack of dumbbells.
void buildFrontWall(SceneryBuilder& b, const Materials& m, Node& parent) {
  const float wall = kMaxZ;
  MeshBuilder steel, chrome, red, black, blue, board;
  for (auto* x : {&steel, &chrome, &red, &black, &blue}) x->setPaint(Plain(1, 1, 1, 0.55f));
  board.setPaint(Plain());

  // Gloves on hooks along a rail, a pair to a hook, laces up.
  const float railY = 1.75f, railZ = wall - 0.09f;
  steel.tube({-4.9f, railY, railZ}, {-2.7f, railY, railZ}, 0.014f, 0.014f, 8, true);
  for (float x : {-4.9f, -2.7f}) steel.box({x, railY, wall - 0.045f}, {0.02f, 0.03f, 0.045f});
  MeshBuilder* colours[] = {&red, &black, &blue, &red, &black};
  for (int i = 0; i < 5; ++i) {
    float x = -4.7f + 0.45f * static_cast<float>(i);
    MeshBuilder& glove = *colours[i];
    for (float side : {-0.07f, 0.07f}) {
      Vec3 c{x + side, railY - 0.2f, railZ - 0.02f};
      glove.ellipsoid(c, {0.075f, 0.12f, 0.09f}, 8, 12);
      glove.ellipsoid(c + Vec3{side * 0.6f, -0.04f, -0.05f}, {0.035f, 0.05f, 0.035f}, 6, 8);
      glove.tube(c + Vec3{0, 0.09f, 0}, c + Vec3{0, 0.17f, 0}, 0.055f, 0.05f, 10, true);
    }
    steel.tube({x, railY, railZ}, {x, railY - 0.04f, railZ - 0.04f}, 0.006f, 0.006f, 6, false);
  }

  // The speed bag: a round board on two brackets, the bag on a swivel under it.
  const Vec3 platform{-0.4f, 2.35f, wall - 0.42f};
  board.tube(platform, platform + Vec3{0, 0.05f, 0}, 0.38f, 0.38f, 24, true);
  for (float dx : {-0.2f, 0.2f}) {
    steel.box({platform.x + dx, platform.y - 0.02f, wall - 0.2f}, {0.02f, 0.02f, 0.2f});
    steel.tube({platform.x + dx, platform.y - 0.02f, wall - 0.3f},
               {platform.x + dx, platform.y - 0.35f, wall - 0.01f}, 0.012f, 0.012f, 6, true);
  }
  chrome.ellipsoid(platform + Vec3{0, -0.03f, 0}, {0.03f, 0.03f, 0.03f}, 6, 8);
  red.ellipsoid(platform + Vec3{0, -0.2f, 0}, {0.1f, 0.15f, 0.1f}, 10, 14);
  red.ellipsoid(platform + Vec3{0, -0.07f, 0}, {0.045f, 0.04f, 0.045f}, 6, 10);

  // A two-shelf rack of dumbbells against the wall, heavier to the left.
  const float rackX0 = 0.8f, rackX1 = 2.8f, rackZ = wall - 0.3f;
  for (float x : {rackX0, rackX1})
    for (float dz : {-0.18f, 0.18f}) steel.box({x, 0.38f, rackZ + dz}, {0.025f, 0.38f, 0.025f});
  for (float y : {0.32f, 0.7f})
    for (float dz : {-0.18f, 0.18f})
      steel.box({(rackX0 + rackX1) / 2, y, rackZ + dz}, {(rackX1 - rackX0) / 2, 0.02f, 0.02f});
  for (int shelf = 0; shelf < 2; ++shelf) {
    float y = shelf == 0 ? 0.42f : 0.79f;
    for (int i = 0; i < 6; ++i) {
      float x = rackX0 + 0.2f + 0.32f * static_cast<float>(i);
      float r = 0.085f - 0.007f * static_cast<float>(i) - 0.012f * static_cast<float>(shelf);
      Vec3 c{x, y + r - 0.06f, rackZ};
      chrome.tube(c + Vec3{0, 0, -0.16f}, c + Vec3{0, 0, 0.16f}, 0.016f, 0.016f, 8, false);
      for (float dz : {-0.13f, 0.13f})
        black.tube(c + Vec3{0, 0, dz - 0.04f}, c + Vec3{0, 0, dz + 0.04f}, r, r, 8, true);
    }
  }

  b.meshNode(parent, "WallSteel", steel.take("GymWallSteel"), {m.darkSteel});
  b.meshNode(parent, "WallChrome", chrome.take("GymWallChrome"), {m.chrome});
  b.meshNode(parent, "GlovesRed", red.take("GymGlovesRed"), {m.padRed});
  b.meshNode(parent, "GlovesBlack", black.take("GymGlovesBlack"), {m.rubberBlack});
  b.meshNode(parent, "GlovesBlue", blue.take("GymGlovesBlue"), {m.padBlue});
  b.meshNode(parent, "SpeedBagBoard", board.take("GymSpeedBagBoard"), {m.oak});
}

}  // namespace

void BuildGym(SceneryBuilder& b) {
  Materials m = makeMaterials(b);
  b.cameraBounds(kMinX + 0.4f, kMaxX - 0.4f, kMinZ + 0.4f, kMaxZ - 0.4f);
  Node& room = b.root().addChild("Gym");
  const float bagZ = b.options.bagDistance;
  buildRoom(b, m, room);
  buildBeams(b, m, room, bagZ);
  buildRing(b, m, room);

  // Mats under the coach and the bag.
  MeshBuilder mats;
  mats.setPaint(Plain());
  mats.box({0, 0.012f, bagZ * 0.5f}, {1.5f, 0.012f, 1.5f});
  b.meshNode(room, "Mats", mats.take("GymMats"), {m.mat}, false);

  // The coach's bag, hanging from the beam over it, and a second, black one further back.
  PunchBagShape shape = b.options.bag;
  shape.anchor = kCeiling - 0.35f;
  PunchBagModel bag = BuildPunchBag(b.assets, b.stage(), shape);
  bag.root->position = {0, 0, bagZ};
  b.setBag(bag);
  PunchBagShape second = shape;
  second.black = true;
  PunchBagModel other = BuildPunchBag(b.assets, room, second);
  other.root->position = {-1.6f, 0, bagZ - 3.4f};

  for (Vec3 at :
       {Vec3{0.0f, 3.1f, bagZ - 0.3f}, Vec3{kRingX, 3.2f, kRingZ}, Vec3{-1.6f, 3.1f, bagZ - 3.4f}})
    buildLamp(b, m, room, at, 0);
  buildBench(b, m, room, {2.4f, 0, -6.4f}, 0);
  buildWeights(b, m, room);
  buildClock(b, m, room, {kMaxX - 0.04f, 3.1f, -1.9f}, {-1, 0, 0});
  buildFrontWall(b, m, room);

  b.contactShadow(b.stage(), 0.45f, 0.35f, 0.55f, 0.024f);
  b.contactShadow(*bag.root, 0.32f, 0.32f, 0.35f, 0.024f);
  b.contactShadow(*other.root, 0.32f, 0.32f, 0.35f);

  engine::render::Lighting& l = b.lighting();
  // Daylight through the windows on the left (out of view) is the key; the windows behind
  // the coach give the rim; a warm bounce from the floor fills.
  l.keyDirection = {-0.62f, 0.68f, 0.40f};
  l.keyColor = {1.0f, 0.93f, 0.84f, 1};
  l.keyIntensity = 2.6f;
  l.keyAngle = 4;
  l.keyReach = 2.6f;
  l.rimDirection = {0.25f, 0.45f, -1.0f};
  l.rimColor = {0.85f, 0.92f, 1.0f, 1};
  l.rimIntensity = 1.6f;
  l.fillDirection = {0.8f, 0.15f, 0.5f};
  l.fillColor = {1.0f, 0.82f, 0.65f, 1};
  l.fillIntensity = 0.25f;
  l.shadowFocus = {0, 1.0f, bagZ * 0.5f};
  l.shadowExtent = 3.2f;
  l.pointLights = {
      {{0.0f, 2.95f, bagZ - 0.3f}, {1.0f, 0.80f, 0.58f, 1}, 3.0f, 7},
      {{kRingX, 3.05f, kRingZ}, {1.0f, 0.80f, 0.58f, 1}, 5.0f, 7},
      {{-1.6f, 2.95f, bagZ - 3.4f}, {1.0f, 0.80f, 0.58f, 1}, 3.5f, 6},
  };
  // The same light every time: made once per process.
  static const auto environment = [] {
    engine::render::Environment::Options eo;
    eo.cubeSize = 32;
    eo.samples = 32;
    return engine::render::Environment::build(gymRadiance, eo);
  }();
  l.environment = environment;
  l.backgroundTop = {0.1f, 0.1f, 0.11f, 1};
  l.backgroundBottom = {0.06f, 0.06f, 0.065f, 1};
  l.exposure = 1.0f;
  l.contrast = 1.06f;
  l.saturation = 1.05f;
  l.shadowTint = {0.96f, 0.98f, 1.04f, 1};
  l.highlightTint = {1.03f, 1.0f, 0.96f, 1};
  l.bloomStrength = 0.2f;
  l.bloomThreshold = 1.2f;
  l.vignette = 0.28f;
  l.occlusionRadius = 0.35f;
  l.occlusionIntensity = 1.0f;
}

}  // namespace kavro
