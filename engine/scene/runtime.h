// The Runtime: the engine's services for one run of the app, reached from components and static
// helpers through Runtime::the(). Tests create their own with in-memory preferences and a
// ManualClock.
#pragma once

#include <filesystem>
#include <memory>

#include "engine/core/app_data.h"
#include "engine/core/localization.h"
#include "engine/core/preferences.h"
#include "engine/core/resources.h"
#include "engine/coro/scheduler.h"
#include "engine/platform/clock.h"
#include "engine/platform/system_info.h"
#include "engine/scene/scene.h"
#include "engine/scene/time.h"

namespace engine {

class Runtime {
 public:
  struct Config {
    std::filesystem::path dataDir;         ///< empty: AppDataFolder::defaultRoot()
    std::filesystem::path resourcesDir;    ///< empty: Resources::defaultRoot()
    const Clock* clock = nullptr;          ///< required: the real-time source of frames
    const WallClock* wallClock = nullptr;  ///< null: the system's local clock
    bool persistentPreferences = true;     ///< false: in-memory stores (tests)
    bool logToFile = true;                 ///< "kavro.log" in the data folder
    /// Holds the data folder's lock for the run, so that a second instance never writes there.
    bool lockDataFolder = true;
    /// When the folder is in use: wait for it instead of failing.
    bool waitForDataFolder = false;
    Screen screen;
    SystemInfo system;  ///< filled by SystemInfo::detect() when deviceModel is empty
  };

  /// Sets up the data folder (locked, with the temporaries of interrupted writes removed),
  /// preferences, localization table ("Localization" resource) and the
  /// scene manager, and installs the runtime as Runtime::the(). Fails when the data folder
  /// cannot be created or is in use by another instance, or the localization table cannot be
  /// read.
  static Result<std::unique_ptr<Runtime>> create(Config config);
  ~Runtime();

  /// The installed runtime; asserts that one exists.
  static Runtime& the();
  static bool exists();

  Time& time() { return time_; }
  Scheduler& scheduler() { return *scheduler_; }
  SceneManager& scenes() { return *scenes_; }
  PreferenceStore& prefs() { return *prefs_; }
  PreferenceStore& securePrefs() { return *securePrefs_; }
  const Resources& resources() const { return resources_; }
  Localization& localization() { return localization_; }
  const AppDataFolder& dataFolder() const { return dataFolder_; }
  Screen& screen() { return config_.screen; }
  const SystemInfo& system() const { return config_.system; }
  const Clock& clock() const { return *config_.clock; }
  const WallClock& wallClock() const { return *wallClock_; }
  /// The data folder's lock (null when not taken). What writes into the folder after the
  /// Runtime is gone keeps a copy, so the lock lasts until the last writer is done.
  std::shared_ptr<const FolderLock> folderLock() const { return folderLock_; }

  /// One frame: time from the clock, scene loads, start and update of components, routines,
  /// lateUpdate, end-of-frame routines, removal of destroyed objects.
  void frame();

  void requestQuit() { quit_ = true; }
  bool quitRequested() const { return quit_; }

 private:
  explicit Runtime(Config config);
  std::shared_ptr<const FolderLock> folderLock_;  // first: released after everything else
  Config config_;
  AppDataFolder dataFolder_;
  Resources resources_;
  Time time_;
  std::unique_ptr<Scheduler> scheduler_;
  std::unique_ptr<SceneManager> scenes_;
  std::unique_ptr<PreferenceStore> prefs_;
  std::unique_ptr<PreferenceStore> securePrefs_;
  Localization localization_;
  std::unique_ptr<WallClock> ownWallClock_;
  const WallClock* wallClock_ = nullptr;
  bool quit_ = false;
};

}  // namespace engine
