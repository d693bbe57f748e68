#include "engine/render/renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "engine/core/files.h"
#include "engine/render/mesh_builder.h"
#include "engine/render/procedural.h"
#include "tests/support/test_runtime.h"

namespace engine::render {
namespace {

// ---------------------------------------------------------------------------------------------
// Meshes without GL

TEST(MeshBuilder, ClosedShapesFaceOutwardWithNormalisedWeights) {
  MeshBuilder b;
  b.setSkin([](Vec3 p) { return Influences{{1, 2, 0, 0}, {3, p.y > 0 ? 1.0f : 0.0f, 0, 0}}; });
  b.ellipsoid({0, 1, 0}, {0.3f, 0.5f, 0.2f}, 12, 16);
  b.roundedBox({1, 1, 0}, {0.2f, 0.1f, 0.3f}, 6, 10, 12);
  b.capsule({-1, 0.5f, 0}, {-1, 1.5f, 0.2f}, 0.1f, 0.05f, 12);
  b.torus({0, 3, 0}, {1, 0, 0}, {0, 1, 0}, 0.05f, 0.01f, 0.02f, 16, 8);
  MeshData m = b.take("shapes");
  ASSERT_FALSE(m.vertices.empty());
  ASSERT_EQ(m.indices.size() % 3, 0u);
  // Every triangle's normal points away from the centre of its own shape.
  const Vec3 centres[] = {{0, 1, 0}, {1, 1, 0}, {-1, 1, 0.1f}};
  int inward = 0;
  for (std::size_t t = 0; t < m.indices.size(); t += 3) {
    Vec3 a = m.vertices[m.indices[t]].position, bb = m.vertices[m.indices[t + 1]].position,
         c = m.vertices[m.indices[t + 2]].position;
    Vec3 centroid = (a + bb + c) * (1.0f / 3);
    if (centroid.y > 2.5f) continue;  // the torus has no single centre
    Vec3 nearest = centres[0];
    for (Vec3 k : centres)
      if (anim::length(centroid - k) < anim::length(centroid - nearest)) nearest = k;
    if (anim::dot(anim::cross(bb - a, c - a), centroid - nearest) < 0) ++inward;
  }
  EXPECT_EQ(inward, 0);
  for (const auto& v : m.vertices) {
    float sum = v.weights[0] + v.weights[1] + v.weights[2] + v.weights[3];
    ASSERT_NEAR(sum, 1.0f, 1e-5f);
    ASSERT_NEAR(anim::length(v.normal), 1.0f, 1e-4f);
  }
}

TEST(MeshBuilder, SubMeshesFollowMaterialSlots) {
  MeshBuilder b;
  b.ellipsoid({0, 0, 0}, {1, 1, 1}, 6, 8);
  b.beginSubMesh();
  b.tube({0, 0, 0}, {0, 1, 0}, 0.1f, 0.1f, 8, true);
  MeshData m = b.take("two");
  ASSERT_EQ(m.slotCount(), 2u);
  EXPECT_EQ(m.subMesh(0).firstIndex, 0u);
  EXPECT_EQ(m.subMesh(0).indexCount + m.subMesh(1).indexCount, m.indices.size());
  EXPECT_EQ(m.subMesh(1).firstIndex, m.subMesh(0).indexCount);

  MeshBuilder one;
  one.ellipsoid({0, 0, 0}, {1, 1, 1}, 6, 8);
  EXPECT_EQ(one.take("one").slotCount(), 1u);
}

TEST(Mesh, RecomputedNormalsFollowMovedVertices) {
  MeshBuilder b;
  b.ellipsoid({0, 0, 0}, {1, 1, 1}, 10, 12);
  MeshData m = b.take("s");
  // Squash the sphere flat: the normals of the flattened top must turn to point straight up.
  for (auto& v : m.vertices) v.position.y *= 0.05f;
  m.recomputeNormals();
  for (const auto& v : m.vertices) {
    if (v.position.y > 0.045f) {
      EXPECT_GT(v.normal.y, 0.9f);
    }
  }
}

TEST(MeshBuilder, FlatPiecesFaceOutwardWithTangentsAlongTheirTextureU) {
  MeshBuilder b;
  b.box({0, 1, 0}, {0.5f, 0.25f, 1}, anim::axisAngle({0, 1, 0}, 0.4f));
  MeshData box = b.take("box");
  ASSERT_EQ(box.vertices.size(), 24u);
  for (std::size_t t = 0; t < box.indices.size(); t += 3) {
    const Vertex& a = box.vertices[box.indices[t]];
    Vec3 n = anim::cross(box.vertices[box.indices[t + 1]].position - a.position,
                         box.vertices[box.indices[t + 2]].position - a.position);
    EXPECT_GT(anim::dot(n, a.position - Vec3{0, 1, 0}), 0) << "triangle " << t / 3;
    EXPECT_NEAR(anim::dot(a.normal, normalize(n)), 1, 1e-4f) << "flat faces, sharp edges";
  }

  // A 2 x 1 m floor piece: facing up, texture coordinates in metres, tangents along +u.
  b.quad({0, 0, 0}, {2, 0, 0}, {0, 0, -1}, 4, 2);
  MeshData floor = b.take("floor");
  ASSERT_EQ(floor.vertices.size(), 15u);
  float maxU = 0;
  for (const auto& v : floor.vertices) {
    EXPECT_GT(v.normal.y, 0.999f);
    EXPECT_NEAR(v.tangent[0], 1, 1e-4f);
    EXPECT_NEAR(v.tangent[3], 1, 1e-4f) << "v grows along the bitangent";
    maxU = std::max(maxU, v.uv[0]);
  }
  EXPECT_NEAR(maxU, 2, 1e-5f);

  // Mirrored coordinates flip the handedness instead of the tangent's direction along u.
  for (auto& v : floor.vertices) v.uv[1] = -v.uv[1];
  floor.recomputeTangents();
  EXPECT_NEAR(floor.vertices[0].tangent[0], 1, 1e-4f);
  EXPECT_NEAR(floor.vertices[0].tangent[3], -1, 1e-4f);
}

TEST(Material, PropertyBlockOverridesOneRendererOnly) {
  Material mat("MI_Shirt", {1, 1, 1, 1});
  mat.setColor("_BlendColor01", {1, 1, 1, 1});
  EXPECT_TRUE(mat.hasProperty("_BlendColor01"));
  EXPECT_TRUE(mat.hasProperty(Material::kMainColor));
  EXPECT_FALSE(mat.hasProperty("_DyedColor"));

  Node root("root");
  MeshRenderer& a = root.addChild("a").addRenderer();
  MeshRenderer& b = root.addChild("b").addRenderer();
  PropertyBlock block;
  a.getPropertyBlock(block, 0);
  EXPECT_TRUE(block.empty());
  block.setColor("_BlendColor01", {1, 0, 0, 1});
  a.setPropertyBlock(block, 0);
  ASSERT_NE(a.propertyBlock(0), nullptr);
  EXPECT_EQ(a.propertyBlock(0)->color("_BlendColor01"), (Color{1, 0, 0, 1}));
  EXPECT_EQ(b.propertyBlock(0), nullptr);
  EXPECT_EQ(mat.propertyColor("_BlendColor01"), (Color{1, 1, 1, 1}));
}

TEST(Node, HiddenParentHidesChildrenAndTransformsCompose) {
  Node root("root");
  Node& arm = root.addChild("arm");
  Node& hand = arm.addChild("hand");
  arm.position = {1, 0, 0};
  arm.rotation = anim::axisAngle({0, 1, 0}, kPi / 2);
  hand.position = {0, 0, 1};
  Vec3 p = transformPoint(hand.worldMatrix(), {0, 0, 0});
  EXPECT_NEAR(p.x, 2, 1e-5f);
  EXPECT_NEAR(p.z, 0, 1e-5f);
  EXPECT_EQ(root.find("hand"), &hand);
  EXPECT_EQ(root.find("foot"), nullptr);
  arm.setActive(false);
  EXPECT_TRUE(hand.activeSelf());
  EXPECT_FALSE(hand.activeInHierarchy());
}

TEST(Png, RoundTripsAndWritesAtomically) {
  Image img(3, 2);
  img.fill(10, 20, 30);
  img.pixel(2, 1)[0] = 200;
  auto bytes = encodePng(img);
  ASSERT_TRUE(bytes) << bytes.message();
  auto back = decodePng(*bytes);
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->height, 2);
  EXPECT_EQ(back->rgba, img.rgba);

