// The training scene's panels on its canvas: layers that keep them in order (the overlays of the
// training under its titles, under its panels, under the finish window) and the loader of their
// layout files with the training's own components.
#pragma once

#include <memory>
#include <string_view>

#include "engine/core/result.h"
#include "engine/ui/layout_file.h"
#include "engine/ui/widget.h"

namespace kavro {

struct TrainingLayers {
  engine::ui::Widget* hud = nullptr;
  engine::ui::Widget* messages = nullptr;
  engine::ui::Widget* panels = nullptr;
  engine::ui::Widget* top = nullptr;
};

/// The four layers, stretched over `root`, in drawing order.
TrainingLayers makeTrainingLayers(engine::ui::Widget& root);

/// A panel of the training from its layout file.
engine::Result<std::unique_ptr<engine::ui::Panel>> loadTrainingPanel(std::string_view name);

}  // namespace kavro
