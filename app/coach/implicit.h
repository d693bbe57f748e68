// Figures as implicit surfaces: rounded cones and ellipsoids blended smoothly into one body, in
// groups (the trunk, each arm, each leg) that join one another only where they attach, so that
// an arm hanging by the hip never webs onto it. The same field says how each point is skinned:
// by the skin of the group it belongs to, mixed where two groups blend. Surfaces are meshed from
// the field on a grid (surface nets), their vertices placed on the surface and their normals
// taken from it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/render/mesh.h"
#include "engine/render/mesh_builder.h"

namespace kavro::coach {

using engine::render::Influences;
using engine::render::Quat;
using engine::render::Vec3;

/// One primitive. A rounded cone from a (radius ra) to b (radius rb), or an ellipsoid at a with
/// semi-axes `radii` turned by `rotation`. `blend` is how far it melts into what it joins
/// (metres); `carve` subtracts it instead (eye sockets, the mouth's line).
struct Blob {
  enum class Kind { cone, ellipsoid };
  Kind kind = Kind::cone;
  Vec3 a, b;
  float ra = 0, rb = 0;
  Vec3 radii{};
  Quat rotation{};
  float blend = 0.02f;
  bool carve = false;

  static Blob cone(Vec3 a, Vec3 b, float ra, float rb, float blend = 0.02f);
  static Blob ellipsoid(Vec3 c, Vec3 radii, float blend = 0.02f, Quat rotation = {});
  /// Signed distance from p (approximate for ellipsoids; exact enough near their surface).
  float distance(Vec3 p) const;
  /// A sphere that holds it, for finding the blobs near a point.
  Vec3 centre() const;
  float reach() const;
};

/// The skin of a group: which bones a point of it follows.
using SkinFn = std::function<Influences(Vec3)>;

class Field {
 public:
  /// A group of blobs melted together; returns its number.
  int addGroup(SkinFn skin);
  void add(int group, const Blob& blob);
  /// Lets two groups melt together by `radius(p)` metres where that is above 0 (an arm into the
  /// trunk at the shoulder); elsewhere they only meet. The first join of a group is the one that
  /// counts for it.
  void join(int group, int into, std::function<float(Vec3)> radius);
  /// Grows (or shrinks, below 0) the whole surface by `offset(p)` metres.
  void setOffset(std::function<float(Vec3)> offset) { offset_ = std::move(offset); }
  /// Keeps only the part where `clip(p)` is at most 0 (a garment's extent: a hem, a neckline),
  /// cut there as if with scissors.
  void setClip(std::function<float(Vec3)> clip) { clip_ = std::move(clip); }
  /// The same for one group only, before it melts into others (a sleeve's end on an arm).
  void setGroupClip(int group, std::function<float(Vec3)> clip);
  /// How round the cut edges are (metres): enough for the mesher to follow them without stair
  /// steps at its cell size.
  void setEdge(float radius) { edge_ = radius; }

  /// Prepares the lookup of blobs near a point; call after the last add().
  void finish();

  float distance(Vec3 p) const;
  Vec3 gradient(Vec3 p) const;
  Influences skin(Vec3 p) const;
  /// How far the surface is grown at p (setOffset; 0 without one).
  float grownBy(Vec3 p) const { return offset_ ? offset_(p) : 0.0f; }
  /// Ambient light reaching a point of the surface with normal n: 1 in the open, less in creases
  /// and under overhangs.
  float occlusion(Vec3 p, Vec3 n) const;

 private:
  struct Group {
    SkinFn skin;
    std::vector<Blob> blobs;
    std::vector<Blob> carves;
    int into = -1;
    std::function<float(Vec3)> joinRadius;
    std::function<float(Vec3)> clip;
  };
  float groupDistance(const Group& g, Vec3 p) const;
  void groupDistances(Vec3 p, std::vector<float>& out) const;

  std::vector<Group> groups_;
  std::function<float(Vec3)> offset_;
  std::function<float(Vec3)> clip_;
  float edge_ = 0.006f;
  // A coarse grid over the field: per cell, per group, the blobs that can matter there.
  Vec3 gridMin_{};
  float gridCell_ = 0.06f;
  int gx_ = 0, gy_ = 0, gz_ = 0;
  std::vector<std::vector<std::vector<int>>> near_;  // [cell][group] -> blob indices
  bool finished_ = false;
};

/// Where to mesh: the box, the cell size, and what to keep.
struct MeshRegion {
  Vec3 min, max;
  float cell = 0.008f;
  /// The share of the grid's vertices kept after simplifying (1 keeps them all).
  float keep = 1;
};

/// A closed surface (or the part of it inside the region box: open where the box cuts it) as
/// triangles, skinned by the field, painted by `paint` (which also sets the colour slots). The
/// field's distance is sampled on the grid, each cell the surface crosses gets a vertex moved
/// onto the surface, and each crossed edge a quad.
engine::render::MeshData MeshField(const Field& field, const MeshRegion& region,
                                   const std::function<engine::render::Paint(Vec3)>& paint,
                                   std::string name);

/// The smooth minimum of two distances (polynomial, blend radius k).
float SmoothMin(float a, float b, float k);
/// Blend weight of b in SmoothMin(a, b, k): 0 where a alone counts, 1 where b does.
float SmoothMix(float a, float b, float k);

}  // namespace kavro::coach
