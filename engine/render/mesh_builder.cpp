/*
 * Assembles skinned, painted triangle meshes out of simple solids. Most shapes reduce to a list of
 * rings that loft() joins into a skin, while boxes are made of quads and grid() takes rows of
 * ready points. Each new surface point passes through vertex(), which applies the current
 * transform, bone influences and paint, so those must be set before the shape is added. triangle()
 * then picks the winding from a reference point inside the shape. take() finishes the last
 * sub-mesh, computes normals and tangents, and hands over the mesh.
 */
#include "engine/render/mesh_builder.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine::render {

Influences rigid(int bone) {
  Influences inf;
  // Bones are stored in a byte, so the index must lie in 0..255.
  inf.bones[0] = static_cast<std::uint8_t>(bone);
  return inf;
}

Influences blend(int a, int b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  Influences inf;
  inf.bones = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), 0, 0};
  // t is the share of the second bone: 0.25 leaves 0.75 on `a` and puts 0.25 on `b`.
  inf.weights = {1 - t, t, 0, 0};
  return inf;
}

void MeshBuilder::setBone(int bone) {
  // vertex() prefers the callback over the fixed influences, so it has to be cleared for the new
  // bone to take effect.
  skin_ = nullptr;
  rigid_ = rigid(bone);
}

void MeshBuilder::setPaint(Paint paint) {
  paintFn_ = nullptr;
  paint_ = paint;
}

void MeshBuilder::beginSubMesh() {
  auto end = static_cast<std::uint32_t>(mesh_.indices.size());
  // An empty range is dropped while no sub-mesh exists yet, so calling this before the first shape
  // creates no empty slot. Later empty ranges are kept, so the slots after them keep their
  // numbers. After 36 indices the first call stores {0, 36}; an immediate second call stores {36,
  // 0}.
  if (hasSubMeshes_ || end > subMeshStart_) {
    mesh_.subMeshes.push_back({subMeshStart_, end - subMeshStart_});
    hasSubMeshes_ = true;
  }
  subMeshStart_ = end;
}

std::uint32_t MeshBuilder::vertex(Vec3 p, float along, float around) {
  Vertex v;
  v.position = transformPoint(transform_, p);
  // The skin and paint callbacks receive the position after the transform, in mesh space.
  Influences inf = skin_ ? skin_(v.position) : rigid_;
  // Weights always sum to one, whatever the callback returned.
  float sum = 0;
  for (float w : inf.weights) sum += w;
  if (sum <= 0)
    inf = rigid(inf.bones[0]);
  else
    for (float& w : inf.weights) w /= sum;
  v.bones = inf.bones;
  v.weights = inf.weights;
  Paint paint = paintFn_ ? paintFn_(v.position, along, around) : paint_;
  v.paint = paint.paint;
  v.mask = paint.mask;
  v.uv = {around, along};
  mesh_.vertices.push_back(v);
  return static_cast<std::uint32_t>(mesh_.vertices.size() - 1);
}

// The corners may come in either order, since the winding is chosen here. `outwardFrom` is
// compared with stored positions, so it must be in mesh space, with the transform already applied.
void MeshBuilder::triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, Vec3 outwardFrom) {
  if (a == b || b == c || a == c) return;
  const Vec3& pa = mesh_.vertices[a].position;
  const Vec3& pb = mesh_.vertices[b].position;
  const Vec3& pc = mesh_.vertices[c].position;
  Vec3 n = anim::cross(pb - pa, pc - pa);
  // Drops slivers with no usable direction; their vertices stay in the mesh.
  if (anim::dot(n, n) < 1e-20f) return;
  Vec3 centroid = (pa + pb + pc) * (1.0f / 3.0f);
  // Sections are convex around their centre, so outward is away from the axis point.
  if (anim::dot(n, centroid - outwardFrom) < 0) std::swap(b, c);
  mesh_.indices.insert(mesh_.indices.end(), {a, b, c});
}

namespace {

// Bends a sine or cosine into a superellipse: power 2 is a circle and higher powers are squarer.
// At 45 degrees with power 4, 0.707 becomes its square root, 0.841, pushing the corner outward.
// The sign is handled apart because pow() of a negative base with a fractional exponent is NaN.
float shapeCurve(float c, float power) {
  if (power == 2.0f) return c;
  return std::copysign(std::pow(std::fabs(c), 2.0f / power), c);
}

bool isPole(const Ring& r) {
  return anim::dot(r.u, r.u) < 1e-14f && anim::dot(r.v, r.v) < 1e-14f;
}

}  // namespace

