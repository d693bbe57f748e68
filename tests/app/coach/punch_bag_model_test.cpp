// The punch bag's look: its leather map.
#include "app/coach/punch_bag_model.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

// Both badges, a quarter turn either side of the strike zone, read the same way from outside:
// the white of one (ring and letter) lies where the other's does, not mirrored.
TEST(PunchBagLook, BothBadgesReadTheSameWayRound) {
  engine::render::Assets assets;
  engine::render::Node root{"root"};
  PunchBagModel bag = BuildPunchBag(assets, root);
  const auto& material = assets.material(bag.bag->renderer()->materials.at(0));
  const engine::render::Image& img = assets.texture(material.albedoMap).image;
  auto white = [&](int x, int y) {
    const std::uint8_t* p = img.pixel(x, y);
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
  };
  const int left = img.width / 4, right = img.width * 3 / 4, half = img.width / 12;
  int whites = 0, same = 0, mirrored = 0;
  for (int y = 0; y < img.height; ++y)
    for (int d = -half; d <= half; ++d) {
      if (!white(left + d, y)) continue;
      ++whites;
      if (white(right + d, y)) ++same;
      if (white(right - d, y)) ++mirrored;
    }
  ASSERT_GT(whites, 200) << "a badge in the window";
  EXPECT_GT(same, whites * 95 / 100);
  EXPECT_LT(mirrored, whites * 95 / 100) << "the letter is not its own mirror image";
}

}  // namespace
}  // namespace kavro
