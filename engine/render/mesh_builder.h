// Builds meshes from lofted rings (tubes, tapered limbs, ellipsoids, rounded boxes, tori) and
// flat pieces (subdivided rectangles, boxes) with per-vertex bone influences and paint chosen by
// callbacks, so that figures and sceneries can be modelled in code. Every primitive lands in the
// current sub-mesh (material slot). Lofted shapes get texture coordinates (around, along), flat
// pieces coordinates in metres along their edges; the finished mesh has normals and tangents.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/render/mesh.h"

namespace engine::render {

struct Influences {
  std::array<std::uint8_t, kMaxInfluences> bones{};
  std::array<float, kMaxInfluences> weights{1, 0, 0, 0};
};

/// Every weight on one bone.
Influences rigid(int bone);
/// Bone a at t = 0 to bone b at t = 1 (t clamped).
Influences blend(int a, int b, float t);

struct Paint {
  std::array<float, 4> paint{1, 1, 1, 0.5f};
  std::array<float, kColorSlots> mask{1, 0, 0, 0};
};

/// One cross-section: points center + u * f(cos a) + v * f(sin a), where f bends the ellipse
/// toward a rectangle as `power` grows above 2 (a superellipse). u = v = 0 makes a pole.
struct Ring {
  Vec3 center;
  Vec3 u;
  Vec3 v;
  float power = 2;
};

class MeshBuilder {
 public:
  /// Influences from a vertex's position (in the bind pose, after the builder's transform).
  using SkinFn = std::function<Influences(Vec3 position)>;
  /// Paint from a vertex's position, its place along the loft (0..1) and around it (0..1).
  using PaintFn = std::function<Paint(Vec3 position, float along, float around)>;

  void setBone(int bone);
  void setSkin(SkinFn fn) { skin_ = std::move(fn); }
  void setPaint(Paint paint);
  void setPaintFn(PaintFn fn) { paintFn_ = std::move(fn); }
  /// Placement applied to the positions of the primitives that follow.
  void setTransform(const Mat4& m) { transform_ = m; }
  void resetTransform() { transform_ = identity(); }
  /// Starts a new material slot for the primitives that follow.
  void beginSubMesh();

  /// Rings joined in order; `closed` joins the last ring to the first (a torus).
  void loft(std::span<const Ring> rings, int segments, bool capStart = false, bool capEnd = false,
            bool closed = false);
  /// Rows of points joined in order, each row closed around; every row has the same number of
  /// points (a row of one point is a pole). For shapes whose sections are not planar.
  void grid(const std::vector<std::vector<Vec3>>& rows);
  /// Ellipsoid with radii along the rotated x, y, z axes.
  void ellipsoid(Vec3 center, Vec3 radii, int rings, int segments, Quat rotation = {});
  /// A rounded box: a superellipsoid (power 2 is an ellipsoid, higher is boxier).
  void roundedBox(Vec3 center, Vec3 halfSize, float power, int rings, int segments,
                  Quat rotation = {});
  /// A tapered capsule from a (radius ra) to b (radius rb) with round ends.
  void capsule(Vec3 a, Vec3 b, float ra, float rb, int segments);
  /// A tapered tube with optional flat caps.
  void tube(Vec3 a, Vec3 b, float ra, float rb, int segments, bool caps);
  /// A torus around `axis` through `center`; `stretch` lengthens it along `longAxis` (a chain
  /// link).
  void torus(Vec3 center, Vec3 axis, Vec3 longAxis, float majorRadius, float minorRadius,
             float stretch, int segments, int sides);

  /// A flat rectangle from `origin` along `edgeU` and `edgeV`, cut into segU x segV cells (for
  /// vertex effects and dents); it faces edgeU x edgeV. Texture coordinates are metres along the
  /// two edges.
  void quad(Vec3 origin, Vec3 edgeU, Vec3 edgeV, int segU = 1, int segV = 1);
  /// A box with flat faces and sharp edges, texture coordinates in metres on every face.
  void box(Vec3 center, Vec3 halfSize, Quat rotation = {});

  bool empty() const { return mesh_.vertices.empty(); }
  MeshData take(std::string name);

 private:
  std::uint32_t vertex(Vec3 p, float along, float around);
  void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, Vec3 outwardFrom);

  MeshData mesh_;
  Mat4 transform_ = identity();
  SkinFn skin_;
  PaintFn paintFn_;
  Paint paint_;
  Influences rigid_ = rigid(0);
  std::uint32_t subMeshStart_ = 0;
  bool hasSubMeshes_ = false;
};

}  // namespace engine::render
