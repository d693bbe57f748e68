// Pictures of the coach in a movement, rendered headless: one pose at a clip fraction, or a
// contact sheet of a clip's frames from the front, the side and above with the hit frame framed
// in colour and the bag where the movement is thrown at it. For checking clips by eye and for the
// movement pictures; runs without a display.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/coach/avatar_controller.h"
#include "app/coach/coach_models.h"
#include "app/users/user.h"
#include "engine/anim/clip.h"
#include "engine/core/result.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"

namespace kavro {

/// A new profile's look: skin 1, short hair, red T-shirt, black shorts, boots and gloves.
User DefaultLook();

struct PoseRenderOptions {
  int width = 720;
  int height = 900;
  int avatar = AVATAR_MAN;
  /// The look (parts and colours).
  User look = DefaultLook();
  /// 1 boxing gloves, 0 bare hands, -1 the look's own choice.
  int gloves = 1;
  /// Southpaw: the clip is mirrored.
  bool mirror = false;
  bool bag = true;
  /// Camera around the coach, degrees from straight in front (+Z) toward the coach's right
  /// (-X); 0 looks at the coach's face across the bag.
  float cameraYaw = -58;
  float cameraDistance = 3.4f;
  float cameraHeight = 1.35f;
  /// The point the camera looks at, height above the floor.
  float focusHeight = 1.0f;
  int samples = 4;
  /// The renderer's reduced graphics (no shadow map, occlusion or glow): much cheaper on a
  /// software renderer, enough for checking movements.
  bool reduced = false;
  /// The bag's front surface this far in front of the coach's root; when unset, the distance
  /// the clip's movement is thrown from.
  std::optional<float> bagDistance;
};

/// A coach, bag and floor ready to be posed and rendered again and again.
class PoseStudio {
 public:
  /// Fails when no headless GL context can be made.
  static engine::Result<std::unique_ptr<PoseStudio>> Create(const PoseRenderOptions& options);

  engine::Result<engine::render::Image> Render(const engine::anim::Pose& pose, int width,
                                               int height);
  engine::Result<engine::render::Image> RenderClip(const engine::anim::Clip& clip, float fraction);
  /// Six frames (around the hit of a single motion, evenly over a loop) in columns, seen from
  /// the front, the coach's left side and above in three rows, each labelled with its fraction;
  /// the frames at the hit fraction (the clip's "hit" event unless given) get an orange border.
  /// Cells are half the options' size.
  engine::Result<engine::render::Image> ContactSheet(const engine::anim::Clip& clip,
                                                     std::optional<float> hitFraction);
  /// Puts the bag's front surface `distance` in front of the coach's root.
  void PlaceBag(float distance);

  AvatarController& avatar() { return *avatar_; }
  engine::render::Camera& camera() { return camera_; }
  engine::render::Lighting& lighting() { return lighting_; }
  engine::render::Renderer& renderer() { return *renderer_; }

 private:
  PoseStudio() = default;
  engine::Result<engine::render::RenderTargetId> targetOf(int width, int height);

  PoseRenderOptions options_;
  std::unique_ptr<engine::render::Renderer> renderer_;
  engine::render::Assets assets_;
  engine::render::Node scene_{"Scene"};
  std::unique_ptr<AvatarController> avatar_;
  engine::render::Camera camera_;
  engine::render::Lighting lighting_;
  engine::render::Node* bag_ = nullptr;
  float bagRadius_ = 0;
  engine::render::RenderTargetId target_;
  int targetWidth_ = 0, targetHeight_ = 0;
};

/// The hit fraction of a clip: its "hit" event, if it has one.
std::optional<float> HitFraction(const engine::anim::Clip& clip);

engine::Result<engine::render::Image> RenderPose(const engine::anim::Clip& clip, float fraction,
                                                 const PoseRenderOptions& options);
engine::Result<engine::render::Image> RenderContactSheet(const engine::anim::Clip& clip,
                                                         std::optional<float> hitFraction,
                                                         const PoseRenderOptions& options);

/// What the command line asks for: the clip `clipName` from `clipsDir` ("<name>.json"), one
/// pose at `fraction` or, without one, the contact sheet, written as PNG to `out`. The sheet's hit
/// frame is the clip's "hit" event, else the movement's hit fraction in the animation catalogue
/// of `resourcesDir` (when given). With `allInto` set, the contact sheet of every clip of the
/// folder is written there as "<name>.png" instead.
struct PoseJob {
  std::filesystem::path clipsDir;
  std::filesystem::path resourcesDir;
  std::string clipName;
  std::optional<float> fraction;
  std::filesystem::path out;
  std::filesystem::path allInto;
  PoseRenderOptions options;
};
engine::Result<void> RunPoseJob(const PoseJob& job);

/// Draws text with a small built-in font into an image (white on a dark box), `scale` pixels per
/// font unit.
void DrawLabel(engine::render::Image& image, int x, int y, const std::string& text, int scale);

}  // namespace kavro
