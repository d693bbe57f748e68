// The bottom menu bar.
#include "app/shell/menu_panel.h"

#include "engine/ui/controls.h"

namespace kavro {

// Ties three toggles to three panels so that turning a tab on hides all the tab panels and opens
// its own. Bind supplies the toggles and setPanels the panels; both finish with updateTabs, so
// they can come in either order. User presses arrive through the On...Button handlers, while
// SetProfileButton switches tabs from code.
void Menu_PanelViewPresenter::Bind() {
  homeButton = Find<engine::ui::Toggle>("homeButton");
  profileButton = Find<engine::ui::Toggle>("profileButton");
  settingButton = Find<engine::ui::Toggle>("settingButton");
  if (homeButton) homeButton->onValueChanged.connect([this](bool on) { OnHomeButton(on); });
  if (profileButton)
    profileButton->onValueChanged.connect([this](bool on) { OnProfileButton(on); });
  if (settingButton)
    settingButton->onValueChanged.connect([this](bool on) { OnSettingButton(on); });
  updateTabs();
}

void Menu_PanelViewPresenter::setPanels(PanelViewPresenter* home, PanelViewPresenter* user,
                                        PanelViewPresenter* settings) {
  homePanel = home;
  userPanel = user;
  settingsPanel = settings;
  updateTabs();
}

void Menu_PanelViewPresenter::updateTabs() {
  if (homeButton) homeButton->interactable = homePanel != nullptr;
  if (profileButton) profileButton->interactable = userPanel != nullptr;
  if (settingButton) settingButton->interactable = settingsPanel != nullptr;
}

void Menu_PanelViewPresenter::CloseAll() {
  for (auto* p : {homePanel, userPanel, settingsPanel})
    if (p) p->Hide();
}

// Everything is hidden first, the target included, so it opens afresh even if it was showing.
void Menu_PanelViewPresenter::open(PanelViewPresenter* panel) {
  CloseAll();
  if (panel) panel->openAsTab();
}

void Menu_PanelViewPresenter::OnHomeButton(bool isOn) {
  // Moving from one tab to another also reports the old one turning off; only the turn to on opens
  // a panel.
  if (isOn) open(homePanel);
}

void Menu_PanelViewPresenter::OnProfileButton(bool isOn) {
  if (isOn) open(userPanel);
}

void Menu_PanelViewPresenter::OnSettingButton(bool isOn) {
  if (isOn) open(settingsPanel);
}

void Menu_PanelViewPresenter::SetProfileButton() {
  if (!userPanel) {
    // Nothing to show the achievements in yet: home rather than an empty screen.
    selectHomeTab();
    open(homePanel);
    return;
  }
  // The group turns the home tab off.
  if (profileButton) profileButton->setIsOn(true, false);
  // Opened directly, so the panel appears even when its tab was on already.
  open(userPanel);
}

void Menu_PanelViewPresenter::selectHomeTab() {
  // Leaves a tab that is on untouched.
  if (homeButton && !homeButton->isOn()) homeButton->setIsOn(true, false);
}

}  // namespace kavro
