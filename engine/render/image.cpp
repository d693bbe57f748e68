/*
 * Edits RGBA pixels, four bytes each, and converts images to and from PNG through stb. The drawing
 * methods clip to the image, so positions partly or wholly outside are fine. Writing a file goes
 * through encodePng(), which works entirely in memory.
 */
#include "engine/render/image.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>

#include "engine/core/files.h"

namespace engine::render {

void Image::fill(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
    rgba[i + 3] = a;
  }
}

// Replaces pixels, alpha included, without blending. The source must not be overlapping memory,
// because rows go through memcpy.
void Image::blit(const Image& src, int x, int y) {
  for (int sy = 0; sy < src.height; ++sy) {
    int dy = y + sy;
    if (dy < 0 || dy >= height) continue;
    // Columns of src that land inside this image. With x = -3, a source 10 wide and a target 5
    // wide, columns 3 to 7 go to 0 to 4.
    int sx0 = std::max(0, -x);
    int sx1 = std::min(src.width, width - x);
    if (sx1 <= sx0) continue;
    std::memcpy(pixel(x + sx0, dy), src.pixel(sx0, sy), static_cast<std::size_t>(sx1 - sx0) * 4);
  }
}

void Image::drawBorder(int x, int y, int w, int h, int thickness, std::uint8_t r, std::uint8_t g,
                       std::uint8_t b) {
  for (int py = y; py < y + h; ++py)
    for (int px = x; px < x + w; ++px) {
      if (px < 0 || py < 0 || px >= width || py >= height) continue;
      // Measured from the unclipped rectangle, growing inward: x = 10, w = 20, thickness 2 paints
      // columns 10, 11, 28 and 29. A side outside the image is left out, not moved to its edge.
      bool edge = px < x + thickness || px >= x + w - thickness || py < y + thickness ||
                  py >= y + h - thickness;
      if (!edge) continue;
      std::uint8_t* p = pixel(px, py);
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
}

Result<std::string> encodePng(const Image& image) {
  // stb reads by width and height alone, so a shorter buffer would be read past its end.
  if (image.empty() ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return fail("png: empty or inconsistent image");
  std::string out;
  auto sink = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
  };
  if (!stbi_write_png_to_func(sink, &out, image.width, image.height, 4, image.rgba.data(),
                              image.width * 4))
    return fail("png: encoding failed");
  return out;
}

Result<Image> decodePng(std::string_view bytes) {
  int w = 0, h = 0, channels = 0;
  // The final 4 asks stb for RGBA whatever the file holds; channels receives the file's own count.
  unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!data) return fail(std::string("png: ") + stbi_failure_reason());
  Image img(w, h);
  std::memcpy(img.rgba.data(), data, img.rgba.size());
  stbi_image_free(data);
  return img;
}

Result<void> writePng(const std::filesystem::path& path, const Image& image) {
  // Encoding comes first, so an image that can't be encoded leaves an existing file untouched.
  auto bytes = encodePng(image);
  if (!bytes) return bytes.error();
  return files::writeAtomic(path, *bytes);
}

}  // namespace engine::render
