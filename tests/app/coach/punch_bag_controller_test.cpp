#include "app/coach/punch_bag_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/coach/coach_models.h"

namespace kavro {
namespace {

using engine::render::Vec3;

class Bag : public ::testing::Test {
 protected:
  Bag() {
    model = BuildPunchBag(assets, root);
    model.root->position = {0, 0, 0.93f};
    original = model.bag->renderer()->mesh;
  }
  PunchBagController make() {
    return PunchBagController(assets, *model.bag, model.radius, model.height);
  }
  // The farthest any vertex is from its rest position.
  static float maxOffset(const PunchBagController& c) {
    float m = 0;
    for (std::size_t i = 0; i < c.displacedVertices().size(); ++i)
      m = std::max(m, engine::anim::length(c.displacedVertices()[i] - c.originalVertices()[i]));
    return m;
  }
  engine::render::Assets assets;
  engine::render::Node root{"root"};
  PunchBagModel model;
  engine::render::MeshId original;
};

TEST_F(Bag, AHitDentsTheBagsOwnCopyAndItSpringsBack) {
  PunchBagController bag = make();
  bag.Begin();
  ASSERT_NE(bag.deformingMesh(), original) << "the bag dents a copy of its mesh";
  EXPECT_EQ(model.bag->renderer()->mesh, bag.deformingMesh());
  for (const Vec3& v : bag.vertexVelocities()) ASSERT_EQ(v, (Vec3{}));

  // A jab lands on the front of the bag, 1.3 m up.
  const Vec3 glove{0, 1.3f, 0.93f - 0.18f - 0.02f};
  bag.Step(1.0f / 60);
  bag.OnCollision(glove);
  bag.Step(1.0f / 60);
  float dent = maxOffset(bag);
  EXPECT_GT(dent, 0.0f);
  // The front vertex nearest the glove moved farther than one on the back of the bag.
  std::size_t front = 0, back = 0;
  auto local = [&](Vec3 w) {
    return engine::render::transformPoint(engine::render::inverse(model.bag->worldMatrix()), w);
  };
  for (std::size_t i = 0; i < bag.originalVertices().size(); ++i) {
    const Vec3& p = bag.originalVertices()[i];
    if (engine::anim::length(p - local(glove)) <
        engine::anim::length(bag.originalVertices()[front] - local(glove)))
      front = i;
    if (engine::anim::length(p - local(glove)) >
        engine::anim::length(bag.originalVertices()[back] - local(glove)))
      back = i;
  }
  auto moved = [&](std::size_t i) {
    return engine::anim::length(bag.displacedVertices()[i] - bag.originalVertices()[i]);
  };
  EXPECT_GT(moved(front), 1.3f * moved(back)) << "force falls with distance";
  // The mesh drawn is the displaced one, with normals recomputed.
  EXPECT_EQ(assets.mesh(bag.deformingMesh()).vertices[front].position,
            bag.displacedVertices()[front]);
  EXPECT_EQ(assets.mesh(original).vertices[front].position, bag.originalVertices()[front]);

  for (int f = 0; f < 60 * 5; ++f) bag.Step(1.0f / 60);
  EXPECT_LT(maxOffset(bag), 1e-5f) << "every vertex back at rest";
}

TEST_F(Bag, ForceFallsWithOnePlusDistanceSquared) {
  PunchBagController bag = make();
  bag.Begin();
  bag.Step(0.1f);  // sets the frame time
  const Vec3 p = bag.displacedVertices()[5];
  // 3 m straight below the vertex: pushed up by force / (1 + 9) x frame time.
  bag.AddForceToVertex(5, p - Vec3{0, 3, 0}, 40);
  EXPECT_NEAR(bag.vertexVelocities()[5].y, 40.0f / 10 * 0.1f, 1e-5f);
  EXPECT_NEAR(bag.vertexVelocities()[5].x, 0, 1e-6f);
  // On the vertex itself there is no direction to push in.
  bag.AddForceToVertex(6, bag.displacedVertices()[6], 40);
  EXPECT_EQ(bag.vertexVelocities()[6], (Vec3{}));
}

TEST_F(Bag, CollidersHitOnceWhenTheyStartTouching) {
  PunchBagController bag = make();
  bag.Begin();
  Vec3 glove{0, 1.3f, 0.2f};  // far away
  bag.AddCollider([&] { return glove; }, 0.06f);
  bag.Step(1.0f / 60);
  EXPECT_EQ(maxOffset(bag), 0.0f);
  glove = {0, 1.3f, 0.93f - 0.20f};  // touching the front
  bag.Step(1.0f / 60);
  float afterHit = maxOffset(bag);
  EXPECT_GT(afterHit, 0.0f);
  // Staying in contact is not another hit: the velocities only decay from here.
  float speed = 0;
  for (const Vec3& v : bag.vertexVelocities()) speed = std::max(speed, engine::anim::length(v));
  bag.Step(1.0f / 60);
  float speed2 = 0;
  for (const Vec3& v : bag.vertexVelocities()) speed2 = std::max(speed2, engine::anim::length(v));
  EXPECT_LT(speed2, speed);
}

TEST_F(Bag, DisabledBagIgnoresHitsAndNeverTouchesItsMesh) {
  PunchBagController bag = make();
  bag.enableDeformation = false;
  bag.Begin();
  auto version = assets.meshVersion(original);
  bag.OnCollision({0, 1.3f, 0.74f});
  bag.AddDeformingForce({0, 1.3f, 0.74f}, 100);
  bag.Step(1.0f / 60);
  EXPECT_EQ(model.bag->renderer()->mesh, original);
  EXPECT_EQ(assets.meshVersion(original), version);
  EXPECT_TRUE(bag.displacedVertices().empty());
}

TEST_F(Bag, ScaledBagUsesItsXScale) {
  model.bag->scale = {2, 2, 2};
  PunchBagController bag = make();
  bag.Begin();
  EXPECT_EQ(bag.uniformScale(), 2.0f);
  bag.Step(1.0f / 60);
  bag.AddDeformingForce({0, 1.3f, 0.5f}, 40);
  for (int f = 0; f < 60 * 5; ++f) bag.Step(1.0f / 60);
  EXPECT_LT(maxOffset(bag), 1e-5f);
}

}  // namespace
}  // namespace kavro
