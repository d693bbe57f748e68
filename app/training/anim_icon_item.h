// AnimIcon_ItemViewPresenter: one movement icon (picture and label) of a combo row, the combo
// demonstration, the workout detail and the movement library.
#pragma once

#include <string>

#include "engine/ui/widgets.h"

namespace kavro {

class AnimIcon_ItemViewPresenter {
 public:
  /// The icon's picture ("animIcon") and label ("animName") under `container`: found by name
  /// when its layout has them, made otherwise.
  explicit AnimIcon_ItemViewPresenter(engine::ui::Widget& container);

  /// Shows the movement `name`: its picture ("GUARD" for an empty name) and its label — the
  /// punch number when numbering is on, else the upper-cased caption of the movement.
  void Setup(const std::string& name, bool isDemo);

  engine::ui::Widget& container() const { return *container_; }
  engine::ui::Image& animIcon() const { return *animIcon_; }
  engine::ui::Text& animName() const { return *animName_; }
  /// The movement shown ("" before the first Setup).
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  engine::ui::Widget* container_;
  engine::ui::Image* animIcon_;
  engine::ui::Text* animName_;
};

/// Caption of a movement in the current language, upper-cased; the movement's own name (with
/// spaces for underscores) when the table has no translation.
std::string MovementCaption(const std::string& name);

}  // namespace kavro
