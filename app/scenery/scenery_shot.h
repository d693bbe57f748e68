// Pictures of a scenery with the coach at the bag, rendered headless from a named view: for
// looking at the sceneries from a terminal and for the benchmarks.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/coach/avatar_controller.h"
#include "app/scenery/scenery.h"
#include "app/users/user.h"
#include "engine/anim/clip.h"
#include "engine/core/result.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"

namespace kavro {

struct SceneryShotOptions {
  std::string scenery{kBoxingGymScene};
  std::string view = "side";
  int width = 1280;
  int height = 720;
  bool reducedGraphics = false;
  int avatar = AVATAR_MAN;
  /// The look; a new profile's when left empty.
  std::optional<User> look;
  /// A users-file profile (JSON) to take the look from instead, read when the shot is made.
  std::filesystem::path lookFile;
  bool southpaw = false;
  /// The movement the coach is caught in (a clip of `clipsDir`) and where in it.
  std::string movement = "GUARD";
  float fraction = 0.5f;
  std::filesystem::path clipsDir;
  /// Seconds into the scenery's own motion (the sea's waves).
  float time = 3;
  int samples = 4;
};

/// A scenery with the coach, ready to be rendered again and again.
class SceneryStudio {
 public:
  /// Fails for an unknown scenery or view, or when no headless GL context can be made.
  static engine::Result<std::unique_ptr<SceneryStudio>> Create(const SceneryShotOptions& options);

  /// Poses the coach (a clip at a fraction; the bind pose without a clip) and renders.
  engine::Result<engine::render::Image> Render(const engine::anim::Clip* clip, float fraction);

  Scenery& scenery() { return *scenery_; }
  engine::render::Renderer& renderer() { return *renderer_; }
  engine::render::Camera& camera() { return camera_; }

 private:
  SceneryStudio() = default;
  SceneryShotOptions options_;
  std::unique_ptr<engine::render::Renderer> renderer_;
  engine::render::Assets assets_;
  engine::render::Node scene_{"Scene"};
  std::unique_ptr<Scenery> scenery_;
  std::unique_ptr<AvatarController> avatar_;
  engine::render::Camera camera_;
  engine::render::RenderTargetId target_;
};

/// What `kavro --scenery-shot` does: the picture written as PNG to `out`.
engine::Result<void> RunSceneryShot(const SceneryShotOptions& options,
                                    const std::filesystem::path& out);

}  // namespace kavro
