/*
 * Draws a small RGB picture in memory and returns it encoded as PNG. Each poster function picks a
 * colour pair from the collection id, fills the canvas with a gradient, stamps digits over it and
 * encodes the result. The order matters: the gradient overwrites every pixel, whereas digits are
 * blended with what is already there. The pixels sit in one row-major buffer, three bytes each,
 * and the drawing depends only on the ids, so equal ids give equal pictures.
 */
#include "tools/bundlegen/poster.h"

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bundlegen {

namespace {

// Components run from 0 to 1; sums may go beyond that until Canvas::set clamps them.
struct Rgb {
  float r, g, b;
};

// Pairs of colours, one pair per collection in turn: dark to bright, readable under white text.
constexpr std::array<std::array<Rgb, 2>, 6> kPalette = {{
    {{{0.55f, 0.05f, 0.10f}, {0.95f, 0.35f, 0.15f}}},
    {{{0.05f, 0.15f, 0.45f}, {0.15f, 0.60f, 0.90f}}},
    {{{0.05f, 0.30f, 0.20f}, {0.30f, 0.80f, 0.40f}}},
    {{{0.30f, 0.05f, 0.40f}, {0.85f, 0.30f, 0.70f}}},
    {{{0.35f, 0.20f, 0.02f}, {0.95f, 0.70f, 0.10f}}},
    {{{0.10f, 0.10f, 0.15f}, {0.45f, 0.50f, 0.60f}}},
}};

// 5 x 7 glyphs of the digits, one row per byte, bit 4 the leftmost column.
constexpr std::array<std::array<std::uint8_t, 7>, 10> kDigits = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};

class Canvas {
 public:
  Canvas() : rgb_(static_cast<std::size_t>(kPosterWidth) * kPosterHeight * 3) {}

  // A diagonal gradient from `a` (top left) to `b` (bottom right) with a soft light spot.
  void gradient(Rgb a, Rgb b, float lift) {
    for (int y = 0; y < kPosterHeight; ++y) {
      for (int x = 0; x < kPosterWidth; ++x) {
        // The weights add up to 1, so t grows from 0 at the top left to just under 1 at the bottom
        // right.
        const float t = (static_cast<float>(x) / kPosterWidth * 0.6f +
                         static_cast<float>(y) / kPosterHeight * 0.4f);
        const float dx = static_cast<float>(x - kPosterWidth * 3 / 4) / kPosterWidth;
        const float dy = static_cast<float>(y - kPosterHeight / 3) / kPosterHeight;
        // Brightest, at +0.25, around x 288, y 72. Half a picture width away it has fallen to 0.25
        // * exp(-2), about 0.03.
        const float spot = 0.25f * std::exp(-(dx * dx + dy * dy) * 8.0f);
        // Faint diagonal stripes, like the ropes of a ring.
        const float stripe = ((x + y) / 24) % 2 == 0 ? 0.03f : 0.0f;
        // Only the blend position is clamped here; spot and stripe are added afterwards and may
        // pass 1, which set() cuts off.
        const float k = std::clamp(t + lift, 0.0f, 1.0f);
        set(x, y,
            {a.r + (b.r - a.r) * k + spot + stripe, a.g + (b.g - a.g) * k + spot + stripe,
             a.b + (b.b - a.b) * k + spot + stripe});
      }
    }
  }

  // The digits of `text` (others are skipped) at pixel size `scale`, centred on (cx, cy), with
  // a drop shadow.
  void number(std::string_view text, int cx, int cy, int scale, float alpha) {
    std::string digits;
    for (char c : text)
      if (c >= '0' && c <= '9') digits += c;
    // A digit takes six cells, five drawn and one gap, and the last gap is taken off: "12" at
    // scale 16 is 2 * 96 - 16 = 176 pixels wide. With no digits, nothing is drawn.
    const int width = static_cast<int>(digits.size()) * 6 * scale - scale;
    // The shadow goes first so that the white digits cover it. At scale 18 it is shifted by 6
    // pixels, at scale 5 by the minimum of 2.
    for (int pass = 0; pass < 2; ++pass) {
      const int off = pass == 0 ? std::max(2, scale / 3) : 0;
      const Rgb colour = pass == 0 ? Rgb{0.0f, 0.0f, 0.0f} : Rgb{1.0f, 1.0f, 1.0f};
      const float a = pass == 0 ? alpha * 0.35f : alpha;
      int x0 = cx - width / 2 + off;
      const int y0 = cy - 7 * scale / 2 + off;
      for (char c : digits) {
        // The filter above guarantees an index from 0 to 9.
        const auto& glyph = kDigits[static_cast<std::size_t>(c - '0')];
        for (int row = 0; row < 7; ++row)
          for (int col = 0; col < 5; ++col)
            if (glyph[static_cast<std::size_t>(row)] & (0x10 >> col))
              block(x0 + col * scale, y0 + row * scale, scale, colour, a);
        x0 += 6 * scale;
      }
    }
  }

  std::string png() const {
    std::string out;
    // The encoder calls back through a plain function pointer, so the lambda captures nothing and
    // gets the string through `context`. Appending copes with output in several pieces.
    auto sink = [](void* context, void* data, int size) {
      static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                 static_cast<std::size_t>(size));
    };
    if (!stbi_write_png_to_func(sink, &out, kPosterWidth, kPosterHeight, 3, rgb_.data(),
                                kPosterWidth * 3))
      return {};
    return out;
  }

 private:
  // Does no bounds check: x and y must lie inside the poster, as they do in gradient(). Adding 0.5
  // rounds to the nearest byte, so 0.5 becomes 128.
  void set(int x, int y, Rgb c) {
    auto* p = &rgb_[(static_cast<std::size_t>(y) * kPosterWidth + static_cast<std::size_t>(x)) * 3];
    p[0] = static_cast<std::uint8_t>(std::clamp(c.r, 0.0f, 1.0f) * 255.0f + 0.5f);
    p[1] = static_cast<std::uint8_t>(std::clamp(c.g, 0.0f, 1.0f) * 255.0f + 0.5f);
    p[2] = static_cast<std::uint8_t>(std::clamp(c.b, 0.0f, 1.0f) * 255.0f + 0.5f);
  }

  void block(int x0, int y0, int size, Rgb c, float a) {
    // Clipped to the poster, so a number too wide for it is cut off at the edge and doesn't write
    // outside the buffer.
    for (int y = std::max(0, y0); y < std::min(kPosterHeight, y0 + size); ++y)
      for (int x = std::max(0, x0); x < std::min(kPosterWidth, x0 + size); ++x) {
        auto* p =
            &rgb_[(static_cast<std::size_t>(y) * kPosterWidth + static_cast<std::size_t>(x)) * 3];
        // Moves the old value towards the new by the share `a`: black at 0.3325 over 200 leaves
        // 133.
        p[0] = static_cast<std::uint8_t>(p[0] + (c.r * 255.0f - p[0]) * a);
        p[1] = static_cast<std::uint8_t>(p[1] + (c.g * 255.0f - p[1]) * a);
        p[2] = static_cast<std::uint8_t>(p[2] + (c.b * 255.0f - p[2]) * a);
      }
  }

  std::vector<std::uint8_t> rgb_;
};

