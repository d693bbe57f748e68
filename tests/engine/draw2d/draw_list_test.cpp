/*
 * Checks the recording half of 2D drawing and the packing of glyphs into pages, both without a GL
 * context. Drawing calls become commands in a list, and those commands point into side tables for
 * shadows and texture names. Pushes and pops of clips, transforms and opacity are recorded as
 * commands too and must pair up, while the list tracks the current value of each. The atlas hands
 * out regions, collects written pixels in a dirty rectangle until they are marked as uploaded, and
 * changes its generation when reset.
 */
#include "engine/draw2d/draw_list.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/draw2d/glyph_atlas.h"

namespace engine::draw2d {
namespace {

TEST(DrawList, InvisibleOrEmptyShapesAddNothing) {
  DrawList list;
  list.rect({0, 0, 10, 10}, Color::transparent());
  list.rect({0, 0, 0, 10}, Color::white());
  list.box({0, 0, 10, 10}, BoxStyle{});
  list.image({0, 0, 10, 10}, "");
  list.image({0, 0, 10, 10}, "pic", ImageStyle{.tint = Color::transparent()});
  list.glyphs({}, Color::white(), nullptr, 12);
  EXPECT_TRUE(list.commands().empty());

  // A transparent box still casts its shadows, and a border alone shows.
  const std::array<Shadow, 1> shadow{Shadow{{0, 4}, 12, 0, {0, 0, 0, 0.25f}}};
  list.box({0, 0, 10, 10}, BoxStyle{.shadows = shadow});
  list.box({0, 0, 10, 10}, BoxStyle{.border = {2, Color::white()}});
  // The count also covers the calls above: had one of them left a command behind, it would exceed
  // 2.
  EXPECT_EQ(list.commands().size(), 2u);
}

TEST(DrawList, BoxesKeepTheirOwnShadows) {
  // The design's two-layer elevation, from a theme's vector that dies before the list is read.
  DrawList list;
  {
    // The list must copy the shadows while box() runs, since this vector is gone before the
    // commands are read.
    std::vector<Shadow> elevation{{{0, 8}, 24, 0, {0, 0, 0, 0.45f}},
                                  {{0, 24}, 64, 0, {0, 0, 0, 0.35f}},
                                  {{0, 1}, 2, 0, Color::transparent()}};
    list.box({10, 10, 100, 50}, BoxStyle{.fill = Color::hex(0x1F2228),
                                         .radii = CornerRadii::all(24),
                                         .shadows = elevation});
    list.box({0, 0, 5, 5}, BoxStyle{.fill = Color::white(), .shadows = elevation});
  }
  ASSERT_EQ(list.commands().size(), 2u);
  const auto& a = std::get<BoxCmd>(list.commands()[0]);
  const auto& b = std::get<BoxCmd>(list.commands()[1]);
  EXPECT_EQ(a.shadowCount, 2u);  // the invisible third is dropped
  // The first box took slots 0 and 1 of the shared shadow array. The dropped shadow uses no slot,
  // so the second box starts at 2.
  EXPECT_EQ(b.shadowFirst, 2u);
  EXPECT_EQ(list.shadows()[a.shadowFirst + 1].blur, 64);
  EXPECT_EQ(a.radii, CornerRadii::all(24));
  EXPECT_EQ(a.fill.from, Color::hex(0x1F2228));
}

TEST(DrawList, PicturesShareInternedNames) {
  DrawList list;
  list.image({0, 0, 1, 1}, "AnimIcons/JAB");
  list.image({0, 0, 1, 1}, "AnimIcons/CROSS");
  list.image({0, 0, 1, 1}, "AnimIcons/JAB");
  list.renderTexture({0, 0, 1, 1}, 7);
  ASSERT_EQ(list.textureNames().size(), 2u);
  const auto& third = std::get<ImageCmd>(list.commands()[2]);
  EXPECT_EQ(list.textureName(third.texture), "AnimIcons/JAB");
  const auto& rt = std::get<ImageCmd>(list.commands()[3]);
  EXPECT_EQ(rt.texture.kind, TextureRef::Kind::Render);
  EXPECT_EQ(rt.texture.id, 7u);
  // Render texture ids are the caller's own numbers and not indices into the name table, so 7 has
  // no name here.
  EXPECT_EQ(list.textureName(rt.texture), "");

  list.clear();
  EXPECT_TRUE(list.commands().empty());
  EXPECT_TRUE(list.textureNames().empty());
}

TEST(DrawList, StacksTrackTransformClipAndOpacity) {
  // Two pixels per unit does not affect the stacks: the transforms and clips below stay in units.
  DrawList list(2);
  EXPECT_EQ(list.pixelsPerUnit(), 2);
  list.pushClip({0, 0, 100, 100}, 16);
  // A pressed button: scaled by 0.98 around its centre.
  list.pushTransform(Transform::scaleAround({50, 50}, 0.5f));
  EXPECT_EQ(list.currentTransform().apply({50, 50}), (Vec2{50, 50}));
  // Halved around 50, the corner 0 lands at 50 + (0 - 50) * 0.5 = 25.
  EXPECT_EQ(list.currentTransform().apply({0, 0}), (Vec2{25, 25}));
  // A clip inside the transform is cut in list coordinates.
  list.pushClip({0, 0, 200, 40});
  // The inner clip maps to x 25 to 125 and y 25 to 45. The outer clip ends at 100, which leaves a
  // width of 75.
  EXPECT_EQ(list.currentClip(), (Rect{25, 25, 75, 20}));
  list.pushOpacity(0.5f);
  list.pushOpacity(0.5f);
  EXPECT_FLOAT_EQ(list.currentOpacity(), 0.25f);
  EXPECT_FALSE(list.balanced());
  list.popOpacity();
  list.popOpacity();
  list.popClip();
  list.popTransform();
  list.popClip();
  EXPECT_TRUE(list.balanced());
  // Five pushes and five pops, each recorded as a command.
  EXPECT_EQ(list.commands().size(), 10u);
  EXPECT_EQ(std::get<PushClipCmd>(list.commands()[0]).radius, 16);

  // Nested transforms compose inner first.
  Transform t = Transform::translate({10, 0}) * Transform::scaleAround({0, 0}, 2);
  // Scaling comes first, (1, 1) to (2, 2), then the shift gives (12, 2). The opposite order would
  // give (22, 2).
  EXPECT_EQ(t.apply({1, 1}), (Vec2{12, 2}));
}

TEST(DrawList, RectGeometry) {
  EXPECT_EQ((Rect{0, 0, 10, 10}).intersect({5, 5, 10, 10}), (Rect{5, 5, 5, 5}));
  EXPECT_TRUE((Rect{0, 0, 10, 10}).intersect({20, 0, 5, 5}).empty());
  EXPECT_EQ((Rect{10, 10, 4, 4}).inflated(5), (Rect{5, 5, 14, 14}));
  // The corner 0 goes to 10 + (0 - 10) * 2 = -10, and the size doubles to 20.
  EXPECT_EQ(transformRect(Transform::scaleAround({10, 10}, 2), {0, 0, 10, 10}),
            (Rect{-10, -10, 20, 20}));
  EXPECT_EQ(Color::hex(0xFF7A1A), (Color{1, 122.0f / 255, 26.0f / 255, 1}));
}

// ---------------------------------------------------------------------------------------------

TEST(GlyphAtlas, RegionsNeverOverlapAndPagesGrow) {
  GlyphAtlas atlas(128, 2);
  std::vector<GlyphAtlas::Region> regions;
  // Mixed glyph sizes, more than one page holds.
  for (int i = 0; i < 120; ++i) {
    // Widths run from 5 to 27 and heights from 6 to 24, in a fixed order, so a failure repeats.
    auto r = atlas.allocate(5 + (i * 7) % 23, 6 + (i * 5) % 19);
    ASSERT_TRUE(r.has_value()) << i;
    regions.push_back(*r);
  }
  EXPECT_GT(atlas.pageCount(), 1);
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const auto& a = regions[i];
    EXPECT_GE(a.x, 1);
    EXPECT_GE(a.y, 1);
    EXPECT_LE(a.x + a.w, 127);
    EXPECT_LE(a.y + a.h, 127);
    for (std::size_t j = i + 1; j < regions.size(); ++j) {
      const auto& b = regions[j];
      if (a.page != b.page) continue;
      // A one-texel gap between any two, so that filtering never bleeds.
      const bool apart = a.x + a.w < b.x || b.x + b.w < a.x || a.y + a.h < b.y || b.y + b.h < a.y;
      // The strict comparisons make touching regions fail: one at x = 1 with width 5 ends at 6, so
      // its neighbour may start at 7 at the earliest.
      ASSERT_TRUE(apart) << i << " and " << j;
    }
  }
  // With a one-texel border on both sides, a 128 page has 126 usable columns, so a width of 127
  // cannot fit even on a new page.
  EXPECT_FALSE(atlas.allocate(127, 10).has_value());
  // All 120 allocations succeeded all the same, so going over budget is reported and does not make
  // allocation fail.
  EXPECT_TRUE(atlas.overBudget());
}

TEST(GlyphAtlas, WritesMarkTheDirtyRegionUntilUploaded) {
  GlyphAtlas atlas(64);
  auto a = atlas.allocate(4, 3);
  auto b = atlas.allocate(2, 2);
  ASSERT_TRUE(a && b);
  const std::vector<std::uint8_t> pixels(16, 200);
  atlas.write(*a, pixels.data(), 4);
  EXPECT_EQ(atlas.page(0).pixels[static_cast<std::size_t>(a->y) * 64 + a->x + 3], 200);
  // Row a->y + 3 is the first one below the three-row glyph and must stay untouched.
  EXPECT_EQ(atlas.page(0).pixels[static_cast<std::size_t>(a->y + 3) * 64 + a->x], 0);
  atlas.write(*b, pixels.data(), 2);
  const auto& d = atlas.dirty(0);
  // Both writes merge into one bounding rectangle whose x1 and y1 are exclusive.
  EXPECT_EQ(d.x0, std::min(a->x, b->x));
  EXPECT_EQ(d.x1, std::max(a->x + a->w, b->x + b->w));
  EXPECT_EQ(d.y1, std::max(a->y + a->h, b->y + b->h));
  atlas.markUploaded(0);
  EXPECT_TRUE(atlas.dirty(0).empty());

  const auto generation = atlas.generation();
  atlas.reset();
  EXPECT_EQ(atlas.pageCount(), 0);
  // A changed generation lets holders of old regions notice that their pages are gone.
  EXPECT_NE(atlas.generation(), generation);
  EXPECT_NE(GlyphAtlas().id(), atlas.id());
}

}  // namespace
}  // namespace engine::draw2d
