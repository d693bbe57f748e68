// The app's panels from their layout files.
#include "app/shell/ui_panels.h"

#include <cstdlib>
#include <optional>
#include <system_error>

#include "app/ui/ui_registry.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/theme.h"

namespace kavro {

// Finds the folder of the layout files and keeps one theme and one loader for the process.
// loadPanel() gets the loader from panelLoader(), which asks appTheme() for the theme on each
// call, and both resolve the folder afresh, so a change of resources takes effect at the next
// panel.
std::filesystem::path uiFolder() {
  if (const char* env = std::getenv("KAVRO_UI"); env && *env) return env;
  // Installed beside the resources; a run on other resources (a test's) uses the source tree's.
  auto beside = engine::Runtime::the().resources().root().parent_path() / "ui";
  // With an error code, a path that cannot be examined counts as no file instead of throwing.
  std::error_code ec;
  if (std::filesystem::is_regular_file(beside / "theme.json", ec)) return beside;
  return std::filesystem::path(KAVRO_SOURCE_RESOURCES_DIR).parent_path() / "ui";
}

const engine::ui::Theme* appTheme() {
  // Keyed by folder: test runs may change the resources between runtimes.
  static std::filesystem::path folder;
  static std::optional<engine::ui::Theme> theme;
  const auto now = uiFolder();
  if (folder != now) {
    // Stored before the read, so a theme that fails is not read and logged again until the folder
    // changes.
    folder = now;
    auto loaded = engine::ui::Theme::load(now / "theme.json");
    if (loaded) {
      theme = std::move(loaded).value();
    } else {
      theme.reset();
      engine::log::error("[UI] {}", loaded.message());
    }
  }
  return theme ? &*theme : nullptr;
}

engine::ui::LayoutLoader& panelLoader() {
  static engine::ui::LayoutLoader loader = [] {
    engine::ui::LayoutLoader l;
    RegisterAppUi(l);
    l.translate = [](std::string_view term) {
      auto& loc = engine::Runtime::the().localization();
      if (auto t = loc.tryTranslate(term)) return *t;
      return std::string(term);
    };
    return l;
  }();
  // Set on every call, because the theme may have been replaced or dropped since the loader was
  // built.
  loader.theme = appTheme();
  return loader;
}

engine::Result<std::unique_ptr<engine::ui::Panel>> loadPanel(std::string_view name) {
  auto& loader = panelLoader();
  return loader.load(uiFolder() / (std::string(name) + ".json"));
}

void applyPanelLook(engine::ui::Canvas& canvas) {
  if (const auto* theme = appTheme()) canvas.setTheme(theme);
}

}  // namespace kavro
