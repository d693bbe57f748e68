// The punch bag: dents its own copy of its mesh where a glove or a foot hits it, lets the dents
// spring back, and swings on its chains from the push of each hit.
#pragma once

#include <functional>
#include <vector>

#include "engine/render/assets.h"
#include "engine/render/math.h"
#include "engine/render/node.h"
#include "engine/scene/object.h"

namespace kavro {

class PunchBagController : public engine::Component {
 public:
  using Vec3 = engine::render::Vec3;

  /// `bag` is the node whose renderer draws the bag body; it and `assets` must outlive the
  /// controller. `radius` and `height` describe the body in the bag node's space (axis along y
  /// from 0 up), for telling when a collider touches it.
  PunchBagController(engine::render::Assets& assets, engine::render::Node& bag, float radius,
                     float height);

  /// When false the bag does nothing.
  bool enableDeformation = true;
  float springForce = 25;
  float damping = 10;
  /// Strength of one hit.
  float force = 40;

  /// Something that can hit the bag (a glove, a foot): its world position, read every frame,
  /// and its radius. A collision is when it starts touching the bag.
  void AddCollider(std::function<Vec3()> worldPosition, float radius);

  /// A collision with an object at `worldPosition`: every vertex is pushed away from it.
  void OnCollision(Vec3 worldPosition);
  /// A strike meeting the bag at `worldPoint` (1 a punch, more for kicks): a dent there and a
  /// push that swings the bag away from the striker.
  void Hit(Vec3 worldPoint, float strength);

  /// Lets `hanger` (the node holding the bag and its chains, its origin on the floor under the
  /// bag) swing about `pivot` (in the hanger's parent space: where the chains meet), as a damped
  /// pendulum.
  void HangFrom(engine::render::Node& hanger, Vec3 pivot);
  /// Swing: how fast the bag's bottom moves off after a punch (m/s per unit of strength), and
  /// how quickly the swing dies down (per second).
  float swingPerHit = 0.12f;
  float swingDamping = 2.5f;
  /// How far the bag's centre hangs out of plumb now (metres, in the hanger's parent space).
  Vec3 swingOffset() const;
  /// Pushes every vertex away from `point` (world space) with `strength`.
  void AddDeformingForce(Vec3 point, float strength);
  /// Pushes vertex i away from `point` (bag space).
  void AddForceToVertex(std::size_t i, Vec3 point, float strength);

  /// Sets the bag up as the scene's start does (only when enabled): its own mesh copy, the rest
  /// positions, zero velocities.
  void Begin();
  /// One frame of `dt` seconds: colliders, then the springs pull each vertex back to rest.
  void Step(float dt);

  engine::render::MeshId deformingMesh() const { return deformingMesh_; }
  const std::vector<Vec3>& originalVertices() const { return originalVertices_; }
  const std::vector<Vec3>& displacedVertices() const { return displacedVertices_; }
  const std::vector<Vec3>& vertexVelocities() const { return vertexVelocities_; }
  float uniformScale() const { return uniformScale_; }

 protected:
  void start() override { Begin(); }
  void update() override;

 private:
  struct Collider {
    std::function<Vec3()> position;
    float radius;
    bool touching = false;
  };
  bool touches(Vec3 local, float r) const;
  void swing(float dt);

  engine::render::Assets& assets_;
  engine::render::Node& bag_;
  float radius_, height_;
  engine::render::MeshId deformingMesh_;
  std::vector<Vec3> originalVertices_;
  std::vector<Vec3> displacedVertices_;
  std::vector<Vec3> vertexVelocities_;
  float uniformScale_ = 1;
  float frameTime_ = 1.0f / 60;
  bool begun_ = false;
  std::vector<Collider> colliders_;
  engine::render::Node* hanger_ = nullptr;
  Vec3 hangerHome_{};
  Vec3 pivot_{};
  float pendulum_ = 1;  // metres from the pivot to the bag's middle
  // Out of plumb as an angle vector on the floor plane (x, z), and its rate.
  float tiltX_ = 0, tiltZ_ = 0, rateX_ = 0, rateZ_ = 0;
};

}  // namespace kavro
