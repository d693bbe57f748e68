// The menu scene's panels and the panel pattern.
#include "app/shell/panel_view_presenter.h"

#include "app/content/my_constants.h"
#include "app/shell/services/amplitude_manager.h"
#include "app/shell/services/crash_manager.h"
#include "engine/core/log.h"
#include "engine/scene/object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/layout_file.h"

namespace kavro {

// Takes a widget tree out of its layout, hangs it inactive under a UI layer, and shows, hides and
// finally destroys it. The layer owns the tree afterwards, while layout_ stays here for its tweens
// and file name; root_ is checked before each use because the tree may go first. awake() calls
// Bind() to connect handlers, and Setup() then stores the back action that the back button and
// Escape both reach through OnBackButton().
PanelViewPresenter::PanelViewPresenter(std::unique_ptr<engine::ui::Panel> layout,
                                       engine::ui::Widget& layer)
    : layout_(std::move(layout)) {
  auto tree = layout_->takeRoot();
  tree->setActive(false);
  root_ = layer.adopt(std::move(tree)).ref();
  // The panel's tweens run with the canvas's frames.
  if (auto* canvas = layer.canvas()) canvas->addTweens(layout_->tweens());
}

// Defined here because the header only forward-declares Panel, and destroying the unique_ptr needs
// the complete type.
PanelViewPresenter::~PanelViewPresenter() = default;

engine::ui::Tweens& PanelViewPresenter::tweens() const {
  return layout_->tweens();
}

void PanelViewPresenter::awake() {
  Bind();
}

void PanelViewPresenter::onDestroy() {
  // The handlers the panel's widgets hold point at this presenter: the tree goes with it. (A
  // tree already gone took its canvas with it.)
  auto* root = root_.get();
  if (!root) return;
  // The canvas was handed tweens that layout_ owns, so they are withdrawn before this presenter
  // and its layout go.
  if (auto* canvas = root->canvas()) canvas->removeTweens(layout_->tweens());
  if (root->parent()) root->parent()->destroyChild(*root);
}

void PanelViewPresenter::Show() {
  if (auto* root = root_.get()) root->setActive(true);
}

void PanelViewPresenter::Hide() {
  if (auto* root = root_.get()) root->setActive(false);
}

bool PanelViewPresenter::isShown() const {
  auto* root = root_.get();
  return root && root->visible();
}

const std::string& PanelViewPresenter::panelName() const {
  return gameObject().name();
}

void PanelViewPresenter::recordCurrentPanel() const {
  CrashManager::RecordKey(MyConstants::CRASHMANAGER_CURRENT_PANEL_KEY, panelName());
}

void PanelViewPresenter::recordPreviousPanel() const {
  CrashManager::RecordKey(MyConstants::CRASHMANAGER_PREVIOUS_PANEL_KEY, panelName());
}

void PanelViewPresenter::visitPanel() const {
  AmplitudeManager::VisitPanel(panelName());
}

engine::ui::Widget* PanelViewPresenter::findWidget(std::string_view name) const {
  auto* root = root_.get();
  if (!root) return nullptr;
  // The root itself can match, and it wins over a descendant of the same name.
  if (root->name() == name) return root;
  return root->find(name);
}

void PanelViewPresenter::reportMissing(std::string_view name) const {
  engine::log::error("[UI] {}: no widget \"{}\" of the expected kind", layout_->fileName(), name);
}

bool PanelViewPresenter::pressIfUsable(engine::ui::Button* button) {
  // A null button gives false without a press, so Escape then reports no way back.
  return button && button->press();
}

// ---------------------------------------------------------------------------------------------

void Template_PanelViewPresenter::Bind() {
  // Looked up with findWidget() rather than Find(), so a layout without this button logs no error.
  backButton = dynamic_cast<engine::ui::Button*>(findWidget("backButton"));
  if (backButton) backButton->onClick.connect([this] { OnBackButton(); });
}

void Template_PanelViewPresenter::Setup(std::function<void()> onBack) {
  recordCurrentPanel();
  // Stored before Fill(), so an override can already rely on the back action.
  onBackButton = std::move(onBack);
  Fill();
  visitPanel();
}

void Template_PanelViewPresenter::OnBackButton() {
  recordPreviousPanel();
  if (onBackButton) {
    // The action may set this panel up again; it runs on its own copy.
    auto back = onBackButton;
    back();
  }
  Hide();
}

void Template_PanelViewPresenter::OnGoToNextPanel() {
  recordPreviousPanel();
  Hide();
}

void Template_PanelViewPresenter::OnNextPanelGoBack() {
  Show();
  // Setup() takes its argument by value, so the stored action is copied before the member is
  // assigned again.
  Setup(onBackButton);
}

bool Template_PanelViewPresenter::onEscape() {
  return pressIfUsable(backButton);
}

}  // namespace kavro
