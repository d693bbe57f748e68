// The gallery: every widget of the toolkit in every state, in both themes and the six
// languages' longest strings — the toolkit's living documentation and its screenshot fixture.
// The panel is assets/ui/gallery.json; this presenter finds its widgets by name, fills its
// lists and binds its controls, and positions nothing.
#pragma once

#include <string>
#include <vector>

#include "engine/core/localization.h"
#include "engine/core/result.h"
#include "engine/ui/layout_file.h"
#include "engine/ui/widgets.h"

namespace kavro {

class GalleryPresenter {
 public:
  /// `theme` is the canvas's; the dark/light segments switch its variant. `localization` may be
  /// null (no language cells then).
  GalleryPresenter(engine::ui::Panel& panel, engine::ui::Widget& root, engine::ui::Canvas& canvas,
                   engine::ui::Theme& theme, const engine::Localization* localization);

  /// Finds the widgets, fills the lists and binds the controls; fails naming a missing widget.
  engine::Result<void> Bind();

  /// Per language: its name, its longest movement name and its longest short phrase.
  struct LongestStrings {
    std::string language;
    std::string movement;
    std::string phrase;
  };
  static std::vector<LongestStrings> Longest(const engine::Localization& localization);

  int roundSeconds() const { return roundSeconds_; }

 private:
  engine::Result<void> FillSwatches();
  engine::Result<void> FillTypeScale();
  engine::Result<void> FillLists();
  engine::Result<void> FillLanguages();
  engine::Result<void> BindSettings();
  engine::Result<void> BindDemos();
  void ShowRoundSeconds();

  engine::ui::Panel& panel_;
  engine::ui::Widget& root_;
  engine::ui::Canvas& canvas_;
  engine::ui::Theme& theme_;
  const engine::Localization* localization_;
  int roundSeconds_ = 30;
  engine::ui::Text* stepValue_ = nullptr;
  engine::ui::Button* stepDown_ = nullptr;
  engine::ui::Button* stepUp_ = nullptr;
};

}  // namespace kavro