std::size_t PaletteIndex(std::string_view collection) {
  unsigned n = 0;
  bool numeric = !collection.empty();
  for (char c : collection) {
    if (c < '0' || c > '9') numeric = false;
    n = n * 31 + static_cast<unsigned char>(c);
  }
  // Numbers follow the palette in order, starting at 1: "1" gives 6 % 6 = 0 and "7" gives 12 % 6 =
  // 0 again. Adding size - 1 in place of subtracting 1 keeps "0" from going below zero. Other ids
  // use the hash from the loop.
  if (numeric) n = static_cast<unsigned>(std::stoul(std::string(collection))) + kPalette.size() - 1;
  return n % kPalette.size();
}

}  // namespace

std::string CollectionPoster(std::string_view id) {
  const auto& colours = kPalette[PaletteIndex(id)];
  Canvas canvas;
  canvas.gradient(colours[0], colours[1], 0.0f);
  canvas.number(id, kPosterWidth / 2, kPosterHeight / 2, 18, 0.95f);
  return canvas.png();
}

std::string WorkoutPoster(std::string_view collection, std::string_view workout) {
  const auto& colours = kPalette[PaletteIndex(collection)];
  int n = 0;
  // Capped at every step, so a long number can't overflow.
  for (char c : workout)
    if (c >= '0' && c <= '9') n = std::min(n * 10 + (c - '0'), 99);
  Canvas canvas;
  // The shift runs from -0.1 for n % 8 = 0 to +0.25 for 7 and then repeats: workout 9 is as light
  // as workout 1.
  canvas.gradient(colours[0], colours[1], 0.05f * static_cast<float>(n % 8) - 0.1f);
  canvas.number(workout, kPosterWidth / 2, kPosterHeight / 2 + 10, 16, 0.95f);
  canvas.number(collection, 40, 32, 5, 0.8f);
  return canvas.png();
}

}  // namespace bundlegen
