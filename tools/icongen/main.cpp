// kavro_icongen: the movement pictograms ("AnimIcons/<NAME>.png" of the resources), drawn from
// the coach itself. Each movement is posed at its hit frame (loops at a quarter of their cycle),
// seen from one camera at one scale with the feet on one baseline, and turned into a white
// silhouette on transparency in which every limb that passes in front of the body is set off by
// a thin cut, so a punch reads across the torso. The tiles tint them (Ink on the live tile).
// Run by hand when the clips change; the pictures are committed data like the clips.
//
//   kavro_icongen --clips assets/clips --resources assets/resources --out DIR
//                 [--only NAME]... [--size WxH] [--sheet FILE.png]
//
// How the cuts are found: the figure is rendered unlit into fog, so a pixel's grey says how far
// it is; where a pixel lies well behind a neighbour, the front part's edge passes over it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/coach/avatar_controller.h"
#include "app/coach/coach_models.h"
#include "app/coach/pose_render.h"
#include "app/content/anim_info.h"
#include "app/content/my_constants.h"
#include "engine/anim/clip.h"
#include "engine/core/files.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"

namespace {

namespace fs = std::filesystem;
using engine::render::Image;

constexpr const char* kUsage =
    "usage: kavro_icongen --clips DIR --resources DIR --out DIR [--only NAME]... [--size WxH]\n"
    "                     [--sheet FILE.png]\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kavro_icongen: %s\n", message.c_str());
  return 1;
}

// The picture is drawn this many times larger and averaged down, for smooth edges and cuts.
constexpr int kSuper = 4;
// Seen from the front, a little to the coach's right, from far away with a long lens, so every
// movement is drawn at the same scale.
constexpr float kYaw = -38;
constexpr float kDistance = 16;
constexpr float kFocusHeight = 1.02f;
// The frame covers this much of the world (metres), the feet near its bottom edge.
constexpr float kFrameHeight = 2.3f;
// The fog that turns distance into grey: it starts in front of the figure.
constexpr float kFogStart = kDistance - 1.3f;
constexpr float kFogDensity = 0.75f;
// A jump in depth between neighbouring pixels (metres) is an edge passing in front.
constexpr float kJumpDepth = 0.06f;
// Behind an edge by this much (metres), a pixel is cut.
constexpr float kCutDepth = 0.1f;
// How wide the cut is, in pixels of the large picture.
constexpr int kCutRadius = 5;

struct Frame {
  std::vector<float> coverage;  // 0 background … 1 figure
  std::vector<float> depth;     // metres past the fog start, where covered
  int width = 0, height = 0;
};

// The rendered picture: green behind (its colour read off a corner, as the camera's response
// shows it), grey by distance on the figure.
Frame Read(const Image& image) {
  Frame f;
  f.width = image.width;
  f.height = image.height;
  f.coverage.resize(static_cast<std::size_t>(f.width) * f.height);
  f.depth.resize(f.coverage.size());
  const auto* corner = image.pixel(0, 0);
  const float br = corner[0] / 255.0f, bg = corner[1] / 255.0f, bb = corner[2] / 255.0f;
  const float green = std::max(0.05f, bg - std::max(br, bb));
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const auto* p = image.pixel(x, y);
      const float r = p[0] / 255.0f, g = p[1] / 255.0f, b = p[2] / 255.0f;
      // A pixel is a of figure (r = g = b = v) over (1 − a) of the background.
      const float a = std::clamp(1 - (g - std::max(r, b)) / green, 0.0f, 1.0f);
      const std::size_t i = static_cast<std::size_t>(y) * f.width + x;
      f.coverage[i] = a < 0.03f ? 0 : a;
      const float v =
          a > 0.03f ? std::clamp((r + b - (1 - a) * (br + bb)) * 0.5f / a, 0.0f, 0.97f) : 0;
      f.depth[i] = -std::log(1 - v) / kFogDensity;
    }
  return f;
}

