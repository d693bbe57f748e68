// The frame loop.
#include "app/shell/run_loop.h"

#include <chrono>
#include <thread>
#include <utility>

#include "app/shell/app_services.h"
#include "engine/core/log.h"
#include "engine/platform/clock.h"
#include "engine/platform/window.h"
#include "engine/render/image.h"
#include "engine/scene/runtime.h"

namespace kavro {

// Drives one frame per step() call: input first, then simulated time, services, the runtime's
// frame, drawing and presenting, with an optional sleep to hold the frame rate. Each plugged-in
// part may be null and its stage is then skipped; only the clock and the sleep get system
// defaults. A quit from the window, the owner or the runtime ends the run through step()'s return
// value.
RunLoop::RunLoop(Parts parts) : parts_(std::move(parts)) {
  if (parts_.window) applyScreen();
  if (!parts_.now)
    parts_.now = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  if (!parts_.sleep)
    parts_.sleep = [](double seconds) {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
}

bool RunLoop::quitRequested() const {
  return quit_ || (parts_.runtime && parts_.runtime->quitRequested());
}

void RunLoop::applyScreen() {
  if (!parts_.runtime) return;
  // What the scenes know of the screen: its pixels, and the density they come at.
  const auto drawable = parts_.window->drawableSize();
  // The density scales from 96: a display scale of 1.5 gives 144. It is computed again on each
  // resize.
  parts_.runtime->screen() =
      engine::Screen{drawable.width, drawable.height, 96.0f * parts_.window->displayScale()};
}

void RunLoop::takeInput() {
  if (!parts_.window) return;
  // Drains the whole queue. A quit does not stop it, so onEvent still receives that event and
  // those behind it.
  while (auto event = parts_.window->pollEvent()) {
    if (event->type == engine::platform::EventType::Quit) quit_ = true;
    if (event->type == engine::platform::EventType::Resized) applyScreen();
    if (onEvent) onEvent(*event);
  }
}

bool RunLoop::step() {
  if (quitRequested()) return false;
  takeInput();
  // Time moves before the services and the runtime run, so both work at the new frame's time.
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
    // A successful present clears the flag, so a later failure is logged again.
    presentFailed_ = !shown;
  }
  if (parts_.paced && parts_.runtime) pace();
  ++frames_;
  return !quitRequested();
}

void RunLoop::pace() {
  const int fps = parts_.runtime->time().targetFrameRate();
  if (fps <= 0) return;
  const double period = 1.0 / fps;
  const double now = parts_.now();
  if (frameStart_ >= 0 && now < frameStart_ + period) {
    parts_.sleep(frameStart_ + period - now);
    // At 50 frames per second the period is 0.02 s: a frame due at 10.00 and finished at 10.015
    // sleeps 0.005, and the next is due at 10.02. Adding the period instead of reading the clock
    // keeps oversleeping from piling up.
    frameStart_ += period;
  } else {
    // A frame that ran long starts the count again rather than rushing the next ones.
    frameStart_ = now;
  }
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
