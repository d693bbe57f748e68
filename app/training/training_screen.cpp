// The window's picture of a run.
#include "app/training/training_screen.h"

#include "app/shell/ui_screen.h"
#include "app/training/cine_machine.h"
#include "app/training/game_controller.h"
#include "app/training/training_scene.h"
#include "engine/core/log.h"
#include "engine/draw2d/gl/renderer2d.h"
#include "engine/platform/window.h"
#include "engine/scene/runtime.h"

namespace kavro {

engine::Result<std::unique_ptr<TrainingScreen>> TrainingScreen::create(
    engine::platform::Window& window, const engine::Resources& resources) {
  if (!window.gl()) return engine::fail("the window has no screen to draw on");
  // The renderer and the panels' screen are created below in whichever context is current, so this
  // has to succeed first.
  if (!window.gl()->makeCurrent())
    return engine::fail("cannot make the window's GL context current");
  std::unique_ptr<TrainingScreen> s(new TrainingScreen());
  s->window_ = &window;
  auto renderer = engine::render::Renderer::create(*window.gl());
  if (!renderer) return renderer.error();
  s->renderer_ = std::move(renderer).value();
  auto ui = UiScreen::create(resources);
  if (!ui) return ui.error();
  s->ui_ = std::move(ui).value();
  const auto size = window.size();
  const auto drawable = window.drawableSize();
  // Pixels per window unit: a window 1280 wide with a drawable of 2560 gives 2. A width of zero
  // falls back to 1 instead of dividing by it.
  s->ui_->install(size.width > 0 ? static_cast<float>(drawable.width) / size.width : 1.0f);
  // The raw pointer stays right when the unique_ptr is moved to the caller, and the destructor
  // clears the listener before the object goes. Freeing uploads needs the context current, hence
  // the check inside.
  TrainingStage::setOnGone([raw = s.get()](const engine::render::Assets& assets) {
    if (raw->window_->gl() && raw->window_->gl()->makeCurrent())
      raw->renderer_->forgetAssets(assets);
    if (raw->drawnAssets_ == &assets) raw->drawnAssets_ = nullptr;
  });
  return s;
}

TrainingScreen::~TrainingScreen() {
  // First the listener, so no stage can call into a half-destroyed screen; then the context, the
  // target while its renderer still lives, and the renderer last.
  TrainingStage::setOnGone({});
  if (window_ && window_->gl()) window_->gl()->makeCurrent();
  if (renderer_ && target_.valid()) renderer_->destroyTarget(target_);
  ui_.reset();
  renderer_.reset();
}

void TrainingScreen::draw() {
  auto* gl = window_->gl();
  if (!gl || !gl->makeCurrent()) return;
  const auto screen = gl->screenSize();
  const int w = screen.width, h = screen.height;
  // Reset up front, so a frame without a stage reports zeros and not the previous frame's numbers.
  stats_ = {};
  TrainingStage* stage = FindTrainingStage();
  bool drew = false;
  if (stage && stage->camera && w > 0 && h > 0) {
    // The target is kept between frames and made again just when the screen's size changes.
    if (!target_.valid() || w != targetWidth_ || h != targetHeight_) {
      if (target_.valid()) renderer_->destroyTarget(target_);
      auto target = renderer_->createTarget(w, h, 4);
      if (!target) {
        engine::log::error("TrainingScreen.Draw -- {}", target.message());
        return;
      }
      target_ = target.value();
      targetWidth_ = w;
      targetHeight_ = h;
    }
    drawnAssets_ = &stage->assets;
    auto* game = FindGameController();
    renderer_->setQuality(game && !game->mainCamera.shadows ? engine::render::Quality::Reduced
                                                            : engine::render::Quality::Full);
    renderer_->render(stage->assets, stage->root, stage->camera->camera(), stage->lighting,
                      target_);
    stats_ = renderer_->lastFrame();
    // If the copy to the screen fails, `drew` stays false and the background is cleared as if
    // there were no stage.
    drew = static_cast<bool>(renderer_->drawToScreen(target_));
  }
  // Nothing of a stage: the app's background colour.
  const std::optional<engine::draw2d::Color> clear =
      drew ? std::nullopt : std::optional<engine::draw2d::Color>{{0.055f, 0.059f, 0.071f, 1}};
  if (clear) {
    // An empty list draws nothing; the call is made for its clear colour.
    engine::draw2d::DrawList none;
    ui_->renderer().draw(none, {gl->screenFramebuffer(), w, h, clear});
  }
  ui_->draw(gl->screenFramebuffer(), w, h);
}

}  // namespace kavro
