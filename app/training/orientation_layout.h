// Orientation: a widget's second shape for a portrait screen. A layout file gives the landscape
// layout as usual and, in this component, what differs in portrait (anchors, position, size,
// margins, text size and style, a layout group's spacing, cells and columns, an icon's size);
// the component switches between the two whenever the canvas turns, so a window that changes
// shape re-lays its panels at once.
//
//   {"type": "Text", "name": "roundText", "anchor": "top-left", "pos": [240, -60], ...,
//    "components": [{"type": "Orientation", "portrait": {"pos": [288, -84], "fontSize": 52}}]}
#pragma once

#include <optional>

#include "engine/ui/layout_file.h"
#include "engine/ui/text_measurer.h"
#include "engine/ui/theme.h"
#include "engine/ui/types.h"
#include "engine/ui/widget.h"

namespace kavro {

/// What a widget looks like in one orientation; unset members are left as they are.
struct OrientationShape {
  std::optional<engine::ui::Vec2> anchorMin, anchorMax, pivot, offsetMin, offsetMax;
  std::optional<engine::ui::Vec2> size, pos, scale;
  std::optional<engine::ui::Insets> margin;
  std::optional<bool> active;
  /// Shown or not without leaving the tree's updates (an inactive widget's components stop,
  /// so a part shown in one orientation only fades instead).
  std::optional<float> alpha;
  std::optional<engine::ui::TextStyle> font;
  std::optional<float> fontSize, minSize;
  std::optional<engine::ui::HAlign> align;
  std::optional<engine::ui::VAlign> valign;
  std::optional<float> radius;
  std::optional<float> iconSize;
  std::optional<float> preferredWidth, preferredHeight;
  // The widget's layout group.
  std::optional<float> spacing;
  std::optional<engine::ui::Vec2> cellSize, gridSpacing;
  std::optional<int> count;
  std::optional<engine::ui::Insets> padding;
  std::optional<engine::ui::Vec2> childAlignment;
};

class Orientation : public engine::ui::Component {
 public:
  OrientationShape portrait;

  /// Whether the portrait shape is applied now.
  bool isPortrait() const { return applied_ == 1; }
  /// Applies the shape for a canvas of that size (also done each frame by itself).
  void apply(bool portrait);
  /// Takes the widget as it is now as its landscape shape (for the members portrait sets).
  void takeLandscape();

 protected:
  void update(const engine::ui::FrameTime&) override;

 private:
  OrientationShape landscape_;  // what the widget was, for the members portrait sets
  int applied_ = -1;            // -1 none yet, 0 landscape, 1 portrait
};

/// Adds the component to the loader ("Orientation").
void registerOrientation(engine::ui::LayoutLoader& loader);

}  // namespace kavro
