// Cut-outs of the coach and the card pictures made of them.
#include "tools/postergen/poster_studio.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/coach/coach_models.h"
#include "app/coach/pose_render.h"
#include "app/content/my_constants.h"

namespace postergen {

using engine::render::Image;

// Builds the renderer, the coach and the render target in that order, and hands back the first
// renderer or target error instead of a half-built studio. The pose is left to CutOut.
engine::Result<std::unique_ptr<CoachStudio>> CoachStudio::Create(int width, int height) {
  auto renderer = engine::render::Renderer::createHeadless();
  if (!renderer) return renderer.error();
  // The constructor is private, which rules out make_unique. Being on the heap, assets_ and scene_
  // keep their addresses when the pointer is returned.
  std::unique_ptr<CoachStudio> s(new CoachStudio());
  s->renderer_ = std::move(renderer).value();
  auto& place = s->scene_.addChild("Coach");
  kavro::CoachModel model = kavro::BuildCoachModel(s->assets_, place, kavro::AVATAR_MAN);
  s->avatar_ = std::make_unique<kavro::AvatarController>(s->assets_, std::move(model));
  s->avatar_->Setup(kavro::DefaultLook(), kavro::MyConstants::STANCE_ORTHODOX);
  s->avatar_->SetGloves(1);
  auto target = s->renderer_->createTarget(width, height, 4);
  if (!target) return target.error();
  s->target_ = *target;
  s->width_ = width;
  s->height_ = height;
  return s;
}

// Draws the same pose over black and over white and solves for coverage and colour per pixel. A
// pixel is a * colour + (1 - a) * background, so white minus black leaves (1 - a) * span. The pose
// stays on the shared avatar until the next call replaces it.
engine::Result<Image> CoachStudio::CutOut(const engine::anim::Clip& clip, float fraction,
                                          float yawDegrees) {
  engine::anim::Pose pose;
  clip.sample(fraction, pose);
  avatar_->ApplyPose(pose);

  // A long lens from far away: every movement at one scale, little perspective.
  constexpr float kDistance = 9;
  // Yaw 0 puts the camera straight along +z from the target; -60 puts it at about x = -7.8, z =
  // 4.8.
  const float yaw = yawDegrees * 3.14159265f / 180;
  engine::render::Camera camera;
  camera.target = {0, 1.05f, 0.3f};
  camera.position = {std::sin(yaw) * kDistance, 1.5f, 0.3f + std::cos(yaw) * kDistance};
  // Half the view spans 1.3 units at the target's distance, so the picture takes in about 2.6
  // units of height, with a field of view near 16.4 degrees. Changing kDistance keeps that
  // framing.
  camera.fovYDegrees = 2 * std::atan(1.3f / kDistance) * 180 / 3.14159265f;
  camera.farPlane = 30;

  engine::render::Lighting light;
  // The method needs a flat background that alone differs between the passes. A vignette would
  // make the corner unlike the rest, and bloom could spill the white background onto the coach.
  light.vignette = 0;
  light.bloomStrength = 0;
  light.shadows = false;
  light.keyDirection = {0.55f, 0.75f, 0.65f};
  Image over[2];
  for (int pass = 0; pass < 2; ++pass) {
    const float v = pass == 0 ? 0.0f : 1.0f;
    light.backgroundTop = {v, v, v};
    light.backgroundBottom = {v, v, v};
    renderer_->render(assets_, scene_, camera, light, target_);
    // Both passes draw into target_, so the pixels must be read before the next render overwrites
    // them.
    auto pixels = renderer_->readPixels(target_);
    if (!pixels) return pixels.error();
    over[pass] = std::move(pixels).value();
  }
  const Image& black = over[0];
  const Image& white = over[1];
  // The backgrounds as the camera's response left them (a corner is never the coach).
  const unsigned char* b0 = black.pixel(0, 0);
  const unsigned char* w0 = white.pixel(0, 0);
  float span[3];
  // At least 1, so the division below never meets a zero span.
  for (int c = 0; c < 3; ++c) span[c] = std::max(1.0f, static_cast<float>(w0[c]) - b0[c]);
  Image cut(black.width, black.height);
  // The box starts inside out, and maxX stays -1 until some pixel is covered.
  int minX = cut.width, minY = cut.height, maxX = -1, maxY = -1;
  for (int y = 0; y < cut.height; ++y)
    for (int x = 0; x < cut.width; ++x) {
      const unsigned char* b = black.pixel(x, y);
      const unsigned char* w = white.pixel(x, y);
      float a = 0;
      // Each channel gives its own estimate and the three are averaged. With a span of 255, black
      // 100 and white 151 give 1 - 51/255 = 0.8.
      for (int c = 0; c < 3; ++c) a += 1 - (static_cast<float>(w[c]) - b[c]) / span[c];
      a = std::clamp(a / 3, 0.0f, 1.0f);
      unsigned char* o = cut.pixel(x, y);
      // Less than one 8-bit step counts as empty. This also keeps the division by a below away
      // from zero and stray noise out of the crop box.
      if (a < 1.0f / 255) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      // Takes the black background's share out and divides by coverage to get straight colour:
      // with b0 = 0, a value of 100 at a = 0.5 becomes 200.
      for (int c = 0; c < 3; ++c)
        o[c] = static_cast<unsigned char>(
            std::clamp((static_cast<float>(b[c]) - (1 - a) * b0[c]) / a, 0.0f, 255.0f));
      o[3] = static_cast<unsigned char>(std::lround(a * 255));
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  if (maxX < 0) return engine::fail("the coach is out of the picture in " + clip.name);
  // Both bounds are inclusive, hence the + 1. The size therefore varies with the pose, and Compose
  // scales by the cropped height.
  Image cropped(maxX - minX + 1, maxY - minY + 1);
  for (int y = 0; y < cropped.height; ++y)
    std::copy_n(cut.pixel(minX, minY + y), static_cast<std::size_t>(cropped.width) * 4,
                cropped.pixel(0, y));
  return cropped;
}

namespace {

// A bilinear sample of straight-alpha RGBA, in source pixels; outside is transparent.
void Sample(const Image& img, float x, float y, float out[4]) {
  // floor rather than a cast, which would round toward zero: x = -0.3 must give x0 = -1 and fx =
  // 0.7, so that the figure's edge fades out instead of ending hard.
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - x0, fy = y - y0;
  float acc[4] = {0, 0, 0, 0};
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      const int sx = x0 + i, sy = y0 + j;
      if (sx < 0 || sy < 0 || sx >= img.width || sy >= img.height) continue;
      const float w = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
      const unsigned char* p = img.pixel(sx, sy);
      const float a = p[3] / 255.0f;
      // Premultiplied, so that edges do not darken.
      for (int c = 0; c < 3; ++c) acc[c] += w * a * p[c] / 255.0f;
      acc[3] += w * a;
    }
  // The result is premultiplied and in 0..1, unlike the source; Compose relies on this when it
  // lays the figure down.
  for (int c = 0; c < 4; ++c) out[c] = acc[c];
}

// Box blur of a coverage map, three passes for a near-Gaussian falloff.
std::vector<float> Blur(std::vector<float> a, int w, int h, int radius) {
  std::vector<float> tmp(a.size());
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {
      float sum = 0;
      // Sums the window around x = 0, repeating the border value outside the map. Each later step
      // adds the entering value and drops the leaving one, so the cost per pixel does not grow
      // with the radius.
      for (int x = -radius; x <= radius; ++x)
        sum += a[static_cast<std::size_t>(y * w + std::clamp(x, 0, w - 1))];
      for (int x = 0; x < w; ++x) {
        tmp[static_cast<std::size_t>(y * w + x)] = sum / (2 * radius + 1);
        sum += a[static_cast<std::size_t>(y * w + std::min(x + radius + 1, w - 1))] -
               a[static_cast<std::size_t>(y * w + std::max(x - radius, 0))];
      }
    }
    // The columns read tmp and write a. The separate buffer is needed because the sliding window
    // still reads values behind the one being written.
    for (int x = 0; x < w; ++x) {
      float sum = 0;
      for (int y = -radius; y <= radius; ++y)
        sum += tmp[static_cast<std::size_t>(std::clamp(y, 0, h - 1) * w + x)];
      for (int y = 0; y < h; ++y) {
        a[static_cast<std::size_t>(y * w + x)] = sum / (2 * radius + 1);
        sum += tmp[static_cast<std::size_t>(std::min(y + radius + 1, h - 1) * w + x)] -
               tmp[static_cast<std::size_t>(std::max(y - radius, 0) * w + x)];
      }
    }
  }
  return a;
}

}  // namespace