void MeshBuilder::loft(std::span<const Ring> rings, int segments, bool capStart, bool capEnd,
                       bool closed) {
  if (rings.size() < 2 || segments < 3) return;
  std::size_t nr = rings.size();
  std::vector<std::vector<std::uint32_t>> ids(nr);
  std::vector<Vec3> centres(nr);
  for (std::size_t k = 0; k < nr; ++k) {
    const Ring& r = rings[k];
    // A closed loft leaves out 1, as its last span leads back to ring 0: four rings get 0, 0.25,
    // 0.5, 0.75, while an open loft runs 0, 1/3, 2/3, 1.
    float along = closed ? static_cast<float>(k) / static_cast<float>(nr)
                         : static_cast<float>(k) / static_cast<float>(nr - 1);
    centres[k] = transformPoint(transform_, r.center);
    if (isPole(r)) {
      // One vertex stands in for the whole ring. The spans next to it become fans, because
      // triangle() discards the half of each quad that uses that vertex twice.
      ids[k].assign(static_cast<std::size_t>(segments), vertex(r.center, along, 0));
      continue;
    }
    for (int j = 0; j < segments; ++j) {
      float a = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
      Vec3 p = r.center + r.u * shapeCurve(std::cos(a), r.power) +
               r.v * shapeCurve(std::sin(a), r.power);
      ids[k].push_back(vertex(p, along, static_cast<float>(j) / static_cast<float>(segments)));
    }
  }
  std::size_t spans = closed ? nr : nr - 1;
  for (std::size_t k = 0; k < spans; ++k) {
    std::size_t k2 = (k + 1) % nr;
    Vec3 axis = (centres[k] + centres[k2]) * 0.5f;
    for (int j = 0; j < segments; ++j) {
      auto j0 = static_cast<std::size_t>(j);
      // The last column joins the first one's vertices, so normals are smoothed all the way round.
      auto j1 = static_cast<std::size_t>((j + 1) % segments);
      triangle(ids[k][j0], ids[k2][j0], ids[k2][j1], axis);
      triangle(ids[k][j0], ids[k2][j1], ids[k][j1], axis);
    }
  }
  // Flat caps get their own vertices so that their edge stays crisp.
  auto cap = [&](std::size_t k, std::size_t inner) {
    if (isPole(rings[k])) return;
    Vec3 dir = centres[k] - centres[inner];
    Vec3 from = centres[k] - dir;  // a point inside, behind the cap
    float along = k == 0 ? 0.0f : 1.0f;
    std::uint32_t c = vertex(rings[k].center, along, 0);
    std::vector<std::uint32_t> rim;
    for (int j = 0; j < segments; ++j) {
      // Copying the finished vertex keeps the cap's rim on the same position, bones and paint as
      // the side, without running the callbacks again.
      Vertex copy = mesh_.vertices[ids[k][static_cast<std::size_t>(j)]];
      mesh_.vertices.push_back(copy);
      rim.push_back(static_cast<std::uint32_t>(mesh_.vertices.size() - 1));
    }
    for (int j = 0; j < segments; ++j)
      triangle(c, rim[static_cast<std::size_t>(j)],
               rim[static_cast<std::size_t>((j + 1) % segments)], from);
  };
  if (!closed && capStart) cap(0, 1);
  if (!closed && capEnd) cap(nr - 1, nr - 2);
}

void MeshBuilder::grid(const std::vector<std::vector<Vec3>>& rows) {
  if (rows.size() < 2) return;
  std::size_t n = 0;
  for (const auto& r : rows) n = std::max(n, r.size());
  if (n < 3) return;
  std::vector<std::vector<std::uint32_t>> ids(rows.size());
  std::vector<Vec3> centres(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    float along = static_cast<float>(k) / static_cast<float>(rows.size() - 1);
    Vec3 c{};
    for (const Vec3& p : rows[k]) c += p;
    centres[k] = transformPoint(transform_, c * (1.0f / static_cast<float>(rows[k].size())));
    if (rows[k].size() == 1) {
      ids[k].assign(n, vertex(rows[k][0], along, 0));
      continue;
    }
    // Rows have either one point, which acts as a pole, or the full count. Any other length ends
    // the call before a triangle is made, though vertices of earlier rows have already been added.
    if (rows[k].size() != n) return;
    for (std::size_t j = 0; j < n; ++j)
      ids[k].push_back(vertex(rows[k][j], along, static_cast<float>(j) / static_cast<float>(n)));
  }
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
    Vec3 axis = (centres[k] + centres[k + 1]) * 0.5f;
    for (std::size_t j = 0; j < n; ++j) {
      std::size_t j1 = (j + 1) % n;
      triangle(ids[k][j], ids[k + 1][j], ids[k + 1][j1], axis);
      triangle(ids[k][j], ids[k + 1][j1], ids[k][j1], axis);
    }
  }
}

