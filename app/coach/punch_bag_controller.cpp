/*
 * Dents are kept as a position and a velocity per vertex, while the swing is a separate pendulum
 * that turns the hanger node. Colliders and Hit both feed the vertex velocities through
 * AddDeformingForce, but only Hit sets the bag swinging. Each Step moves the pendulum, tests the
 * colliders against the bag's new place, then springs the vertices back and writes them to the
 * mesh. Begin must have succeeded first: until then Step does nothing and no dent is made.
 */
#include "app/coach/punch_bag_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/runtime.h"

namespace kavro {

using engine::render::Vec3;

PunchBagController::PunchBagController(engine::render::Assets& assets, engine::render::Node& bag,
                                       float radius, float height)
    : assets_(assets), bag_(bag), radius_(radius), height_(height) {}

void PunchBagController::AddCollider(std::function<Vec3()> worldPosition, float radius) {
  // Starts as not touching, so a collider already inside the bag counts as a hit on the first
  // Step.
  colliders_.push_back({std::move(worldPosition), radius, false});
}

void PunchBagController::Begin() {
  // A second run would take the dented shape as the rest shape.
  if (!enableDeformation || begun_) return;
  engine::render::MeshRenderer* r = bag_.renderer();
  if (!r || !assets_.contains(r->mesh)) return;
  // The bag's own copy: other bags drawn from the same mesh keep their shape.
  deformingMesh_ = assets_.copyMesh(r->mesh);
  r->mesh = deformingMesh_;
  const auto& vertices = assets_.mesh(deformingMesh_).vertices;
  originalVertices_.clear();
  originalVertices_.reserve(vertices.size());
  for (const auto& v : vertices) originalVertices_.push_back(v.position);
  displacedVertices_ = originalVertices_;
  vertexVelocities_.assign(vertices.size(), Vec3{});
  uniformScale_ = bag_.scale.x;
  begun_ = true;
}

void PunchBagController::OnCollision(Vec3 worldPosition) {
  AddDeformingForce(worldPosition, force);
}

void PunchBagController::Hit(Vec3 worldPoint, float strength) {
  if (!enableDeformation) return;
  AddDeformingForce(worldPoint, force * strength);
  if (!hanger_) return;
  // Pushed along the floor from where it was struck toward its axis.
  engine::render::Mat4 toParent = engine::render::inverse(
      hanger_->parent() ? hanger_->parent()->worldMatrix() : engine::render::identity());
  // Brought into the hanger's parent space, where pivot_ is given.
  Vec3 p = engine::render::transformPoint(toParent, worldPoint);
  Vec3 push{pivot_.x - p.x, 0, pivot_.z - p.z};
  float len = engine::anim::length(push);
  // A strike on the axis has no sideways direction; it leaves its dent but no swing.
  if (len < 1e-4f) return;
  push = push * (1.0f / len);
  // Speed over length gives radians per second: 0.12 m/s on a 1.5 m pendulum adds 0.08.
  const float rate = swingPerHit * strength / pendulum_;
  rateX_ += push.x * rate;
  rateZ_ += push.z * rate;
}

void PunchBagController::HangFrom(engine::render::Node& hanger, Vec3 pivot) {
  hanger_ = &hanger;
  hangerHome_ = hanger.position;
  pivot_ = pivot;
  // The hanger must be at rest here, as its position becomes the home. A pivot at 2.6 and a bag
  // centre at 1.1 give 1.5 m; the lower limit keeps later divisions away from zero.
  pendulum_ = std::max(0.2f, pivot.y - (hanger.position.y + bag_.position.y + height_ * 0.5f));
}

Vec3 PunchBagController::swingOffset() const {
  return {std::sin(tiltX_) * pendulum_, 0, std::sin(tiltZ_) * pendulum_};
}

void PunchBagController::swing(float dt) {
  if (!hanger_ || !(dt > 0)) return;
  // A damped pendulum, small angles: each tilt pulled back by g / length.
  const float k = 9.81f / pendulum_;
  // Rates are updated before the tilts that use them, which keeps the swing from gaining energy at
  // ordinary frame times.
  rateX_ += (-k * tiltX_ - swingDamping * rateX_) * dt;
  rateZ_ += (-k * tiltZ_ - swingDamping * rateZ_) * dt;
  tiltX_ += rateX_ * dt;
  tiltZ_ += rateZ_ * dt;
  // The bottom swung toward +x is a turn about +z; toward +z, a turn about -x.
  float angle = std::sqrt(tiltX_ * tiltX_ + tiltZ_ * tiltZ_);
  engine::render::Quat q{};
  if (angle > 1e-6f) q = engine::anim::axisAngle({-tiltZ_ / angle, 0, tiltX_ / angle}, angle);
  hanger_->rotation = q;
  // Turned about the pivot, which stays where it is.
  Vec3 fromPivot = hangerHome_ - pivot_;
  // Worked out from the home position each time, so rounding errors do not pile up.
  hanger_->position = pivot_ + engine::anim::rotate(q, fromPivot);
}

void PunchBagController::AddDeformingForce(Vec3 point, float strength) {
  if (!enableDeformation || !begun_) return;
  Vec3 local = engine::render::transformPoint(engine::render::inverse(bag_.worldMatrix()), point);
  for (std::size_t i = 0; i < displacedVertices_.size(); ++i) AddForceToVertex(i, local, strength);
}

void PunchBagController::AddForceToVertex(std::size_t i, Vec3 point, float strength) {
  if (!enableDeformation || i >= displacedVertices_.size()) return;
  Vec3 d = (displacedVertices_[i] - point) * uniformScale_;
  float len2 = engine::anim::dot(d, d);
  float len = std::sqrt(len2);
  Vec3 direction = len > 0.00001f ? d * (1.0f / len) : Vec3{};
  // Falls off with distance: a strength of 40 gives 40 at the point, 20 at one unit and 8 at two.
  float attenuated = strength / (1 + len2);
  vertexVelocities_[i] += direction * (attenuated * frameTime_);
}

bool PunchBagController::touches(Vec3 local, float r) const {
  float radial = std::sqrt(local.x * local.x + local.z * local.z);
  return radial <= radius_ + r && local.y >= -r && local.y <= height_ + r;
}

void PunchBagController::update() {
  Step(static_cast<float>(runtime().time().deltaTime()));
}

void PunchBagController::Step(float dt) {
  if (!enableDeformation || !begun_) return;
  // Set before the colliders are tested, because AddForceToVertex turns force into velocity with
  // it.
  frameTime_ = dt;
  swing(dt);
  if (!colliders_.empty()) {
    engine::render::Mat4 toLocal = engine::render::inverse(bag_.worldMatrix());
    for (auto& c : colliders_) {
      Vec3 world = c.position();
      bool now = touches(engine::render::transformPoint(toLocal, world), c.radius);
      // Only the first frame of contact counts; a glove resting on the bag does not push again.
      if (now && !c.touching) OnCollision(world);
      c.touching = now;
    }
  }
  uniformScale_ = bag_.scale.x;
  // A zero or negative scale would divide by zero below; such a bag is not drawn anyway.
  if (!(uniformScale_ > 0)) return;
  const float spring = uniformScale_ * springForce * dt;
  const float keep = 1 - damping * dt;
  // Velocities are in world units and positions in bag space, hence the division by the scale.
  const float move = dt / uniformScale_;
  auto& mesh = assets_.editMesh(deformingMesh_);
  for (std::size_t i = 0; i < displacedVertices_.size(); ++i) {
    Vec3& v = vertexVelocities_[i];
    Vec3& p = displacedVertices_[i];
    v -= (p - originalVertices_[i]) * spring;
    v = v * keep;
    p += v * move;
    mesh.vertices[i].position = p;
  }
  // Needs all the new positions, so it comes after the loop.
  mesh.recomputeNormals();
}

}  // namespace kavro
