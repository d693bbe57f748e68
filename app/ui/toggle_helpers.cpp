// MultiGraphicToggle, ToggleController, ShowInPlatform.
#include "app/ui/toggle_helpers.h"

#include <algorithm>

#if defined(__APPLE__)
#include <TargetConditionals.h>
#endif

namespace kavro {

using engine::ui::Toggle;

namespace {
// A fading toggle's graphics take this long to cross-fade.
constexpr float kFadeSeconds = 0.1f;
}  // namespace

void MultiGraphicToggle::awake() {
  // On a widget that is not a Toggle this stays null, and the other methods then do nothing.
  toggle = dynamic_cast<Toggle*>(&widget());
  if (!toggle) return;
  // The handler captures this, so its id is kept for onDestroy() to disconnect it before the
  // component is gone.
  listener_ = toggle->onValueChanged.connect([this](bool) { Apply(true); });
  Apply(false);
}

void MultiGraphicToggle::onDestroy() {
  if (toggle && listener_) toggle->onValueChanged.disconnect(listener_);
}

// Either switches whole widgets on and off, or works on alpha alone, leaving their active state as
// it was.
void MultiGraphicToggle::Apply(bool animate) {
  if (!toggle) return;
  const bool on = toggle->isOn();
  if (togglesActive) {
    for (auto* g : activeGraphics)
      if (g) g->setActive(on);
    for (auto* g : defaultGraphics)
      if (g) g->setActive(!on);
    return;
  }
  // Set afresh on each call, so an immediate Apply(false), as from onEnable(), also cancels a fade
  // still running.
  fading_ = animate && toggle->transition == Toggle::Transition::Fade;
  if (fading_) return;  // update() moves them
  for (auto* g : activeGraphics)
    if (g) g->alpha = on ? 1.0f : 0.0f;
  for (auto* g : defaultGraphics)
    if (g) g->alpha = on ? 0.0f : 1.0f;
}

// Reads the toggle's state every frame, so a flip during a fade turns round from the alpha reached
// so far.
void MultiGraphicToggle::update(const engine::ui::FrameTime& t) {
  if (!fading_ || !toggle) return;
  const bool on = toggle->isOn();
  // A full fade covers an alpha range of 1: with realDt 0.016 the step is 0.16, and the seventh
  // frame reaches the target.
  const float step = static_cast<float>(t.realDt) / kFadeSeconds;
  bool done = true;
  auto move = [&](engine::ui::Widget* g, float target) {
    if (!g) return;
    // Clamping to the target makes alpha land on it exactly, which the equality test below relies
    // on to end the fade.
    g->alpha =
        g->alpha < target ? std::min(target, g->alpha + step) : std::max(target, g->alpha - step);
    done = done && g->alpha == target;
  };
  for (auto* g : activeGraphics) move(g, on ? 1.0f : 0.0f);
  for (auto* g : defaultGraphics) move(g, on ? 0.0f : 1.0f);
  if (done) fading_ = false;
}

void ToggleController::awake() {
  toggle = dynamic_cast<Toggle*>(&widget());
  if (!toggle) return;
  listener_ = toggle->onValueChanged.connect([this](bool) { Apply(); });
}

void ToggleController::onDestroy() {
  if (toggle && listener_) toggle->onValueChanged.disconnect(listener_);
}

// The picture is active exactly while the toggle is off. Without a toggle or a picture nothing
// changes.
void ToggleController::Apply() {
  if (toggle && desactivateImage) desactivateImage->setActive(!toggle->isOn());
}

std::optional<ShowInPlatform::Platform> ShowInPlatform::pretend;

// A value in pretend wins; otherwise the platform is fixed when the code is compiled.
ShowInPlatform::Platform ShowInPlatform::Running() {
  if (pretend) return *pretend;
#if defined(__ANDROID__)
  return Platform::Android;
#elif defined(__APPLE__)
#if TARGET_OS_IPHONE
  return Platform::IPhone;
#else
  return Platform::OSX;
#endif
#else
  return Platform::Other;
#endif
}

void ShowInPlatform::start() {
  bool show = windows;
  switch (Running()) {
    case Platform::IPhone:
      show = iOS;
      break;
    case Platform::Android:
      show = android;
      break;
    case Platform::OSX:
      show = OSX;
      break;
    case Platform::Other:
      show = windows;
      break;
  }
  // Sets the state both ways, so a component with all four flags false hides its widget on every
  // platform.
  widget().setActive(show);
}

}  // namespace kavro
