/*
 * Turns a function of direction into lighting data on the CPU. build() samples the function into a
 * sharp cube map, halves that into a plain mip chain, and derives both results from the chain:
 * nine harmonic coefficients for diffuse light and GGX-blurred cube levels for reflections. The
 * optional sky picture calls the function again at its own resolution. irradiance() and
 * reflection() then evaluate the stored results. The face layout in faceOf() and cubeDirection()
 * must stay exact inverses, since one reads what the other wrote.
 */
#include "engine/render/environment.h"

#include <algorithm>
#include <cmath>

namespace engine::render {

namespace {

std::uint64_t nextUid = 1;  // main thread only

float toLinear(float c) {
  return std::pow(std::clamp(c, 0.0f, 1.0f), 2.2f);
}

struct FaceCoord {
  int face;
  float s, t;  // 0..1
};

// The largest component picks the face and the other two, divided by it, give the position on it.
// Ties go to x, then y. For example (0, 0, -1) lands on face 5 at s = t = 0.5.
FaceCoord faceOf(Vec3 d) {
  float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  float sc, tc, ma;
  int face;
  if (ax >= ay && ax >= az) {
    ma = ax;
    face = d.x > 0 ? 0 : 1;
    sc = d.x > 0 ? -d.z : d.z;
    tc = -d.y;
  } else if (ay >= az) {
    ma = ay;
    face = d.y > 0 ? 2 : 3;
    sc = d.x;
    tc = d.y > 0 ? d.z : -d.z;
  } else {
    ma = az;
    face = d.z > 0 ? 4 : 5;
    sc = d.z > 0 ? d.x : -d.x;
    tc = -d.y;
  }
  // Keeps a zero vector from dividing by zero; it ends up at the centre of face 1.
  ma = std::max(ma, 1e-20f);
  return {face, (sc / ma + 1) * 0.5f, (tc / ma + 1) * 0.5f};
}

using Level = Environment::CubeLevel;

// Coordinates past an edge repeat the border texel of the same face, so filtering never reads
// across to the neighbouring face.
Vec3 texel(const Level& l, int face, int x, int y) {
  x = std::clamp(x, 0, l.size - 1);
  y = std::clamp(y, 0, l.size - 1);
  const float* p = l.faces[static_cast<std::size_t>(face)].data() +
                   (static_cast<std::size_t>(y) * static_cast<std::size_t>(l.size) +
                    static_cast<std::size_t>(x)) *
                       3;
  return {p[0], p[1], p[2]};
}

Vec3 sampleLevel(const Level& l, Vec3 d) {
  FaceCoord c = faceOf(d);
  // Texel centres sit at half coordinates, hence the -0.5. With size 4 and s = 0.5, x is 1.5,
  // which mixes texels 1 and 2 equally.
  float x = c.s * static_cast<float>(l.size) - 0.5f, y = c.t * static_cast<float>(l.size) - 0.5f;
  int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
  Vec3 a = texel(l, c.face, x0, y0), b = texel(l, c.face, x0 + 1, y0);
  Vec3 e = texel(l, c.face, x0, y0 + 1), f = texel(l, c.face, x0 + 1, y0 + 1);
  return (a * (1 - fx) + b * fx) * (1 - fy) + (e * (1 - fx) + f * fx) * fy;
}

// Blends the two levels around lod: 2.25 takes three quarters of level 2 and one quarter of level
// 3. The chain must not be empty, because size() - 1 would wrap around.
Vec3 sampleChain(const std::vector<Level>& chain, Vec3 d, float lod) {
  lod = std::clamp(lod, 0.0f, static_cast<float>(chain.size() - 1));
  auto l0 = static_cast<std::size_t>(std::floor(lod));
  std::size_t l1 = std::min(l0 + 1, chain.size() - 1);
  float f = lod - static_cast<float>(l0);
  return sampleLevel(chain[l0], d) * (1 - f) + sampleLevel(chain[l1], d) * f;
}

Level downsample(const Level& src) {
  Level out;
  out.size = std::max(1, src.size / 2);
  for (int f = 0; f < 6; ++f) {
    auto& dst = out.faces[static_cast<std::size_t>(f)];
    dst.resize(static_cast<std::size_t>(out.size) * static_cast<std::size_t>(out.size) * 3);
    for (int y = 0; y < out.size; ++y)
      for (int x = 0; x < out.size; ++x) {
        Vec3 s = texel(src, f, 2 * x, 2 * y) + texel(src, f, 2 * x + 1, 2 * y) +
                 texel(src, f, 2 * x, 2 * y + 1) + texel(src, f, 2 * x + 1, 2 * y + 1);
        s = s * 0.25f;
        float* p = dst.data() + (static_cast<std::size_t>(y * out.size + x)) * 3;
        p[0] = s.x;
        p[1] = s.y;
        p[2] = s.z;
      }
  }
  return out;
}

// Solid angle of the face area from the centre to (x, y), face coordinates in -1..1.
float areaElement(float x, float y) {
  return std::atan2(x * y, std::sqrt(x * x + y * y + 1));
}

// Real spherical harmonics of bands 0 to 2 for a unit vector: entry 0 is band 0, entries 1 to 3
// band 1, entries 4 to 8 band 2. The coefficients and the band factors in build() rely on this
// order.
std::array<float, 9> shBasis(Vec3 n) {
  return {0.282095f,
          0.488603f * n.y,
          0.488603f * n.z,
          0.488603f * n.x,
          1.092548f * n.x * n.y,
          1.092548f * n.y * n.z,
          0.315392f * (3 * n.z * n.z - 1),
          1.092548f * n.x * n.z,
          0.546274f * (n.x * n.x - n.y * n.y)};
}

// Mirrors the 32 bits and scales by 2^-32, which spreads successive indices evenly over 0..1: 1
// gives 0.5, 2 gives 0.25, 3 gives 0.75.
float radicalInverse(std::uint32_t bits) {
  bits = (bits << 16U) | (bits >> 16U);
  bits = ((bits & 0x55555555U) << 1U) | ((bits & 0xAAAAAAAAU) >> 1U);
  bits = ((bits & 0x33333333U) << 2U) | ((bits & 0xCCCCCCCCU) >> 2U);
  bits = ((bits & 0x0F0F0F0FU) << 4U) | ((bits & 0xF0F0F0F0U) >> 4U);
  bits = ((bits & 0x00FF00FFU) << 8U) | ((bits & 0xFF00FF00U) >> 8U);
  return static_cast<float>(bits) * 2.3283064365386963e-10f;
}

}  // namespace

// x and y count texels from the face's edge, so callers add 0.5 to hit a centre: x = 0.5 at size 4
// gives sc = -0.75.
Vec3 cubeDirection(int face, float x, float y, int size) {
  float sc = 2 * x / static_cast<float>(size) - 1;
  float tc = 2 * y / static_cast<float>(size) - 1;
  Vec3 d;
  switch (face) {
    case 0:
      d = {1, -tc, -sc};
      break;
    case 1:
      d = {-1, -tc, sc};
      break;
    case 2:
      d = {sc, 1, tc};
      break;
    case 3:
      d = {sc, -1, -tc};
      break;
    case 4:
      d = {sc, -tc, 1};
      break;
    default:
      d = {-sc, -tc, -1};
      break;
  }
  return normalize(d);
}

Environment::Environment() : uid_(nextUid++) {}

std::shared_ptr<const Environment> Environment::build(const Radiance& radiance,
                                                      const Options& options) {
  std::shared_ptr<Environment> env(new Environment());
  // Doubling from 4 gives a power of two, so each halving below is exact; a cubeSize of 100
  // becomes 128.
  int size = 4;
  while (size < std::clamp(options.cubeSize, 4, 1024)) size *= 2;

  // The sharpest level straight from the function, then a plain box-filtered chain to sample
  // the blurred levels from.
  Level base;
  base.size = size;
  for (int f = 0; f < 6; ++f) {
    auto& face = base.faces[static_cast<std::size_t>(f)];
    face.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        Vec3 c = radiance(
            cubeDirection(f, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, size));
        float* p = face.data() + static_cast<std::size_t>(y * size + x) * 3;
        // Negative light is cut off here, before it can spread through the filtered levels.
        p[0] = std::max(0.0f, c.x);
        p[1] = std::max(0.0f, c.y);
        p[2] = std::max(0.0f, c.z);
      }
  }
  std::vector<Level> chain{base};
  while (chain.back().size > 1) chain.push_back(downsample(chain.back()));

