// The message panel.
#include "app/shell/message_panel.h"

#include "app/shell/ui_terms.h"
#include "engine/ui/controls.h"
#include "engine/ui/text.h"

namespace kavro {

// Shows one message at a time and runs the action that goes with the user's answer. Each set-up
// overwrites the texts and both stored actions, and the button handlers hide the panel before they
// run one. The close button and Escape share the cancel path.
void Message_PanelViewPresenter::Bind() {
  closeButton = Find<engine::ui::Button>("closeButton");
  titleText = Find<engine::ui::Text>("titleText");
  cancelButton = Find<engine::ui::Button>("cancelButton");
  cancelButtonText = Find<engine::ui::Text>("cancelButtonText");
  confirmButton = Find<engine::ui::Button>("confirmButton");
  confirmButtonText = Find<engine::ui::Text>("confirmButtonText");
  if (confirmButton) confirmButton->onClick.connect([this] { OnConfirmButton(); });
  if (cancelButton) cancelButton->onClick.connect([this] { OnCancelButton(); });
  if (closeButton) closeButton->onClick.connect([this] { OnCancelButton(); });
}

void Message_PanelViewPresenter::SetupConfirmation(const std::string& title,
                                                   const std::string& confirmText,
                                                   std::function<void()> onConfirm,
                                                   const std::string& cancelText,
                                                   std::function<void()> onCancel) {
  recordCurrentPanel();
  if (titleText) titleText->text = title;
  if (confirmButtonText) confirmButtonText->text = confirmText;
  if (cancelButtonText) cancelButtonText->text = cancelText;
  // Either action may be empty; it is tested before it is called, so the button then just closes
  // the panel.
  onConfirmButton = std::move(onConfirm);
  onCancelButton = std::move(onCancel);
  // Undoes SetupInfo, which hides the button on this same panel.
  if (cancelButton) cancelButton->setActive(true);
}

void Message_PanelViewPresenter::SetupConfirmation(const std::string& title,
                                                   std::function<void()> onConfirm,
                                                   std::function<void()> onCancel) {
  SetupConfirmation(title, trUpper("Yes"), std::move(onConfirm), trUpper("No"),
                    std::move(onCancel));
}

void Message_PanelViewPresenter::SetupInfo(const std::string& title, const std::string& confirmText,
                                           std::function<void()> onConfirm) {
  recordCurrentPanel();
  if (titleText) titleText->text = title;
  if (confirmButtonText) confirmButtonText->text = confirmText;
  onConfirmButton = std::move(onConfirm);
  // Cleared so that closing an information message cannot run the cancel action of an earlier
  // confirmation.
  onCancelButton = nullptr;
  if (cancelButton) cancelButton->setActive(false);
}

// Hides before running the action, because the action may show this panel again with another
// message; hiding afterwards would take that one away.
void Message_PanelViewPresenter::OnConfirmButton() {
  Hide();
  recordPreviousPanel();
  // The action may set the panel up again for the next message; it runs on its own copy.
  if (auto action = onConfirmButton) action();
}

// After SetupInfo there is no cancel action, so closing the message does not run the confirm
// action either.
void Message_PanelViewPresenter::OnCancelButton() {
  Hide();
  recordPreviousPanel();
  if (auto action = onCancelButton) action();
}

// Escape never confirms: it takes the cancel path, and returns true whether or not there was an
// action to run.
bool Message_PanelViewPresenter::onEscape() {
  OnCancelButton();
  return true;
}

}  // namespace kavro
