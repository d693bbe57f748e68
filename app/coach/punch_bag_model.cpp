#include "app/coach/punch_bag_model.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "engine/render/mesh_builder.h"
#include "engine/render/procedural.h"

namespace kavro {

namespace {

using engine::render::Assets;
using engine::render::Color;
using engine::render::Image;
using engine::render::Material;
using engine::render::MaterialId;
using engine::render::MeshBuilder;
using engine::render::Node;
using engine::render::Paint;
using engine::render::Ring;
using engine::render::TextureId;
using engine::render::Vec3;
namespace procedural = engine::render::procedural;

constexpr float kPi = engine::render::kPi;

float smooth(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

float mixf(float a, float b, float t) {
  return a + (b - a) * t;
}

// Distance from p to the segment a-b, in the badge's plane.
float segment(float px, float py, float ax, float ay, float bx, float by) {
  float dx = bx - ax, dy = by - ay;
  float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(px - ax - dx * t, py - ay - dy * t);
}

// ---------------------------------------------------------------------------------------------
// The body's maps. The body texture is wrapped once around (u; 0 faces the coach, -z, and 0.5
// faces away) and runs once up the body (v, 0 at the bottom); lengths are metres on the
// surface.

struct BodyLayout {
  float circumference, height;
  float bottomBand = 0.10f;  // black leather bands at both ends
  float topBand = 0.16f;
};

// Panel seams, a quarter turn apart, none where the punches land.
constexpr float kSeams[] = {0.125f, 0.375f, 0.625f, 0.875f};

// What the maps share: distances to the features at a point.
struct BodyPoint {
  float x, y;       // metres: around from u = 0, up from the bottom
  float seam;       // to the nearest panel seam
  float piping;     // to the nearest piping line
  float stitch;     // 0..1, inside a stitch
  bool band;        // on a black end band
  float badge;      // 0..1 coverage of the badge's white
  float badgeFill;  // 0..1 coverage of the badge's orange disc
  float wear;       // 0..1 the polished strike zone
};

BodyPoint bodyPoint(const BodyLayout& L, float u, float v) {
  BodyPoint p{};
  p.x = u * L.circumference;
  p.y = v * L.height;
  p.seam = 1e9f;
  for (float s : kSeams) {
    float d = std::fabs(u - s);
    d = std::min(d, 1 - d) * L.circumference;
    p.seam = std::min(p.seam, d);
  }
  float pipeLow = L.bottomBand, pipeHigh = L.height - L.topBand;
  p.piping = std::min(std::fabs(p.y - pipeLow), std::fabs(p.y - pipeHigh));
  p.band = p.y < pipeLow || p.y > pipeHigh;
  // Stitches: two rows beside every seam and one above and below each piping line, a stitch
  // every 7 mm.
  auto stitchRow = [](float along, float across) {
    float phase = along / 0.007f;
    float f = phase - std::floor(phase);
    float inLine = 1 - smooth(0.0006f, 0.0011f, std::fabs(across));
    return inLine * smooth(0.15f, 0.3f, f) * (1 - smooth(0.7f, 0.85f, f));
  };
  float seamStitch = 0;
  if (!p.band) seamStitch = stitchRow(p.y, std::fabs(p.seam - 0.008f));
  float pipeStitch = stitchRow(p.x, std::fabs(p.piping - 0.011f));
  p.stitch = std::max(seamStitch, pipeStitch);
  // A badge on either side, a little above the middle (where the cameras see it): a white ring
  // round an orange disc with a white K in it.
  // u runs the same way round seen from outside on either side, so both badges read alike.
  float side = u < 0.5f ? 0.25f : 0.75f;
  float bx = (u - side) * L.circumference;
  float by = p.y - (L.bottomBand + 0.64f * (pipeHigh - L.bottomBand));
  float r = std::hypot(bx, by);
  float ring = 1 - smooth(0.0035f, 0.0055f, std::fabs(r - 0.082f));
  float disc = 1 - smooth(0.068f, 0.070f, r);
  float k = std::min({segment(bx, by, -0.022f, -0.038f, -0.022f, 0.038f),
                      segment(bx, by, -0.018f, -0.002f, 0.026f, 0.038f),
                      segment(bx, by, -0.006f, 0.008f, 0.028f, -0.038f)});
  float letter = 1 - smooth(0.0075f, 0.0095f, k);
  p.badge = std::max(ring, letter * disc);
  p.badgeFill = disc * (1 - letter);
  // The side facing the coach takes the punches and kicks: smoother and a little darker there.
  float front = 1 - smooth(0.10f, 0.22f, std::min(u, 1 - u));
  float height = smooth(0.2f, 0.35f, p.y / L.height) * (1 - smooth(0.8f, 0.9f, p.y / L.height));
  p.wear = front * height * (0.6f + 0.4f * procedural::fbm(u, v, 4, 3, 0.5f, 91));
  return p;
}

// Height in millimetres: puffed panels, sunken seams, raised piping, dimpled stitches.
float bodyHeight(const BodyLayout& L, float u, float v) {
  BodyPoint p = bodyPoint(L, u, v);
  float h = 0;
  if (!p.band) {
    // Each panel bulges a little between its seams.
    float panel = smooth(0.0f, 0.06f, p.seam);
    h += panel * 1.2f;
    h -= (1 - smooth(0.0f, 0.003f, p.seam)) * 1.0f;
  } else {
    h += 0.8f;
  }
  // Piping: a cord under the leather, round in section.
  float pr = 0.0045f;
  if (p.piping < pr) h += std::sqrt(pr * pr - p.piping * p.piping) / pr * 1.6f;
  h -= p.stitch * 0.5f;
  h += p.badge * 0.15f;
  return h;
}

struct BodyMaps {
  Image albedo, normal, surface;
};

BodyMaps makeBodyMaps(const BodyLayout& L, bool black) {
  const int size = 512;
  BodyMaps m;
  const Color leather = black ? Color{0.055f, 0.055f, 0.06f, 1} : Color{0.50f, 0.045f, 0.045f, 1};
  const Color bandLeather{0.04f, 0.04f, 0.045f, 1};
  const Color thread = black ? Color{0.30f, 0.30f, 0.32f, 1} : Color{0.86f, 0.84f, 0.80f, 1};
  const Color pipingColour{0.88f, 0.87f, 0.85f, 1};
  const Color ember{1.0f, 0.36f, 0.05f, 1};
  m.albedo = procedural::paint(size, size, [&](float u, float v) {
    BodyPoint p = bodyPoint(L, u, v);
    Color c = p.band ? bandLeather : leather;
    // Hide-to-hide variation and a darker, oilier strike zone.
    float vary = 1 + 0.07f * procedural::fbm(u, v, 6, 4, 0.55f, 17);
    float wear = 1 - 0.22f * p.wear;
    c = {c.r * vary * wear, c.g * vary * wear, c.b * vary * wear, 1};
    float pipe = 1 - smooth(0.0035f, 0.0048f, p.piping);
    auto over = [&](Color top, float t) {
      c = {mixf(c.r, top.r, t), mixf(c.g, top.g, t), mixf(c.b, top.b, t), 1};
    };
    over(pipingColour, pipe);
    if (!black) {
      over(ember, p.badgeFill * 0.95f);
      over(pipingColour, p.badge);
    }
    over(thread, p.stitch);
    return c;
  });
  auto heights =
      procedural::sampleHeights(size, [&](float u, float v) { return bodyHeight(L, u, v); });
  // Heights in mm; a pixel is about 2.2 mm.
  m.normal = procedural::normalMap(heights, size / (L.height * 1000.0f));
  m.surface = procedural::paint(size, size, [&](float u, float v) {
    BodyPoint p = bodyPoint(L, u, v);
    float groove = p.band ? 0.0f : 1 - smooth(0.0f, 0.004f, p.seam);
    float occlusion = 1 - 0.45f * groove - 0.3f * p.stitch;
    float rough = 1 - 0.35f * p.wear;
    if (p.piping < 0.0045f) rough = 0.8f;
    if (p.band) rough = 1.15f;
    if (p.badge > 0.5f || p.badgeFill > 0.5f) rough = 0.7f;
    return Color{occlusion, rough / 1.2f, 1, 1};
  });
  return m;
}

// Pebbled grain: small rounded cells, tiled many times over the leather.
Image grainNormals() {
  auto field = procedural::sampleHeights(128, [](float u, float v) {
    auto c = procedural::cells(u, v, 16, 5);
    float edge = c.second - c.nearest;
    return smooth(0.0f, 0.35f, edge) + 0.15f * procedural::noise(u, v, 32, 9);
  });
  return procedural::normalMap(field, 1.6f);
}

// The textures of one asset store (made once per store; bags built into it share them).
struct BagTextures {
  TextureId albedo, normal, surface, grain, blackAlbedo, blackNormal, blackSurface;
};

BagTextures texturesFor(Assets& assets, const PunchBagShape& shape) {
  // The pictures are the same for every store of one process: made once.
  struct Key {
    float radius, height;
    bool operator<(const Key& o) const {
      return radius != o.radius ? radius < o.radius : height < o.height;
    }
  };
  static std::map<Key, std::pair<BodyMaps, BodyMaps>> pictures;  // main thread only
  static Image grain;
  static std::map<std::uint64_t, BagTextures> perStore;
  auto found = perStore.find(assets.uid());
  if (found != perStore.end() && assets.contains(found->second.albedo)) return found->second;
  Key key{shape.radius, shape.height};
  auto it = pictures.find(key);
  if (it == pictures.end()) {
    BodyLayout L{2 * kPi * shape.radius, shape.height};
    it = pictures.emplace(key, std::make_pair(makeBodyMaps(L, false), makeBodyMaps(L, true))).first;
  }
  if (grain.empty()) grain = grainNormals();
  BagTextures t;
  const auto& [red, black] = it->second;
  t.albedo = assets.addTexture(procedural::colourTexture("T_Bag_Albedo", red.albedo));
  t.normal = assets.addTexture(procedural::dataTexture("T_Bag_Normal", red.normal));
  t.surface = assets.addTexture(procedural::dataTexture("T_Bag_Surface", red.surface));
  t.blackAlbedo = assets.addTexture(procedural::colourTexture("T_BagBlack_Albedo", black.albedo));
  t.blackNormal = assets.addTexture(procedural::dataTexture("T_BagBlack_Normal", black.normal));
  t.blackSurface = assets.addTexture(procedural::dataTexture("T_BagBlack_Surface", black.surface));
  t.grain = assets.addTexture(procedural::dataTexture("T_LeatherGrain", grain));
  perStore[assets.uid()] = t;
  return t;
}

Paint plain(float gloss = 0.5f) {
  return Paint{{1, 1, 1, gloss}, {0, 0, 0, 0}};
}

// A flat band swept along a path: `across` gives its width direction at each point, `out` its
// thickness direction.
void sweepBand(MeshBuilder& b, const std::vector<Vec3>& path, const std::vector<Vec3>& across,
               const std::vector<Vec3>& out, float width, float thickness) {
  std::vector<std::vector<Vec3>> rows;
  for (std::size_t i = 0; i < path.size(); ++i) {
    std::vector<Vec3> row;
    // A rounded rectangle: eight points.
    const float a[8][2] = {{1, 0.6f},   {0.8f, 1},   {-0.8f, 1}, {-1, 0.6f},
                           {-1, -0.6f}, {-0.8f, -1}, {0.8f, -1}, {1, -0.6f}};
    for (const auto& c : a)
      row.push_back(path[i] + across[i] * (c[0] * width * 0.5f) +
                    out[i] * (c[1] * thickness * 0.5f));
    rows.push_back(std::move(row));
  }
  b.grid(rows);
}

}  // namespace

PunchBagModel BuildPunchBag(Assets& assets, Node& parent, const PunchBagShape& shape) {
  const float radius = shape.radius, height = shape.height, bottom = shape.bottom;
  PunchBagModel out;
  Node& root = parent.addChild("PunchBag");
  out.root = &root;
  Node& bag = root.addChild("Bag");
  bag.position = {0, bottom, 0};
  out.bag = &bag;
  out.radius = radius;
  out.height = height;

  BagTextures tex = texturesFor(assets, shape);
  Material leather("MI_Bag", {1, 1, 1, 1});
  leather.mapping = engine::render::TextureMapping::Cylindrical;
  leather.albedoMap = shape.black ? tex.blackAlbedo : tex.albedo;
  leather.normalMap = shape.black ? tex.blackNormal : tex.normal;
  leather.surfaceMap = shape.black ? tex.blackSurface : tex.surface;
  leather.uvScale = {1, 1 / height};
  leather.detail = {tex.grain, 22, 0.35f, {0, 0}};
  leather.roughness = 0.55f;
  leather.reflectance = 0.45f;
  leather.sheen = 0.08f;
  MaterialId leatherId = assets.addMaterial(std::move(leather));

  Material strapLeather("MI_BagStrap", {0.07f, 0.06f, 0.055f, 1});
  strapLeather.mapping = engine::render::TextureMapping::Triplanar;
  strapLeather.normalMap = tex.grain;
  strapLeather.uvScale = {18, 18};
  strapLeather.normalStrength = 0.6f;
  strapLeather.roughness = 0.5f;
  MaterialId strapId = assets.addMaterial(std::move(strapLeather));

  Material metal("MI_Chain", {0.78f, 0.78f, 0.80f, 1});
  metal.metalness = 1;
  metal.roughness = 0.28f;
  MaterialId metalId = assets.addMaterial(std::move(metal));

  // The body: evenly spaced rings (the dents need vertices everywhere), rounded edges and
  // slightly domed ends.
  MeshBuilder b;
  b.setPaint(plain());
  const float edge = 0.035f;
  std::vector<Ring> rs;
  rs.push_back({{0, -0.012f, 0}, {}, {}});
  for (float a : {0.4f, 0.75f}) {
    float r = (radius - edge) * a;
    rs.push_back({{0, -0.012f * (1 - a * a), 0}, {r, 0, 0}, {0, 0, r}});
  }
  for (int k = 0; k <= 3; ++k) {
    float a = static_cast<float>(k) / 3 * kPi / 2;
    float r = radius - edge + edge * std::sin(a);
    float y = edge - edge * std::cos(a);
    rs.push_back({{0, y, 0}, {r, 0, 0}, {0, 0, r}});
  }
  const int sideRings = std::max(8, static_cast<int>((height - 2 * edge) / 0.045f));
  for (int k = 1; k < sideRings; ++k) {
    float y = edge + (height - 2 * edge) * static_cast<float>(k) / static_cast<float>(sideRings);
    rs.push_back({{0, y, 0}, {radius, 0, 0}, {0, 0, radius}});
  }
  for (int k = 3; k >= 0; --k) {
    float a = static_cast<float>(k) / 3 * kPi / 2;
    float r = radius - edge + edge * std::sin(a);
    float y = height - edge + edge * std::cos(a);
    rs.push_back({{0, y, 0}, {r, 0, 0}, {0, 0, r}});
  }
  for (float a : {0.75f, 0.4f}) {
    float r = (radius - edge) * a;
    rs.push_back({{0, height + 0.012f * (1 - a * a), 0}, {r, 0, 0}, {0, 0, r}});
  }
  rs.push_back({{0, height + 0.012f, 0}, {}, {}});
  b.loft(rs, 32);
  auto& br = bag.addRenderer();
  br.mesh = assets.addMesh(b.take("PunchBag"));
  br.materials = {leatherId};

  // Straps: four leather straps up the sides and over the rim, each ending in a D-ring; rivets
  // hold them.
  MeshBuilder s;
  s.setPaint(plain(0.45f));
  MeshBuilder m;
  m.setPaint(plain(0.7f));
  const float strapW = 0.038f, strapT = 0.005f;
  std::vector<Vec3> rings;
  for (int i = 0; i < 4; ++i) {
    float a = kPi * (0.25f + 0.5f * static_cast<float>(i));
    Vec3 radial{std::sin(a), 0, std::cos(a)};
    Vec3 tangent{std::cos(a), 0, -std::sin(a)};
    std::vector<Vec3> path, across, outward;
    const float lift = strapT * 0.5f + 0.001f;
    // Up the side from below the top band...
    for (float y : {height - 0.20f, height - 0.12f, height - edge}) {
      path.push_back(radial * (radius + lift) + Vec3{0, y, 0});
      across.push_back(tangent);
      outward.push_back(radial);
    }
    // ...round the rounded edge...
    for (int k = 1; k <= 4; ++k) {
      float t = static_cast<float>(k) / 4 * kPi / 2;
      Vec3 n = radial * std::cos(t) + Vec3{0, std::sin(t), 0};
      Vec3 centre = radial * (radius - edge) + Vec3{0, height - edge, 0};
      path.push_back(centre + n * (edge + lift));
      across.push_back(tangent);
      outward.push_back(n);
    }
    // ...and a little way in over the top, where the D-ring stands.
    Vec3 end = radial * (radius - edge - 0.035f) + Vec3{0, height + 0.012f + lift, 0};
    path.push_back(end);
    across.push_back(tangent);
    outward.push_back({0, 1, 0});
    sweepBand(s, path, across, outward, strapW, strapT);
    // Two rivets on the side.
    for (float y : {height - 0.17f, height - 0.09f})
      m.ellipsoid(radial * (radius + strapT + 0.001f) + Vec3{0, y, 0}, {0.006f, 0.006f, 0.006f}, 5,
                  8);
    // The D-ring, upright across the strap.
    Vec3 ringAt = end + Vec3{0, 0.022f, 0};
    m.torus(ringAt, tangent, {0, 1, 0}, 0.018f, 0.0035f, 0.004f, 14, 6);
    rings.push_back(ringAt + Vec3{0, 0.02f, 0});
  }
  Node& straps = bag.addChild("Straps");
  auto& sr = straps.addRenderer();
  sr.mesh = assets.addMesh(s.take("BagStraps"));
  sr.materials = {strapId};

  // Chains from the D-rings to a ring over the bag's axis, a swivel, and one chain up to the
  // anchor. All in the bag node's space: they swing with the bag.
  const Vec3 hub{0, height + 0.32f, 0};
  for (std::size_t i = 0; i < rings.size(); ++i) {
    Vec3 from = rings[i];
    Vec3 d = hub - from;
    float len = engine::anim::length(d);
    int links = std::max(2, static_cast<int>(len / 0.042f));
    float a = kPi * (0.25f + 0.5f * static_cast<float>(i));
    for (int l = 0; l < links; ++l) {
      Vec3 p = from + d * ((static_cast<float>(l) + 0.5f) / static_cast<float>(links));
      Vec3 acrossLink =
          (l % 2 == 0) ? Vec3{std::cos(a), 0, -std::sin(a)} : Vec3{std::sin(a), 0, std::cos(a)};
      m.torus(p, acrossLink, d, 0.011f, 0.0032f, 0.008f, 12, 6);
    }
  }
  m.torus(hub, {0, 0, 1}, {1, 0, 0}, 0.024f, 0.0055f, 0, 16, 8);
  // The swivel: a short barrel with an eye at each end.
  m.tube(hub + Vec3{0, 0.035f, 0}, hub + Vec3{0, 0.085f, 0}, 0.011f, 0.011f, 12, true);
  m.torus(hub + Vec3{0, 0.1f, 0}, {1, 0, 0}, {0, 1, 0}, 0.012f, 0.004f, 0.003f, 12, 6);
  const float topOfSwivel = bottom + hub.y + 0.115f;
  const float chainLength = std::max(0.0f, shape.anchor - topOfSwivel);
  const int links = static_cast<int>(chainLength / 0.045f);
  out.pivot = {0, topOfSwivel + 0.045f * static_cast<float>(links), 0};
  for (int l = 0; l < links; ++l) {
    Vec3 p = hub + Vec3{0, 0.115f + 0.0225f + 0.045f * static_cast<float>(l), 0};
    Vec3 acrossLink = (l % 2 == 0) ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
    m.torus(p, acrossLink, {0, 1, 0}, 0.011f, 0.0035f, 0.008f, 12, 6);
  }
  Node& chain = bag.addChild("Chain");
  auto& cr = chain.addRenderer();
  cr.mesh = assets.addMesh(m.take("BagChains"));
  cr.materials = {metalId};
  return out;
}

}  // namespace kavro