  // Irradiance: project onto the nine harmonics, each texel weighted by its solid angle.
  std::array<Vec3, 9> L{};
  // Diffuse light varies slowly, so above 32 texels the half-size level is enough and takes a
  // quarter of the work.
  const Level& shSource = chain[std::min<std::size_t>(chain.size() - 1, size > 32 ? 1 : 0)];
  int n = shSource.size;
  float total = 0;
  for (int f = 0; f < 6; ++f)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        float inv = 1.0f / static_cast<float>(n);
        float x0 = 2 * static_cast<float>(x) * inv - 1, x1 = x0 + 2 * inv;
        float y0 = 2 * static_cast<float>(y) * inv - 1, y1 = y0 + 2 * inv;
        // The texel's solid angle, from the areas up to its four corners. Texels near a cube
        // corner cover less of the sphere than those at a face's centre and so count less.
        float w =
            areaElement(x0, y0) - areaElement(x0, y1) - areaElement(x1, y0) + areaElement(x1, y1);
        Vec3 d = cubeDirection(f, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, n);
        Vec3 c = texel(shSource, f, x, y);
        auto b = shBasis(d);
        for (int k = 0; k < 9; ++k)
          L[static_cast<std::size_t>(k)] += c * (b[static_cast<std::size_t>(k)] * w);
        total += w;
      }
  // Numerical solid angles add up to 4 pi; correct the small difference.
  float norm = 4 * kPi / std::max(total, 1e-6f);
  // The cosine lobe's factors per band (pi, 2 pi / 3, pi / 4), already divided by pi. Constant
  // light of 1 therefore gives an irradiance() of 1.
  const float band[9] = {1.0f, 2.0f / 3, 2.0f / 3, 2.0f / 3, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
  for (int k = 0; k < 9; ++k)
    env->sh_[static_cast<std::size_t>(k)] = L[static_cast<std::size_t>(k)] * (norm * band[k]);

  // Reflection levels: GGX-filtered with samples read from the chain at a level matching their
  // footprint, which keeps few samples free of sparkles.
  int levels = 1;
  // Stops at an edge of 4 texels or at seven levels: size 64 gives five levels (64, 32, 16, 8, 4),
  // size 1024 gives seven, ending at 16.
  for (int s = size; s > 4 && levels < 7; s /= 2) ++levels;
  int samples = std::clamp(options.samples, 8, 1024);
  // Average solid angle of one texel of the sharpest level, the unit for choosing a lod below.
  float texelAngle = 4 * kPi / (6.0f * static_cast<float>(size) * static_cast<float>(size));
  env->levels_.push_back(base);
  for (int lvl = 1; lvl < levels; ++lvl) {
    // Must mirror the lookup in reflection(): with five levels, level 2 holds roughness 0.5. A
    // single level never gets here, so the divisor isn't zero.
    float rough = static_cast<float>(lvl) / static_cast<float>(levels - 1);
    float a = rough * rough;
    Level out;
    out.size = size >> lvl;
    for (int f = 0; f < 6; ++f) {
      auto& face = out.faces[static_cast<std::size_t>(f)];
      face.resize(static_cast<std::size_t>(out.size) * static_cast<std::size_t>(out.size) * 3);
      for (int y = 0; y < out.size; ++y)
        for (int x = 0; x < out.size; ++x) {
          Vec3 N = cubeDirection(f, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f,
                                 out.size);
          // Near the poles the y axis is almost parallel to N and the cross product would vanish,
          // so x takes over.
          Vec3 up = std::fabs(N.y) < 0.999f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
          Vec3 tx = normalize(anim::cross(up, N));
          Vec3 ty = anim::cross(N, tx);
          Vec3 sum{};
          float weight = 0;
          for (int i = 0; i < samples; ++i) {
            float u1 = static_cast<float>(i) / static_cast<float>(samples);
            float u2 = radicalInverse(static_cast<std::uint32_t>(i));
            float phi = 2 * kPi * u1;
            // Draws the half vector from the GGX distribution: u2 = 0 gives N itself, and a larger
            // a spreads the others wider.
            float cosT = std::sqrt((1 - u2) / (1 + (a * a - 1) * u2));
            float sinT = std::sqrt(std::max(0.0f, 1 - cosT * cosT));
            Vec3 H = tx * (sinT * std::cos(phi)) + ty * (sinT * std::sin(phi)) + N * cosT;
            // Reflects the view direction about H, with the view assumed to lie along N. The
            // filtered levels thus depend on one direction only.
            Vec3 Ld = H * (2 * anim::dot(N, H)) - N;
            float nl = anim::dot(N, Ld);
            if (nl <= 0) continue;
            float d = (cosT * cosT) * (a * a - 1) + 1;
            float D = a * a / (kPi * d * d);
            // With the view along N, the two cosines in the usual density, D * (N.H) / (4 * V.H),
            // cancel out.
            float pdf = D * 0.25f;
            float sampleAngle = 1.0f / (static_cast<float>(samples) * pdf + 1e-4f);
            // One level up covers four times the solid angle, hence half the log2; the +1 blurs
            // one level further. A sample 16 times as wide as a texel reads level 3.
            float lod = 0.5f * std::log2(sampleAngle / texelAngle) + 1;
            sum += sampleChain(chain, Ld, lod) * nl;
            weight += nl;
          }
          // Dividing by the summed cosines keeps constant light at its own brightness.
          if (weight > 0) sum = sum * (1.0f / weight);
          float* p = face.data() + static_cast<std::size_t>(y * out.size + x) * 3;
          p[0] = sum.x;
          p[1] = sum.y;
          p[2] = sum.z;
        }
    }
    env->levels_.push_back(std::move(out));
  }

  // Both dimensions must be positive, or the picture stays empty and both sizes stay 0.
  if (options.skyWidth > 0 && options.skyHeight > 0) {
    env->skyWidth_ = std::min(options.skyWidth, 8192);
    env->skyHeight_ = std::min(options.skyHeight, 4096);
    env->sky_.resize(static_cast<std::size_t>(env->skyWidth_) *
                     static_cast<std::size_t>(env->skyHeight_) * 3);
    for (int y = 0; y < env->skyHeight_; ++y) {
      float theta = kPi * (static_cast<float>(y) + 0.5f) / static_cast<float>(env->skyHeight_);
      for (int x = 0; x < env->skyWidth_; ++x) {
        float phi = 2 * kPi * (static_cast<float>(x) + 0.5f) / static_cast<float>(env->skyWidth_);
        // Row 0 looks almost straight up; the middle of the picture looks along +z.
        Vec3 d{std::sin(theta) * std::sin(phi), std::cos(theta), -std::sin(theta) * std::cos(phi)};
        Vec3 c = radiance(d);
        float* p = env->sky_.data() +
                   (static_cast<std::size_t>(y) * static_cast<std::size_t>(env->skyWidth_) +
                    static_cast<std::size_t>(x)) *
                       3;
        p[0] = std::max(0.0f, c.x);
        p[1] = std::max(0.0f, c.y);
        p[2] = std::max(0.0f, c.z);
      }
    }
  }
  return env;
}

