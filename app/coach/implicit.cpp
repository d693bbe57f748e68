#include "app/coach/implicit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "app/coach/decimate.h"

namespace kavro::coach {

namespace {

float clamp01(float x) {
  return std::clamp(x, 0.0f, 1.0f);
}

Vec3 unit(Vec3 v) {
  float l = engine::anim::length(v);
  return l > 1e-9f ? v * (1.0f / l) : Vec3{0, 1, 0};
}

// The rounded cone's signed distance (a sphere swept from a to b, its radius changing).
float roundCone(Vec3 p, Vec3 a, Vec3 b, float r1, float r2) {
  using engine::anim::dot;
  Vec3 ba = b - a;
  float l2 = dot(ba, ba);
  if (l2 < 1e-12f) return engine::anim::length(p - a) - std::max(r1, r2);
  float rr = r1 - r2;
  float a2 = l2 - rr * rr;
  float il2 = 1.0f / l2;
  Vec3 pa = p - a;
  float y = dot(pa, ba);
  float z = y - l2;
  Vec3 xv = pa * l2 - ba * y;
  float x2 = dot(xv, xv);
  float y2 = y * y * l2;
  float z2 = z * z * l2;
  float k = (rr > 0 ? 1.0f : -1.0f) * rr * rr * x2;
  if ((z > 0 ? 1.0f : -1.0f) * a2 * z2 > k) return std::sqrt(x2 + z2) * il2 - r2;
  if ((y > 0 ? 1.0f : -1.0f) * a2 * y2 < k) return std::sqrt(x2 + y2) * il2 - r1;
  return (std::sqrt(x2 * a2 * il2) + y * rr) * il2 - r1;
}

float ellipsoidDistance(Vec3 p, Vec3 c, Vec3 r, Quat q) {
  Vec3 l = q.w == 1.0f ? p - c : engine::anim::rotate(engine::anim::conjugate(q), p - c);
  Vec3 s{l.x / r.x, l.y / r.y, l.z / r.z};
  Vec3 s2{l.x / (r.x * r.x), l.y / (r.y * r.y), l.z / (r.z * r.z)};
  float k0 = engine::anim::length(s), k1 = engine::anim::length(s2);
  if (k1 < 1e-9f) return -std::min({r.x, r.y, r.z});
  return k0 * (k0 - 1.0f) / k1;
}

float smoothMax(float a, float b, float k) {
  float h = std::max(k - std::fabs(a - b), 0.0f) / k;
  return std::max(a, b) + h * h * k * 0.25f;
}

}  // namespace

float SmoothMin(float a, float b, float k) {
  if (k <= 0) return std::min(a, b);
  float h = std::max(k - std::fabs(a - b), 0.0f) / k;
  return std::min(a, b) - h * h * k * 0.25f;
}

float SmoothMix(float a, float b, float k) {
  if (k <= 0) return b < a ? 1.0f : 0.0f;
  return clamp01(0.5f + 0.5f * (a - b) / k);
}

Blob Blob::cone(Vec3 a, Vec3 b, float ra, float rb, float blend) {
  Blob x;
  x.kind = Kind::cone;
  x.a = a, x.b = b, x.ra = ra, x.rb = rb, x.blend = blend;
  return x;
}

Blob Blob::ellipsoid(Vec3 c, Vec3 radii, float blend, Quat rotation) {
  Blob x;
  x.kind = Kind::ellipsoid;
  x.a = c, x.radii = radii, x.blend = blend, x.rotation = rotation;
  return x;
}

float Blob::distance(Vec3 p) const {
  return kind == Kind::cone ? roundCone(p, a, b, ra, rb) : ellipsoidDistance(p, a, radii, rotation);
}

Vec3 Blob::centre() const {
  return kind == Kind::cone ? (a + b) * 0.5f : a;
}

float Blob::reach() const {
  if (kind == Kind::cone) return engine::anim::length(b - a) * 0.5f + std::max(ra, rb) + blend;
  return std::max({radii.x, radii.y, radii.z}) + blend;
}

int Field::addGroup(SkinFn skin) {
  groups_.push_back({std::move(skin), {}, {}, -1, {}, {}});
  finished_ = false;
  return static_cast<int>(groups_.size()) - 1;
}

void Field::add(int group, const Blob& blob) {
  auto& g = groups_[static_cast<std::size_t>(group)];
  (blob.carve ? g.carves : g.blobs).push_back(blob);
  finished_ = false;
}

void Field::join(int group, int into, std::function<float(Vec3)> radius) {
  auto& g = groups_[static_cast<std::size_t>(group)];
  if (g.into >= 0) return;
  g.into = into;
  g.joinRadius = std::move(radius);
}

void Field::setGroupClip(int group, std::function<float(Vec3)> clip) {
  groups_[static_cast<std::size_t>(group)].clip = std::move(clip);
}

void Field::finish() {
  Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (const auto& g : groups_)
    for (const auto* list : {&g.blobs, &g.carves})
      for (const auto& b : *list) {
        Vec3 c = b.centre();
        float r = b.reach();
        lo = {std::min(lo.x, c.x - r), std::min(lo.y, c.y - r), std::min(lo.z, c.z - r)};
        hi = {std::max(hi.x, c.x + r), std::max(hi.y, c.y + r), std::max(hi.z, c.z + r)};
      }
  // A margin of a cell all round: points just outside still find their nearest blobs.
  gridMin_ = lo - Vec3{gridCell_, gridCell_, gridCell_};
  Vec3 size = hi - lo + Vec3{2 * gridCell_, 2 * gridCell_, 2 * gridCell_};
  gx_ = std::max(1, static_cast<int>(std::ceil(size.x / gridCell_)));
  gy_ = std::max(1, static_cast<int>(std::ceil(size.y / gridCell_)));
  gz_ = std::max(1, static_cast<int>(std::ceil(size.z / gridCell_)));
  near_.assign(static_cast<std::size_t>(gx_ * gy_ * gz_),
               std::vector<std::vector<int>>(groups_.size()));
  const float half = gridCell_ * 0.8660254f;  // half a cell's diagonal
  for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
    const auto& g = groups_[gi];
    for (std::size_t bi = 0; bi < g.blobs.size(); ++bi) {
      const Blob& b = g.blobs[bi];
      Vec3 c = b.centre();
      // Far enough out that a blob this far away cannot win the group's distance near its own
      // surface: its reach plus the distance at which it still matters.
      float r = b.reach() + 0.05f;
      int x0 = std::max(0, static_cast<int>((c.x - r - gridMin_.x) / gridCell_));
      int x1 = std::min(gx_ - 1, static_cast<int>((c.x + r - gridMin_.x) / gridCell_));
      int y0 = std::max(0, static_cast<int>((c.y - r - gridMin_.y) / gridCell_));
      int y1 = std::min(gy_ - 1, static_cast<int>((c.y + r - gridMin_.y) / gridCell_));
      int z0 = std::max(0, static_cast<int>((c.z - r - gridMin_.z) / gridCell_));
      int z1 = std::min(gz_ - 1, static_cast<int>((c.z + r - gridMin_.z) / gridCell_));
      for (int z = z0; z <= z1; ++z)
        for (int y = y0; y <= y1; ++y)
          for (int x = x0; x <= x1; ++x) {
            Vec3 cellCentre = gridMin_ + Vec3{(static_cast<float>(x) + 0.5f) * gridCell_,
                                              (static_cast<float>(y) + 0.5f) * gridCell_,
                                              (static_cast<float>(z) + 0.5f) * gridCell_};
            if (b.distance(cellCentre) > half + 0.05f) continue;
            near_[static_cast<std::size_t>((z * gy_ + y) * gx_ + x)][gi].push_back(
                static_cast<int>(bi));
          }
    }
  }
  finished_ = true;
}

