/*
 * Renders a clip as one PNG contact sheet, with a column for each chosen fraction and three rows
 * showing the same pose from the front, the side and above. sheetFractions picks the moments.
 * writeSheet samples the clip at each one, turns the pose into model-space transforms and flattens
 * them to pixels through a projection chosen per row. Canvas paints opaque pixels, so drawing
 * order decides what shows: frame and bag first, then bones, gloves, feet and head, with the
 * strike contact on top.
 */
#include "tools/clipgen/sheet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_easy_font.h>
#pragma GCC diagnostic pop

#include "app/coach/bag_work.h"
#include "engine/render/image.h"

namespace clipgen {

using namespace engine::anim;
namespace coach = kavro::coach;

namespace {

using Rgb = std::array<std::uint8_t, 3>;

// Pixel coordinates start at the top left with y downwards. Lines and text both end in dot(),
// whose bounds check lets shapes run past the image edge.
struct Canvas {
  engine::render::Image img;
  Canvas(int w, int h) : img(w, h) { img.fill(255, 255, 255); }
  void dot(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
    std::uint8_t* p = img.pixel(x, y);
    p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
  }
  // Fills every pixel within r of the segment, so r is half the thickness and the ends are round.
  // Equal end points give a disc, which is how gloves, head and contact are drawn.
  void line(float x0, float y0, float x1, float y1, float r, Rgb c) {
    int minx = static_cast<int>(std::floor(std::min(x0, x1) - r)),
        maxx = static_cast<int>(std::ceil(std::max(x0, x1) + r));
    int miny = static_cast<int>(std::floor(std::min(y0, y1) - r)),
        maxy = static_cast<int>(std::ceil(std::max(y0, y1) + r));
    float dx = x1 - x0, dy = y1 - y0, l2 = dx * dx + dy * dy;
    for (int y = miny; y <= maxy; ++y)
      for (int x = minx; x <= maxx; ++x) {
        float t = l2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / l2, 0.0f, 1.0f) : 0;
        float px = x0 + t * dx - x, py = y0 + t * dy - y;
        if (px * px + py * py <= r * r) dot(x, y, c);
      }
  }
  void text(int x, int y, const std::string& s, int scale) {
    // A glyph quad is four 16-byte vertices, 64 bytes, so this allows about four quads per
    // character; the extra 64 keep the buffer non-empty for an empty string.
    std::vector<char> buf(s.size() * 270 + 64);
    std::string copy = s;
    int quads =
        stb_easy_font_print(0, 0, copy.data(), nullptr, buf.data(), static_cast<int>(buf.size()));
    // Must match the vertex layout stb_easy_font writes: three floats, then four colour bytes.
    struct V {
      float x, y, z;
      unsigned char c[4];
    };
    const V* v = reinterpret_cast<const V*>(buf.data());
    for (int q = 0; q < quads; ++q) {
      const V* quad = v + q * 4;
      // Corners 0 and 2 are opposite, so they bound the rectangle. Scaling whole font units makes
      // each one a scale by scale block.
      for (int py = static_cast<int>(quad[0].y) * scale; py < static_cast<int>(quad[2].y) * scale;
           ++py)
        for (int px = static_cast<int>(quad[0].x) * scale; px < static_cast<int>(quad[2].x) * scale;
             ++px)
          dot(x + px, y + py, {20, 20, 20});
    }
  }
};

}  // namespace

std::vector<float> sheetFractions(const Clip& clip, std::optional<float> hit) {
  std::vector<float> f;
  if (clip.loop || !hit) {
    // A loop divides by 8 and stops at 0.875, since 1 would repeat the frame at 0; a single motion
    // divides by 7 to include its last frame.
    for (int i = 0; i < 8; ++i) f.push_back(static_cast<float>(i) / (clip.loop ? 8.0f : 7.0f));
    return f;
  }
  float h = *hit;
  f = {0.0f, h * 0.45f, h * 0.75f, h, h + 0.07f, h + 0.18f, 0.75f, 0.9f};
  // The fixed late fractions can fall before the ones after the hit: with h = 0.6, h + 0.18 = 0.78
  // comes after 0.75.
  std::sort(f.begin(), f.end());
  return f;
}

