// RGBA8 pictures read back from the renderer, and PNG files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace engine::render {

/// Top row first, four bytes per pixel (red, green, blue, alpha).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  Image() = default;
  Image(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}
  bool empty() const { return width <= 0 || height <= 0; }
  std::uint8_t* pixel(int x, int y) {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
  const std::uint8_t* pixel(int x, int y) const {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
  void fill(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);
  /// Copies `src` with its top-left corner at (x, y), clipped to this image.
  void blit(const Image& src, int x, int y);
  /// A frame `thickness` pixels wide just inside the rectangle.
  void drawBorder(int x, int y, int w, int h, int thickness, std::uint8_t r, std::uint8_t g,
                  std::uint8_t b);
};

Result<std::string> encodePng(const Image& image);
Result<Image> decodePng(std::string_view bytes);
/// Encodes and writes atomically: a failed write leaves any old file as it was.
Result<void> writePng(const std::filesystem::path& path, const Image& image);

}  // namespace engine::render
