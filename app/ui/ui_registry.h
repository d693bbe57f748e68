// The app's widget types and components for layout files: the scroll views with better touch
// behaviour and the layout, toggle, platform and page-dot helpers, each with its fields by the
// names they have in code ("headerPanel": "titlePanel", "portraitMobile": 0.45, ...).
#pragma once

#include "engine/ui/layout_file.h"

namespace kavro {

void RegisterAppUi(engine::ui::LayoutLoader& loader);

}  // namespace kavro
