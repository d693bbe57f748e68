// Shared set-up of the users tests: a test runtime on the real resources, a local wall clock on a
// known day, and a menu scene holding the UserManager and the AchievementController.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/content/date_time.h"
#include "app/content/game_data.h"
#include "app/shell/services/instance_locator.h"
#include "app/users/achievement_controller.h"
#include "app/users/user_manager.h"
#include "engine/core/files.h"
#include "tests/support/test_runtime.h"

namespace kavro::testing {

/// The cloud file storage as the users manager sees it, recording what it was asked to do.
class RecordingCloudFiles final : public ICloudFiles {
 public:
  int GetGlobalFileLock() const override { return globalFileLock; }
  void UploadFile(const std::string& fileName, const std::string& text) override {
    uploads.push_back({fileName, text});
  }
  void UploadPhoto(const std::string& photoName, const std::vector<std::uint8_t>&) override {
    photosUploaded.push_back(photoName);
  }
  void RemovePhoto(const std::string& photoName) override { photosRemoved.push_back(photoName); }

  int globalFileLock = 0;
  struct Upload {
    std::string fileName;
    std::string text;
  };
  std::vector<Upload> uploads;
  std::vector<std::string> photosUploaded;
  std::vector<std::string> photosRemoved;
};

inline std::string Fixture(const std::string& name) {
  auto text = engine::files::read(std::filesystem::path(KAVRO_TEST_DATA_DIR) / "users" / name);
  if (!text) ADD_FAILURE() << text.message();
  return text ? *text : std::string();
}

/// Monday 2024-03-04, 10:00 local time.
inline constexpr datetime::Ticks kMonday = datetime::FromParts(2024, 3, 4, 10, 0, 0);

class UsersTest : public ::testing::Test {
 protected:
  UsersTest() : runtime_(std::make_unique<engine::testing::TestRuntime>()) {
    runtime_->wallClock().set(kMonday);
  }
  ~UsersTest() override { GameData::allWorkouts = {}; }

  engine::Runtime& rt() { return runtime_->rt(); }
  engine::testing::TestRuntime& runtime() { return *runtime_; }
  std::filesystem::path usersFile() const {
    return runtime_->dataDir() / MyConstants::USERS_FILE_NAME;
  }
  void writeUsersFile(const std::string& text) {
    ASSERT_TRUE(engine::files::writeAtomic(usersFile(), text).ok());
  }
  std::string usersFileText() {
    auto t = engine::files::read(usersFile());
    return t ? *t : std::string("<unreadable: ") + t.message() + ">";
  }
  void setNow(int year, int month, int day, int hour = 10, int minute = 0) {
    runtime_->wallClock().set(datetime::FromParts(year, month, day, hour, minute));
  }

  /// Loads a menu scene with both controllers; they have woken and started afterwards.
  void startScene() {
    rt().scenes().registerScene("Menu", [](engine::Scene& s) {
      s.createObject("UserManager").addComponent<UserManager>();
      s.createObject("AchievementController").addComponent<AchievementController>();
    });
    auto op = rt().scenes().loadSceneAsync("Menu");
    ASSERT_TRUE(runtime_->runUntil([&] { return op->done; }, 5.0));
    runtime_->frame();
    manager_ = InstanceLocator::Get<UserManager>();
    achievements_ = InstanceLocator::Get<AchievementController>();
    ASSERT_NE(manager_, nullptr);
    ASSERT_NE(achievements_, nullptr);
    ASSERT_TRUE(manager_->started);
    manager_->SetCloudFiles(&cloud_);
  }
  UserManager& manager() { return *manager_; }
  /// What the manager asked of the cloud since startScene().
  RecordingCloudFiles& cloud() { return cloud_; }
  AchievementController& controller() { return *achievements_; }

 private:
  RecordingCloudFiles cloud_;
  std::unique_ptr<engine::testing::TestRuntime> runtime_;
  UserManager* manager_ = nullptr;
  AchievementController* achievements_ = nullptr;
};

/// A training record on a date.
inline Stats Record(int year, int month, int day, std::string workout = "b101", int punches = 0,
                    int kicks = 0, bool removed = false) {
  Stats s;
  s.id = datetime::FromParts(year, month, day, 12);
  s.year = year;
  s.month = month;
  s.day = day;
  s.hour = "12:00";
  s.workout_id = std::move(workout);
  s.rounds = 3;
  s.punches = punches;
  s.kicks = kicks;
  s.time = 600.0f;
  s.removed = removed;
  return s;
}

}  // namespace kavro::testing
