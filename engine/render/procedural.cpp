/*
 * Computes tileable patterns from integer hashes of grid cells and samples them into images. Cell
 * indices are wrapped by the period before they are hashed, so both sides of a tile's edge draw
 * the same random numbers and the pattern repeats without a seam. The pattern functions answer for
 * one point; sampleHeights() and paint() call a function at pixel centres, and normalMap() turns a
 * sampled field into directions. Nothing is stored between calls.
 */
#include "engine/render/procedural.h"

#include <algorithm>
#include <cmath>

namespace engine::render::procedural {

namespace {

std::uint32_t hash(std::uint32_t x) {
  // A well-mixed integer hash (lowbias32).
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

std::uint32_t hash2(int x, int y, std::uint32_t seed) {
  return hash(static_cast<std::uint32_t>(x) * 0x8da6b343U ^
              static_cast<std::uint32_t>(y) * 0xd8163841U ^ hash(seed));
}

// Maps an index into 0..period-1, also below zero, where % alone would give a negative result:
// wrap(-1, 8) is 7. The period must be positive.
int wrap(int i, int period) {
  int m = i % period;
  return m < 0 ? m + period : m;
}

// Goes from 0 to 1 with zero slope and curvature at both ends, so neighbouring noise cells join
// without creases.
float fade(float t) {
  return t * t * t * (t * (t * 6 - 15) + 10);
}

// The low 16 bits of the corner's hash pick one of 65536 directions for a unit gradient; the
// result is its dot product with the offset from that corner.
float gradientDot(int ix, int iy, float fx, float fy, std::uint32_t seed) {
  float a = static_cast<float>(hash2(ix, iy, seed) & 0xffffU) * (6.2831853f / 65536.0f);
  return std::cos(a) * fx + std::sin(a) * fy;
}

std::uint8_t toByte(float v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

// The offset on the seed keeps n = 0 with seed 0 from hashing to 0. Dropping 8 bits leaves 24,
// which a float holds exactly, so the result stays below 1.
float hash01(std::uint32_t n, std::uint32_t seed) {
  return static_cast<float>(hash(n ^ hash(seed + 0x9e3779b9U)) >> 8) / 16777216.0f;
}

float noise(float u, float v, int period, std::uint32_t seed) {
  period = std::max(1, period);
  float x = u * static_cast<float>(period), y = v * static_cast<float>(period);
  float x0f = std::floor(x), y0f = std::floor(y);
  int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
  float fx = x - x0f, fy = y - y0f;
  // With period 4 and u = 0.95, x0 is 3 and the right-hand corner wraps from 4 to 0, the corner
  // the next tile starts with.
  int xa = wrap(x0, period), xb = wrap(x0 + 1, period);
  int ya = wrap(y0, period), yb = wrap(y0 + 1, period);
  float n00 = gradientDot(xa, ya, fx, fy, seed);
  float n10 = gradientDot(xb, ya, fx - 1, fy, seed);
  float n01 = gradientDot(xa, yb, fx, fy - 1, seed);
  float n11 = gradientDot(xb, yb, fx - 1, fy - 1, seed);
  float sx = fade(fx), sy = fade(fy);
  float nx0 = n00 + (n10 - n00) * sx;
  float nx1 = n01 + (n11 - n01) * sx;
  // Gradient noise peaks near +-0.7; scaled to fill -1..1.
  return std::clamp((nx0 + (nx1 - nx0) * sy) * 1.41f, -1.0f, 1.0f);
}

float fbm(float u, float v, int period, int octaves, float gain, std::uint32_t seed) {
  float sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    // Doubling the period keeps every octave tileable. The sum is divided by the total amplitude,
    // 1.75 for three octaves at gain 0.5, to get back to the range of a single octave.
    sum += amp * noise(u, v, period << o, seed + static_cast<std::uint32_t>(o) * 101U);
    norm += amp;
    amp *= gain;
  }
  return norm > 0 ? sum / norm : 0;
}

CellSample cells(float u, float v, int period, std::uint32_t seed) {
  period = std::max(1, period);
  float x = u * static_cast<float>(period), y = v * static_cast<float>(period);
  int cx = static_cast<int>(std::floor(x)), cy = static_cast<int>(std::floor(y));
  CellSample out;
  out.nearest = out.second = 1e9f;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      int gx = cx + dx, gy = cy + dy;
      // The hash takes the wrapped cell but the position the unwrapped one, so a point across the
      // tile's edge is the matching one and still lies next to the sample.
      std::uint32_t h = hash2(wrap(gx, period), wrap(gy, period), seed);
      float px = static_cast<float>(gx) + static_cast<float>(h & 0xffffU) / 65536.0f;
      float py = static_cast<float>(gy) + static_cast<float>(h >> 16) / 65536.0f;
      float d = std::hypot(px - x, py - y);
      // A new nearest point pushes the old one down to second: distances 0.5, 0.3, 0.4 end as 0.3
      // and 0.4.
      if (d < out.nearest) {
        out.second = out.nearest;
        out.nearest = d;
        out.id = h;
      } else if (d < out.second) {
        out.second = d;
      }
    }
  return out;
}

float weave(float u, float v, int threads) {
  // An odd count would put two threads of the same parity side by side where tiles meet, so it is
  // rounded down: 5 becomes 4, and 1 is raised to 2.
  threads = std::max(2, threads & ~1);
  float x = u * static_cast<float>(threads), y = v * static_cast<float>(threads);
  int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  float fx = x - std::floor(x), fy = y - std::floor(y);
  // Warp on top where column and row parity agree, weft elsewhere.
  bool warpOnTop = ((ix + iy) & 1) == 0;
  float across = warpOnTop ? fx : fy;  // position across the visible thread
  float along = warpOnTop ? fy : fx;   // position along it: it dips at both ends
  float round = std::sin(across * 3.14159265f);
  float dip = 0.75f + 0.25f * std::sin(along * 3.14159265f);
  return std::clamp(round * dip, 0.0f, 1.0f);
}

BoardSample boards(float u, float v, int rows, int boardsPerRow, float gapWidth,
                   std::uint32_t seed) {
  rows = std::max(1, rows);
  boardsPerRow = std::max(1, boardsPerRow);
  float y = v * static_cast<float>(rows);
  int row = static_cast<int>(std::floor(y));
  float fy = y - std::floor(y);
  // Each row's joints shifted by its own amount, as boards are laid.
  float shift = hash01(static_cast<std::uint32_t>(wrap(row, rows)), seed);
  float x = u * static_cast<float>(boardsPerRow) + shift * static_cast<float>(boardsPerRow);
  int col = static_cast<int>(std::floor(x));
  float fx = x - std::floor(x);
  BoardSample out;
  // Wrapped, so that a board cut by the tile's edge keeps one number; numbers stay distinct up to
  // 131 boards a row.
  out.board = static_cast<std::uint32_t>(wrap(row, rows)) * 131U +
              static_cast<std::uint32_t>(wrap(col, boardsPerRow));
  out.along = fx;
  out.across = fy;
  // Distance to the nearest edge, in board widths (rows are one width tall).
  float dAcross = std::min(fy, 1 - fy);
  // A board is rows / boardsPerRow widths long: with 8 rows of 2 boards, fx = 0.1 lies 0.4 widths
  // from the joint.
  float dAlong = std::min(fx, 1 - fx) * static_cast<float>(rows) / static_cast<float>(boardsPerRow);
  float d = std::min(dAcross, dAlong);
  float g = std::max(1e-4f, gapWidth);
  // 0 up to half a gap from the edge and 1 from one and a half gaps on: a gap of 0.02 rises
  // between 0.01 and 0.03.
  out.edge = std::clamp((d - g * 0.5f) / g, 0.0f, 1.0f);
  return out;
}

float HeightField::at(int x, int y) const {
  if (size <= 0) return 0;
  return heights[static_cast<std::size_t>(wrap(y, size) * size + wrap(x, size))];
}

HeightField sampleHeights(int size, const std::function<float(float u, float v)>& fn) {
  HeightField f;
  f.size = std::max(1, size);
  f.heights.resize(static_cast<std::size_t>(f.size) * f.size);
  float inv = 1.0f / static_cast<float>(f.size);
  for (int y = 0; y < f.size; ++y)
    for (int x = 0; x < f.size; ++x)
      f.heights[static_cast<std::size_t>(y * f.size + x)] =
          fn((static_cast<float>(x) + 0.5f) * inv, (static_cast<float>(y) + 0.5f) * inv);
  return f;
}

Image normalMap(const HeightField& field, float strength) {
  Image img(field.size, field.size);
  for (int y = 0; y < field.size; ++y)
    for (int x = 0; x < field.size; ++x) {
      // Central differences; rows grow with v, which is the map's +y.
      float dx = (field.at(x + 1, y) - field.at(x - 1, y)) * 0.5f * strength;
      float dy = (field.at(x, y + 1) - field.at(x, y - 1)) * 0.5f * strength;
      // The normal leans against the slope. A flat field gives (0, 0, 1), stored as 128, 128, 255.
      float nx = -dx, ny = -dy, nz = 1;
      float len = std::sqrt(nx * nx + ny * ny + nz * nz);
      std::uint8_t* p = img.pixel(x, y);
      p[0] = toByte(nx / len * 0.5f + 0.5f);
      p[1] = toByte(ny / len * 0.5f + 0.5f);
      p[2] = toByte(nz / len * 0.5f + 0.5f);
      p[3] = 255;
    }
  return img;
}

Image paint(int width, int height, const std::function<Color(float u, float v)>& fn) {
  Image img(std::max(1, width), std::max(1, height));
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      Color c = fn((static_cast<float>(x) + 0.5f) / static_cast<float>(img.width),
                   (static_cast<float>(y) + 0.5f) / static_cast<float>(img.height));
      std::uint8_t* p = img.pixel(x, y);
      p[0] = toByte(c.r);
      p[1] = toByte(c.g);
      p[2] = toByte(c.b);
      p[3] = toByte(c.a);
    }
  return img;
}

Image surface(int size, const std::function<float(float u, float v)>& occlusion,
              const std::function<float(float u, float v)>& roughness,
              const std::function<float(float u, float v)>& metalness) {
  return paint(size, size, [&](float u, float v) {
    return Color{occlusion ? occlusion(u, v) : 1.0f, roughness ? roughness(u, v) : 1.0f,
                 metalness ? metalness(u, v) : 1.0f, 1.0f};
  });
}

TextureData colourTexture(std::string name, Image image) {
  return TextureData{std::move(name), std::move(image), TextureEncoding::Srgb, true};
}

TextureData dataTexture(std::string name, Image image) {
  return TextureData{std::move(name), std::move(image), TextureEncoding::Linear, true};
}

}  // namespace engine::render::procedural
