// The app's UI on a window: the canvas with the theme, fonts and a panel (the gallery until the
// menu scene exists), fed from the window's events, drawn each frame with the 2D renderer, its
// layout and theme files reloaded when they change (--watch), driven by a script (--script),
// photographed (--screenshot). UiHost is the same for the app, its tests (a null window) and
// headless pictures (an offscreen screen).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/gallery/gallery.h"
#include "engine/core/localization.h"
#include "engine/core/resources.h"
#include "engine/draw2d/draw_list.h"
#include "engine/platform/window.h"
#include "engine/text/fonts.h"
#include "engine/ui/draw.h"
#include "engine/ui/driver.h"
#include "engine/ui/layout_file.h"

namespace engine::draw2d {
class GlRenderer;
}

namespace kavro {

/// Where the layout files and the theme are: $KAVRO_UI, else "ui" in the resources folder,
/// else "ui" beside it (the source tree's assets/ui).
std::filesystem::path UiFolder(const engine::Resources& resources);

struct UiHostOptions {
  std::filesystem::path resourcesDir;  ///< empty: the default resources
  std::string themeVariant = "dark";
  float textScale = 1;
  bool reducedMotion = false;
};

class UiHost {
 public:
  /// Loads fonts, theme and the gallery, and a renderer when the window has a screen.
  static engine::Result<std::unique_ptr<UiHost>> create(engine::platform::Window& window,
                                                        const UiHostOptions& options = {});
  ~UiHost();

  engine::ui::Canvas& canvas() { return canvas_; }
  engine::ui::Theme& theme() { return *theme_; }
  engine::ui::Panel& panel() { return *panel_; }
  GalleryPresenter& gallery() { return *gallery_; }
  /// The draw list of the last frame.
  const engine::draw2d::DrawList& drawList() const { return list_; }

  /// One platform event into the tree (sizes, pointer, touch, keys, text).
  void handle(const engine::platform::Event& e);
  /// One frame of `dt` seconds: UI update, then drawing when there is a screen.
  void frame(double dt);
  /// Writes what the screen shows now to a PNG (after frame(), before the window presents).
  engine::Result<void> screenshot(const std::filesystem::path& png);

  /// Reloads layout and theme when their files changed (--watch); true when something did.
  bool reloadChanged();
  void watchFiles();

 private:
  explicit UiHost(engine::platform::Window& window);
  engine::Result<void> loadTheme();
  engine::Result<void> loadPanel();
  void applyWindowSize();

  engine::platform::Window& window_;
  std::unique_ptr<engine::Resources> resources_;
  std::filesystem::path uiDir_;
  std::unique_ptr<engine::text::Fonts> fonts_;
  std::unique_ptr<engine::ui::FontMeasurer> measurer_;
  std::unique_ptr<engine::ui::Theme> theme_;
  std::string variant_ = "dark";
  std::optional<engine::Localization> localization_;
  engine::ui::LayoutLoader loader_;
  std::unique_ptr<engine::ui::Panel> panel_;
  std::unique_ptr<GalleryPresenter> gallery_;
  engine::ui::Canvas canvas_;
  std::unique_ptr<engine::ui::Clipboard> clipboard_;
  std::unique_ptr<engine::draw2d::GlRenderer> renderer_;
  engine::draw2d::DrawList list_;
  engine::ui::FileWatcher watcher_;
  double time_ = 0;
};

struct UiAppOptions {
  UiHostOptions host;
  std::filesystem::path script;
  std::filesystem::path screenshot;
  engine::platform::Size size{1280, 720};
  /// Ends a windowed run after this many seconds (0: when the window is closed).
  double quitAfter = 0;
  /// No window even with a display: an offscreen screen.
  bool headless = false;
  bool watch = false;
};

/// `kavro --gallery` and its options; the exit code.
int RunUiApp(const UiAppOptions& options);

}  // namespace kavro