  EXPECT_FALSE(encodePng(Image{}));
  EXPECT_FALSE(decodePng("not a png"));

  engine::testing::TempDir dir;
  ASSERT_TRUE(writePng(dir.path() / "a.png", img));
  EXPECT_TRUE(files::read(dir.path() / "a.png"));
  // A folder in the way: the write fails and reports it.
  EXPECT_FALSE(writePng(dir.path() / "missing" / "a.png", img));
}

// ---------------------------------------------------------------------------------------------
// Drawing (needs a headless GL context)

class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = Renderer::createHeadless();
    if (!r) GTEST_SKIP() << "no headless OpenGL here: " << r.message();
    renderer = std::move(r.value());
    auto t = renderer->createTarget(160, 120, 4);
    ASSERT_TRUE(t) << t.message();
    target = *t;

    MeshBuilder b;
    b.roundedBox({0, -0.05f, 0}, {3, 0.05f, 3}, 8, 4, 8);
    floorMesh = assets.addMesh(b.take("floor"));
    b.ellipsoid({0, 0, 0}, {0.4f, 0.4f, 0.4f}, 16, 24);
    ballMesh = assets.addMesh(b.take("ball"));
    grey = assets.addMaterial(Material("grey", {0.6f, 0.6f, 0.6f, 1}));
    Material redMat("red", {1, 1, 1, 1});
    redMat.setColor("_Tint", {0.9f, 0.1f, 0.1f, 1});
    red = assets.addMaterial(redMat);

