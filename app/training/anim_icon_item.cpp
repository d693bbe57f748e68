// AnimIcon_ItemViewPresenter.
#include "app/training/anim_icon_item.h"

#include <algorithm>

#include "app/content/my_constants.h"
#include "engine/scene/runtime.h"

namespace kavro {

AnimIcon_ItemViewPresenter::AnimIcon_ItemViewPresenter(engine::ui::Widget& container)
    : container_(&container),
      animIcon_(container.findAs<engine::ui::Image>("animIcon")),
      animName_(container.findAs<engine::ui::Text>("animName")) {
  // Setup and the reference accessors dereference both pointers unchecked, so each must be set
  // here. They point into the container's tree, which has to outlive the presenter.
  if (!animIcon_) animIcon_ = &container.add<engine::ui::Image>("animIcon");
  if (!animName_) animName_ = &container.add<engine::ui::Text>("animName");
}

void AnimIcon_ItemViewPresenter::Setup(const std::string& name, bool isDemo) {
  name_ = name;
  // Only the picture falls back to the guard; name_ stays empty.
  const std::string shown = name.empty() ? std::string(MyConstants::ANIM_GUARD) : name;
  animIcon_->sprite = std::string(MyConstants::RESOURCES_ANIM_ICONS) + shown;

  // A demonstration shows the guard as a picture without a label; elsewhere it is labelled like
  // other movements.
  if (isDemo && name == MyConstants::ANIM_GUARD) {
    animName_->text.clear();
    return;
  }
  if (name.empty()) {
    animName_->text.clear();
    return;
  }
  auto& rt = engine::Runtime::the();
  const std::string number = MyConstants::GetBoxingNumber(name);
  // A result equal to the name counts as having no number, so the caption is used instead.
  if (rt.prefs().getInt(MyConstants::PP_BOXING_NUMBERING_ON, 0) == 1 && number != name) {
    animName_->text = number;
    return;
  }
  animName_->text = MovementCaption(name);
}

// Only a translation is upper-cased; the fallback keeps its case, so "Left_Hook" gives "Left
// Hook".
std::string MovementCaption(const std::string& name) {
  auto& loc = engine::Runtime::the().localization();
  if (auto t = loc.tryTranslate("ANIM_" + name))
    return engine::toUpper(*t, loc.currentLanguageCode());
  std::string plain = name;
  std::replace(plain.begin(), plain.end(), '_', ' ');
  return plain;
}

}  // namespace kavro
