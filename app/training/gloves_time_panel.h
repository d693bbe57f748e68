// ChangingGlovesTime_PanelViewPresenter: the picker of the time given to put the gloves on or
// take them off between rounds (0 … 30 s), opened from the settings. It opens on the stored time
// and hands the chosen one to its caller.
#pragma once

#include <functional>
#include <memory>

#include "engine/ui/widget.h"

namespace engine::ui {
class Button;
class Canvas;
class Panel;
class SnapList;
class Tweens;
}  // namespace engine::ui

namespace kavro {

class ChangingGlovesTime_PanelViewPresenter {
 public:
  static constexpr int kMaxSeconds = 30;

  /// Builds the panel from its layout file under `parent` (null: a tree of its own); hidden
  /// until set up.
  explicit ChangingGlovesTime_PanelViewPresenter(engine::ui::Widget* parent);
  ~ChangingGlovesTime_PanelViewPresenter();

  engine::ui::Widget* panel = nullptr;
  engine::ui::SnapList* changingGlovesTimeScrollSnap = nullptr;
  engine::ui::Button* setButton = nullptr;
  engine::ui::Button* cancelButton = nullptr;

  /// Shows the picker on the stored time (5 s when none is stored); `onSetButton` gets the
  /// chosen seconds.
  void Setup(std::function<void(int)> onSetButton);
  void choose();
  void close();
  /// The seconds the picker points at now.
  int selectedSeconds() const;
  bool shown() const;
  engine::ui::Tweens* tweens();

 private:
  void scrollToStored();
  std::unique_ptr<engine::ui::Panel> layout_;
  std::unique_ptr<engine::ui::Widget> ownRoot_;
  std::function<void(int)> onSetButton_;
  engine::ui::Canvas* canvas_ = nullptr;
};

}  // namespace kavro