void MeshBuilder::roundedBox(Vec3 center, Vec3 halfSize, float power, int rings, int segments,
                             Quat rotation) {
  Vec3 ax = anim::rotate(rotation, {halfSize.x, 0, 0});
  Vec3 ay = anim::rotate(rotation, {0, halfSize.y, 0});
  Vec3 az = anim::rotate(rotation, {0, 0, halfSize.z});
  std::vector<Ring> rs;
  rs.reserve(static_cast<std::size_t>(rings) + 1);
  for (int k = 0; k <= rings; ++k) {
    float phi = -kPi / 2 + kPi * static_cast<float>(k) / static_cast<float>(rings);
    float s = shapeCurve(std::sin(phi), power);
    // The ends are set to exactly zero so that isPole() recognises them. In floats cos(pi / 2) is
    // about 4e-8, and power 4 would turn that into about 0.0002, an open hole instead of a tip.
    float c = k == 0 || k == rings ? 0.0f : shapeCurve(std::cos(phi), power);
    rs.push_back({center + ay * s, ax * c, az * c, power});
  }
  loft(rs, segments);
}

void MeshBuilder::ellipsoid(Vec3 center, Vec3 radii, int rings, int segments, Quat rotation) {
  roundedBox(center, radii, 2.0f, rings, segments, rotation);
}