// Mixes in linear light, with both colours weighing equally at the horizon (d.y = 0). The
// intensity is applied after the clamp in toLinear(), so the result may exceed 1. Such a smooth
// function needs only a small cube and few samples.
std::shared_ptr<const Environment> Environment::gradient(Color sky, Color ground, float intensity) {
  Vec3 s{toLinear(sky.r), toLinear(sky.g), toLinear(sky.b)};
  Vec3 g{toLinear(ground.r), toLinear(ground.g), toLinear(ground.b)};
  Options o;
  o.cubeSize = 16;
  o.samples = 16;
  return build(
      [=](Vec3 d) {
        float t = std::clamp(d.y * 0.5f + 0.5f, 0.0f, 1.0f);
        return (g * (1 - t) + s * t) * intensity;
      },
      o);
}

Vec3 Environment::irradiance(Vec3 n) const {
  auto b = shBasis(normalize(n));
  Vec3 e{};
  for (std::size_t k = 0; k < 9; ++k) e += sh_[k] * b[k];
  // Nine terms can dip below zero opposite a strong light, so negative results are cut to black.
  return {std::max(0.0f, e.x), std::max(0.0f, e.y), std::max(0.0f, e.z)};
}

Vec3 Environment::reflection(Vec3 d, float roughness) const {
  if (levels_.empty()) return {};
  float lod = std::clamp(roughness, 0.0f, 1.0f) * static_cast<float>(levels_.size() - 1);
  return sampleChain(levels_, normalize(d), lod);
}

}  // namespace engine::render
