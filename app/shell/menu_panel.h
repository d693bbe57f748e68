// The bottom menu bar of the menu scene: three tabs (home, profile, settings) of one toggle
// group; turning a tab on closes the three tab panels and opens its own. A tab whose panel the
// app does not have yet stays disabled.
#pragma once

#include "app/shell/panel_view_presenter.h"

namespace engine::ui {
class Toggle;
}

namespace kavro {

class Menu_PanelViewPresenter : public PanelViewPresenter {
 public:
  using PanelViewPresenter::PanelViewPresenter;

  PanelViewPresenter* homePanel = nullptr;
  PanelViewPresenter* userPanel = nullptr;
  PanelViewPresenter* settingsPanel = nullptr;
  engine::ui::Toggle* homeButton = nullptr;
  engine::ui::Toggle* profileButton = nullptr;
  engine::ui::Toggle* settingButton = nullptr;

  /// Sets the tab panels (null: not in this app yet, the tab is disabled).
  void setPanels(PanelViewPresenter* home, PanelViewPresenter* user, PanelViewPresenter* settings);

  /// Switches the profile tab on and opens the profile panel (home when there is none).
  void SetProfileButton();
  /// Puts the home tab on without opening anything (a panel that shows home itself).
  void selectHomeTab();

  void OnHomeButton(bool isOn);
  void OnProfileButton(bool isOn);
  void OnSettingButton(bool isOn);
  void CloseAll();

 protected:
  void Bind() override;

 private:
  void open(PanelViewPresenter* panel);
  void updateTabs();
};

}  // namespace kavro
