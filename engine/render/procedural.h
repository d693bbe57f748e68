// Textures made in code: tileable noise, cells, weaves and boards as functions of the texture
// coordinates (0..1 wraps around seamlessly), sampled into height fields, turned into normal and
// surface maps or painted into colour maps. Deterministic: the same seed gives the same picture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/render/image.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"

namespace engine::render::procedural {

/// Gradient noise in -1..1 that repeats every `period` cells; (u, v) in texture units, so
/// `period` cells fit across 0..1.
float noise(float u, float v, int period, std::uint32_t seed);
/// Octaves of noise, each twice as fine and `gain` times as strong; about -1..1.
float fbm(float u, float v, int period, int octaves, float gain, std::uint32_t seed);

/// Distances (in cells) to the nearest and the second nearest of scattered points, one per cell
/// of a `period` x `period` grid, and a number that tells the nearest point's cell apart.
struct CellSample {
  float nearest = 0;
  float second = 0;
  std::uint32_t id = 0;
};
CellSample cells(float u, float v, int period, std::uint32_t seed);

/// A number in 0..1 from an integer and a seed (per-cell, per-board variation).
float hash01(std::uint32_t n, std::uint32_t seed);

/// A plain over-under weave of `threads` threads across the tile: the height of the thread on
/// top at (u, v), 0..1, rounded across each thread.
float weave(float u, float v, int threads);

/// Boards laid in rows (floors, decks): `rows` rows across v, each cut into boards of
/// `boardsPerRow` along u at staggered joints.
struct BoardSample {
  /// 0 on a joint or gap, rising to 1 within a board's width of it.
  float edge = 1;
  /// Which board (for colour and grain variation).
  std::uint32_t board = 0;
  /// Position inside the board, 0..1 along and across it.
  float along = 0, across = 0;
};
BoardSample boards(float u, float v, int rows, int boardsPerRow, float gapWidth,
                   std::uint32_t seed);

/// Heights on a square grid that wraps around at its edges.
struct HeightField {
  int size = 0;
  std::vector<float> heights;
  float at(int x, int y) const;
};
/// Samples fn(u, v) at the centre of each of size x size pixels.
HeightField sampleHeights(int size, const std::function<float(float u, float v)>& fn);

/// Normals of a height field as a linear tangent-space normal map (+y up): `strength` is the
/// height of 1.0 in pixels.
Image normalMap(const HeightField& field, float strength);
/// Colours of fn(u, v) (sRGB, with alpha) at each pixel's centre.
Image paint(int width, int height, const std::function<Color(float u, float v)>& fn);
/// A surface map (r occlusion, g roughness, b metalness) from three functions of (u, v).
Image surface(int size, const std::function<float(float u, float v)>& occlusion,
              const std::function<float(float u, float v)>& roughness,
              const std::function<float(float u, float v)>& metalness);

/// Ready-to-add textures: a colour map and a data map (normals, surface).
TextureData colourTexture(std::string name, Image image);
TextureData dataTexture(std::string name, Image image);

}  // namespace engine::render::procedural