    MeshRenderer& f = scene.addChild("floor").addRenderer();
    f.mesh = floorMesh;
    f.materials = {grey};
    ball = &scene.addChild("ball");
    ball->position = {0, 0.6f, 0};
    MeshRenderer& r2 = ball->addRenderer();
    r2.mesh = ballMesh;
    r2.materials = {red};

    camera.position = {0, 1.2f, 3};
    camera.target = {0, 0.5f, 0};
    lighting.keyDirection = {0, 1, 0.15f};  // nearly overhead: the shadow falls under the ball
  }

  Image frame() {
    renderer->render(assets, scene, camera, lighting, target);
    auto img = renderer->readPixels(target);
    EXPECT_TRUE(img) << img.message();
    return img ? std::move(img.value()) : Image{};
  }

  // Where the ball's centre lands on screen.
  std::pair<int, int> project(Vec3 p) const {
    Vec4 c = transform(mul(camera.projection(160.0f / 120), camera.view()), {p.x, p.y, p.z, 1});
    return {static_cast<int>((c.x / c.w * 0.5f + 0.5f) * 160),
            static_cast<int>((0.5f - c.y / c.w * 0.5f) * 120)};
  }

  std::unique_ptr<Renderer> renderer;
  RenderTargetId target;
  Assets assets;
  Node scene{"scene"};
  Node* ball = nullptr;
  MeshId floorMesh, ballMesh;
  MaterialId grey, red;
  Camera camera;
  Lighting lighting;
};

TEST_F(Drawing, LitColouredObjectOverBackgroundWithShadowAndSmoothEdges) {
  Image img = frame();
  ASSERT_FALSE(img.empty());
  auto [cx, cy] = project({0, 0.6f, 0});
  const std::uint8_t* c = img.pixel(cx, cy);
  EXPECT_GT(c[0], 2 * c[1]) << "the ball's centre is red";
  EXPECT_GT(c[0], 60);
  const std::uint8_t* sky = img.pixel(80, 2);
  EXPECT_NE(sky[0], c[0]);

  // The floor right under the ball is in its shadow; farther out it is lit.
  auto [ux, uy] = project({0, 0.0f, 0.0f});
  auto [fx, fy] = project({1.2f, 0.0f, 0.25f});
  EXPECT_LT(img.pixel(ux, uy)[1] + 20, img.pixel(fx, fy)[1]) << "shadow under the ball";

  // Multisampling leaves in-between colours along the ball's outline; without it every pixel of
  // a scan line would be either floor/background or ball.
  int blended = 0;
  for (int x = 0; x < 160; ++x) {
    const std::uint8_t* p = img.pixel(x, cy);
    const std::uint8_t* q = img.pixel(std::min(159, x + 1), cy);
    if (std::abs(p[0] - q[0]) > 5 && std::abs(p[0] - q[0]) < 60) ++blended;
  }
  EXPECT_GT(blended, 0);
}