// White on transparency, the cuts taken out, averaged down kSuper times. A cut runs along the
// far side of each occluding edge: where the depth jumps between neighbouring pixels (a surface
// seen edge-on changes depth fast too, but never by a jump).
Image Pictogram(const Frame& f) {
  const auto at = [&](int x, int y) { return static_cast<std::size_t>(y) * f.width + x; };
  // Edge pixels mix figure and background, and their grey says little of their depth: only whole
  // pixels are compared.
  const auto covered = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < f.width && y < f.height && f.coverage[at(x, y)] > 0.95f;
  };
  // The front depth at each far-side edge pixel (infinity elsewhere).
  std::vector<float> front(f.coverage.size(), INFINITY);
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      if (!covered(x, y)) continue;
      float nearest = INFINITY;
      for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        if (covered(x + dx, y + dy)) nearest = std::min(nearest, f.depth[at(x + dx, y + dy)]);
      if (f.depth[at(x, y)] - nearest > kJumpDepth) front[at(x, y)] = nearest;
    }
  std::vector<float> alpha = f.coverage;
  const int r = kCutRadius;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      if (!covered(x, y)) continue;
      const float d = f.depth[at(x, y)];
      bool cut = false;
      for (int dy = -r; dy <= r && !cut; ++dy)
        for (int dx = -r; dx <= r && !cut; ++dx) {
          if (dx * dx + dy * dy > r * r) continue;
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= f.width || ny >= f.height) continue;
          if (d > front[at(nx, ny)] + kCutDepth * 0.5f) cut = true;
        }
      if (cut) alpha[at(x, y)] = 0;
    }
  Image out(f.width / kSuper, f.height / kSuper);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      float sum = 0;
      for (int sy = 0; sy < kSuper; ++sy)
        for (int sx = 0; sx < kSuper; ++sx) sum += alpha[at(x * kSuper + sx, y * kSuper + sy)];
      auto* p = out.pixel(x, y);
      p[0] = p[1] = p[2] = 255;
      p[3] = static_cast<std::uint8_t>(
          std::lround(std::clamp(sum / (kSuper * kSuper), 0.0f, 1.0f) * 255));
    }
  return out;
}

