// Components that follow a toggle or the platform: graphics that switch (or cross-fade) with a
// toggle's state, a picture shown while a toggle is off, objects shown on some platforms only.
#pragma once

#include <optional>
#include <vector>

#include "engine/core/signal.h"
#include "engine/ui/controls.h"

namespace kavro {

class MultiGraphicToggle : public engine::ui::Component {
 public:
  std::vector<engine::ui::Widget*> defaultGraphics;  ///< shown while off
  std::vector<engine::ui::Widget*> activeGraphics;   ///< shown while on
  /// Shows and hides the graphics; without it they cross-fade their transparency.
  bool togglesActive = false;
  engine::ui::Toggle* toggle = nullptr;

  /// Sets the graphics to the toggle's state (faded when the toggle fades and `animate`).
  void Apply(bool animate);

 protected:
  void awake() override;
  void onEnable() override { Apply(false); }
  void update(const engine::ui::FrameTime& t) override;
  void onDestroy() override;

 private:
  engine::Signal<bool>::Id listener_ = 0;
  bool fading_ = false;
};

class ToggleController : public engine::ui::Component {
 public:
  engine::ui::Toggle* toggle = nullptr;
  engine::ui::Widget* activateImage = nullptr;  ///< not switched
  engine::ui::Widget* desactivateImage = nullptr;

 protected:
  void awake() override;
  void onEnable() override { Apply(); }
  void onDestroy() override;

 private:
  void Apply();
  engine::Signal<bool>::Id listener_ = 0;
};

class ShowInPlatform : public engine::ui::Component {
 public:
  enum class Platform { IPhone, Android, OSX, Other };

  bool iOS = false;
  bool android = false;
  bool OSX = false;
  bool windows = false;  ///< every other platform (the desktop Linux app among them)

  /// The platform the app runs on; tests may pretend another.
  static Platform Running();
  static std::optional<Platform> pretend;

 protected:
  void start() override;
};

}  // namespace kavro
