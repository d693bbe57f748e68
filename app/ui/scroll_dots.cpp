// ScrollDotsController and its dots.
#include "app/ui/scroll_dots.h"

#include <string>

namespace kavro {

using engine::ui::Color;
using engine::ui::Image;
using engine::ui::Widget;

bool ScrollDot_ItemViewPresenter::Selected() const {
  if (!image) return false;
  const Color& a = image->color;
  const Color& b = selectedColor;
  const float d = (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) +
                  (a.b - b.b) * (a.b - b.b) + (a.a - b.a) * (a.a - b.a);
  // Compares squared distance over all four channels with a tiny tolerance, so the state is read
  // back from the colour itself; if both colours are equal, every dot with an image counts as
  // selected once painted.
  return d < 1e-10f;
}

void ScrollDot_ItemViewPresenter::Selected(bool on) {
  if (image) image->color = on ? selectedColor : unselectedColor;
}

void ScrollDotsController::CleanUp() {
  widget().clearChildren();
  // The list holds plain pointers to components of the children just removed, so both are emptied
  // together.
  dots.clear();
  currentDot = 0;
}

void ScrollDotsController::Setup(int n) {
  CleanUp();
  currentDot = 0;
  dotsNumber = n;
  if (n <= 1) return;
  for (int i = 0; i < n; ++i) {
    Widget* dot;
    if (dotGO) {
      dot = &dotGO(widget());
    } else {
      auto& img = widget().add<Image>("dot" + std::to_string(i));
      img.radius = 999;
      img.layout.preferredWidth = img.layout.preferredHeight = 10;
      img.setSizeDelta({10, 10});
      dot = &img;
    }
    // A dot from the factory may already carry its presenter, which is then reused.
    auto* item = dot->get<ScrollDot_ItemViewPresenter>();
    if (!item) item = &dot->attach<ScrollDot_ItemViewPresenter>();
    if (!item->image) item->image = dynamic_cast<Image*>(dot);
    item->selectedColor = selectedColor;
    item->unselectedColor = unselectedColor;
    dots.push_back(item);
  }
  // Lights dot 0 and leaves currentDot at 1.
  NextDot();
}

void ScrollDotsController::NextDot() {
  const int n = static_cast<int>(dots.size());
  if (n < 2) return;
  for (int i = 0; i < n; ++i) dots[i]->Selected(i == currentDot);
  // currentDot is the dot to light next: with three dots, successive calls light 0, 1, 2, then 0.
  currentDot = (currentDot + 1) % n;
}

}  // namespace kavro
