// ScrollDotsController.
#include "app/training/scroll_dots.h"

#include <string>

namespace kavro {

namespace {
// Fills a container with dot images and lights the current one, recolouring them all after each
// change.
constexpr engine::ui::Color kLit{1, 1, 1, 1};
constexpr engine::ui::Color kDim{1, 1, 1, 0.35f};
}  // namespace

void ScrollDotsController::CleanUp() {
  container_->clearChildren();
  count_ = 0;
  current_ = 0;
}

void ScrollDotsController::Setup(int n) {
  CleanUp();
  count_ = n > 0 ? n : 0;
  for (int i = 0; i < count_; ++i) container_->add<engine::ui::Image>("dot" + std::to_string(i));
  Light();
}

void ScrollDotsController::NextDot() {
  // Guards the modulo below; three dots go 0, 1, 2, 0.
  if (count_ == 0) return;
  current_ = (current_ + 1) % count_;
  Light();
}

void ScrollDotsController::Light() {
  const auto& dots = container_->children();
  // The cast relies on the container holding only the images Setup added.
  for (int i = 0; i < static_cast<int>(dots.size()); ++i)
    static_cast<engine::ui::Image&>(*dots[i]).color = i == current_ ? kLit : kDim;
}

}  // namespace kavro
