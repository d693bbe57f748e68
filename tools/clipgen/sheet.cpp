#include "tools/clipgen/sheet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace clipgen {

using namespace engine::anim;

namespace {

struct Image {
  int w, h;
  std::vector<std::uint8_t> px;  // RGB
  Image(int w_, int h_) : w(w_), h(h_), px(static_cast<std::size_t>(w_ * h_ * 3), 255) {}
  void dot(int x, int y, std::array<std::uint8_t, 3> c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    std::size_t i = static_cast<std::size_t>((y * w + x) * 3);
    px[i] = c[0], px[i + 1] = c[1], px[i + 2] = c[2];
  }
  void line(float x0, float y0, float x1, float y1, float r, std::array<std::uint8_t, 3> c) {
    int minx = static_cast<int>(std::floor(std::min(x0, x1) - r)),
        maxx = static_cast<int>(std::ceil(std::max(x0, x1) + r));
    int miny = static_cast<int>(std::floor(std::min(y0, y1) - r)),
        maxy = static_cast<int>(std::ceil(std::max(y0, y1) + r));
    float dx = x1 - x0, dy = y1 - y0, l2 = dx * dx + dy * dy;
    for (int y = miny; y <= maxy; ++y)
      for (int x = minx; x <= maxx; ++x) {
        float t = l2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / l2, 0.0f, 1.0f) : 0;
        float px_ = x0 + t * dx - x, py = y0 + t * dy - y;
        if (px_ * px_ + py * py <= r * r) dot(x, y, c);
      }
  }
};

void put32(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t crc32(const std::string& s, std::size_t from) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = from; i < s.size(); ++i) {
    c ^= static_cast<std::uint8_t>(s[i]);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::size_t start = out.size();
  out += type;
  out += data;
  put32(out, crc32(out, start));
}

// An uncompressed PNG (deflate "stored" blocks): big but needs no library.
bool writePng(const Image& img, const std::filesystem::path& path) {
  std::string raw;
  for (int y = 0; y < img.h; ++y) {
    raw.push_back(0);
    raw.append(reinterpret_cast<const char*>(&img.px[static_cast<std::size_t>(y * img.w * 3)]),
               static_cast<std::size_t>(img.w * 3));
  }
  std::string z = "\x78\x01";
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  for (std::size_t i = 0; i < raw.size(); i += 65535) {
    std::size_t n = std::min<std::size_t>(65535, raw.size() - i);
    z.push_back(i + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z.append(raw, i, n);
  }
  put32(z, (b << 16) | a);
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(ihdr, static_cast<std::uint32_t>(img.w));
  put32(ihdr, static_cast<std::uint32_t>(img.h));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", "");
  std::ofstream f(path, std::ios::binary);
  f << out;
  return static_cast<bool>(f);
}

}  // namespace

bool writeSheet(const Clip& clip, const std::vector<float>& fractions,
                const std::filesystem::path& png) {
  const int cell = 260;
  const float scale = 120.0f;  // pixels per metre
  Image img(cell * static_cast<int>(fractions.size()), cell * 3);
  for (std::size_t c = 0; c < fractions.size(); ++c) {
    Pose p = clip.sample(fractions[c]);
    p.root = clip.rootAt(fractions[c], clip.loop);
    auto m = modelTransforms(p);
    for (int view = 0; view < 3; ++view) {
      float ox = static_cast<float>(c) * cell + cell / 2.0f;
      float oy = static_cast<float>(view) * cell + (view == 2 ? cell / 2.0f : cell - 20.0f);
      // Front: seen from the bag (the figure's left on the picture's right); side: seen from the
      // figure's left (the bag on the right); top: from above, the bag at the top.
      auto project = [&](Vec3 v) {
        if (view == 0)
          return std::array<float, 2>{ox + v.x * scale * 0.9f, oy - v.y * scale * 0.9f};
        if (view == 1)
          return std::array<float, 2>{ox + v.z * scale * 0.9f, oy - v.y * scale * 0.9f};
        return std::array<float, 2>{ox - v.x * scale, oy - v.z * scale};  // from above, bag up
      };
      // Floor, bag and cell border.
      for (int x = 0; x < cell; ++x)
        img.dot(static_cast<int>(c) * cell + x, view * cell, {200, 200, 200});
      for (int y = 0; y < cell; ++y)
        img.dot(static_cast<int>(c) * cell, view * cell + y, {200, 200, 200});
      if (view != 2) {
        auto a = project({-1, 0, -1}), b = project({1, 0, 1});
        img.line(view == 0 ? a[0] : ox - 100, a[1], view == 0 ? b[0] : ox + 100, b[1], 0.5f,
                 {150, 150, 150});
      }
      if (view == 1) {
        auto a = project({0, 0.9f, 0.89f}), b = project({0, 1.7f, 0.89f});
        img.line(a[0], a[1], b[0], b[1], 1.0f, {230, 160, 60});
      }
      if (view == 2) {
        auto a = project({-0.2f, 0, 0.89f}), b = project({0.2f, 0, 0.89f});
        img.line(a[0], a[1], b[0], b[1], 1.0f, {230, 160, 60});
      }
      for (std::size_t bone = 1; bone < kBoneCount; ++bone) {
        std::size_t parent = kBones[bone].parent;
        if (parent == 0) continue;
        auto a = project(m[parent].translation), b = project(m[bone].translation);
        std::string_view n = kBones[bone].name;
        std::array<std::uint8_t, 3> col = {40, 40, 40};
        if (n.ends_with("_L")) col = {30, 90, 220};
        if (n.ends_with("_R")) col = {220, 40, 40};
        img.line(a[0], a[1], b[0], b[1], 2.0f, col);
      }
      // Fists and head.
      for (Bone h : {Bone::hand_L, Bone::hand_R}) {
        auto f = project(m[index(h)].apply({0, -0.06f, 0}));
        auto w = project(m[index(h)].translation);
        img.line(w[0], w[1], f[0], f[1], 5.0f,
                 h == Bone::hand_L ? std::array<std::uint8_t, 3>{30, 90, 220}
                                   : std::array<std::uint8_t, 3>{220, 40, 40});
      }
      auto head = project(m[index(Bone::head)].apply({0, 0.1f, 0.0f}));
      auto nose = project(m[index(Bone::head)].apply({0, 0.08f, 0.12f}));
      img.line(head[0], head[1], head[0], head[1], 11.0f, {60, 60, 60});
      img.line(head[0], head[1], nose[0], nose[1], 2.5f, {0, 160, 0});
      // Toes.
      for (Bone t : {Bone::toe_L, Bone::toe_R}) {
        auto a = project(m[index(t)].translation), b = project(m[index(t)].apply({0, 0, 0.07f}));
        img.line(a[0], a[1], b[0], b[1], 2.0f, {0, 0, 0});
      }
    }
  }
  return writePng(img, png);
}

}  // namespace clipgen
