// Runtime: what makes creation fail, the installed runtime, the order of a frame's steps, the
// order of teardown, and preferences kept across runs.
#include "engine/scene/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_runtime.h"

namespace engine {
namespace {

using Log = std::vector<std::string>;

// The fixture owns the temporary folders and both clocks. The runtime only gets paths and pointers
// to them, so every runtime is a local of a test body and is gone before these members are.
class RuntimeTest : public ::testing::Test {
 protected:
  // The members exist before this body runs, so the folder is there to be filled. Without a
  // localization table in it, create would fail.
  RuntimeTest() { testing::writeMinimalResources(resources.path()); }

  // A configuration with which create succeeds, built anew on each call so that a test can edit
  // its copy. Preferences and the log file stay in memory or off unless a test turns them on.
  Runtime::Config config() {
    Runtime::Config c;
    // A subfolder that does not exist yet, so create has to make it.
    c.dataDir = data.path() / "data";
    c.resourcesDir = resources.path();
    c.clock = &clock;
    c.wallClock = &wallClock;
    c.persistentPreferences = false;
    c.logToFile = false;
    c.system = SystemInfo{"Test Device", "Test OS", "German", "de_DE"};
    return c;
  }

  testing::TempDir resources;
  testing::TempDir data;
  ManualClock clock;
  ManualWallClock wallClock{42};
};

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next line runs. The parent folder must exist: a failed open goes unnoticed and writes nothing.
void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Each case spoils one setting of a good configuration and names a word the error message must
// contain.
TEST_F(RuntimeTest, CreateFailsWhenSomethingItNeedsIsMissing) {
  struct Case {
    const char* name;
    std::function<void(Runtime::Config&)> edit;
    const char* messagePart;
  };
  const Case cases[] = {
      {"no clock", [](Runtime::Config& c) { c.clock = nullptr; }, "clock"},
      {"data folder under a file",
       [&](Runtime::Config& c) {
         // With a regular file named "blocker" in the way, no folder can be made beneath it.
         writeFile(data.path() / "blocker", "x");
         c.dataDir = data.path() / "blocker" / "data";
       },
       "data folder"},
      {"no localization table", [&](Runtime::Config& c) { c.resourcesDir = data.path() / "empty"; },
       "localization"},
      {"malformed localization table",
       [&](Runtime::Config& c) {
         std::filesystem::create_directories(data.path() / "bad");
         // The JSON stops inside an open array, so the file is found but cannot be parsed.
         writeFile(data.path() / "bad" / "Localization.json", R"({"languages": [)");
         c.resourcesDir = data.path() / "bad";
       },
       "localization"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh configuration per case keeps one case's damage out of the next.
    auto cfg = config();
    c.edit(cfg);
    auto rt = Runtime::create(cfg);
    ASSERT_FALSE(rt.ok());
    EXPECT_NE(rt.message().find(c.messagePart), std::string::npos) << rt.message();
    EXPECT_FALSE(Runtime::exists());
  }
}

// Every entry with its size and time of change, sorted.
std::vector<std::string> contents(const std::filesystem::path& folder) {
  // The folder itself is not among the entries, only what lies below it. A file added directly in
  // it and removed again therefore leaves the list equal, even though the folder's own time
  // changed.
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    std::string line = e.path().string();
    if (e.is_regular_file()) line += " " + std::to_string(e.file_size());
    line += " " + std::to_string(e.last_write_time().time_since_epoch().count());
    out.push_back(line);
  }
  // Directory iteration has no specified order, so two lists compare only once sorted.
  std::sort(out.begin(), out.end());
  return out;
}

// A second instance on a folder in use stops before it writes anything; the first one, which
// holds the lock, tidies away what interrupted writes left.
TEST_F(RuntimeTest, FolderInUseIsLeftAloneAndItsHolderRemovesStaleTemporaries) {
  auto cfg = config();
  cfg.logToFile = true;
  cfg.persistentPreferences = true;
  // Made by hand because the stale file has to be in place before the first create.
  std::filesystem::create_directories(cfg.dataDir);
  writeFile(cfg.dataDir / ".Kavro-users.json.tmp-77-0", "a copy of personal data");
  auto first = Runtime::create(cfg);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_FALSE(std::filesystem::exists(cfg.dataDir / ".Kavro-users.json.tmp-77-0"));
  auto lock = first.value()->folderLock();
  first.value().reset();  // a writer that outlives the runtime keeps the folder locked

  // Taken after the first runtime has gone, so anything it wrote while closing is already counted.
  const auto before = contents(cfg.dataDir);
  writeFile(cfg.dataDir / ".prefs.json.tmp-78-0", "the holder's write in progress");
  auto second = Runtime::create(cfg);
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.message().find("already running"), std::string::npos) << second.message();
  EXPECT_FALSE(Runtime::exists());
  // The second instance did not get the lock, so it may not take this file for a leftover.
  EXPECT_TRUE(std::filesystem::exists(cfg.dataDir / ".prefs.json.tmp-78-0"));
  // The snapshot was taken without this file, so it has to go before the comparison.
  std::filesystem::remove(cfg.dataDir / ".prefs.json.tmp-78-0");
  EXPECT_EQ(contents(cfg.dataDir), before);

