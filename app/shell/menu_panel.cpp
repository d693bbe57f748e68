// The bottom menu bar.
#include "app/shell/menu_panel.h"

#include "engine/ui/controls.h"

namespace kavro {

void Menu_PanelViewPresenter::Bind() {
  homeButton = Find<engine::ui::Toggle>("homeButton");
  profileButton = Find<engine::ui::Toggle>("profileButton");
  settingButton = Find<engine::ui::Toggle>("settingButton");
  if (homeButton) homeButton->onValueChanged.connect([this](bool on) { OnHomeButton(on); });
  if (profileButton)
    profileButton->onValueChanged.connect([this](bool on) { OnProfileButton(on); });
  if (settingButton)
    settingButton->onValueChanged.connect([this](bool on) { OnSettingButton(on); });
  UpdateTabs();
}

void Menu_PanelViewPresenter::SetPanels(PanelViewPresenter* home, PanelViewPresenter* user,
                                        PanelViewPresenter* settings) {
  homePanel = home;
  userPanel = user;
  settingsPanel = settings;
  UpdateTabs();
}

void Menu_PanelViewPresenter::UpdateTabs() {
  if (homeButton) homeButton->interactable = homePanel != nullptr;
  if (profileButton) profileButton->interactable = userPanel != nullptr;
  if (settingButton) settingButton->interactable = settingsPanel != nullptr;
}

void Menu_PanelViewPresenter::CloseAll() {
  for (auto* p : {homePanel, userPanel, settingsPanel})
    if (p) p->Hide();
}

void Menu_PanelViewPresenter::Open(PanelViewPresenter* panel) {
  CloseAll();
  if (panel) panel->OpenAsTab();
}

void Menu_PanelViewPresenter::OnHomeButton(bool isOn) {
  if (isOn) Open(homePanel);
}

void Menu_PanelViewPresenter::OnProfileButton(bool isOn) {
  if (isOn) Open(userPanel);
}

void Menu_PanelViewPresenter::OnSettingButton(bool isOn) {
  if (isOn) Open(settingsPanel);
}

void Menu_PanelViewPresenter::SetProfileButton() {
  if (!userPanel) {
    // Nothing to show the achievements in yet: home rather than an empty screen.
    SelectHomeTab();
    Open(homePanel);
    return;
  }
  // The group turns the home tab off.
  if (profileButton) profileButton->setIsOn(true, false);
  Open(userPanel);
}

void Menu_PanelViewPresenter::SelectHomeTab() {
  if (homeButton && !homeButton->isOn()) homeButton->setIsOn(true, false);
}

}  // namespace kavro
