// Pictures of the coach: one pose, or a contact sheet of a movement, rendered offscreen.
#include "app/coach/pose_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_easy_font.h>
#pragma GCC diagnostic pop

#include "app/coach/bag_work.h"
#include "app/content/anim_info.h"
#include "app/content/my_constants.h"
#include "app/users/user_manager.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"

namespace kavro {

using engine::Result;
using engine::render::Image;

User DefaultLook() {
  User u;
  UserManager::SetBlankLook(u);
  return u;
}

// The renderer comes first, so a machine without a headless context fails before any scene is
// built. The coach is built before PlaceBag runs, because PlaceBag reads the avatar's scale, and
// the bag before that, because it needs bagRadius_.
engine::Result<std::unique_ptr<PoseStudio>> PoseStudio::Create(const PoseRenderOptions& options) {
  auto renderer = engine::render::Renderer::createHeadless();
  if (!renderer) return renderer.error();
  // The constructor is private, which std::make_unique cannot reach.
  std::unique_ptr<PoseStudio> s(new PoseStudio());
  s->options_ = options;
  s->renderer_ = std::move(renderer.value());
  if (options.reduced) s->renderer_->setQuality(engine::render::Quality::Reduced);

  BuildFloor(s->assets_, s->scene_, 4.0f);
  if (options.bag) {
    PunchBagModel bag = BuildPunchBag(s->assets_, s->scene_);
    // A pointer into scene_, which the studio owns. It stays null when no bag is asked for, so
    // code using bag_ tests it first.
    s->bag_ = bag.root;
    s->bagRadius_ = bag.radius;
  }
  engine::render::Node& place = s->scene_.addChild("Coach");
  CoachModel model = BuildCoachModel(s->assets_, place, options.avatar);
  s->avatar_ = std::make_unique<AvatarController>(s->assets_, std::move(model));
  s->PlaceBag(options.bagDistance.value_or(coach::kLongRange));
  s->avatar_->Setup(options.look,
                    options.mirror ? MyConstants::STANCE_SOUTHPAW : MyConstants::STANCE_ORTHODOX);
  // Applied after Setup so that it overrides the gloves of the look; a negative value leaves them
  // alone.
  if (options.gloves >= 0) s->avatar_->SetGloves(options.gloves);

  float yaw = engine::anim::degToRad(options.cameraYaw);
  engine::render::Vec3 focus{0, options.focusHeight, 0.3f};
  s->camera_.target = focus;
  // The camera stands on a circle round the focus. With the defaults, yaw -58 and distance 3.4
  // give x = -2.88 and z = 0.3 + 1.80 = 2.10, in front of the coach on his right.
  s->camera_.position = {focus.x + std::sin(yaw) * options.cameraDistance, options.cameraHeight,
                         focus.z + std::cos(yaw) * options.cameraDistance};
  s->camera_.fovYDegrees = 36;
  s->lighting_.shadowFocus = {0, 0.9f, 0.4f};
  s->lighting_.shadowExtent = 1.8f;
  return s;
}

void PoseStudio::PlaceBag(float distance) {
  // Distances are the man's; a smaller figure reaches as much less far.
  const float scale = avatar_ ? avatar_->model().scale : 1.0f;
  // The node sits on the bag's axis, so the radius is added to bring the front surface to the
  // distance. At distance 1.0, scale 0.9 and radius 0.18 the axis is at z = 1.08.
  if (bag_) bag_->position = {0, 0, distance * scale + bagRadius_};
}

engine::Result<engine::render::RenderTargetId> PoseStudio::targetOf(int width, int height) {
  // The target is kept while the size stays the same, so all 18 cells of a contact sheet are drawn
  // into one.
  if (target_.valid() && targetWidth_ == width && targetHeight_ == height) return target_;
  if (target_.valid()) renderer_->destroyTarget(target_);
  auto t = renderer_->createTarget(width, height, options_.samples);
  if (!t) return t.error();
  target_ = *t;
  targetWidth_ = width;
  targetHeight_ = height;
  return target_;
}

engine::Result<Image> PoseStudio::Render(const engine::anim::Pose& pose, int width, int height) {
  auto t = targetOf(width, height);
  if (!t) return t.error();
  // The pose stays on the avatar after the call. Camera, lights and bag are taken as they stand,
  // so callers set them beforehand.
  avatar_->ApplyPose(pose);
  renderer_->render(assets_, scene_, camera_, lighting_, *t);
  return renderer_->readPixels(*t);
}

// Uses the root as sample leaves it, while ContactSheet sets it from rootAt, and leaves the bag
// and camera where they are.
engine::Result<Image> PoseStudio::RenderClip(const engine::anim::Clip& clip, float fraction) {
  engine::anim::Pose pose;
  clip.sample(fraction, pose);
  if (options_.mirror) pose = engine::anim::mirrored(pose);
  return Render(pose, options_.width, options_.height);
}

// The first "hit" event wins; later ones are ignored.
std::optional<float> HitFraction(const engine::anim::Clip& clip) {
  for (const auto& e : clip.events)
    if (e.name == "hit") return e.t;
  return std::nullopt;
}

engine::Result<Image> PoseStudio::ContactSheet(const engine::anim::Clip& clip,
                                               std::optional<float> hitFraction) {
  // The columns must match the number of times put into `at`, and the rows the entries of
  // viewNames.
  constexpr int cols = 6, rows = 3;
  // The default 720 x 900 gives cells of 360 x 450 and a sheet of 2160 x 1350.
  const int cellW = std::max(64, options_.width / 2);
  const int cellH = std::max(64, options_.height / 2);
  // A fraction given by the caller wins over the clip's own event.
  if (!hitFraction) hitFraction = HitFraction(clip);
  // A single motion: its start, the way in, the hit, the way back, in guard, the tail; a loop:
  // evenly over one period.
  std::vector<float> at;
  if (hitFraction && !clip.loop) {
    float h = *hitFraction;
    // A hit at 0.4 gives the frames 0, 0.24, 0.4, 0.52, 0.75 and 0.92.
    at = {0.0f, h * 0.6f, h, h + 0.12f, 0.75f, 0.92f};
  } else {
    // Steps of one sixth, from 0 to 5/6; 1 is left out because in a loop it is the start again.
    for (int i = 0; i < cols; ++i) at.push_back(static_cast<float>(i) / cols);
  }
  // An explicit distance wins, then the one known for the clip's name, then long range. The bag
  // stays there after the sheet is done.
  PlaceBag(
      options_.bagDistance.value_or(coach::BagDistance(clip.name).value_or(coach::kLongRange)));
  const engine::render::Camera saved = camera_;
  const bool bagShown = bag_ && bag_->activeSelf();
  // Floor work reaches far behind the root and a high kick far above: the side and top views
  // take in every frame's body (and the bag), pulled back only when the usual view is too tight.
  const float scale = avatar_ ? avatar_->model().scale : 1.0f;
  // Starting bounds for a standing figure, reaching to the back of the bag when it is shown. The
  // loop below can only widen them.
  float nearZ = bagShown ? bag_->position.z + bagRadius_ : 0.6f, farZ = -0.4f, topY = 1.9f;
  for (float t : at) {
    engine::anim::Pose pose;
    clip.sample(t, pose);
    pose.root = clip.rootAt(t, clip.loop);
    for (const auto& bone : engine::anim::modelTransforms(pose)) {
      // Bone positions are points inside the body, hence the margins added around them.
      nearZ = std::max(nearZ, bone.translation.z * scale + 0.15f);
      farZ = std::min(farZ, bone.translation.z * scale - 0.15f);
      topY = std::max(topY, bone.translation.y * scale + 0.3f);
    }
  }
  // Where a view looking across z at 4 m from `usual` leaves a body out, it looks at the body's
  // middle from as far as the body needs.
  auto frame = [&](float usual, float halfAt4) -> std::pair<float, float> {
    if (farZ >= usual - halfAt4 && nearZ <= usual + halfAt4) return {usual, 4.0f};
    // For 360 x 450 cells the side view covers z from -0.60 to 1.60 at 4 m. A body from -1.2 to
    // 1.4 does not fit, so the view centres on 0.1 and backs off to 4 * 1.3 / 1.10 = 4.7 m.
    return {(nearZ + farZ) / 2, std::max(4.0f, 4.0f * (nearZ - farZ) / 2 / halfAt4)};
  };
  // This angle must equal the fovYDegrees set for the views below, or the distances worked out
  // here would not fit the picture.
  const float tanHalf = std::tan(engine::anim::degToRad(38.0f) / 2);
  const float aspect = static_cast<float>(cellW) / static_cast<float>(cellH);
  auto [sideZ, sideDistance] = frame(0.5f, 4.0f * tanHalf * aspect);
  // Height can ask for more distance than width does: a topY of 3.0 needs 1.5 / 0.344 = 4.36 m,
  // while 1.9 is satisfied by the usual 4 m.
  sideDistance = std::max(sideDistance, topY / 2 / tanHalf);
  // Seen from above, z runs up the picture, so the half height counts and the aspect is left out.
  const auto [topZ, topDistance] = frame(0.45f, 4.0f * tanHalf);
  Image sheet(cellW * cols, cellH * rows);
  sheet.fill(20, 20, 24);
  const char* viewNames[rows] = {"front", "side", "above"};
  for (int view = 0; view < rows; ++view) {
    // Front: across the bag into the coach's face, the bag hidden; side: from the coach's left
    // with the bag in view; above: looking down, the bag at the top.
    engine::render::Vec3 focus{0, 0.95f, 0.35f};
    camera_.up = {0, 1, 0};
    camera_.fovYDegrees = 38;
    if (view == 0) {
      camera_.position = {0.35f, 1.25f, 4.0f};
    } else if (view == 1) {
      focus.z = sideZ;
      camera_.position = {sideDistance, 1.15f, sideZ - 0.05f};
    } else {
      focus = {0, 0.6f, topZ};
      camera_.position = {0.0f, 0.6f + topDistance, topZ + 0.05f};
      // Looking down, the usual up vector would lie almost along the line of sight and could not
      // fix the picture's turn.
      camera_.up = {0, 0, 1};
    }
    camera_.target = focus;
    // In the front view the bag would stand between camera and coach. A bag that was already
    // hidden stays hidden in every view.
    if (bag_) bag_->setActive(bagShown && view != 0);
    for (int i = 0; i < cols; ++i) {
      engine::anim::Pose pose;
      clip.sample(at[static_cast<std::size_t>(i)], pose);
      // The same root as in the measuring loop above, so the body stays inside the bounds found
      // there. It is set before mirroring, so that mirrored() receives the final pose.
      pose.root = clip.rootAt(at[static_cast<std::size_t>(i)], clip.loop);
      if (options_.mirror) pose = engine::anim::mirrored(pose);
      auto img = Render(pose, cellW, cellH);
      if (!img) return img.error();
      int x = i * cellW, y = view * cellH;
      sheet.blit(*img, x, y);
      // In a single motion the hit's own column matches exactly. In a loop a column is marked only
      // if the hit falls on one of the even steps, such as 0.5 on the fourth.
      const bool isHit =
          hitFraction && std::fabs(at[static_cast<std::size_t>(i)] - *hitFraction) < 1e-4f;
      char label[96];
      // A long clip name is cut to fit; snprintf still ends the text with a zero.
      std::snprintf(label, sizeof label, "%s %s t=%.2f%s", clip.name.c_str(), viewNames[view],
                    static_cast<double>(at[static_cast<std::size_t>(i)]), isHit ? "  HIT" : "");
      DrawLabel(sheet, x + 8, y + 8, label, std::max(1, cellW / 200));
      // Drawn before the thin grey line, which then covers its outermost pixel. A 360 pixel cell
      // gets an orange border 6 pixels thick.
      if (isHit) sheet.drawBorder(x, y, cellW, cellH, std::max(4, cellW / 60), 255, 140, 0);
      sheet.drawBorder(x, y, cellW, cellH, 1, 60, 60, 66);
    }
  }
  if (bag_) bag_->setActive(bagShown);
  camera_ = saved;
  return sheet;
}

// Builds a whole studio for one picture; for many pictures, keep one PoseStudio and call it
// repeatedly, as RunPoseJob does for a folder.
engine::Result<Image> RenderPose(const engine::anim::Clip& clip, float fraction,
                                 const PoseRenderOptions& options) {
  auto studio = PoseStudio::Create(options);
  if (!studio) return studio.error();
  return (*studio)->RenderClip(clip, fraction);
}

engine::Result<Image> RenderContactSheet(const engine::anim::Clip& clip,
                                         std::optional<float> hitFraction,
                                         const PoseRenderOptions& options) {
  auto studio = PoseStudio::Create(options);
  if (!studio) return studio.error();
  return (*studio)->ContactSheet(clip, hitFraction);
}

namespace {

std::optional<float> CatalogueHit(const std::filesystem::path& resourcesDir,
                                  const std::string& name) {
  if (resourcesDir.empty()) return std::nullopt;
  auto info = AnimInfo::Load(engine::Resources(resourcesDir));
  // A missing catalogue is only a warning: the sheet can still be made, with evenly spaced frames
  // if no hit is known.
  if (!info) {
    engine::log::warn("posesheet: no animation catalogue: {}", info.message());
    return std::nullopt;
  }
  // Zero or less counts as no hit.
  if (auto f = info->GetHitSoundPercent(name); f && *f > 0) return *f;
  return std::nullopt;
}

}  // namespace

engine::Result<void> RunPoseJob(const PoseJob& job) {
  if (!job.allInto.empty()) {
    // Every clip of the folder, one studio for all of them.
    auto folder = engine::anim::loadClipFolder(job.clipsDir);
    // Files that fail to load are reported and skipped; the job fails only when no clip is left.
    for (const auto& e : folder.errors) engine::log::warn("posesheet: {}", e);
    if (folder.clips.empty())
      return engine::fail("posesheet: no clips in " + job.clipsDir.string());
    std::error_code ec;
    std::filesystem::create_directories(job.allInto, ec);
    auto studio = PoseStudio::Create(job.options);
    if (!studio) return studio.error();
    // The first sheet that fails to render or write ends the job, and pictures already written
    // stay.
    for (const auto& [name, clip] : folder.clips) {
      std::optional<float> hit = HitFraction(*clip);
      if (!hit) hit = CatalogueHit(job.resourcesDir, name);
      auto img = (*studio)->ContactSheet(*clip, hit);
      if (!img) return img.error();
      if (auto w = engine::render::writePng(job.allInto / (name + ".png"), *img); !w) return w;
    }
    return {};
  }
  // Clip names come from the command line: a bare name only, never a path.
  const std::string& n = job.clipName;
  bool plain = !n.empty() && n.find('/') == std::string::npos &&
               n.find('\\') == std::string::npos && n != "." && n != "..";
  if (!plain) return engine::fail("posesheet: not a clip name: \"" + n + "\"");
  auto clip = engine::anim::Clip::load(job.clipsDir / (n + ".json"));
  if (!clip) return clip.error();
  if (job.fraction && (*job.fraction < 0 || *job.fraction > 1))
    return engine::fail("posesheet: the fraction must be from 0 to 1");
  std::optional<float> hit = HitFraction(*clip);
  // Only a contact sheet uses the hit, so the catalogue is not read for a single pose.
  if (!job.fraction && !hit) hit = CatalogueHit(job.resourcesDir, n);
  PoseRenderOptions options = job.options;
  // RenderPose does not look up the movement's distance itself, so it is filled in here from the
  // file's name.
  if (!options.bagDistance) options.bagDistance = coach::BagDistance(n).value_or(coach::kLongRange);
  auto img = job.fraction ? RenderPose(*clip, *job.fraction, options)
                          : RenderContactSheet(*clip, hit, options);
  if (!img) return img.error();
  return engine::render::writePng(job.out, *img);
}

void DrawLabel(Image& image, int x, int y, const std::string& text, int scale) {
  // A quad takes 64 bytes, four vertices of 16, so 270 bytes hold about four quads a character;
  // the extra 64 leave room for one more.
  std::vector<char> buffer(text.size() * 270 + 64);
  std::string copy = text;
  int quads = stb_easy_font_print(0, 0, copy.data(), nullptr, buffer.data(),
                                  static_cast<int>(buffer.size()));
  int w = stb_easy_font_width(copy.data()) * scale, h = stb_easy_font_height(copy.data()) * scale;
  // A dark box behind the text keeps it readable on any background.
  for (int py = y - 3; py < y + h + 3; ++py)
    for (int px = x - 4; px < x + w + 4; ++px) {
      // Clipped pixel by pixel, so a label may hang over the image's edge.
      if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
      std::uint8_t* p = image.pixel(px, py);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(p[c] / 4);
    }
  // Must keep the 16-byte layout that stb_easy_font writes, since the buffer is read through it.
  struct V {
    float x, y, z;
    unsigned char c[4];
  };
  const V* v = reinterpret_cast<const V*>(buffer.data());
  for (int q = 0; q < quads; ++q) {
    const V* quad = v + q * 4;
    // Corners 0 and 2 are opposite, top left and bottom right, and are enough for an upright
    // rectangle.
    int x0 = x + static_cast<int>(quad[0].x * static_cast<float>(scale));
    int y0 = y + static_cast<int>(quad[0].y * static_cast<float>(scale));
    int x1 = x + static_cast<int>(quad[2].x * static_cast<float>(scale));
    int y1 = y + static_cast<int>(quad[2].y * static_cast<float>(scale));
    for (int py = y0; py < y1; ++py)
      for (int px = x0; px < x1; ++px) {
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
        std::uint8_t* p = image.pixel(px, py);
        p[0] = p[1] = p[2] = 240;
        p[3] = 255;
      }
  }
}

}  // namespace kavro