bool writeSheet(const Clip& clip, const std::vector<float>& fractions, std::optional<float> hit,
                const std::filesystem::path& png) {
  const int cell = 250;
  const float scale = 110.0f;  // pixels per metre
  // The depth of the bag's near face; its body extends from here to bagZ + 2 * radius.
  const float bagZ = coach::BagDistance(clip.name).value_or(coach::kLongRange);
  const auto strike = coach::StrikeOf(clip.name);
  const auto& bag = coach::kBag;
  Canvas c(cell * static_cast<int>(fractions.size()), cell * 3 + 24);
  c.text(6, 4,
         clip.name + (clip.loop ? "  (loop)" : "") + "   rows: front, side (from the left), above",
         2);
  for (std::size_t col = 0; col < fractions.size(); ++col) {
    const float f = fractions[col];
    Pose p = clip.sample(f);
    p.root = clip.rootAt(f, clip.loop);
    auto m = modelTransforms(p);
    // Needs a column at the hit itself, which sheetFractions supplies by including h unchanged.
    const bool isHit = hit && std::fabs(f - *hit) < 1e-4f;
    for (int view = 0; view < 3; ++view) {
      const float ox = static_cast<float>(col) * cell + cell / 2.0f;
      const float top = 24.0f + static_cast<float>(view) * cell;
      // The floor lies 14 pixels above the cell's bottom, leaving 236 pixels, about 2.1 m, for
      // height. From above, the origin sits 155 pixels down, giving about 1.4 m ahead of it.
      const float oy = top + (view == 2 ? cell * 0.62f : cell - 14.0f);
      // Front: seen from the bag (the figure's left on the picture's right); side: from the
      // figure's left (the bag on the right); above: the bag at the top.
      auto project = [&](Vec3 v) {
        if (view == 0) return std::array<float, 2>{ox + v.x * scale, oy - v.y * scale};
        // Moving the origin 30 pixels left gives the bag's side 155 pixels instead of 125.
        if (view == 1) return std::array<float, 2>{ox - 30 + v.z * scale, oy - v.y * scale};
        return std::array<float, 2>{ox - v.x * scale, oy - v.z * scale};
      };
      const int x0 = static_cast<int>(col) * cell, y0 = static_cast<int>(top);
      // Only top and left edges are drawn; the next cell supplies the others.
      for (int x = 0; x < cell; ++x) c.dot(x0 + x, y0, {200, 200, 200});
      for (int y = 0; y < cell; ++y) c.dot(x0, y0 + y, {200, 200, 200});
      if (isHit)
        for (int x = 2; x < cell - 2; ++x)
          for (int y = 1; y < 5; ++y) c.dot(x0 + x, y0 + y, {255, 140, 0});
      if (view == 0) {
        char label[32];
        std::snprintf(label, sizeof label, "t %.2f%s", static_cast<double>(f), isHit ? " HIT" : "");
        c.text(x0 + 6, y0 + 8, label, 2);
      }
      // Floor and bag.
      const Rgb bagColour{235, 170, 80};
      if (view != 2) {
        c.line(static_cast<float>(x0 + 4), oy, static_cast<float>(x0 + cell - 4), oy, 0.6f,
               {150, 150, 150});
        if (view == 1) {
          auto a = project({0, bag.bottom, bagZ}),
               b = project({0, bag.top(), bagZ + 2 * bag.radius});
          for (float y : {a[1], b[1]}) c.line(a[0], y, b[0], y, 0.8f, bagColour);
          for (float x : {a[0], b[0]}) c.line(x, a[1], x, b[1], 0.8f, bagColour);
        } else {
          // Depth is dropped in this view, so z can be 0. The paler outline is drawn before the
          // figure and stays behind it.
          auto a = project({-bag.radius, bag.bottom, 0}), b = project({bag.radius, bag.top(), 0});
          for (float y : {a[1], b[1]}) c.line(a[0], y, b[0], y, 0.6f, {245, 215, 170});
          for (float x : {a[0], b[0]}) c.line(x, a[1], x, b[1], 0.6f, {245, 215, 170});
        }
      } else {
        for (int k = 0; k < 48; ++k) {
          float a0 = static_cast<float>(k) / 48 * 2 * kPi,
                a1 = static_cast<float>(k + 1) / 48 * 2 * kPi;
          // The circle's centre is one radius beyond bagZ, so its nearest point touches the near
          // face.
          auto p0 = project(
              {std::cos(a0) * bag.radius, 0, bagZ + bag.radius + std::sin(a0) * bag.radius});
          auto p1 = project(
              {std::cos(a1) * bag.radius, 0, bagZ + bag.radius + std::sin(a1) * bag.radius});
          c.line(p0[0], p0[1], p1[0], p1[1], 0.8f, bagColour);
        }
      }
      for (std::size_t bone = 1; bone < kBoneCount; ++bone) {
        std::size_t parent = kBones[bone].parent;
        // Bones attached directly to bone 0 get no segment.
        if (parent == 0) continue;
        auto a = project(m[parent].translation), b = project(m[bone].translation);
        std::string_view n = kBones[bone].name;
        // This col hides the column index inside the loop.
        Rgb col = {40, 40, 40};
        if (n.ends_with("_L")) col = {30, 90, 220};
        if (n.ends_with("_R")) col = {220, 40, 40};
        c.line(a[0], a[1], b[0], b[1], 2.0f, col);
      }
      for (int s = 0; s < 2; ++s) {
        Rgb col = s == 0 ? Rgb{30, 90, 220} : Rgb{220, 40, 40};
        auto g = project(coach::GloveCentre(m, s));
        c.line(g[0], g[1], g[0], g[1], coach::kGloveRadius * scale, col);
        auto h = project(coach::Heel(m, s)), t = project(coach::ToeTip(m, s));
        c.line(h[0], h[1], t[0], t[1], 2.0f, {0, 0, 0});
      }
      auto head = project(m[index(Bone::head)].apply({0, 0.09f, 0.01f}));
      auto nose = project(m[index(Bone::head)].apply({0, 0.08f, 0.12f}));
      c.line(head[0], head[1], head[0], head[1], 0.1f * scale, {90, 90, 90});
      // Shows the facing: the tip is 11 cm ahead of the head's centre, just outside its 10 cm
      // disc.
      c.line(head[0], head[1], nose[0], nose[1], 2.5f, {0, 160, 0});
      if (isHit && strike.part != coach::StrikePart::none) {
        auto contact = coach::StrikeContact(m, strike, bagZ);
        auto q = project(contact.point);
        c.line(q[0], q[1], q[0], q[1], 4.0f, {255, 140, 0});
      }
    }
  }
  return static_cast<bool>(engine::render::writePng(png, c.img));
}

}  // namespace clipgen