TEST_F(Drawing, OverridesHiddenNodesAndSkinning) {
  auto [cx, cy] = project({0, 0.6f, 0});
  // A property block turns this renderer's tint blue; the shared material stays red.
  PropertyBlock block;
  block.setColor("_Tint", {0.1f, 0.2f, 0.9f, 1});
  ball->renderer()->setPropertyBlock(block, 0);
  Image blue = frame();
  EXPECT_GT(blue.pixel(cx, cy)[2], 2 * blue.pixel(cx, cy)[0]);
  EXPECT_EQ(assets.material(red).propertyColor("_Tint")->r, 0.9f);

  ball->setActive(false);
  Image hidden = frame();
  EXPECT_LT(hidden.pixel(cx, cy)[2], 100) << "a hidden ball is not drawn";
  ball->setActive(true);

  // Skinned: bone 0's matrix moves the ball 1 m to the right.
  ball->renderer()->skinned = true;
  ball->skin = std::make_shared<SkinMatrices>();
  for (auto& m : *ball->skin) m = identity();
  (*ball->skin)[0] = translation({1, 0, 0});
  Image moved = frame();
  auto [mx, my] = project({1, 0.6f, 0});
  EXPECT_GT(moved.pixel(mx, my)[2], 2 * moved.pixel(mx, my)[0]);
  EXPECT_LT(moved.pixel(cx, cy)[2], 100);

  // A changed mesh is uploaded again.
  for (auto& v : assets.editMesh(ballMesh).vertices) v.position.x -= 1;
  Image back = frame();
  EXPECT_GT(back.pixel(cx, cy)[2], 2 * back.pixel(cx, cy)[0]);
}

// The average colour of a small square around a pixel.
std::array<float, 3> around(const Image& img, int x, int y, int r = 2) {
  std::array<float, 3> sum{};
  int n = 0;
  for (int j = y - r; j <= y + r; ++j)
    for (int i = x - r; i <= x + r; ++i) {
      if (i < 0 || j < 0 || i >= img.width || j >= img.height) continue;
      for (int c = 0; c < 3; ++c) sum[static_cast<std::size_t>(c)] += img.pixel(i, j)[c];
      ++n;
    }
  for (float& v : sum) v /= static_cast<float>(std::max(1, n));
  return sum;
}

TEST_F(Drawing, ReducedGraphicsDropTheShadowButKeepTheLook) {
  auto [cx, cy] = project({0, 0.6f, 0});
  auto [ux, uy] = project({0, 0.0f, 0.0f});
  auto [fx, fy] = project({1.2f, 0.0f, 0.0f});
  lighting.vignette = 0;  // a post effect, which reduced graphics leave out
  Image full = frame();
  renderer->setQuality(Quality::Reduced);
  EXPECT_EQ(renderer->quality(), Quality::Reduced);
  Image reduced = frame();
  EXPECT_LT(around(full, ux, uy)[1] + 20, around(full, fx, fy)[1]) << "full: shadow under the ball";
  EXPECT_NEAR(around(reduced, ux, uy)[1], around(reduced, fx, fy)[1], 12) << "reduced: none";
  // The same lights and tone curve: the lit ball and the open floor look alike in both.
  for (auto [x, y] : {std::pair{cx, cy}, std::pair{fx, fy}})
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(around(full, x, y)[static_cast<std::size_t>(c)],
                  around(reduced, x, y)[static_cast<std::size_t>(c)], 25);
  // Back to full quality on the same target.
  renderer->setQuality(Quality::Full);
  Image again = frame();
  EXPECT_LT(around(again, ux, uy)[1] + 20, around(again, fx, fy)[1]);
}

