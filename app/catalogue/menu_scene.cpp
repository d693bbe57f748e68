// The menu scene.
#include "app/catalogue/menu_scene.h"

#include <memory>

#include "app/catalogue/configure_workout_panel.h"
#include "app/catalogue/demo_workout_panel.h"
#include "app/catalogue/home_panel.h"
#include "app/catalogue/workout_info_panel.h"
#include "app/catalogue/workouts_panel.h"
#include "app/cloud/playfab_login_manager.h"
#include "app/content/app_settings.h"
#include "app/content/my_constants.h"
#include "app/delivery/assets_manager.h"
#include "app/shell/disclaimer_panel.h"
#include "app/shell/menu_panel.h"
#include "app/shell/message_panel.h"
#include "app/shell/services/crash_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/shell/start_scene_controller.h"
#include "app/shell/ui_panels.h"
#include "app/shell/ui_screen.h"
#include "app/training/level_manager.h"
#include "app/training/orientation_layout.h"
#include "app/users/achievement_controller.h"
#include "app/users/user_manager.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"
#include "engine/scene/scene.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/layout_file.h"

namespace kavro {

namespace {

// The asset packs the app installs, opened when the content bundle manager starts.
std::vector<std::string> installedPacks() {
  return {std::string(MyConstants::ASSET_BUNDLE_VOICES_ENGLISH),
          std::string(MyConstants::ASSET_BUNDLE_VOICES_SPANISH),
          std::string(MyConstants::ASSET_BUNDLE_VOICES_GERMAN),
          std::string(MyConstants::ASSET_BUNDLE_VOICES_ITALIAN),
          std::string(MyConstants::ASSET_BUNDLE_VOICES_FRENCH),
          std::string(MyConstants::ASSET_BUNDLE_VOICES_PORTUGUESE),
          "music_edm",
          "collectionsimagesbundle",
          "workoutsimagesbundle"};
}

engine::Result<std::unique_ptr<engine::ui::Panel>> loadMenuPanel(std::string_view name) {
  // The static's initialiser runs once, on the first call, so the orientation type is registered
  // with the shared loader before the first layout is read, and later calls go straight to
  // loadPanel.
  static const bool registered = [] {
    registerOrientation(panelLoader());
    return true;
  }();
  (void)registered;
  return loadPanel(name);
}

// A panel object named `objectName` with its presenter, from the layout file `file`; null (and
// logged) when the file cannot be read, so the menu goes on without that panel.
template <class P>
P* addPanel(engine::Scene& scene, engine::ui::Widget& layer, const char* objectName,
            const char* file) {
  auto layout = loadMenuPanel(file);
  if (!layout) {
    CrashManager::LogException("MenuScene.AddPanel", layout.message());
    return nullptr;
  }
  // The layout is moved into the new component. The returned pointer is a plain reference to a
  // component held by the scene's object, and callers must not delete it.
  return &scene.createObject(objectName).addComponent<P>(std::move(layout).value(), layer);
}

}  // namespace

// Works in a fixed order: managers, canvas, panels, links between panels, start controller. The
// links are raw pointers copied from MenuPanels, so each panel has to be created before the
// assignments that hand it on. A panel whose layout failed is null here, and that null is passed
// to the others as it is.
void buildMenuScene(engine::Scene& scene, const MenuSceneOptions& options) {
  LevelManager::Options level;
  level.trace = options.trace;
  level.unattended = options.unattended;
  scene.createObject("LevelManager").addComponent<LevelManager>(level);
  // The content bundle manager lives across scenes; the first menu scene makes it.
  if (options.contentBundles && !AssetsManager::Instance()) {
    auto& object = scene.createObject("AssetsManager");
    object.addComponent<AssetsManager>(installedPacks());
    object.dontDestroyOnLoad();
  }
  scene.createObject("UserManager").addComponent<UserManager>();
  auto& achievements =
      scene.createObject("AchievementController").addComponent<AchievementController>();
  if (options.cloud && !AppSettings::current().backendUrl.empty())
    scene.createObject("PlayFabLoginManager").addComponent<PlayFabLoginManager>();

  auto& canvasObject = scene.createObject("MenuCanvas");
  auto& host = canvasObject.addComponent<CanvasHost>(0);
  applyPanelLook(host.canvas());
  auto& layer = host.canvas().root();
  auto& panels = canvasObject.addComponent<MenuPanels>();
  panels.host = &host;

  // Drawing order, bottom to top.
  panels.home = addPanel<Home_PanelViewPresenter>(scene, layer, "Home_Panel", "home");
  panels.workouts =
      addPanel<Workouts_PanelViewPresenter>(scene, layer, "Workouts_Panel", "workouts");
  panels.detail =
      addPanel<WorkoutInfo_PanelViewPresenter>(scene, layer, "WorkoutInfo_Panel", "workout_info");
  panels.disclaimer =
      addPanel<Disclaimer_PanelViewPresenter>(scene, layer, "Disclaimer_Panel", "disclaimer");
  panels.init = addPanel<Init_PanelViewPresenter>(scene, layer, "Init_Panel", "init");
  panels.menu = addPanel<Menu_PanelViewPresenter>(scene, layer, "Menu_Panel", "menu");
  panels.configure = addPanel<ConfigureWorkout_PanelViewPresenter>(
      scene, layer, "ConfigureWorkout_Panel", "configure");
  panels.demo = addPanel<DemoWorkout_PanelViewPresenter>(scene, layer, "DemoWorkout_Panel", "demo");
  panels.message = addPanel<Message_PanelViewPresenter>(scene, layer, "Message_Panel", "message");
  // This list has the same order as the addPanel calls above. topPanel and Back walk it from the
  // end to find what is drawn on top, so a panel moved or added above must be moved or added here
  // too. Null panels are dropped, which lets both walks dereference entries without a check.
  for (PanelViewPresenter* p : std::initializer_list<PanelViewPresenter*>{
           panels.home, panels.workouts, panels.detail, panels.disclaimer, panels.init, panels.menu,
           panels.configure, panels.demo, panels.message})
    if (p) panels.panels.push_back(p);

  // Who opens whom.
  if (panels.menu) panels.menu->setPanels(panels.home, nullptr, nullptr);
  if (panels.home) {
    panels.home->workouts_PanelViewPresenter = panels.workouts;
    panels.home->menu_PanelViewPresenter = panels.menu;
    // The grid's shape in these layout units: three across a landscape screen, two upright.
    panels.home->tabletLandscapeColumns = 3;
    panels.home->phoneMinHeight = 210;
    panels.home->tabletMinHeight = 210;
  }
  if (panels.workouts) {
    panels.workouts->workoutInfo_PanelViewPresenter = panels.detail;
    panels.workouts->menu_PanelViewPresenter = panels.menu;
  }
  if (panels.detail) {
    panels.detail->menu_PanelViewPresenter = panels.menu;
    panels.detail->demoWorkout_PanelViewPresenter = panels.demo;
    panels.detail->configureWorkoutPanel = panels.configure;
  }
  if (panels.disclaimer) panels.disclaimer->init_PanelViewPresenter = panels.init;
  if (panels.init) panels.init->home_PanelViewPresenter = panels.home;

  auto& start = scene.createObject("StartSceneController").addComponent<StartSceneController>();
  panels.start = &start;
  start.home_PanelViewPresenter = panels.home;
  start.disclaimer_PanelViewPresenter = panels.disclaimer;
  start.init_PanelViewPresenter = panels.init;
  start.achievementController = &achievements;
  start.menu_PanelViewPresenter = panels.menu;
  start.message_PanelViewPresenter = panels.message;
  // The level manager is looked up when the restart is asked for, not captured now, so nothing
  // here depends on its lifetime. Without one registered the call does nothing.
  start.restartLevel = [] {
    if (auto* levels = InstanceLocator::Get<ILevelManager>()) levels->RestartLevel();
  };
}

// ---------------------------------------------------------------------------------------------

void MenuPanels::awake() {
  // Needs `host` to be set by the time this runs, as buildMenuScene does right after adding the
  // component. With a null host Escape is not connected at all.
  if (host) host->canvas().input().onBack.connect([this] { Back(); });
}

// The menu panel is skipped although it can be shown above others. With home and menu both shown
// the answer is home, so showing the menu does not make update() move the keyboard focus.
PanelViewPresenter* MenuPanels::topPanel() const {
  for (auto it = panels.rbegin(); it != panels.rend(); ++it)
    if (*it != menu && (*it)->isShown()) return *it;
  return nullptr;
}

// Unlike topPanel, this walk includes the menu panel. A shown panel whose onEscape returns false
// passes the key to the next one below, and the walk ends at the first panel that handles it.
// False means that nobody did.
bool MenuPanels::Back() {
  for (auto it = panels.rbegin(); it != panels.rend(); ++it)
    if ((*it)->isShown() && (*it)->onEscape()) return true;
  return false;
}

void MenuPanels::update() {
  if (!host) return;
  auto& input = host->canvas().input();
  auto* top = topPanel();
  if (!top || !top->panel()) return;
  engine::ui::Widget* focused = input.focused();
  // A widget can still hold the focus after it was hidden along with its panel, so an invisible
  // one counts as lost just like none at all.
  const bool lost = !focused || !focused->visible();
  // Remembered only while the focus is valid. Once it is lost, the input can no longer tell
  // whether the keyboard was in use, and the decision below relies on the last good value.
  if (!lost) ring_ = input.focusVisible();
  // The usual case ends here: the focus is valid and the topmost panel is the one handled last
  // time. focusedPanel_ is only compared, never dereferenced, so it may outlive its panel.
  if (!lost && top->panel() == focusedPanel_) return;
  focusedPanel_ = top->panel();
  // The new top panel may already have placed the focus on one of its own controls, and that
  // choice is kept.
  if (!lost && top->panel()->contains(*focused)) return;
  // A panel came up over the one that had the focus, or the focus went with its panel. With the
  // keyboard in use, the new panel's first control takes it; otherwise nothing holds it, so that
  // Enter never presses a control the new panel covers, and Tab starts from the beginning.
  if (!ring_) {
    if (focused) input.setFocus(nullptr);
    return;
  }
  // focusOrder covers the whole canvas, so controls of covered panels are filtered out. If the
  // panel has no usable control, a lost focus stays lost and the search is repeated on the next
  // update.
  for (engine::ui::Widget* w : input.focusOrder())
    if (top->panel()->contains(*w) && w->isInteractable()) {
      input.setFocus(w, true);
      return;
    }
}

// Finds the component by the object name "MenuCanvas", which must stay the same as the one in
// buildMenuScene. The result is null when there is no active scene, no such object or no
// MenuPanels on it.
MenuPanels* findMenuPanels() {
  auto* scene = engine::Runtime::the().scenes().activeScene();
  if (!scene) return nullptr;
  auto* object = scene->find("MenuCanvas");
  return object ? object->getComponent<MenuPanels>() : nullptr;
}

}  // namespace kavro