Image Compose(int width, int height, const Gradient& g, const Image* figure, const Placement& at) {
  // Colours are blended on sRGB values, as the mockups' browser does.
  std::vector<float> rgb(static_cast<std::size_t>(width) * height * 3);
  // CSS 135deg: the gradient runs toward the bottom right; its length makes the corners the
  // end colours.
  const float dx = std::sin(135 * 3.14159265f / 180), dy = -std::cos(135 * 3.14159265f / 180);
  // On a 768x400 card this is about 826, which puts t at 0 in the top left corner and 1 in the
  // bottom right.
  const float len = std::abs(width * dx) + std::abs(height * dy);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float px = x + 0.5f - width / 2.0f, py = y + 0.5f - height / 2.0f;
      const float t = std::clamp((px * dx + py * dy) / len + 0.5f, 0.0f, 1.0f);
      float* o = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      for (int c = 0; c < 3; ++c) o[c] = g.from[c] + (g.to[c] - g.from[c]) * t;
      // Thin stripes rising to the right, every 30 px.
      const float s = std::fmod(x * 0.5f + y * 0.866f, 30.0f);
      // Full strength while s is up to 1, fading to nothing at 2, so the stripe's trailing edge is
      // softened: s = 1.5 gives 0.5.
      const float stripe = std::clamp(2.0f - s, 0.0f, 1.0f);
      // A soft light at 70 % across and 30 % down.
      const float hx = (x - 0.70f * width) / (0.60f * width),
                  hy = (y - 0.30f * height) / (0.90f * height);
      // Strongest, 0.22, at the centre and zero from 0.36 of the width or 0.54 of the height away.
      const float light = std::max(0.0f, 1 - std::sqrt(hx * hx + hy * hy) / 0.6f) * 0.22f;
      // Moves each channel part of the way to white, so it cannot pass 1: 0.5 with the largest
      // sum, 0.28, becomes 0.64.
      for (int c = 0; c < 3; ++c) o[c] += (1 - o[c]) * (light + stripe * 0.06f);
    }
  // Without a usable figure the card is just its background; the check also protects the division
  // by figure->height.
  if (figure && figure->width > 0 && figure->height > 0) {
    const float fh = at.height * height;
    const float scale = fh / figure->height;
    const float fw = figure->width * scale;
    const float left = at.centre * width - fw / 2;
    // A negative bottom pushes the figure past the lower edge. For height 1.10 and bottom -0.12 on
    // a 400 px card, fh is 440 and top is 8, so the feet end 48 px below the card and are cut off.
    const float top = height - at.bottom * height - fh;
    // The figure's coverage in card pixels, then its shadow a little below it, blurred.
    std::vector<float> cover(static_cast<std::size_t>(width) * height, 0);
    std::vector<float> colour(static_cast<std::size_t>(width) * height * 3, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        float s[4];
        // Maps the card pixel's centre back into the figure. The last - 0.5 is there because
        // Sample takes whole coordinates as pixel centres.
        Sample(*figure, (x + 0.5f - left) / scale - 0.5f, (y + 0.5f - top) / scale - 0.5f, s);
        cover[static_cast<std::size_t>(y) * width + x] = s[3];
        for (int c = 0; c < 3; ++c)
          colour[(static_cast<std::size_t>(y) * width + x) * 3 + c] = s[c];
      }
    const int shadowOffset = std::max(1, height / 40);
    std::vector<float> shadow(cover.size(), 0);
    // Copies the coverage down by the offset, 10 rows on a 400 px card; the rows above stay empty.
    for (int y = shadowOffset; y < height; ++y)
      std::copy_n(&cover[static_cast<std::size_t>(y - shadowOffset) * width], width,
                  &shadow[static_cast<std::size_t>(y) * width]);
    shadow = Blur(std::move(shadow), width, height, std::max(2, height / 60));
    for (std::size_t i = 0; i < cover.size(); ++i) {
      float* o = &rgb[i * 3];
      const float sh = shadow[i] * 0.45f;
      // The shadow darkens the background by at most 45 % and must come before the figure, which
      // then covers it.
      for (int c = 0; c < 3; ++c) o[c] *= 1 - sh;
      const float a = cover[i];
      // colour is already multiplied by coverage, so only the background is weighted here;
      // multiplying by a again would darken the edges.
      for (int c = 0; c < 3; ++c) o[c] = colour[i * 3 + c] + o[c] * (1 - a);
    }
  }
  Image out(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float* s = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      unsigned char* o = out.pixel(x, y);
      for (int c = 0; c < 3; ++c)
        o[c] = static_cast<unsigned char>(std::lround(std::clamp(s[c], 0.0f, 1.0f) * 255));
      o[3] = 255;
    }
  return out;
}

}  // namespace postergen