TEST_F(Drawing, TexturesMapByCoordinatesOrByProjection) {
  // A red and white checker, four squares across.
  TextureData checker = procedural::colourTexture(
      "checker", procedural::paint(16, 16, [](float u, float v) {
        bool odd = ((static_cast<int>(u * 4) + static_cast<int>(v * 4)) & 1) != 0;
        return odd ? Color{1, 1, 1, 1} : Color{0.9f, 0.05f, 0.05f, 1};
      }));
  TextureId tex = assets.addTexture(std::move(checker));
  auto spread = [](const Image& img, int y, int x0, int x1) {
    float lo = 255, hi = 0;
    for (int x = x0; x < x1; ++x) {
      lo = std::min(lo, static_cast<float>(img.pixel(x, y)[1]));
      hi = std::max(hi, static_cast<float>(img.pixel(x, y)[1]));
    }
    return hi - lo;
  };
  auto [cx, cy] = project({0, 0.6f, 0});
  assets.material(red).setColor("_Tint", {1, 1, 1, 1});
  Image plain = frame();
  float plainSpread = spread(plain, cy, cx - 12, cx + 12);
  for (TextureMapping mapping : {TextureMapping::UV, TextureMapping::Triplanar}) {
    Material& m = assets.material(red);
    m.albedoMap = tex;
    m.mapping = mapping;
    m.uvScale = mapping == TextureMapping::UV ? std::array<float, 2>{4, 2}
                                              : std::array<float, 2>{1.5f, 1.5f};
    Image img = frame();
    EXPECT_GT(spread(img, cy, cx - 12, cx + 12), plainSpread + 60)
        << "checker squares across the ball, mapping " << static_cast<int>(mapping);
  }
  // A texture that changes is uploaded again: all white now.
  Image& pixels = assets.editTexture(tex).image;
  pixels.fill(255, 255, 255);
  Image white = frame();
  EXPECT_LT(spread(white, cy, cx - 6, cx + 6), 40);
}

TEST_F(Drawing, NormalMapsEmissionMetalAndSeeThrough) {
  auto [cx, cy] = project({0, 0.6f, 0});
  Material& m = assets.material(red);
  Image before = frame();

  // Bumps from a normal map break up the ball's smooth shading.
  auto bumps = procedural::sampleHeights(
      32, [](float u, float v) { return procedural::noise(u, v, 8, 3) * 0.5f + 0.5f; });
  m.normalMap =
      assets.addTexture(procedural::dataTexture("bumps", procedural::normalMap(bumps, 12)));
  m.mapping = TextureMapping::Triplanar;
  m.uvScale = {4, 4};
  Image bumpy = frame();
  float diff = 0;
  for (int x = cx - 15; x < cx + 15; ++x)
    diff += std::abs(bumpy.pixel(x, cy)[0] - before.pixel(x, cy)[0]);
  EXPECT_GT(diff / 30, 4) << "the bumps change the shading";
  m.normalMap = {};

  // Emission shows with every light off.
  lighting.keyIntensity = lighting.fillIntensity = lighting.rimIntensity = 0;
  lighting.ambientIntensity = 0;
  Image dark = frame();
  m.emission = {0.2f, 1, 0.2f, 1};
  m.emissionStrength = 2;
  Image glowing = frame();
  EXPECT_LT(around(dark, cx, cy)[1], 20);
  EXPECT_GT(around(glowing, cx, cy)[1], 150);
  m.emissionStrength = 0;

  // A mirror-smooth metal ball shows its environment: a green one.
  lighting.environment = Environment::build(
      [](Vec3) {
        return Vec3{0.05f, 0.8f, 0.05f};
      },
      {16, 16, 0, 0});
  m.setColor({1, 1, 1, 1});
  m.setColor("_Tint", {1, 1, 1, 1});
  m.metalness = 1;
  m.roughness = 0.05f;
  Image metal = frame();
  auto mc = around(metal, cx, cy);
  EXPECT_GT(mc[1], 2 * mc[0]) << "reflects green";

  // Half see-through over the grey floor: between the floor and the ball's own colour.
  lighting.keyIntensity = 2.4f;
  m.metalness = 0;
  m.roughness = 0.6f;
  m.setColor("_Tint", {0.1f, 0.1f, 0.9f, 1});
  Image solid = frame();
  m.opacity = 0.5f;
  Image clear = frame();
  auto s = around(solid, cx, cy), c = around(clear, cx, cy);
  EXPECT_LT(c[2], s[2] - 10) << "less of the ball's blue";
  EXPECT_GT(c[0], s[0]) << "more of what is behind";
  // The finished picture stays opaque where see-through surfaces lie, in both qualities: the
  // window and the screenshots take its alpha as coverage.
  EXPECT_EQ(clear.pixel(cx, cy)[3], 255);
  renderer->setQuality(Quality::Reduced);
  EXPECT_EQ(frame().pixel(cx, cy)[3], 255) << "reduced graphics";
}

