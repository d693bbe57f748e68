// The renderer in a window's context: a frame drawn onto the window's screen reads back as drawn,
// scaled to the screen, and several renderers share one context.
#include <gtest/gtest.h>

#include <memory>

#include "engine/platform/window.h"
#include "engine/render/mesh_builder.h"
#include "engine/render/renderer.h"

namespace engine::render {
namespace {

TEST(RendererOnAScreen, DrawsOntoTheWindowsScreenScaledToItsSize) {
  auto window = platform::NullWindow::withScreen({{200, 100}, 2});
  if (!window) GTEST_SKIP() << "no headless OpenGL here: " << window.message();
  auto renderer = Renderer::create(*window.value()->gl());
  ASSERT_TRUE(renderer) << renderer.message();
  // A second renderer in the same context (the 3D scene and the UI draw in one window).
  auto second = Renderer::create(*window.value()->gl());
  ASSERT_TRUE(second) << second.message();

  Assets assets;
  MeshBuilder b;
  b.ellipsoid({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 16, 24);
  Material red("red", {1, 1, 1, 1});
  red.setColor("_Tint", {0.9f, 0.1f, 0.1f, 1});
  Node scene{"scene"};
  MeshRenderer& ball = scene.addChild("ball").addRenderer();
  ball.mesh = assets.addMesh(b.take("ball"));
  ball.materials = {assets.addMaterial(red)};
  Camera camera;
  camera.position = {0, 0, 3};
  camera.target = {0, 0, 0};
  Lighting lighting;
  lighting.shadows = false;

  auto target = renderer.value()->createTarget(100, 50, 1);
  ASSERT_TRUE(target) << target.message();
  renderer.value()->render(assets, scene, camera, lighting, *target);
  ASSERT_TRUE(renderer.value()->drawToScreen(*target));

  auto pixels = window.value()->gl()->readScreen();
  ASSERT_TRUE(pixels) << pixels.message();
  // The screen is the drawable size, 400 × 200; the 100 × 50 target fills it.
  ASSERT_EQ(pixels->width, 400);
  ASSERT_EQ(pixels->height, 200);
  auto at = [&](int x, int y) { return pixels->rgba.data() + (y * pixels->width + x) * 4; };
  EXPECT_GT(at(200, 100)[0], 2 * at(200, 100)[2]) << "the red ball in the middle";
  EXPECT_LT(at(2, 2)[0], 120) << "the background in the corner";
  EXPECT_TRUE(window.value()->present());
}

}  // namespace
}  // namespace engine::render
