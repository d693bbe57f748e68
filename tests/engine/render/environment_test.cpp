#include "engine/render/environment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine::render {
namespace {

Environment::Options small() {
  Environment::Options o;
  o.cubeSize = 16;
  o.samples = 24;
  return o;
}

TEST(Environment, EvenLightGivesTheSameAmbientEverywhere) {
  auto env = Environment::build([](Vec3) { return Vec3{0.5f, 0.25f, 1}; }, small());
  for (Vec3 n : {Vec3{0, 1, 0}, Vec3{0, -1, 0}, Vec3{1, 0, 0}, Vec3{0.3f, -0.5f, 0.8f}}) {
    Vec3 e = env->irradiance(n);
    EXPECT_NEAR(e.x, 0.5f, 0.02f);
    EXPECT_NEAR(e.y, 0.25f, 0.01f);
    EXPECT_NEAR(e.z, 1.0f, 0.04f);
    for (float rough : {0.0f, 0.5f, 1.0f}) EXPECT_NEAR(env->reflection(n, rough).z, 1.0f, 0.03f);
  }
}

TEST(Environment, BrightSkyLightsUpwardFacesAndSharpReflectionsKeepDetail) {
  // A bright sky above a dark ground, and a small very bright patch toward +x.
  auto env = Environment::build(
      [](Vec3 d) {
        float sky = d.y > 0 ? 1.0f : 0.05f;
        float patch = d.x > 0.97f ? 50.0f : 0.0f;
        return Vec3{sky + patch, sky, sky};
      },
      small());
  EXPECT_GT(env->irradiance({0, 1, 0}).y, 4 * env->irradiance({0, -1, 0}).y);
  // Sideways faces see half sky, half ground.
  EXPECT_NEAR(env->irradiance({0, 0, 1}).y, 0.525f, 0.08f);
  // The patch shows sharply in a mirror and is spread thin for a rough surface.
  Vec3 sharp = env->reflection({1, 0, 0}, 0);
  Vec3 rough = env->reflection({1, 0, 0}, 1);
  EXPECT_GT(sharp.x, 20.0f);
  EXPECT_LT(rough.x, sharp.x * 0.5f);
  EXPECT_GT(env->reflection({0.8f, 0.6f, 0}, 1).x, env->reflection({0.8f, 0.6f, 0}, 0).x + 0.5f)
      << "rough reflections beside the patch pick up some of it";
  const auto& levels = env->reflectionLevels();
  ASSERT_GE(levels.size(), 3u);
  for (std::size_t i = 1; i < levels.size(); ++i) EXPECT_EQ(levels[i].size * 2, levels[i - 1].size);
}

TEST(Environment, SkyPictureRunsFromStraightUpAndStartsLookingDownMinusZ) {
  Environment::Options o = small();
  o.skyWidth = 8;
  o.skyHeight = 4;
  // Red from -z, green from +x.
  auto env = Environment::build(
      [](Vec3 d) {
        return Vec3{std::max(0.0f, -d.z), std::max(0.0f, d.x), std::max(0.0f, d.y)};
      },
      o);
  ASSERT_EQ(env->skyWidth(), 8);
  ASSERT_EQ(env->sky().size(), 8u * 4 * 3);
  auto at = [&](int x, int y, int c) {
    return env->sky()[static_cast<std::size_t>((y * 8 + x) * 3 + c)];
  };
  EXPECT_GT(at(0, 1, 0), 0.4f) << "u near 0 looks down -z";
  EXPECT_GT(at(2, 1, 1), 0.4f) << "a quarter turn later it looks down +x";
  EXPECT_GT(at(3, 0, 2), at(3, 3, 2)) << "the top row is the sky above";
  EXPECT_TRUE(Environment::build([](Vec3) { return Vec3{}; }, small())->sky().empty());
}

TEST(Environment, CubeDirectionsFollowTheGlFaceOrder) {
  const Vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int f = 0; f < 6; ++f) {
    Vec3 d = cubeDirection(f, 2, 2, 4);
    EXPECT_NEAR(anim::dot(d, axes[f]), 1.0f, 1e-5f) << f;
  }
  // The +x face's s grows toward -z and its t toward -y.
  Vec3 corner = cubeDirection(0, 4, 4, 4);
  EXPECT_LT(corner.z, 0);
  EXPECT_LT(corner.y, 0);
}

}  // namespace
}  // namespace engine::render
