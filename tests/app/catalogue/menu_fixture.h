// Shared set-up of the menu tests: a test runtime on the real resources and packs, a landscape
// screen, and the menu scene as the app builds it, with panels of the app's later parts
// standing in where a test needs them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/catalogue/menu_scene.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/shell/panel_view_presenter.h"
#include "app/shell/services/amplitude_manager.h"
#include "app/shell/start_scene_controller.h"
#include "app/shell/ui_panels.h"
#include "app/shell/ui_screen.h"
#include "engine/analytics/analytics.h"
#include "engine/core/preferences.h"
#include "engine/scene/scene.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/layout_file.h"
#include "engine/ui/text.h"
#include "tests/support/test_runtime.h"

namespace kavro::testing {

/// A panel of a later part of the app: records how it was set up.
class StandInPanel : public Template_PanelViewPresenter {
 public:
  using Template_PanelViewPresenter::Template_PanelViewPresenter;
  int setups = 0;

 protected:
  void Fill() override { ++setups; }
};

class MenuTest : public ::testing::Test {
 protected:
  MenuTest()
      : runtime_(std::make_unique<engine::testing::TestRuntime>([](engine::Runtime::Config& c) {
          c.screen = engine::Screen{1280, 720, 96.0f};
        })) {
    GameData::Reset();
    AmplitudeManager::Reset();
    AmplitudeManager::SetClient(&analytics);
  }
  ~MenuTest() override {
    runtime_.reset();
    AmplitudeManager::Reset();
    GameData::Reset();
  }

  /// Starts over on another screen (one runtime at a time).
  void useScreen(engine::Screen screen) {
    runtime_.reset();
    runtime_ = std::make_unique<engine::testing::TestRuntime>(
        [screen](engine::Runtime::Config& c) { c.screen = screen; });
  }

  engine::Runtime& rt() { return runtime_->rt(); }
  engine::PreferenceStore& prefs() { return rt().prefs(); }
  void setPref(std::string_view key, int v) { prefs().setInt(key, v); }
  int pref(std::string_view key, int fallback = 0) { return prefs().getInt(key, fallback); }

  /// Loads the menu scene; `extra` adds to it (stand-in panels) before it wakes.
  void startMenu(const std::function<void(engine::Scene&, MenuPanels&)>& extra = {}) {
    rt().scenes().registerScene(std::string(MyConstants::SCENE_START), [extra](engine::Scene& s) {
      MenuSceneOptions o;
      o.unattended = true;
      o.cloud = false;
      buildMenuScene(s, o);
      if (extra) extra(s, *s.find("MenuCanvas")->getComponent<MenuPanels>());
    });
    (void)rt().scenes().loadSceneAsync(std::string(MyConstants::SCENE_START));
    ASSERT_TRUE(runtime_->runUntil([] { return findMenuPanels() != nullptr; }, 5)) << "no menu";
    frames(3);
  }

  /// A stand-in panel of a later part, from a one-button layout.
  static StandInPanel* AddStandIn(engine::Scene& s, MenuPanels& m, const char* name) {
    auto layout = panelLoader().parse(
        R"({"root": {"type": "Widget", "name": "standIn", "anchor": "stretch", "children": [
            {"type": "Button", "name": "backButton", "anchor": "top-left", "size": [48, 48]}]}})",
        name);
    EXPECT_TRUE(layout) << layout.message();
    auto& p = s.createObject(name).addComponent<StandInPanel>(std::move(layout).value(),
                                                              m.host->canvas().root());
    m.panels.push_back(&p);
    return &p;
  }

  MenuPanels& menu() { return *findMenuPanels(); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime_->frame();
  }
  void runFor(double seconds) { runtime_->runFor(seconds); }
  template <class Pred>
  bool runUntil(Pred p, double seconds = 10) {
    return runtime_->runUntil(p, seconds);
  }
  /// Presses a button or toggle of the menu's canvas by name, as a user would (it must be shown
  /// and usable), then lets a frame pass.
  bool press(const std::string& path) {
    engine::ui::Widget* w = find(path);
    bool pressed = false;
    if (auto* b = dynamic_cast<engine::ui::Button*>(w)) pressed = b->press();
    if (auto* t = dynamic_cast<engine::ui::Toggle*>(w)) pressed = t->press();
    frames(1);
    return pressed;
  }
  /// A widget by name or path; of several of one name (panels reuse "closeButton"), the one
  /// shown now.
  template <class W = engine::ui::Widget>
  W* find(const std::string& path) {
    auto& root = menu().host->canvas().root();
    if (path.find('/') != std::string::npos) return dynamic_cast<W*>(root.findPath(path));
    engine::ui::Widget* w = root.find(path);
    if (w && !w->visible())
      if (engine::ui::Widget* shown = findShown(root, path)) w = shown;
    return dynamic_cast<W*>(w);
  }
  static engine::ui::Widget* findShown(engine::ui::Widget& w, const std::string& name) {
    if (!w.activeSelf()) return nullptr;
    if (w.name() == name && w.visible()) return &w;
    for (const auto& c : w.children())
      if (engine::ui::Widget* f = findShown(*c, name)) return f;
    return nullptr;
  }
  std::string text(const std::string& path) {
    auto* t = find<engine::ui::Text>(path);
    return t ? t->text : "<no text " + path + ">";
  }

  /// The names of the events sent so far.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : analytics.events) out.push_back(e.type);
    return out;
  }

  engine::analytics::RecordingClient analytics;
  std::unique_ptr<engine::testing::TestRuntime> runtime_;
};

}  // namespace kavro::testing
