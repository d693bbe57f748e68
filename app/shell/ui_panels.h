// The app's panels as data: the layout files and the theme in the "ui" folder beside the
// built-in resources, read with one loader that knows the theme, the texts of the current
// language and the app's own widget types and components.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "engine/core/result.h"
#include "engine/ui/layout_file.h"

namespace engine::ui {
class Canvas;
class Theme;
}  // namespace engine::ui

namespace kavro {

/// The folder of the layout files and the theme: $KAVRO_UI, else "ui" beside the resources,
/// else the source tree's.
std::filesystem::path uiFolder();
/// The theme, read once per process; null when it cannot be read (panels keep their defaults,
/// the reason is logged once).
const engine::ui::Theme* appTheme();
/// The loader every panel is read with (types and components are registered on it once).
engine::ui::LayoutLoader& panelLoader();
/// The panel of the layout file "<name>.json".
engine::Result<std::unique_ptr<engine::ui::Panel>> loadPanel(std::string_view name);
/// Gives a canvas the theme (its whole tree restyled).
void applyPanelLook(engine::ui::Canvas& canvas);

}  // namespace kavro
