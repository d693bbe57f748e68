// The frame loop.
#include "app/shell/run_loop.h"

#include "app/shell/app_services.h"
#include "engine/core/log.h"
#include "engine/platform/clock.h"
#include "engine/platform/window.h"
#include "engine/render/image.h"
#include "engine/scene/runtime.h"

namespace kavro {

RunLoop::RunLoop(Parts parts) : parts_(parts) {
  if (parts_.window) applyScreen();
}

bool RunLoop::quitRequested() const {
  return quit_ || (parts_.runtime && parts_.runtime->quitRequested());
}

void RunLoop::applyScreen() {
  if (!parts_.runtime) return;
  // What the scenes know of the screen: its pixels, and the density they come at.
  const auto drawable = parts_.window->drawableSize();
  parts_.runtime->screen() =
      engine::Screen{drawable.width, drawable.height, 96.0f * parts_.window->displayScale()};
}

void RunLoop::takeInput() {
  if (!parts_.window) return;
  while (auto event = parts_.window->pollEvent()) {
    if (event->type == engine::platform::EventType::Quit) quit_ = true;
    if (event->type == engine::platform::EventType::Resized) applyScreen();
    if (onEvent) onEvent(*event);
  }
}

bool RunLoop::step() {
  if (quitRequested()) return false;
  takeInput();
  if (parts_.simulatedClock) parts_.simulatedClock->advance(parts_.frameSeconds);
  if (parts_.services) parts_.services->Poll();
  if (parts_.runtime) parts_.runtime->frame();
  if (parts_.window) {
    if (parts_.runtime) parts_.window->setKeepAwake(parts_.runtime->time().keepScreenAwake());
    if (onDraw) onDraw();
    if (onDrawn) onDrawn();
    auto shown = parts_.window->present();
    // Said once: a screen that cannot present usually cannot from then on.
    if (!shown && !presentFailed_) engine::log::warn("RunLoop.Present -- {}", shown.message());
    presentFailed_ = !shown;
  }
  ++frames_;
  return !quitRequested();
}

engine::Result<void> RunLoop::Screenshot(engine::platform::Window& window,
                                         const std::filesystem::path& png) {
  if (!window.gl()) return engine::fail("screenshot: the window has no screen");
  auto pixels = window.gl()->readScreen();
  if (!pixels) return pixels.error();
  engine::render::Image image;
  image.width = pixels->width;
  image.height = pixels->height;
  image.rgba = std::move(pixels->rgba);
  return engine::render::writePng(png, image);
}

}  // namespace kavro