// The fraction of the clip the pictogram shows: the hit, else the catalogue's hit fraction; a
// loop a quarter of the way through its cycle, where it is most itself.
float ShownFraction(const engine::anim::Clip& clip, const kavro::AnimInfo* info) {
  if (auto hit = kavro::HitFraction(clip)) return *hit;
  if (info) {
    if (auto it = info->dict.find(clip.name); it != info->dict.end()) {
      const auto& s = it->second.hitSoundPercent;
      float f = 0;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
      if (ec == std::errc() && f > 0 && f < 1) return f;
    }
  }
  return clip.name == "GUARD" ? 0.0f : 0.25f;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  fs::path clipsDir, resourcesDir, outDir, sheet;
  std::vector<std::string> only;
  int width = 160, height = 200;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--clips" && more) {
      clipsDir = args[++i];
    } else if (a == "--resources" && more) {
      resourcesDir = args[++i];
    } else if (a == "--out" && more) {
      outDir = args[++i];
    } else if (a == "--only" && more) {
      only.push_back(args[++i]);
    } else if (a == "--sheet" && more) {
      sheet = args[++i];
    } else if (a == "--size" && more) {
      const std::string& v = args[++i];
      if (std::sscanf(v.c_str(), "%dx%d", &width, &height) != 2 || width < 16 || height < 16 ||
          width > 1024 || height > 1024)
        return Fail("--size needs WxH between 16 and 1024");
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (clipsDir.empty() || outDir.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::optional<kavro::AnimInfo> info;
  if (!resourcesDir.empty()) {
    auto text = engine::files::read(resourcesDir / "AnimInfo.json");
    if (text)
      if (auto parsed = kavro::AnimInfo::Parse(*text)) info = std::move(parsed).value();
  }
  auto folder = engine::anim::loadClipFolder(clipsDir);
  for (const auto& e : folder.errors) std::fprintf(stderr, "kavro_icongen: %s\n", e.c_str());
  if (folder.clips.empty()) return Fail("no clips in " + clipsDir.string());

  auto renderer = engine::render::Renderer::createHeadless();
  if (!renderer) return Fail(renderer.message());
  auto& r = *renderer.value();
  r.setQuality(engine::render::Quality::Reduced);
  engine::render::Assets assets;
  engine::render::Node scene("Scene");
  auto& place = scene.addChild("Coach");
  kavro::AvatarController coach(assets, kavro::BuildCoachModel(assets, place, kavro::AVATAR_MAN));
  coach.Setup(kavro::DefaultLook(), kavro::MyConstants::STANCE_ORTHODOX);
  coach.SetGloves(1);

  engine::render::Camera camera;
  const float yaw = kYaw * 3.14159265f / 180;
  const engine::render::Vec3 focus{0, kFocusHeight, 0.25f};
  camera.target = focus;
  camera.position = {focus.x + std::sin(yaw) * kDistance, kFocusHeight,
                     focus.z + std::cos(yaw) * kDistance};
  camera.fovYDegrees = 2 * std::atan(kFrameHeight * 0.5f / kDistance) * 180 / 3.14159265f;
  camera.nearPlane = 1;
  camera.farPlane = 40;

  // No light at all: only the fog's grey reaches the picture, and the green behind.
  engine::render::Lighting light;
  light.keyIntensity = light.fillIntensity = light.rimIntensity = 0;
  light.ambientIntensity = 0;
  light.skyColor = light.groundColor = {0, 0, 0, 1};
  // A middle green: a bright one would be rolled off toward white by the tone curve.
  light.backgroundTop = light.backgroundBottom = {0, 0.5f, 0, 1};
  light.shadows = false;
  light.fogColor = {1, 1, 1, 1};
  light.fogStart = kFogStart;
  light.fogDensity = kFogDensity;
  light.contrast = 1;
  light.saturation = 1;
  light.vignette = 0;
  light.bloomStrength = 0;

  auto target = r.createTarget(width * kSuper, height * kSuper, 1);
  if (!target) return Fail(target.message());
  std::error_code ec;
  fs::create_directories(outDir, ec);

  std::vector<std::pair<std::string, Image>> made;
  for (const auto& [name, clip] : folder.clips) {
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    engine::anim::Pose pose;
    clip->sample(ShownFraction(*clip, info ? &*info : nullptr), pose);
    coach.ApplyPose(pose);
    r.render(assets, scene, camera, light, *target);
    auto pixels = r.readPixels(*target);
    if (!pixels) return Fail(name + ": " + pixels.message());
    Image icon = Pictogram(Read(*pixels));
    if (auto w = engine::render::writePng(outDir / (name + ".png"), icon); !w)
      return Fail(name + ": " + w.message());
    made.emplace_back(name, std::move(icon));
  }
  if (!sheet.empty() && !made.empty()) {
    // Every pictogram on the tiles' dark grey, ten to a row, for looking at them together.
    const int cols = static_cast<int>(std::min<std::size_t>(10, made.size()));
    const int rows = static_cast<int>((made.size() + cols - 1) / cols);
    Image all(cols * width, rows * height);
    all.fill(31, 34, 40);
    for (std::size_t i = 0; i < made.size(); ++i) {
      const int ox = static_cast<int>(i % cols) * width, oy = static_cast<int>(i / cols) * height;
      const Image& icon = made[i].second;
      for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x) {
          const auto* s = icon.pixel(x, y);
          auto* d = all.pixel(ox + x, oy + y);
          for (int c = 0; c < 3; ++c)
            d[c] = static_cast<std::uint8_t>(d[c] + (s[c] - d[c]) * s[3] / 255);
        }
    }
    if (auto w = engine::render::writePng(sheet, all); !w) return Fail(w.message());
  }
  std::printf("kavro_icongen: %zu pictograms in %s\n", made.size(), outDir.string().c_str());
  return 0;
}
