// Runtime: sets up the engine's services for one run and drives the frame.
#include "engine/scene/runtime.h"

#include <cassert>
#include <system_error>

#include "engine/core/files.h"
#include "engine/core/log.h"

namespace engine {

namespace {

Runtime* installed = nullptr;

// A preference file that can't be used must not stop the app: it runs on without saving them.
std::unique_ptr<PreferenceStore> orInMemory(Result<std::unique_ptr<PreferenceStore>> store,
                                            const char* what) {
  if (store) return std::move(store).value();
  log::error("Runtime: {} can't be used, keeping them in memory only: {}", what, store.message());
  return PreferenceStore::inMemory();
}

}  // namespace

Runtime::Runtime(Config config)
    : config_(std::move(config)),
      dataFolder_(config_.dataDir),
      resources_(config_.resourcesDir),
      scheduler_(std::make_unique<Scheduler>(time_)),
      scenes_(std::make_unique<SceneManager>(*this)) {}

Result<std::unique_ptr<Runtime>> Runtime::create(Config config) {
  if (!config.clock) return fail("Runtime: no clock given");
  assert(!installed && "Runtime::create(): another Runtime exists");
  if (config.dataDir.empty()) config.dataDir = AppDataFolder::defaultRoot();
  if (config.resourcesDir.empty()) config.resourcesDir = Resources::defaultRoot();
  if (config.system.deviceModel.empty()) config.system = SystemInfo::detect();

  std::unique_ptr<Runtime> rt(new Runtime(std::move(config)));
  const auto& data = rt->dataFolder_.root();
  if (auto made = rt->dataFolder_.ensureExists(); !made)
    return fail("Runtime: data folder " + data.string() + ": " + made.message());
  if (rt->config_.lockDataFolder) {
    // Before anything is written there, the log file included.
    auto locked = rt->dataFolder_.lock(rt->config_.waitForDataFolder);
    if (!locked) return locked.error();
    rt->folderLock_ = std::move(locked).value();
  }
  if (rt->config_.logToFile) log::init(data / "kavro.log");
  // Only the lock's holder may tidy up: nobody else is writing there now.
  if (rt->folderLock_) files::removeStaleTemporaries(data);

  if (rt->config_.persistentPreferences) {
    // The key lives in its own folder so that it can be kept apart from the sealed file.
    std::error_code ec;
    const auto keys = data / "keys";
    std::filesystem::create_directories(keys, ec);
    if (!ec)
      std::filesystem::permissions(keys, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
    rt->prefs_ = orInMemory(PreferenceStore::openPlain(data / "prefs.json"), "preferences");
    rt->securePrefs_ = orInMemory(
        PreferenceStore::openSealed(data / "secure-prefs.bin", keys / "secure-prefs.key"),
        "secure preferences");
  } else {
    rt->prefs_ = PreferenceStore::inMemory();
    rt->securePrefs_ = PreferenceStore::inMemory();
  }

  if (rt->config_.wallClock) {
    rt->wallClock_ = rt->config_.wallClock;
  } else {
    rt->ownWallClock_ = std::make_unique<SystemWallClock>();
    rt->wallClock_ = rt->ownWallClock_.get();
  }

  auto table = rt->resources_.loadText("Localization");
  if (!table) return fail("Runtime: localization table: " + table.message());
  auto localization = Localization::parse(*table);
  if (!localization) return fail("Runtime: localization table: " + localization.message());
  rt->localization_ = std::move(localization).value();
  rt->localization_.restore(*rt->prefs_, rt->config_.system.systemLanguage);

  installed = rt.get();
  return rt;
}

Runtime::~Runtime() {
  // Components' onDestroy and routine frames may still use every service, the() included.
  scenes_.reset();
  scheduler_.reset();
  if (installed == this) installed = nullptr;
}

Runtime& Runtime::the() {
  assert(installed && "Runtime::the(): no Runtime exists");
  return *installed;
}

bool Runtime::exists() {
  return installed != nullptr;
}

void Runtime::frame() {
  time_.beginFrame(config_.clock->seconds());
  scenes_->updateObjects();
  scheduler_->tick();
  scenes_->lateUpdateObjects();
  scheduler_->endOfFrame();
  scenes_->collectDestroyed();
}

}  // namespace engine
