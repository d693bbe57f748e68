// Page dots of a carousel (the combo rows of a line, the demonstration player): one dot per
// page made from a template, the current one in the selected colour.
#pragma once

#include <functional>
#include <vector>

#include "engine/ui/image.h"
#include "engine/ui/widget.h"

namespace kavro {

/// One dot: its picture's colour says whether it is the selected one.
class ScrollDot_ItemViewPresenter : public engine::ui::Component {
 public:
  engine::ui::Image* image = nullptr;
  engine::ui::Color selectedColor{1, 1, 1, 1};
  engine::ui::Color unselectedColor{1, 1, 1, 0.35f};

  /// Whether the picture shows the selected colour (within rounding).
  bool Selected() const;
  void Selected(bool on);
};

/// The dots, under the widget it is attached to.
class ScrollDotsController : public engine::ui::Component {
 public:
  engine::ui::Color selectedColor{1, 0.478f, 0.102f, 1};
  engine::ui::Color unselectedColor{1, 1, 1, 0.35f};
  /// Makes one dot under the given parent (the dot template); a small round picture when unset.
  std::function<engine::ui::Widget&(engine::ui::Widget& parent)> dotGO;
  std::vector<ScrollDot_ItemViewPresenter*> dots;
  /// The dot the next NextDot() lights.
  int currentDot = 0;
  int dotsNumber = 0;

  /// Dots for n pages, the first one lit; none for a single page.
  void Setup(int n);
  /// Lights dot currentDot (and no other), then moves currentDot on, wrapping after the last.
  void NextDot();
  /// Removes every dot.
  void CleanUp();
};

}  // namespace kavro