float Field::groupDistance(const Group& g, Vec3 p) const {
  float d = 1e9f;
  const std::vector<int>* list = nullptr;
  std::vector<int> all;
  if (finished_) {
    int x = static_cast<int>((p.x - gridMin_.x) / gridCell_);
    int y = static_cast<int>((p.y - gridMin_.y) / gridCell_);
    int z = static_cast<int>((p.z - gridMin_.z) / gridCell_);
    if (x >= 0 && y >= 0 && z >= 0 && x < gx_ && y < gy_ && z < gz_)
      list = &near_[static_cast<std::size_t>((z * gy_ + y) * gx_ + x)]
                   [static_cast<std::size_t>(&g - groups_.data())];
    else
      return 1.0f;  // outside the whole field: far from everything
  }
  if (list) {
    for (int i : *list) {
      const Blob& b = g.blobs[static_cast<std::size_t>(i)];
      d = SmoothMin(d, b.distance(p), b.blend);
    }
  } else {
    for (const Blob& b : g.blobs) d = SmoothMin(d, b.distance(p), b.blend);
  }
  for (const Blob& c : g.carves) {
    // Smooth subtraction: outside the carved shape the surface is left as it was.
    float e = -c.distance(p);
    float k = std::max(c.blend, 1e-6f);
    float h = clamp01(0.5f - 0.5f * (d - e) / k);
    d = d + (e - d) * h + k * h * (1 - h);
  }
  // Grown before it is cut, so that a hem stays where it is cut.
  if (offset_) d -= offset_(p);
  if (g.clip) d = smoothMax(d, g.clip(p), edge_);
  return d;
}

