// The panels of the menu scene. Each panel is a scene object whose widget tree comes from its
// layout file and hangs under the scene's UI layer, hidden until the panel is shown. The object's
// name is the panel's name in crash keys and panel-visit events. Template_PanelViewPresenter is
// the pattern every panel follows: set-up with a back action, back, going on to a next panel and
// coming back from it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/scene/object.h"
#include "engine/ui/widget.h"

namespace engine::ui {
class Button;
class Panel;
class Tweens;
}  // namespace engine::ui

namespace kavro {

class PanelViewPresenter : public engine::Component {
 public:
  /// The panel's tree is taken from `layout` and put under `layer`, hidden.
  PanelViewPresenter(std::unique_ptr<engine::ui::Panel> layout, engine::ui::Widget& layer);
  ~PanelViewPresenter() override;

  /// The panel's root widget; null once the UI has gone.
  engine::ui::Widget* panel() const { return root_.get(); }
  engine::ui::Panel& layout() const { return *layout_; }
  /// The panel's tweens, by id.
  engine::ui::Tweens& tweens() const;

  void Show();
  void Hide();
  bool isShown() const;
  /// The scene object's name.
  const std::string& panelName() const;

  /// Opens the panel from its tab of the bottom menu (shown, and set up when it has a set-up
  /// of its own).
  virtual void openAsTab() { Show(); }

  /// Escape while this panel is the topmost one shown; false when the panel has no way back.
  virtual bool onEscape() { return false; }

 protected:
  void awake() override;
  void onDestroy() override;
  /// Finds the panel's widgets by name and wires their handlers (once, when created).
  virtual void Bind() {}

  void recordCurrentPanel() const;
  void recordPreviousPanel() const;
  void visitPanel() const;

  /// A widget of the panel by name and type; a missing one is a layout fault, logged, and null.
  template <class W>
  W* Find(std::string_view name) const {
    auto* w = dynamic_cast<W*>(findWidget(name));
    if (!w) reportMissing(name);
    return w;
  }
  /// A widget that may be absent (optional parts of a layout).
  engine::ui::Widget* findWidget(std::string_view name) const;
  /// Presses `button` when it is there and usable (Escape's default way back).
  static bool pressIfUsable(engine::ui::Button* button);

 private:
  void reportMissing(std::string_view name) const;

  std::unique_ptr<engine::ui::Panel> layout_;
  engine::ui::WidgetRef root_;
};

/// The pattern of a panel: `Setup(onBackButton)` records the panel, keeps the back action,
/// fills the panel and reports the visit; back runs the kept action and hides the panel; going
/// on hides it, and the next panel comes back through `OnNextPanelGoBack`.
class Template_PanelViewPresenter : public PanelViewPresenter {
 public:
  using PanelViewPresenter::PanelViewPresenter;

  /// A slot for a next panel (the account panels set it).
  Template_PanelViewPresenter* email_PanelViewPresenter = nullptr;
  engine::ui::Button* backButton = nullptr;
  std::function<void()> onBackButton;

  void Setup(std::function<void()> onBack);
  void OnBackButton();
  void OnGoToNextPanel();
  void OnNextPanelGoBack();

  bool onEscape() override;

 protected:
  void Bind() override;
  /// Fills the panel's content (each set-up).
  virtual void Fill() {}
};

}  // namespace kavro
