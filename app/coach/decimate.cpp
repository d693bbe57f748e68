/*
 * Simplifies a triangle mesh by merging the two ends of an edge, again and again, taking the
 * cheapest edge from a heap. Each vertex carries a quadric that sums the planes of its faces; it
 * prices a merge and, where it can, places the merged vertex. Heap entries are never updated in
 * place: version stamps on the vertices tell which are out of date. A last pass renumbers what is
 * left.
 */
#include "app/coach/decimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <queue>

namespace kavro::coach {

namespace {

using engine::render::Vec3;

// A symmetric 4x4 quadric: the sum of squared distances to planes.
struct Quadric {
  std::array<double, 10> q{};  // a2 ab ac ad b2 bc bd c2 cd d2
  void addPlane(double a, double b, double c, double d, double w) {
    q[0] += w * a * a, q[1] += w * a * b, q[2] += w * a * c, q[3] += w * a * d;
    q[4] += w * b * b, q[5] += w * b * c, q[6] += w * b * d;
    q[7] += w * c * c, q[8] += w * c * d, q[9] += w * d * d;
  }
  Quadric& operator+=(const Quadric& o) {
    for (std::size_t i = 0; i < 10; ++i) q[i] += o.q[i];
    return *this;
  }
  // Off-diagonal terms count twice because only one half of the symmetric matrix is stored. For
  // the plane y = 0 with weight 2, a point at y = 3 costs 2 * 9 = 18.
  double error(Vec3 v) const {
    double x = v.x, y = v.y, z = v.z;
    return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y +
           2 * q[5] * y * z + 2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
  }
  // The point of least error, when the quadric pins one down.
  bool optimum(Vec3& out) const {
    // Sets the gradient of the error to zero and solves the 3x3 system by Cramer's rule. When the
    // planes are parallel or share a direction the determinant vanishes, and `out` is left
    // untouched.
    double a = q[0], b = q[1], c = q[2], d = q[4], e = q[5], f = q[7];
    double det = a * (d * f - e * e) - b * (b * f - c * e) + c * (b * e - c * d);
    if (std::fabs(det) < 1e-12) return false;
    double r0 = -q[3], r1 = -q[6], r2 = -q[8];
    double x = (r0 * (d * f - e * e) - b * (r1 * f - e * r2) + c * (r1 * e - d * r2)) / det;
    double y = (a * (r1 * f - e * r2) - r0 * (b * f - c * e) + c * (b * r2 - r1 * c)) / det;
    double z = (a * (d * r2 - r1 * e) - b * (b * r2 - r1 * c) + r0 * (b * e - c * d)) / det;
    out = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    return true;
  }
};

struct Candidate {
  double cost;
  std::uint32_t a, b;
  // The vertices' stamps when the edge was queued; if either has moved on since, the cost is stale
  // and the entry is thrown away when popped.
  std::uint32_t stampA, stampB;
  bool operator>(const Candidate& o) const { return cost > o.cost; }
};

Vec3 faceNormal(Vec3 a, Vec3 b, Vec3 c) {
  return engine::anim::cross(b - a, c - a);
}

}  // namespace

void Decimate(std::vector<Vec3>& pos, std::vector<std::uint32_t>& idx, std::size_t target,
              std::vector<std::uint32_t>* kept) {
  const std::size_t nv = pos.size(), nf = idx.size() / 3;
  std::vector<std::array<std::uint32_t, 3>> faces(nf);
  for (std::size_t f = 0; f < nf; ++f) faces[f] = {idx[3 * f], idx[3 * f + 1], idx[3 * f + 2]};
  std::vector<bool> faceDead(nf, false), vertDead(nv, false), locked(nv, false);
  std::vector<std::vector<std::uint32_t>> vfaces(nv);
  for (std::size_t f = 0; f < nf; ++f)
    for (auto v : faces[f]) vfaces[v].push_back(static_cast<std::uint32_t>(f));
  // Border vertices (on an edge used by one face only) stay put.
  {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> edgeUse;
    for (const auto& t : faces)
      for (int k = 0; k < 3; ++k) {
        auto a = t[static_cast<std::size_t>(k)], b = t[static_cast<std::size_t>((k + 1) % 3)];
        ++edgeUse[{std::min(a, b), std::max(a, b)}];
      }
    // Edges shared by three or more faces lock their ends too, not only open borders.
    for (const auto& [e, n] : edgeUse)
      if (n != 2) locked[e.first] = locked[e.second] = true;
  }
  std::vector<Quadric> Q(nv);
  for (std::size_t f = 0; f < nf; ++f) {
    const auto& t = faces[f];
    Vec3 n = faceNormal(pos[t[0]], pos[t[1]], pos[t[2]]);
    double len = engine::anim::length(n);
    // A face without area has no normal to divide out. For the others the length is twice the
    // area, and as the weight below it lets large faces count for more than slivers.
    if (len < 1e-12) continue;
    double a = n.x / len, b = n.y / len, c = n.z / len;
    double d = -(a * pos[t[0]].x + b * pos[t[0]].y + c * pos[t[0]].z);
    for (auto v : t) Q[v].addPlane(a, b, c, d, len);
  }
  std::vector<std::uint32_t> stamp(nv, 0);
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> heap;
  // Used both to price an edge and to carry out the merge, so the two agree while the stamps hold.
  // A locked end keeps its place; push() refuses edges with both ends locked, so at most one is.
  auto placeFor = [&](std::uint32_t a, std::uint32_t b, Quadric& sum) {
    sum = Q[a];
    sum += Q[b];
    Vec3 p;
    if (locked[a]) return pos[a];
    if (locked[b]) return pos[b];
    if (sum.optimum(p)) {
      // Only near the edge: far-off optima mean a flat, ill-defined quadric.
      Vec3 mid = (pos[a] + pos[b]) * 0.5f;
      float edge = engine::anim::length(pos[a] - pos[b]);
      if (engine::anim::length(p - mid) < edge) return p;
    }
    return (pos[a] + pos[b]) * 0.5f;
  };
  auto push = [&](std::uint32_t a, std::uint32_t b) {
    if (a == b || (locked[a] && locked[b])) return;
    if (a > b) std::swap(a, b);
    Quadric sum;
    Vec3 p = placeFor(a, b, sum);
    heap.push({sum.error(p), a, b, stamp[a], stamp[b]});
  };
  // Neighbouring faces with the same winding run their shared edge in opposite directions, so the
  // test a < b queues it once. A border edge skipped by the test loses nothing, as both its ends
  // are locked.
  for (const auto& t : faces)
    for (int k = 0; k < 3; ++k) {
      auto a = t[static_cast<std::size_t>(k)], b = t[static_cast<std::size_t>((k + 1) % 3)];
      if (a < b) push(a, b);
    }
  std::size_t alive = nv;
  while (alive > target && !heap.empty()) {
    Candidate c = heap.top();
    heap.pop();
    if (vertDead[c.a] || vertDead[c.b] || stamp[c.a] != c.stampA || stamp[c.b] != c.stampB)
      continue;
    std::uint32_t keep = c.a, drop = c.b;
    if (locked[drop]) std::swap(keep, drop);
    Quadric sum;
    Vec3 p = placeFor(keep, drop, sum);
    // No face round either vertex may turn over (or collapse to nothing) by the move.
    bool ok = true;
    for (std::uint32_t v : {keep, drop}) {
      for (auto f : vfaces[v]) {
        if (faceDead[f]) continue;
        const auto& t = faces[f];
        bool shared = (t[0] == keep || t[1] == keep || t[2] == keep) &&
                      (t[0] == drop || t[1] == drop || t[2] == drop);
        if (shared) continue;
        Vec3 before = faceNormal(pos[t[0]], pos[t[1]], pos[t[2]]);
        Vec3 q[3] = {pos[t[0]], pos[t[1]], pos[t[2]]};
        for (int k = 0; k < 3; ++k)
          if (t[static_cast<std::size_t>(k)] == v) q[k] = p;
        Vec3 after = faceNormal(q[0], q[1], q[2]);
        double lb = engine::anim::length(before), la = engine::anim::length(after);
        // 0.3 is the cosine of about 73 degrees, the most a face may tilt in one merge. A face
        // that had no area before passes, since both sides are then zero, provided it gains some.
        if (la < 1e-14 || engine::anim::dot(before, after) < 0.3 * lb * la) {
          ok = false;
          break;
        }
      }
      if (!ok) break;
    }
    // A refused edge is not queued again here; it returns only after a later merge into one of its
    // ends.
    if (!ok) continue;
    // Collapse `drop` into `keep`.
    pos[keep] = p;
    Q[keep] = sum;
    vertDead[drop] = true;
    --alive;
    // Faces holding both ends vanish with the edge; the others swap `drop` for `keep` and join its
    // list. Neighbours' lists still name the dead faces, hence the faceDead checks.
    for (auto f : vfaces[drop]) {
      if (faceDead[f]) continue;
      auto& t = faces[f];
      bool hasKeep = t[0] == keep || t[1] == keep || t[2] == keep;
      if (hasKeep) {
        faceDead[f] = true;
        continue;
      }
      for (auto& v : t)
        if (v == drop) v = keep;
      vfaces[keep].push_back(f);
    }
    // Drop the dead faces from keep's list and queue its edges anew.
    auto& list = vfaces[keep];
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](std::uint32_t f) { return faceDead[f]; }),
        list.end());
    // Keep's edges have a new cost; every other edge's stays as it was.
    ++stamp[keep];
    // The stamp must rise before this, or the new entries would count as stale. A neighbour in two
    // faces is queued twice, which does no harm: once the first entry merges, the second is
    // discarded.
    for (auto f : list)
      for (auto v : faces[f])
        if (v != keep) push(keep, v);
  }
  // Compact.
  std::vector<std::uint32_t> remap(nv, UINT32_MAX);
  std::vector<Vec3> newPos;
  std::vector<std::uint32_t> oldOf;
  idx.clear();
  for (std::size_t f = 0; f < nf; ++f) {
    if (faceDead[f]) continue;
    const auto& t = faces[f];
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
    for (auto v : t) {
      // Vertices are numbered by first use: if the first face left is (5, 2, 9), it becomes (0, 1,
      // 2) and the old indices begin 5, 2, 9. Vertices without a face get no number and drop out.
      if (remap[v] == UINT32_MAX) {
        remap[v] = static_cast<std::uint32_t>(newPos.size());
        newPos.push_back(pos[v]);
        oldOf.push_back(v);
      }
      idx.push_back(remap[v]);
    }
  }
  pos = std::move(newPos);
  if (kept) *kept = std::move(oldOf);
}

}  // namespace kavro::coach
