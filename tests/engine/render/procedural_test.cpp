#include "engine/render/procedural.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine::render::procedural {
namespace {

// A texture repeats: the value just past u = 1 continues from u = 0, so tiles meet without a
// seam; and it varies inside the tile.
TEST(Procedural, PatternsTileSeamlesslyAndVary) {
  struct Case {
    const char* name;
    float (*fn)(float, float);
  };
  const Case cases[] = {
      {"noise", [](float u, float v) { return noise(u, v, 5, 7); }},
      {"fbm", [](float u, float v) { return fbm(u, v, 3, 4, 0.5f, 11); }},
      {"cells", [](float u, float v) { return cells(u, v, 6, 3).nearest; }},
      {"weave", [](float u, float v) { return weave(u, v, 8); }},
      {"boards", [](float u, float v) { return boards(u, v, 4, 2, 0.02f, 5).edge; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 64; ++i) {
      float v = static_cast<float>(i) / 64.0f + 0.003f;
      // Across the vertical and the horizontal seam.
      EXPECT_NEAR(c.fn(0.9999f, v), c.fn(-0.0001f, v), 0.02f);
      EXPECT_NEAR(c.fn(v, 0.9999f), c.fn(v, -0.0001f), 0.02f);
      float x = c.fn(v, 1 - v * 0.7f);
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    EXPECT_GT(hi - lo, 0.2f);
  }
  // Same seed, same picture; another seed, another.
  EXPECT_EQ(noise(0.3f, 0.7f, 4, 1), noise(0.3f, 0.7f, 4, 1));
  EXPECT_NE(noise(0.3f, 0.7f, 4, 1), noise(0.3f, 0.7f, 4, 2));
}

TEST(Procedural, NormalMapsLeanAwayFromRisingHeight) {
  // Flat: straight up. A ramp rising toward +u: normals lean toward -u, wrapping at the edge.
  HeightField flat = sampleHeights(8, [](float, float) { return 0.5f; });
  Image n = normalMap(flat, 4);
  EXPECT_EQ(n.pixel(3, 3)[0], 128);
  EXPECT_EQ(n.pixel(3, 3)[1], 128);
  EXPECT_EQ(n.pixel(3, 3)[2], 255);

  HeightField ramp = sampleHeights(16, [](float u, float) { return std::sin(u * 6.2831853f); });
  Image r = normalMap(ramp, 8);
  EXPECT_LT(r.pixel(0, 5)[0], 100) << "rising at u = 0";
  EXPECT_GT(r.pixel(8, 5)[0], 156) << "falling at u = 0.5";
  // Pixels 3 and 4 straddle the crest: mirror images.
  EXPECT_NEAR(r.pixel(3, 5)[0] + r.pixel(4, 5)[0], 256, 3);
}

TEST(Procedural, PaintAndSurfaceMapsSampleEachPixelCentre) {
  Image img = paint(4, 2, [](float u, float v) { return Color{u, v, 0.5f, 1}; });
  ASSERT_EQ(img.width, 4);
  EXPECT_EQ(img.pixel(0, 0)[0], 32);   // u = 0.125
  EXPECT_EQ(img.pixel(3, 1)[1], 191);  // v = 0.75
  Image s = surface(
      2, nullptr, [](float, float) { return 0.25f; }, nullptr);
  EXPECT_EQ(s.pixel(1, 1)[0], 255) << "no occlusion function: open";
  EXPECT_EQ(s.pixel(1, 1)[1], 64);
  EXPECT_EQ(dataTexture("n", s).encoding, TextureEncoding::Linear);
  EXPECT_EQ(colourTexture("c", img).encoding, TextureEncoding::Srgb);
}

}  // namespace
}  // namespace engine::render::procedural
