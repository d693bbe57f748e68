// The cloud client's tests: devices (data folders that outlive app runs) and runs of the app on
// them, each with a menu scene holding the users manager, the sign-in driver and the 3-second
// merge, talking to a real kavro-cloud server on loopback.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/cloud/playfab_login_manager.h"
#include "app/cloud/playfab_manager.h"
#include "app/content/app_settings.h"
#include "app/content/date_time.h"
#include "app/content/my_constants.h"
#include "app/shell/services/instance_locator.h"
#include "app/shell/start_scene_controller.h"
#include "app/users/user_manager.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/platform/clock.h"
#include "tests/support/cloud/test_server.h"
#include "tests/support/test_runtime.h"

namespace kavro::testing {

/// One installation of the app: its data folder, kept from run to run.
struct Device {
  engine::testing::TempDir dir;
};

/// The wall clock all devices share, moved on by the test.
struct World {
  datetime::Ticks now = datetime::FromParts(2024, 3, 4, 10, 0, 0);
  void advanceHours(double h) { now += static_cast<datetime::Ticks>(h * 3600 * 1e7); }
};

class AppRun {
 public:
  struct Options {
    bool loginManager = true;  ///< the sign-in driver authenticates when the menu is created
  };

  AppRun(Device& device, World& world, const std::string& serverUrl, Options options)
      : world_(world) {
    AppSettings settings;
    settings.backendUrl = serverUrl;
    AppSettings::set(settings);
    PlayFabManager::Reset();
    runtime_ = std::make_unique<engine::testing::TestRuntime>([&](engine::Runtime::Config& c) {
      c.dataDir = device.dir.path();
      c.persistentPreferences = true;
    });
    runtime_->wallClock().set(world.now);
    const bool login = options.loginManager;
    rt().scenes().registerScene("00_Start", [login](engine::Scene& s) {
      s.createObject("UserManager").addComponent<UserManager>();
      if (login) s.createObject("PlayFabLoginManager").addComponent<PlayFabLoginManager>();
      s.createObject("StartSceneController").addComponent<StartSceneController>();
    });
    auto op = rt().scenes().loadSceneAsync("00_Start");
    EXPECT_TRUE(runtime_->runUntil([&] { return op->done; }, 5.0));
    runtime_->frame();
  }
  AppRun(Device& device, World& world, const std::string& serverUrl)
      : AppRun(device, world, serverUrl, Options{}) {}

  ~AppRun() {
    PlayFabManager::Reset();
    runtime_.reset();
    AppSettings::reset();
  }

  engine::Runtime& rt() { return runtime_->rt(); }
  UserManager& users() { return *InstanceLocator::Get<UserManager>(); }
  PlayFabManager& cloud() { return PlayFabManager::Instance(); }
  std::filesystem::path copyPath() { return rt().dataFolder().root() / "Kavro-users-cloud.json"; }

  /// Runs frames (and waits for the network between them) until `pred` holds or `seconds` of
  /// real time have passed.
  template <class Pred>
  bool pump(Pred pred, double seconds = 20) {
    engine::SteadyClock real;
    const double end = real.seconds() + seconds;
    while (!pred()) {
      if (real.seconds() > end) return false;
      frame();
    }
    return true;
  }
  void frame() {
    runtime_->wallClock().set(world_.now);
    runtime_->frame(1.0 / 60);
    cloud().WaitForNetwork(0.002);
  }
  bool idle() { return cloud().GlobalFileLock == 0 && cloud().RequestsInFlight() == 0; }
  /// Until nothing moves for longer than a merge period: uploads, listings, downloads and merges
  /// are all done.
  bool settle(double seconds = 30) {
    int quiet = 0;
    return pump(
        [&] {
          const bool still = idle() && !std::filesystem::exists(copyPath());
          quiet = still ? quiet + 1 : 0;
          return quiet > 220;  // 3.7 s of frames
        },
        seconds);
  }

  /// A training of the current user, saved and sent as the training controller does.
  std::int64_t train(int punches = 40) {
    world_.advanceHours(1);
    runtime_->wallClock().set(world_.now);
    users().SaveStat("b101", 3, punches, 0, 600.0f, "99_BoxingGym");
    const std::int64_t id = users().GetCurrentUser().stats.back().id;
    users().Upload2Cloud();
    return id;
  }

  /// Signs in with the e-mail probe first, as the account panels do: a registration for an
  /// unknown address, a log-in otherwise. True when signed in.
  bool signIn(const std::string& email, const std::string& password) {
    std::optional<bool> found;
    bool failed = false;
    auto probe = PlayFabManager::OnCheckifExistsEmail.Add([&](bool f) { found = f; });
    auto refused = PlayFabManager::OnPlayFabError.Add([&](const PlayFabError&) { failed = true; });
    cloud().CheckIfExistsEmail(email);
    const bool probed = pump([&] { return found.has_value() || failed; });
    PlayFabManager::OnCheckifExistsEmail.Remove(probe);
    PlayFabManager::OnPlayFabError.Remove(refused);
    if (!probed || !found) return false;
    bool done = false;
    auto ok1 = PlayFabManager::OnRegisterSuccess.Add([&] { done = true; });
    auto ok2 = PlayFabManager::OnLoginSuccess.Add([&](const LoginResult&, bool) { done = true; });
    auto bad = PlayFabManager::OnPlayFabError.Add([&](const PlayFabError&) { failed = true; });
    if (*found)
      cloud().LoginWithEmail(password);
    else
      cloud().Register(password);
    // The device link and the contact e-mail follow the sign-in; they are waited for as well.
    pump([&] { return (done || failed) && cloud().RequestsInFlight() == 0; });
    PlayFabManager::OnRegisterSuccess.Remove(ok1);
    PlayFabManager::OnLoginSuccess.Remove(ok2);
    PlayFabManager::OnPlayFabError.Remove(bad);
    return done;
  }

 private:
  World& world_;
  std::unique_ptr<engine::testing::TestRuntime> runtime_;
};

/// Log lines written since the mark was taken.
class LogMark {
 public:
  LogMark() : before_(engine::log::recentLines()) {}
  bool saw(const std::string& text) const {
    const auto now = engine::log::recentLines();
    // The ring keeps the newest lines; the new ones are those after the old last line.
    std::size_t start = 0;
    if (!before_.empty())
      for (std::size_t i = now.size(); i-- > 0;)
        if (now[i] == before_.back()) {
          start = i + 1;
          break;
        }
    for (std::size_t i = start; i < now.size(); ++i)
      if (now[i].find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::vector<std::string> before_;
};

}  // namespace kavro::testing
