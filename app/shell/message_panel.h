// The menu scene's one message panel, for confirmations (two buttons) and information (one).
// The caller shows it, then sets it up; each set-up replaces the texts and actions before it.
#pragma once

#include <functional>
#include <string>

#include "app/shell/panel_view_presenter.h"

namespace engine::ui {
class Text;
}

namespace kavro {

class Message_PanelViewPresenter : public PanelViewPresenter {
 public:
  using PanelViewPresenter::PanelViewPresenter;

  engine::ui::Button* closeButton = nullptr;
  engine::ui::Text* titleText = nullptr;
  engine::ui::Button* cancelButton = nullptr;
  engine::ui::Text* cancelButtonText = nullptr;
  engine::ui::Button* confirmButton = nullptr;
  engine::ui::Text* confirmButtonText = nullptr;
  std::function<void()> onConfirmButton;
  std::function<void()> onCancelButton;

  void SetupConfirmation(const std::string& title, const std::string& confirmText,
                         std::function<void()> onConfirm, const std::string& cancelText,
                         std::function<void()> onCancel);
  /// With the upper-cased translations of "Yes" and "No" on the buttons.
  void SetupConfirmation(const std::string& title, std::function<void()> onConfirm,
                         std::function<void()> onCancel);
  void SetupInfo(const std::string& title, const std::string& confirmText,
                 std::function<void()> onConfirm);

  void OnConfirmButton();
  /// The cancel and the close button.
  void OnCancelButton();

  bool onEscape() override;

 protected:
  void Bind() override;
};

}  // namespace kavro
