// The training scene's layers and panel loader.
#include "app/training/training_ui.h"

#include "app/shell/ui_panels.h"
#include "app/training/confetti.h"
#include "app/training/orientation_layout.h"

namespace kavro {

// Creates the stretched child widgets that stack the training canvas, the order of creation being
// the drawing order, and loads panels once the loader knows the training's own components.
TrainingLayers makeTrainingLayers(engine::ui::Widget& root) {
  TrainingLayers l;
  auto layer = [&root](const char* name) {
    auto& w = root.add<engine::ui::Widget>(name);
    w.stretch();
    return &w;
  };
  l.hud = layer("hudLayer");
  l.messages = layer("messageLayer");
  l.panels = layer("panelLayer");
  l.top = layer("topLayer");
  return l;
}

engine::Result<std::unique_ptr<engine::ui::Panel>> loadTrainingPanel(std::string_view name) {
  // The static's initializer runs on the first call only, so later panels reuse the registrations.
  static const bool registered = [] {
    auto& loader = panelLoader();
    registerOrientation(loader);
    loader.registerWidget("Confetti", [] { return std::make_unique<Confetti>(); });
    return true;
  }();
  (void)registered;
  return loadPanel(name);
}

}  // namespace kavro