void Field::groupDistances(Vec3 p, std::vector<float>& out) const {
  out.resize(groups_.size());
  for (std::size_t i = 0; i < groups_.size(); ++i) out[i] = groupDistance(groups_[i], p);
}

float Field::distance(Vec3 p) const {
  thread_local std::vector<float> d;
  groupDistances(p, d);
  // Groups melt into the group they join where the join allows; then the trunk and everything
  // else meet by a plain minimum. Joins are applied in order (an arm into the trunk).
  float result = 1e9f;
  thread_local std::vector<float> merged;
  merged = d;
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    const auto& g = groups_[i];
    if (g.into < 0) continue;
    float k = g.joinRadius ? std::max(0.0f, g.joinRadius(p)) : 0.0f;
    auto into = static_cast<std::size_t>(g.into);
    merged[into] = SmoothMin(merged[into], merged[i], k);
  }
  for (float v : merged) result = std::min(result, v);
  if (clip_) result = smoothMax(result, clip_(p), edge_);
  return result;
}

Vec3 Field::gradient(Vec3 p) const {
  // Four samples on a tetrahedron: as good as six central differences for a smooth field.
  const float e = 0.0008f;
  const Vec3 k0{1, -1, -1}, k1{-1, -1, 1}, k2{-1, 1, -1}, k3{1, 1, 1};
  return unit(k0 * distance(p + k0 * e) + k1 * distance(p + k1 * e) + k2 * distance(p + k2 * e) +
              k3 * distance(p + k3 * e));
}

Influences Field::skin(Vec3 p) const {
  thread_local std::vector<float> d;
  groupDistances(p, d);
  // How much each group owns the point: joined groups share it by their blend, the rest is the
  // nearest group's.
  std::vector<float> own(groups_.size(), 0.0f);
  std::size_t nearest = 0;
  for (std::size_t i = 1; i < groups_.size(); ++i)
    if (d[i] < d[nearest]) nearest = i;
  own[nearest] = 1;
  const auto& g = groups_[nearest];
  if (g.into >= 0) {
    float k = g.joinRadius ? std::max(0.0f, g.joinRadius(p)) : 0.0f;
    float w = 1 - SmoothMix(d[nearest], d[static_cast<std::size_t>(g.into)], k);
    own[nearest] = w;
    own[static_cast<std::size_t>(g.into)] = 1 - w;
  } else {
    // The trunk near a limb that melts into it shares the point too.
    for (std::size_t i = 0; i < groups_.size(); ++i) {
      const auto& o = groups_[i];
      if (o.into != static_cast<int>(nearest)) continue;
      float k = o.joinRadius ? std::max(0.0f, o.joinRadius(p)) : 0.0f;
      float w = SmoothMix(d[nearest], d[i], k);
      if (w <= 0) continue;
      own[i] = w;
      own[nearest] -= w;
    }
  }
  // Sum the groups' skins and keep the strongest four bones.
  float weight[64] = {};
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (own[i] <= 1e-4f || !groups_[i].skin) continue;
    Influences in = groups_[i].skin(p);
    for (int k = 0; k < engine::render::kMaxInfluences; ++k)
      if (in.weights[static_cast<std::size_t>(k)] > 0)
        weight[in.bones[static_cast<std::size_t>(k)] & 63] +=
            in.weights[static_cast<std::size_t>(k)] * own[i];
  }
  Influences out;
  out.weights = {0, 0, 0, 0};
  for (int k = 0; k < engine::render::kMaxInfluences; ++k) {
    int best = -1;
    for (int b = 0; b < 64; ++b)
      if (weight[b] > 1e-5f && (best < 0 || weight[b] > weight[best])) best = b;
    if (best < 0) break;
    out.bones[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(best);
    out.weights[static_cast<std::size_t>(k)] = weight[best];
    weight[best] = 0;
  }
  float sum = out.weights[0] + out.weights[1] + out.weights[2] + out.weights[3];
  if (sum <= 0) return engine::render::rigid(0);
  for (float& w : out.weights) w /= sum;
  return out;
}

