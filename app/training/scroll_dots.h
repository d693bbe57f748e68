// ScrollDotsController: the page dots under the combo icon rows, one per combo.
#pragma once

#include "engine/ui/widgets.h"

namespace kavro {

class ScrollDotsController {
 public:
  explicit ScrollDotsController(engine::ui::Widget& container) : container_(&container) {}

  /// Removes every dot.
  void CleanUp();
  /// Shows n dots with the first one lit.
  void Setup(int n);
  /// Lights the next dot, wrapping after the last.
  void NextDot();

  int count() const { return count_; }
  int current() const { return current_; }

 private:
  void Light();
  engine::ui::Widget* container_;
  int count_ = 0;
  int current_ = 0;
};

}  // namespace kavro
