// The app data folder: where it is, creating it, and names from outside staying inside it.
#include "engine/core/app_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/engine/core/fixtures.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// These tests check AppDataFolder from three sides: which root the environment yields, how the
// folder is created and locked on disk, and which names resolve to paths below it. The root and
// name tests only compare paths, so they use plain TEST with made-up absolute folders. The
// creation and lock tests need real files and take a fresh folder from the fixture's dir().
class AppDataTest : public testing::TempFolderTest {};

using testing::ScopedEnv;

TEST(AppDataRoot, FollowsXdgDataHomeOnlyWhenAbsolute) {
  ScopedEnv home("HOME", "/home/tester");
  struct Case {
    const char* xdg;
    const char* expected;
  };
  const Case cases[] = {
      {"/data/xdg", "/data/xdg/kavro"},
      {"relative/xdg", "/home/tester/.local/share/kavro"},
      {"", "/home/tester/.local/share/kavro"},
      {nullptr, "/home/tester/.local/share/kavro"},
  };
  for (const auto& c : cases) {
    // Built anew in each pass, so a case's value is gone before the next one is set; a null value
    // unsets the variable.
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(AppDataFolder::defaultRoot(), fs::path(c.expected)) << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST_F(AppDataTest, EnsureExistsCreatesParentsAndFailsOnAFile) {
  AppDataFolder folder(dir() / "a" / "b" / "kavro");
  ASSERT_TRUE(folder.ensureExists());
  EXPECT_TRUE(fs::is_directory(folder.root()));
  EXPECT_TRUE(folder.ensureExists());  // again: nothing to do

  writeFile(dir() / "file", "x");
  auto r = AppDataFolder(dir() / "file").ensureExists();
  ASSERT_FALSE(r);
  EXPECT_NE(r.message().find((dir() / "file").string()), std::string::npos) << r.message();
  r = AppDataFolder(dir() / "file" / "below").ensureExists();
  EXPECT_FALSE(r);
}

// flock locks belong to an open file, so two locks taken in one process exclude each other as
// two processes' locks do.
TEST_F(AppDataTest, LockIsHeldByOneHolderAtATime) {
  AppDataFolder folder(dir());
  auto first = folder.lock(false);
  ASSERT_TRUE(first) << first.message();
  auto second = folder.lock(false);
  ASSERT_FALSE(second);
  EXPECT_NE(second.message().find("already running"), std::string::npos) << second.message();
  EXPECT_NE(second.message().find("process " + std::to_string(::getpid())), std::string::npos)
      << second.message();
  EXPECT_NE(second.message().find(dir().string()), std::string::npos) << second.message();

  // A waiting holder gets the lock as soon as the first lets go.
  std::atomic<bool> got{false};
  // The lock taken here is local to the lambda, so it is released when the thread's function
  // returns.
  std::thread waiter([&] {
    auto waited = folder.lock(true);
    got = waited.ok();
  });
  // Gives the waiter time to reach the lock, so that got staying false shows it is blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got);
  // Must come before join(): the waiter cannot finish while the first lock is held, so the test
  // would hang.
  first.value().reset();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_TRUE(folder.lock(false)) << "released again by the waiter";
}

TEST(AppDataResolve, RejectsNamesThatCouldLeaveTheFolder) {
  AppDataFolder folder("/data/kavro");
  // The explicit length 10 keeps the NUL and ".png" in the string; without it the name would end
  // at "photo". The 256-byte name is one over the longest name accepted below.
  const std::string hostile[] = {
      "",
      ".",
      "..",
      "/etc/passwd",
      "../users.json",
      "photos/../../x",
      "a/b",
      "a\\b",
      "..\\..\\x",
      std::string("photo\0.png", 10),
      std::string(256, 'n'),
  };
  for (const auto& name : hostile) {
    EXPECT_FALSE(folder.resolve(name)) << name;
    EXPECT_FALSE(folder.resolveIn("bundles", name)) << name;
    // The folder argument is held to the same rules as the file name.
    EXPECT_FALSE(folder.resolveIn(name, "ok.json")) << name;
  }
}

TEST(AppDataResolve, AcceptsOrdinaryNamesInsideTheFolder) {
  AppDataFolder folder("/data/kavro");
  const std::string fine[] = {"photo.png",        "..hidden",   "a..b",
                              "name with spaces", "Übung.json", std::string(255, 'n')};
  for (const auto& name : fine) {
    auto r = folder.resolve(name);
    ASSERT_TRUE(r) << name << ": " << r.message();
    EXPECT_EQ(*r, fs::path("/data/kavro") / name);
  }
  // A failure turns into an empty path here and so shows up as a mismatch.
  EXPECT_EQ(folder.resolveIn("bundles", "b1.zip").valueOr({}),
            fs::path("/data/kavro/bundles/b1.zip"));
}

}  // namespace
}  // namespace engine
