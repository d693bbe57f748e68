// The UI of the scenes on the screen. Each scene object that shows panels carries a CanvasHost
// (its own widget tree, laid out and updated with the scene's frames); the live hosts are drawn
// in their sorting order over whatever the scene drew below them, and the window's input goes to
// the topmost host that is shown. UiScreen draws them with the fonts and the 2D renderer in the
// window's GL context. Headless tests use the hosts without a screen: they lay out, tick and
// take pressed buttons all the same.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "engine/core/result.h"
#include "engine/draw2d/draw_list.h"
#include "engine/platform/input.h"
#include "engine/scene/object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/input.h"

namespace engine {
class Resources;
namespace draw2d {
class GlRenderer;
}
namespace text {
class Fonts;
}
namespace ui {
class FontMeasurer;
}
}  // namespace engine

namespace kavro {

/// A platform event as the widget tree takes it; nothing for events the tree does not use
/// (window changes, focus).
std::optional<engine::ui::InputEvent> toUiInput(const engine::platform::Event& event);

/// A widget tree of a scene object, drawn over the scene.
class CanvasHost : public engine::Component {
 public:
  /// Higher orders draw on top (and get the input first): the scene's panels at 0, the loading
  /// screen above them.
  explicit CanvasHost(int sortingOrder = 0);
  ~CanvasHost() override;

  engine::ui::Canvas& canvas() { return canvas_; }
  int sortingOrder() const { return sortingOrder_; }
  /// Whether anything of the tree is shown (an empty or hidden root lets input through).
  bool shown() const;

  /// The live hosts, lowest sorting order first (creation order among equals).
  static std::vector<CanvasHost*> live();
  /// The topmost shown host, which takes the window's input; null when none is shown.
  static CanvasHost* inputTarget();
  /// What every host lays its text out with (null: texts measure nothing, as in tests), and
  /// how many screen pixels a window point has.
  static void setScreen(const engine::ui::TextMeasurer* measurer, float pixelsPerPoint);
  /// Hands a window event to the topmost shown host; false when no host took it.
  static bool dispatch(const engine::ui::InputEvent& event);

  /// Sizes follow the screen's shorter side (720 units), as the training screens do, so a
  /// panel reads the same in portrait and landscape; off: the scaler as set.
  bool shorterSide = true;

 protected:
  void awake() override;
  void lateUpdate() override;
  void onDestroy() override;

 private:
  engine::ui::Canvas canvas_;
  int sortingOrder_;
  long serial_;
};

/// Draws the live hosts' trees onto a screen: owns the fonts, the text measurer and the 2D
/// renderer of one GL context (which must be current whenever it draws).
class UiScreen {
 public:
  static engine::Result<std::unique_ptr<UiScreen>> create(const engine::Resources& resources);
  ~UiScreen();

  engine::text::Fonts& fonts() { return *fonts_; }
  const engine::ui::FontMeasurer& measurer() const { return *measurer_; }
  engine::draw2d::GlRenderer& renderer() { return *renderer_; }

  /// Makes this screen's fonts the ones every canvas lays text out with.
  void install(float pixelsPerPoint);
  /// Draws every live host, in order, into the framebuffer (0: the window's), keeping what is
  /// there already.
  void draw(unsigned framebuffer, int pixelWidth, int pixelHeight);

 private:
  UiScreen() = default;
  std::unique_ptr<engine::text::Fonts> fonts_;
  std::unique_ptr<engine::ui::FontMeasurer> measurer_;
  std::unique_ptr<engine::draw2d::GlRenderer> renderer_;
  engine::draw2d::DrawList list_;
};

}  // namespace kavro