namespace {

// Two unit vectors perpendicular to d and to each other.
void basis(Vec3 d, Vec3& u, Vec3& v) {
  // Switches helper when d is nearly vertical, because the cross product of almost parallel
  // vectors is too short to give a reliable direction.
  Vec3 helper = std::fabs(d.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
  u = normalize(anim::cross(helper, d));
  v = anim::cross(d, u);
}

}  // namespace

void MeshBuilder::capsule(Vec3 a, Vec3 b, float ra, float rb, int segments) {
  Vec3 d = normalize(b - a);
  Vec3 u, v;
  basis(d, u, v);
  std::vector<Ring> rs;
  // Each hemisphere gets a quarter of the segments, as it spans a quarter turn: 16 segments give 4
  // steps, so 5 rings per end. The straight side is the single span between the two equators. If a
  // equals b, the direction is zero, all rings are poles and no triangles result.
  const int half = std::max(3, segments / 4);
  for (int k = 0; k <= half; ++k) {  // the hemisphere behind a
    float phi = -kPi / 2 + (kPi / 2) * static_cast<float>(k) / static_cast<float>(half);
    float c = k == 0 ? 0.0f : std::cos(phi);
    rs.push_back({a + d * (ra * std::sin(phi)), u * (ra * c), v * (ra * c)});
  }
  for (int k = 0; k <= half; ++k) {  // the hemisphere beyond b
    float phi = (kPi / 2) * static_cast<float>(k) / static_cast<float>(half);
    float c = k == half ? 0.0f : std::cos(phi);
    rs.push_back({b + d * (rb * std::sin(phi)), u * (rb * c), v * (rb * c)});
  }
  loft(rs, segments);
}

void MeshBuilder::tube(Vec3 a, Vec3 b, float ra, float rb, int segments, bool caps) {
  Vec3 d = normalize(b - a);
  Vec3 u, v;
  basis(d, u, v);
  // A zero radius makes that end a pole, which gives a cone with a tip and no cap there.
  Ring rs[2] = {{a, u * ra, v * ra}, {b, u * rb, v * rb}};
  loft(rs, segments, caps, caps);
}

void MeshBuilder::torus(Vec3 center, Vec3 axis, Vec3 longAxis, float majorRadius, float minorRadius,
                        float stretch, int segments, int sides) {
  Vec3 n = normalize(axis);
  // Takes out the part of longAxis along the axis, so the ring lies flat; the two must not be
  // parallel.
  Vec3 e1 = normalize(longAxis - n * anim::dot(longAxis, n));
  Vec3 e2 = anim::cross(n, e1);
  std::vector<Ring> rs;
  for (int k = 0; k < segments; ++k) {
    float a = 2 * kPi * static_cast<float>(k) / static_cast<float>(segments);
    float ca = std::cos(a), sa = std::sin(a);
    // The straight sides of a link: push the ring outward along the long axis.
    Vec3 c =
        center + e1 * (ca * majorRadius + std::copysign(stretch, ca)) + e2 * (sa * majorRadius);
    // The section's direction ignores the stretch, so the tube keeps its thickness along the
    // straight sides. With major radius 1 and stretch 0.5 the ring centres reach 1.5 from the
    // centre along the long axis but 1 across it.
    Vec3 radial = normalize(e1 * ca + e2 * sa);
    rs.push_back({c, radial * minorRadius, n * minorRadius});
  }
  // A torus section is convex around its own ring centre, which loft() uses as "inside".
  loft(rs, sides, false, false, true);
}

void MeshBuilder::quad(Vec3 origin, Vec3 edgeU, Vec3 edgeV, int segU, int segV) {
  segU = std::max(1, segU);
  segV = std::max(1, segV);
  float lu = anim::length(edgeU), lv = anim::length(edgeV);
  if (lu < 1e-9f || lv < 1e-9f) return;
  auto first = static_cast<std::uint32_t>(mesh_.vertices.size());
  for (int j = 0; j <= segV; ++j)
    for (int i = 0; i <= segU; ++i) {
      float fu = static_cast<float>(i) / static_cast<float>(segU);
      float fv = static_cast<float>(j) / static_cast<float>(segV);
      std::uint32_t id = vertex(origin + edgeU * fu + edgeV * fv, fv, fu);
      // Replaces the 0..1 coordinates with lengths, so textures keep their density on faces of
      // different sizes: an edge of length 2 runs from 0 to 2. The lengths are measured before the
      // transform, and the paint callback has already seen 0..1.
      mesh_.vertices[id].uv = {fu * lu, fv * lv};
    }
  // A point behind the face: triangles wind to face edgeU x edgeV.
  Vec3 back = transformPoint(transform_, origin + (edgeU + edgeV) * 0.5f -
                                             normalize(anim::cross(edgeU, edgeV)) * (lu + lv));
  // Relies on the vertices above being added row by row without a gap: with segU = 2 a row holds
  // 3, so (1, 1) is first + 4.
  auto at = [&](int i, int j) { return first + static_cast<std::uint32_t>(j * (segU + 1) + i); };
  for (int j = 0; j < segV; ++j)
    for (int i = 0; i < segU; ++i) {
      triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), back);
      triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), back);
    }
}

// The six faces share no vertices, so the averaging in recomputeNormals() leaves the edges sharp.
void MeshBuilder::box(Vec3 center, Vec3 halfSize, Quat rotation) {
  Vec3 ax = anim::rotate(rotation, {halfSize.x, 0, 0});
  Vec3 ay = anim::rotate(rotation, {0, halfSize.y, 0});
  Vec3 az = anim::rotate(rotation, {0, 0, halfSize.z});
  // Each face from its corner, with its two edges in counter-clockwise order seen from outside.
  quad(center - ax - ay + az, ax * 2, ay * 2);   // +z
  quad(center + ax - ay - az, ax * -2, ay * 2);  // -z
  quad(center + ax - ay + az, az * -2, ay * 2);  // +x
  quad(center - ax - ay - az, az * 2, ay * 2);   // -x
  quad(center - ax + ay + az, ax * 2, az * -2);  // +y
  quad(center - ax - ay - az, ax * 2, az * 2);   // -y
}

// Leaves the builder as new: transform, bone, paint and sub-mesh state return to their defaults.
MeshData MeshBuilder::take(std::string name) {
  beginSubMesh();
  // A single range covers every triangle, which an empty list already means.
  if (mesh_.subMeshes.size() == 1) mesh_.subMeshes.clear();
  MeshData out = std::move(mesh_);
  out.name = std::move(name);
  // Must come before the tangents, which are made perpendicular to these normals.
  out.recomputeNormals();
  out.recomputeTangents();
  *this = MeshBuilder{};
  return out;
}

}  // namespace engine::render