TEST_F(Drawing, ALightBehindTheCameraPutsLittleShineOnMatteSurfaces) {
  // Only a light from where the camera stands: a matte black ball shows its few per cent of
  // reflection, not a white glaze (which turned red cloth pink).
  auto [cx, cy] = project({0, 0.6f, 0});
  lighting.keyIntensity = lighting.fillIntensity = lighting.ambientIntensity = 0;
  lighting.rimDirection = normalize(camera.position - ball->position);
  lighting.rimColor = {1, 1, 1, 1};
  lighting.rimIntensity = 2;
  Material& m = assets.material(red);
  m.roughness = 0.8f;
  m.setColor("_Tint", {0.8f, 0.8f, 0.8f, 1});
  float white = around(frame(), cx, cy)[1];
  m.setColor("_Tint", {0.01f, 0.01f, 0.01f, 1});
  float black = around(frame(), cx, cy)[1];
  EXPECT_GT(white, 150) << "the light is on";
  EXPECT_LT(black, white * 0.5f);
}

TEST_F(Drawing, PointLightsSkyPictureAndTextureForTheUi) {
  auto [fx, fy] = project({1.2f, 0.0f, 0.25f});
  lighting.keyIntensity = 0.2f;
  Image dim = frame();
  lighting.pointLights.push_back({{1.2f, 0.4f, 0.25f}, {1, 0.8f, 0.5f, 1}, 3, 2});
  Image lamp = frame();
  EXPECT_GT(around(lamp, fx, fy)[0], around(dim, fx, fy)[0] + 30);

  // The environment's sky behind everything, seen the way the camera looks (-z): blue ahead,
  // red behind the camera.
  Environment::Options o{16, 16, 64, 32};
  lighting.environment = Environment::build(
      [](Vec3 d) {
        if (d.y <= 0) return Vec3{0.2f, 0.2f, 0.2f};
        return d.z < 0 ? Vec3{0.1f, 0.3f, 1.0f} : Vec3{1.0f, 0.1f, 0.1f};
      },
      o);
  lighting.skyBackground = true;
  Image sky = frame();
  const std::uint8_t* top = sky.pixel(80, 2);
  EXPECT_GT(top[2], top[0] + 60);

  EXPECT_NE(renderer->colorTexture(target), 0u);
  EXPECT_EQ(renderer->colorTexture(RenderTargetId{999}), 0u);
  renderer->setProfiling(true);
  frame();
  EXPECT_GT(renderer->lastFrame().passes.surfaces, 0);
  EXPECT_GT(renderer->lastFrame().drawCalls, 0);
}

TEST_F(Drawing, TargetsAreCheckedAndTheScreenNeedsOne) {
  EXPECT_FALSE(renderer->createTarget(0, 10));
  EXPECT_FALSE(renderer->readPixels(RenderTargetId{999}));
  EXPECT_FALSE(renderer->drawToScreen(target)) << "a headless renderer has no screen";
  renderer->destroyTarget(target);
  EXPECT_FALSE(renderer->readPixels(target));
}

}  // namespace
}  // namespace engine::render