float Field::occlusion(Vec3 p, Vec3 n) const {
  // Steps out along the normal: where the field is nearer than the step, something is close.
  float ao = 0, scale = 1;
  for (int i = 1; i <= 3; ++i) {
    float h = 0.015f * static_cast<float>(i);
    float d = distance(p + n * h);
    ao += (h - d) * scale;
    scale *= 0.6f;
  }
  return std::clamp(1.0f - ao * 9.0f, 0.45f, 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Surface nets

namespace {

struct Lattice {
  Vec3 origin;
  float cell;
  int nx, ny, nz;  // corners
  std::size_t at(int x, int y, int z) const {
    return (static_cast<std::size_t>(z) * static_cast<std::size_t>(ny) +
            static_cast<std::size_t>(y)) *
               static_cast<std::size_t>(nx) +
           static_cast<std::size_t>(x);
  }
  Vec3 corner(int x, int y, int z) const {
    return origin + Vec3{static_cast<float>(x) * cell, static_cast<float>(y) * cell,
                         static_cast<float>(z) * cell};
  }
};

}  // namespace

engine::render::MeshData MeshField(const Field& field, const MeshRegion& region,
                                   const std::function<engine::render::Paint(Vec3)>& paint,
                                   std::string name) {
  Lattice L;
  L.cell = region.cell;
  L.origin = region.min;
  Vec3 size = region.max - region.min;
  L.nx = std::max(2, static_cast<int>(std::ceil(size.x / L.cell)) + 1);
  L.ny = std::max(2, static_cast<int>(std::ceil(size.y / L.cell)) + 1);
  L.nz = std::max(2, static_cast<int>(std::ceil(size.z / L.cell)) + 1);

  // Distances at the corners: first on a coarse lattice, then finely only in the blocks the
  // surface can pass through (a distance field changes by at most the distance moved).
  const float kFar = 1e3f;
  std::vector<float> d(static_cast<std::size_t>(L.nx) * static_cast<std::size_t>(L.ny) *
                           static_cast<std::size_t>(L.nz),
                       kFar);
  const int B = 4;  // cells per block side
  const float blockReach = static_cast<float>(B) * L.cell * 0.8660254f + L.cell;
  for (int bz = 0; bz < L.nz - 1; bz += B)
    for (int by = 0; by < L.ny - 1; by += B)
      for (int bx = 0; bx < L.nx - 1; bx += B) {
        int ex = std::min(bx + B, L.nx - 1), ey = std::min(by + B, L.ny - 1),
            ez = std::min(bz + B, L.nz - 1);
        Vec3 c = (L.corner(bx, by, bz) + L.corner(ex, ey, ez)) * 0.5f;
        float dc = field.distance(c);
        if (std::fabs(dc) > blockReach) {
          for (int z = bz; z <= ez; ++z)
            for (int y = by; y <= ey; ++y)
              for (int x = bx; x <= ex; ++x) {
                float& v = d[L.at(x, y, z)];
                if (v == kFar) v = dc > 0 ? kFar : -kFar;
              }
          continue;
        }
        for (int z = bz; z <= ez; ++z)
          for (int y = by; y <= ey; ++y)
            for (int x = bx; x <= ex; ++x) {
              float& v = d[L.at(x, y, z)];
              if (v == kFar || v == -kFar) v = field.distance(L.corner(x, y, z));
            }
      }

  // One vertex per cell the surface crosses, placed at the mean of its edges' crossings and
  // then moved onto the surface along the field's gradient.
  engine::render::MeshData mesh;
  mesh.name = std::move(name);
  std::vector<Vec3> positions;
  std::unordered_map<std::size_t, std::uint32_t> cellVertex;
  auto cellIndex = [&](int x, int y, int z) { return L.at(x, y, z); };
  static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                    {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  auto vertexOf = [&](int x, int y, int z) -> std::uint32_t {
    std::size_t key = cellIndex(x, y, z);
    auto it = cellVertex.find(key);
    if (it != cellVertex.end()) return it->second;
    float v[8];
    Vec3 p[8];
    for (int i = 0; i < 8; ++i) {
      int cx = x + (i & 1), cy = y + ((i >> 1) & 1), cz = z + ((i >> 2) & 1);
      v[i] = d[L.at(cx, cy, cz)];
      p[i] = L.corner(cx, cy, cz);
    }
    Vec3 sum{};
    int n = 0;
    for (const auto& e : kEdges) {
      float a = v[e[0]], b = v[e[1]];
      if ((a < 0) == (b < 0)) continue;
      float t = a / (a - b);
      sum += p[e[0]] + (p[e[1]] - p[e[0]]) * t;
      ++n;
    }
    Vec3 pos = n ? sum * (1.0f / static_cast<float>(n)) : (p[0] + p[7]) * 0.5f;
    {
      Vec3 g = field.gradient(pos);
      pos -= g * field.distance(pos);
    }
    // Kept in its cell, so that thin parts never fold over.
    Vec3 lo = p[0], hi = p[7];
    pos = {std::clamp(pos.x, lo.x, hi.x), std::clamp(pos.y, lo.y, hi.y),
           std::clamp(pos.z, lo.z, hi.z)};
    auto index = static_cast<std::uint32_t>(positions.size());
    positions.push_back(pos);
    cellVertex.emplace(key, index);
    return index;
  };
  auto quad = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t e, bool flip) {
    if (!flip) std::swap(b, e);
    mesh.indices.insert(mesh.indices.end(), {a, b, c, a, c, e});
  };
  for (int z = 1; z < L.nz - 1; ++z)
    for (int y = 1; y < L.ny - 1; ++y)
      for (int x = 1; x < L.nx - 1; ++x) {
        float v0 = d[L.at(x, y, z)];
        // The edges from this corner along +x, +y, +z; each crossed edge joins the four cells
        // round it.
        float vx = d[L.at(x + 1, y, z)], vy = d[L.at(x, y + 1, z)], vz = d[L.at(x, y, z + 1)];
        if ((v0 < 0) != (vx < 0) && x + 1 < L.nx)
          quad(vertexOf(x, y - 1, z - 1), vertexOf(x, y, z - 1), vertexOf(x, y, z),
               vertexOf(x, y - 1, z), v0 < 0);
        if ((v0 < 0) != (vy < 0) && y + 1 < L.ny)
          quad(vertexOf(x - 1, y, z - 1), vertexOf(x - 1, y, z), vertexOf(x, y, z),
               vertexOf(x, y, z - 1), v0 < 0);
        if ((v0 < 0) != (vz < 0) && z + 1 < L.nz)
          quad(vertexOf(x - 1, y - 1, z), vertexOf(x, y - 1, z), vertexOf(x, y, z),
               vertexOf(x - 1, y, z), v0 < 0);
      }
  if (region.keep < 1 && !positions.empty()) {
    Decimate(positions, mesh.indices,
             static_cast<std::size_t>(static_cast<float>(positions.size()) * region.keep));
    // Back onto the surface after the merges.
    for (auto& pos : positions) pos -= field.gradient(pos) * field.distance(pos);
  }
  // What each vertex is: its normal from the field, its skin, its paint, how open it is.
  mesh.vertices.resize(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    engine::render::Vertex& vert = mesh.vertices[i];
    vert.position = positions[i];
    vert.normal = field.gradient(vert.position);
    // A grown surface (cloth over the skin) takes the skin of the body right under it, so the
    // two fold alike where a joint bends deep.
    const float grown = std::max(0.0f, field.grownBy(vert.position));
    Influences in = field.skin(vert.position - vert.normal * grown);
    vert.bones = in.bones;
    vert.weights = in.weights;
    engine::render::Paint pt = paint ? paint(vert.position) : engine::render::Paint{};
    vert.paint = pt.paint;
    vert.mask = pt.mask;
    vert.occlusion = field.occlusion(vert.position, vert.normal);
  }
  // Texture coordinates are not used by the figure's materials (they map by the rest pose);
  // tangents follow the surface all the same.
  mesh.recomputeTangents();
  return mesh;
}

}  // namespace kavro::coach
