// UserManager: the single owner of the users data. It reads the users file "Kavro-users.json"
// when it starts, keeps one blank profile when there is none, hands out the current user,
// records finished trainings and achievements, removes profiles and writes the whole file after
// every change.
//
// Data safety: the file is written atomically; a file that exists but cannot be read is moved
// aside under a dated name and never overwritten (lastLoadError() tells the menu scene); a
// failed write keeps everything in memory, is reported by lastWriteError() and
// hasUnsavedChanges() (for a panel to show), and is repeated every few seconds until writing
// works again, by the next write (every write is of the whole file) and once more when the
// manager goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "app/users/cloud_files.h"
#include "app/users/user.h"
#include "engine/core/result.h"
#include "engine/coro/task.h"
#include "engine/scene/object.h"

namespace kavro {

class UserManager : public engine::Component {
 public:
  /// The content of the users file.
  struct UserData {
    std::vector<User> allUsers;            ///< in the order added
    std::vector<std::int64_t> removedIDs;  ///< every profile deleted here or in the cloud

    static constexpr auto fields() {
      using engine::json::field;
      return std::tuple{field("allUsers", &UserData::allUsers),
                        field("removedIDs", &UserData::removedIDs)};
    }
  };

  UserManager();
  ~UserManager() override;

  UserData userData;
  std::filesystem::path usersFilePath;
  std::filesystem::path cloudFilePath;
  bool started = false;  ///< the first read is done

  /// The cloud file storage; null (the default) is the app's cloud client, PlayFabManager.
  void SetCloudFiles(ICloudFiles* cloud) { cloud_ = cloud; }
  ICloudFiles& cloudFiles();

  /// A downloaded cloud copy larger than this is not read (the users data of five profiles with
  /// ten years of daily trainings is about 3 MB).
  static constexpr std::uintmax_t kMaxCloudCopyBytes = 32u << 20;

  // --- Operations -------------------------------------------------------------------------------
  void Init();
  void ReadData();
  void WriteData(bool upload);
  void Upload2Cloud();
  /// Waits 1 s, then until no cloud file step is under way (checked every 0.5 s), then uploads.
  void UploadPhoto2Cloud(const std::string& photoName, std::vector<std::uint8_t> userPhoto);
  void DeleteData();
  /// Folds the downloaded cloud copy at cloudFilePath, when there is one, into userData and
  /// deletes it; writes and uploads when that changed something (unless an upload follows
  /// anyway: fromWriteData), and uploads when the cloud copy lacks something of this device's.
  void MergeCloudData(bool fromWriteData);

  User GetBlankUser() const;
  /// The look of a new profile: parts and colours the coach wears until the user chooses.
  static void SetBlankLook(User& user);
  void AddUser();
  void AddUser(User newUser);
  void RemoveUser(std::int64_t id);
  void ChangeCurrentUser(std::int64_t newUserId);
  /// The first profile with that id, or null. The pointer is valid until profiles are added or
  /// removed.
  User* GetUserByID(std::int64_t id);
  const User* GetUserByID(std::int64_t id) const;
  std::string GetUserName(std::int64_t id) const;
  /// The current user, a reference into userData (valid until profiles are added or removed).
  User& GetCurrentUser();
  /// Stamps the current user and every other profile whose content changed since the last
  /// SaveUserData, read or merge with the time of now, then WriteData(saveInCloud).
  void SaveUserData(bool saveInCloud);
  /// Appends the achievement to `user` and writes the file. `user` should be a profile of
  /// userData; when it is a copy, the stored profile with its id gets the achievement too, so
  /// that nothing earned is lost.
  void AddAchievement(User& user, const std::string& achievementId, int year, int month, int day);
  void SaveStat(const std::string& workout_id, int rounds, int punches, int kicks, float time,
                const std::string& mapName);
  void SaveShare();
  /// Records per workout id of the current user's (or `user`'s) trainings.
  std::map<std::string, int> GetCompletedWorkouts();
  static std::map<std::string, int> GetCompletedWorkouts(const User& user);

  /// "Kavro_{id}.jpg", the profile photo's file name.
  static std::string PhotoName(std::int64_t userId);

  // --- The file format -------------------------------------------------------------------------
  /// Parses a users file by the reading rules, InitUserVariables included.
  static engine::Result<UserData> ParseUsersFile(std::string_view text);
  /// The users file's text: compact, fields in declared order.
  static std::string UsersFileText(const UserData& data);

  // --- What went wrong ---------------------------------------------------------------------------
  /// Why the last read found no usable users file ("" when it was fine or simply missing).
  const std::string& lastLoadError() const { return lastLoadError_; }
  /// Where the unreadable file went; empty when nothing was moved aside.
  const std::filesystem::path& movedAsidePath() const { return movedAsidePath_; }
  /// Why the last write failed; "" after a successful one.
  const std::string& lastWriteError() const { return lastWriteError_; }
  /// Changes in memory that are not yet in the file.
  bool hasUnsavedChanges() const { return unsaved_; }
  /// Real seconds between attempts to write changes a failed write kept.
  static constexpr double kWriteRetrySeconds = 5.0;

  /// Coalesces the writes made while it lives into one when it ends (one evaluation that earns
  /// several achievements writes the file once).
  class WriteBatch {
   public:
    explicit WriteBatch(UserManager& manager);
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

   private:
    UserManager& manager_;
  };

 protected:
  void awake() override;
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  void EnsureStarted();
  void SavePreferences();
  engine::Task UploadPhotoRoutine(std::string photoName, std::vector<std::uint8_t> userPhoto);

  ICloudFiles* cloud_ = nullptr;
  std::string lastLoadError_;
  std::filesystem::path movedAsidePath_;
  std::string lastWriteError_;
  bool unsaved_ = false;
  double nextWriteRetry_ = 0;  // real time of the next attempt while unsaved_
  /// The users file could not be read nor moved aside: it must not be overwritten.
  bool writeBlocked_ = false;
  int batchDepth_ = 0;
  bool batchWrite_ = false;
  bool batchUpload_ = false;
  bool inInit_ = false;
  /// Each profile's content (its stamp left out) as last read, merged or stamped, by id: one that
  /// differs at the next SaveUserData has changed since, and is stamped with the current user.
  std::unordered_map<std::int64_t, std::size_t> settled_;
  void SettleProfiles();
  bool ChangedSinceSettled(const User& user) const;
};

}  // namespace kavro
