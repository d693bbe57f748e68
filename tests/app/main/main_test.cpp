// The kavro executable as a user runs it: several instances on one data folder, each its own
// process, never lose a training; one that finds the folder in use says so and writes nothing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/users/user_manager.h"
#include "engine/core/app_data.h"
#include "engine/core/files.h"
#include "tests/support/test_runtime.h"

// POSIX leaves the declaration of environ to the program. Spawn walks it up to its closing null
// pointer.
extern char** environ;

namespace kavro {
namespace {

namespace fs = std::filesystem;

// A started child process and the file its stderr goes to. Each one should be passed to Wait once:
// until then the ended child stays a zombie and its exit status is unread.
struct Instance {
  pid_t pid = -1;
  fs::path err;
};

// Starts kavro with `args`, its stderr into `err`, the environment's own plus `env`.
Instance Spawn(std::vector<std::string> args, const fs::path& err,
               const std::vector<std::string>& env = {}) {
  // The pointers lead into the strings of args, which is taken by value, so they are writable and
  // stay valid until posix_spawn has returned. The list must end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The test's own entries go in before the inherited ones, so a lookup that takes the first match
  // for a name sees the test's value.
  std::vector<std::string> envStrings(env);
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  // Pointers are collected only once envStrings is complete; a later emplace_back could move the
  // strings and leave earlier pointers dangling.
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  Instance instance;
  instance.err = err;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  // O_TRUNC lets several runs use one file in turn, each starting with it empty.
  posix_spawn_file_actions_addopen(&files, 2, instance.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // posix_spawn takes argv[0] as a path and does not search PATH. It returns the error number
  // itself, so 0 is the only success.
  EXPECT_EQ(posix_spawn(&instance.pid, argv[0], &files, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&files);
  return instance;
}

// Starts kavro with a short training on `data`; its stderr goes to a file beside the folder.
Instance Start(const fs::path& data, const std::vector<std::string>& extra, int number) {
  std::vector<std::string> args = {KAVRO_EXE,
                                   "--headless",
                                   "--play",
                                   "t3",
                                   "--no-warmup",
                                   "--no-functional",
                                   "--no-cooldown",
                                   "--round",
                                   "20",
                                   "--rest",
                                   "0",
                                   "--fps",
                                   "10",
                                   "--data-dir",
                                   data.string(),
                                   "--resources-dir",
                                   KAVRO_TEST_DATA_DIR "/training"};
  args.insert(args.end(), extra.begin(), extra.end());
  // Keeping stderr outside the data folder matters to the tests that compare Contents(data) before
  // and after a run: the log would otherwise show up as a change. The number keeps instances that
  // run at the same time out of each other's logs.
  return Spawn(std::move(args), data.parent_path() / ("stderr-" + std::to_string(number)));
}

// Blocks until the child ends and collects it. A normal end gives the exit code, a signal gives
// 128 plus its number as shells do, so a child killed by signal 9 reads as 137 and never as a
// success.
int Wait(const Instance& instance) {
  int status = 0;
  EXPECT_EQ(::waitpid(instance.pid, &status, 0), instance.pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// With WNOHANG waitpid returns 0 while the child still runs. If the child has already ended, this
// call collects it, and a Wait after that finds no child and fails its expectation.
bool Running(const Instance& instance) {
  int status = 0;
  return ::waitpid(instance.pid, &status, WNOHANG) == 0;
}

// A file that cannot be opened gives an empty string, so a missing log or picture fails the
// caller's comparison and not this function.
std::string Text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts the trainings of all users together. No users file counts as 0, as before a first run; a
// file that does not parse fails the test and also returns 0.
std::size_t Records(const fs::path& data) {
  auto text = engine::files::read(data / "Kavro-users.json");
  if (!text) return 0;
  auto users = UserManager::ParseUsersFile(*text);
  EXPECT_TRUE(users.ok()) << users.message();
  std::size_t n = 0;
  if (users.ok())
    for (const auto& u : users->allUsers) n += u.stats.size();
  return n;
}

// Each entry with its size and time of change.
std::vector<std::string> Contents(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    std::string line = e.path().string();
    if (e.is_regular_file()) line += " " + std::to_string(e.file_size());
    // The time of change shows a file rewritten with content of the same length, which the size
    // alone would miss. Folders carry only their time, which changes when entries come or go.
    line += " " + std::to_string(e.last_write_time().time_since_epoch().count());
    out.push_back(line);
  }
  // Directory iteration has no fixed order, so two listings can be compared only after sorting.
  std::sort(out.begin(), out.end());
  return out;
}

// A picture of the menu needs no display; a scenery picture's --size is its own, not the
// window's.
TEST(CommandLineTest, PicturesComeFromTheRunTheyAskFor) {
  engine::testing::TempDir dir;
  const fs::path menu = dir.path() / "menu.png", scenery = dir.path() / "scenery.png";
  const std::vector<std::pair<fs::path, std::vector<std::string>>> cases = {
      {menu, {"--headless", "--screenshot", menu.string(), "--size", "320x200"}},
      {scenery,
       {"--scenery-shot", "99_BoxingGym", "--view", "wide", "--size", "96x64", "--out",
        scenery.string()}}};
  for (const auto& [png, extra] : cases) {
    SCOPED_TRACE(png.filename().string());
    std::vector<std::string> args = {KAVRO_EXE};
    args.insert(args.end(), extra.begin(), extra.end());
    // Both cases share one stderr file, which works because each run is waited for before the next
    // starts. The data home points into the temporary folder and DISPLAY is blank, so neither
    // comes from the tester's own session.
    const Instance run = Spawn(args, dir.path() / "stderr",
                               {"XDG_DATA_HOME=" + (dir.path() / "xdg").string(), "DISPLAY="});
    EXPECT_EQ(Wait(run), 0) << Text(run.err);
    // A PNG file starts with byte 0x89 and the letters PNG. The hex escape ends before the P,
    // which is no hex digit.
    EXPECT_EQ(Text(png).substr(0, 4), "\x89PNG");
  }
}

TEST(InstancesTest, AFolderInUseIsRefusedOrWaitedFor) {
  engine::testing::TempDir dir;
  const fs::path data = dir.path() / "data";
  // The folder does not exist yet, so this run has to create it. It leaves the one record that the
  // later counts build on.
  ASSERT_EQ(Wait(Start(data, {}, 0)), 0) << Text(dir.path() / "stderr-0");
  ASSERT_EQ(Records(data), 1u);

  // This test process now holds the folder, as a running app would.
  auto held = engine::AppDataFolder(data).lock(false);
  ASSERT_TRUE(held.ok()) << held.message();
  // Taken after the lock, so whatever locking itself changes in the folder is already part of the
  // picture.
  const auto before = Contents(data);
  const Instance refused = Start(data, {}, 1);
  EXPECT_NE(Wait(refused), 0);
  EXPECT_NE(Text(refused.err).find("already running"), std::string::npos) << Text(refused.err);
  // The message has to name the holder of the folder, which here is the test process itself.
  EXPECT_NE(Text(refused.err).find("process " + std::to_string(::getpid())), std::string::npos);
  EXPECT_EQ(Contents(data), before) << "the refused instance wrote nothing";

  const Instance waiting = Start(data, {"--wait"}, 2);
  // Gives the instance time to start and meet the lock; checked at once, it would count as running
  // even if it were about to give up.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Running(waiting));
  EXPECT_EQ(Contents(data), before) << "the waiting instance wrote nothing yet";
  // Releases the folder, which is what the waiting instance needs to go on. Waiting for it before
  // this line would never end.
  held.value().reset();
  EXPECT_EQ(Wait(waiting), 0) << Text(waiting.err);
  // One record from the first run and one from the instance that waited; the refused one added
  // none.
  EXPECT_EQ(Records(data), 2u);
}

// Instances started together: whichever cannot have the folder says so, and every one that ran
// has its record in the users file.
TEST(InstancesTest, InstancesStartedTogetherNeverLoseARecord) {
  engine::testing::TempDir dir;
  const fs::path data = dir.path() / "data";
  fs::create_directories(data);
  std::vector<Instance> instances;
  for (int i = 0; i < 4; ++i)
    instances.push_back(Start(
        data, i % 2 == 0 ? std::vector<std::string>{"--wait"} : std::vector<std::string>{}, i));
  std::size_t succeeded = 0;
  for (int i = 0; i < 4; ++i) {
    // Collecting in start order is fine whatever order they end in, since an ended child keeps its
    // status until it is waited for.
    const int status = Wait(instances[static_cast<std::size_t>(i)]);
    const std::string err = Text(instances[static_cast<std::size_t>(i)].err);
    if (status == 0) {
      ++succeeded;
    } else {
      // Instances 0 and 2 were given --wait and must succeed. Only 1 and 3 may fail, and only
      // because the folder was in use.
      EXPECT_EQ(i % 2, 1) << "a waiting instance failed: " << err;
      EXPECT_NE(err.find("already running"), std::string::npos) << err;
    }
  }
  // The two waiting instances are certain; the others depend on timing, so anything from 2 to 4 is
  // right, and the record count must match exactly.
  EXPECT_GE(succeeded, 2u);
  EXPECT_EQ(Records(data), succeeded);
}

}  // namespace
}  // namespace kavro