  // Dropping this handle frees the folder, and the same configuration now works.
  lock.reset();
  auto third = Runtime::create(cfg);
  EXPECT_TRUE(third.ok()) << third.message();
}

TEST_F(RuntimeTest, CreatedRuntimeIsInstalledUntilDestroyed) {
  // The second round uses the same data folder, so it also shows that the first runtime gave up
  // its lock.
  for (int run = 0; run < 2; ++run) {  // one after another is fine
    auto rt = Runtime::create(config());
    ASSERT_TRUE(rt.ok()) << rt.message();
    EXPECT_TRUE(Runtime::exists());
    EXPECT_EQ(&Runtime::the(), rt->get());
    EXPECT_TRUE(std::filesystem::is_directory(data.path() / "data"));
    EXPECT_EQ(Runtime::the().wallClock().nowLocalTicks(), 42);
    EXPECT_EQ(Runtime::the().localization().currentLanguage(), "German");  // the system's
    rt->reset();
    EXPECT_FALSE(Runtime::exists());
  }
}

// Logs its steps; its routine logs when resumed and when its frame is destroyed.
class Stepper : public Component {
 public:
  explicit Stepper(Log* log) : log_(log) {}
  bool destroyInLateUpdate = false;

 protected:
  // The loop in the routine never ends, so this destructor runs only when the coroutine's frame is
  // destroyed. Its line marks that moment in the log.
  struct FrameGuard {
    Log* log;
    ~FrameGuard() { log->push_back("routine gone"); }
  };
  Task Loop() {
    FrameGuard guard{log_};
    for (;;) {
      co_await NextFrame{};
      log_->push_back("routine");
      co_await EndOfFrame{};
      log_->push_back("end of frame");
    }
  }
  void start() override {
    log_->push_back("start");
    startCoroutine(Loop());
  }
  void update() override { log_->push_back("update"); }
  void lateUpdate() override {
    log_->push_back("late");
    if (destroyInLateUpdate) gameObject().destroy();
  }
  void onDestroy() override {
    // The scheduler is still there while the scenes go.
    log_->push_back(runtime().scheduler().runningCount() == 1 ? "destroy" : "destroy late");
  }

 private:
  Log* log_;
};

TEST_F(RuntimeTest, FrameRunsUpdatesThenRoutinesThenLateUpdatesThenRemovals) {
  auto rt = Runtime::create(config());
  ASSERT_TRUE(rt.ok()) << rt.message();
  // Declared after the runtime, so it dies before it. That works because the stepper, which writes
  // to it, is destroyed within the test.
  Log log;
  Stepper* stepper = nullptr;
  (*rt)->scenes().registerScene(
      "Main", [&](Scene& s) { stepper = &s.createObject("S").addComponent<Stepper>(&log); });
  (*rt)->scenes().loadSceneAsync("Main");
  auto frame = [&] {
    log.clear();
    clock.advance(0.1);
    (*rt)->frame();
    return log;
  };
  // The first frame only advances the load; the scene is built and started in the second.
  frame();
  EXPECT_EQ(frame(), (Log{"start", "update", "late"}));
  // The routine began in the previous frame and waited for the next one, so it shows up here for
  // the first time, between update and late update.
  EXPECT_EQ(frame(), (Log{"update", "routine", "late", "end of frame"}));
  stepper->destroyInLateUpdate = true;
  // The destroy call comes in the late update, but the object still finishes the frame: "end of
  // frame" precedes "destroy".
  EXPECT_EQ(frame(), (Log{"update", "routine", "late", "end of frame", "destroy", "routine gone"}));
  EXPECT_EQ(frame(), Log{});
}

TEST_F(RuntimeTest, TeardownEndsObjectsBeforeTheirRoutines) {
  // Outside the block, because the runtime's destructor still writes to it.
  Log log;
  {
    auto rt = Runtime::create(config());
    ASSERT_TRUE(rt.ok()) << rt.message();
    (*rt)->scenes().registerScene(
        "Main", [&](Scene& s) { s.createObject("S").addComponent<Stepper>(&log); });
    (*rt)->scenes().loadSceneAsync("Main");
    // One frame for the load, one to build and start, one to resume the routine, which is then
    // suspended when the runtime goes.
    for (int i = 0; i < 3; ++i) {
      clock.advance(0.1);
      (*rt)->frame();
    }
    log.clear();
  }
  EXPECT_EQ(log, (Log{"destroy", "routine gone"}));
}

TEST_F(RuntimeTest, PersistentPreferencesAndLanguageSurviveARestart) {
  auto cfg = config();
  cfg.persistentPreferences = true;
  {
    auto rt = Runtime::create(cfg);
    ASSERT_TRUE(rt.ok()) << rt.message();
    auto& r = **rt;
    r.prefs().setInt("RUNS", 7);
    r.securePrefs().setString("TOKEN", "abc");
    // Passing the preferences stores the choice in them, so this has to come before their save.
    ASSERT_TRUE(r.localization().setCurrentLanguage("English", &r.prefs()));
    ASSERT_TRUE(r.prefs().save().ok());
    ASSERT_TRUE(r.securePrefs().save().ok());
  }
  EXPECT_TRUE(std::filesystem::exists(cfg.dataDir / "prefs.json"));
  EXPECT_TRUE(std::filesystem::exists(cfg.dataDir / "secure-prefs.bin"));
  EXPECT_TRUE(std::filesystem::exists(cfg.dataDir / "keys" / "secure-prefs.key"));
  // The configuration still says German, so English can only come from the stored preferences.
  auto rt = Runtime::create(cfg);
  ASSERT_TRUE(rt.ok()) << rt.message();
  EXPECT_EQ((*rt)->prefs().getInt("RUNS"), 7);
  EXPECT_EQ((*rt)->securePrefs().getString("TOKEN"), "abc");
  // The stored choice wins over the system's language.
  EXPECT_EQ((*rt)->localization().currentLanguage(), "English");
}

}  // namespace
}  // namespace engine
