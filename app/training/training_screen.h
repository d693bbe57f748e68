// What the window shows of a run: the active scene's stage (the coach at the bag in its scenery,
// from the camera rig's camera) rendered in 3D, the scenes' panels drawn over it. It draws into
// the window's GL context and is made once per window.
#pragma once

#include <memory>

#include "engine/core/result.h"
#include "engine/render/renderer.h"

namespace engine {
class Resources;
namespace platform {
class Window;
}
}  // namespace engine

namespace kavro {

class UiScreen;

class TrainingScreen {
 public:
  static engine::Result<std::unique_ptr<TrainingScreen>> create(engine::platform::Window& window,
                                                                const engine::Resources& resources);
  ~TrainingScreen();

  /// Draws the frame onto the window's screen (the caller presents it).
  void draw();
  engine::render::Renderer& renderer() { return *renderer_; }
  UiScreen& ui() { return *ui_; }
  /// The last frame's 3D statistics (none drawn: zero).
  const engine::render::FrameStats& stage() const { return stats_; }

 private:
  TrainingScreen() = default;
  engine::platform::Window* window_ = nullptr;
  std::unique_ptr<engine::render::Renderer> renderer_;
  std::unique_ptr<UiScreen> ui_;
  engine::render::RenderTargetId target_;
  int targetWidth_ = 0, targetHeight_ = 0;
  const engine::render::Assets* drawnAssets_ = nullptr;
  engine::render::FrameStats stats_;
};

}  // namespace kavro
