#include "app/users/user_manager.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include <fmt/core.h>

#include "app/cloud/playfab_manager.h"
#include "app/content/date_time.h"
#include "app/content/my_constants.h"
#include "app/shell/services/crash_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/users/user_merge.h"
#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {

// Years of daily trainings of five profiles take a few megabytes; a bigger file is not ours.
constexpr std::size_t kMaxUsersFileBytes = 64u << 20;

// A profile's content without its stamp, to tell whether it changed.
std::size_t ContentHash(const User& user) {
  User content = user;
  content.timestamp = 0;
  return std::hash<std::string>{}(engine::json::write(content));
}

engine::Runtime& Rt() {
  return engine::Runtime::the();
}

std::int64_t NowTicks() {
  return Rt().wallClock().nowLocalTicks();
}

/// A whole decimal int64 ("123"); nothing for "", "abc", "12x" or out of range.
std::optional<std::int64_t> ParseId(std::string_view text) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc{} || p != end || text.empty()) return std::nullopt;
  return v;
}

}  // namespace

UserManager::UserManager() = default;

UserManager::~UserManager() {
  // The photo routine is started on the scheduler directly (see UploadPhoto2Cloud), so it is
  // stopped here whether or not the manager sits on an object.
  if (engine::Runtime::exists()) Rt().scheduler().stopAll(this);
  InstanceLocator::Forget(this);
}

void UserManager::awake() {
  (void)InstanceLocator::Bind<UserManager>(this, true);
  // The serializer switch of the process, set as the users file's owner has always set it;
  // nothing here reads it.
  ::setenv("MONO_REFLECTION_SERIALIZER", "yes", 1);
}

void UserManager::start() {
  EnsureStarted();
}

void UserManager::update() {
  // A full disk or a read-only folder may come right again at any time; the data waits in memory.
  if (unsaved_ && !writeBlocked_ && batchDepth_ == 0 && Rt().time().realTime() >= nextWriteRetry_)
    WriteData(false);
}

void UserManager::onDestroy() {
  if (unsaved_) WriteData(false);  // the last chance for a change a failed write kept
  InstanceLocator::Forget(this);
}

void UserManager::EnsureStarted() {
  // Anything asked of the manager before its start would otherwise see no profiles, and writing
  // then would replace the users file with a blank one.
  if (!started && !inInit_) Init();
}

// ---------------------------------------------------------------------------------------------
// The file

engine::Result<UserManager::UserData> UserManager::ParseUsersFile(std::string_view text) {
  // A repeated member would lose data on the next write: the file is unreadable instead.
  auto doc = engine::json::Document::parse(text, engine::json::Duplicates::Refuse);
  if (!doc) return doc.error();
  auto data = engine::json::read<UserData>(doc->root());
  if (!data) return data.error();
  // Users of files from before `mapsVisited` existed: their goal of 0 means "not set".
  if (auto users = doc->root().member("allUsers")) {
    for (std::size_t i = 0; i < data->allUsers.size(); ++i) {
      auto maps = users->at(i).member("mapsVisited");
      data->allUsers[i].InitUserVariables(!maps || maps->isNull());
    }
  }
  return data;
}

std::string UserManager::UsersFileText(const UserData& data) {
  std::size_t records = 0;
  for (const User& u : data.allUsers) records += u.stats.size() + u.achievements.size();
  engine::json::Writer w;
  w.reserve(256 + data.allUsers.size() * 700 + records * 170 + data.removedIDs.size() * 20);
  engine::json::write(w, data);
  return w.take();
}

void UserManager::ReadData() {
  engine::log::info("Read Users File: {}", usersFilePath.string());
  lastLoadError_.clear();
  movedAsidePath_.clear();
  writeBlocked_ = false;
  unsaved_ = false;
  userData = UserData{};

  settled_.clear();

  std::error_code ec;
  const bool exists = std::filesystem::exists(usersFilePath, ec);
  if (!exists) return;

  auto text = engine::files::read(usersFilePath, kMaxUsersFileBytes);
  engine::Result<UserData> parsed =
      text ? ParseUsersFile(*text) : engine::Result<UserData>(text.error());
  if (parsed) {
    userData = std::move(parsed.value());
    SettleProfiles();
    return;
  }

  // Unreadable: keep it aside for whoever can repair it, start with a blank profile.
  lastLoadError_ = "users file unreadable: " + parsed.message();
  auto aside = engine::files::moveAside(usersFilePath);
  if (aside) {
    movedAsidePath_ = *aside;
    engine::log::error("UserManager.ReadData: {}; kept as {}", lastLoadError_, aside->string());
  } else {
    writeBlocked_ = true;
    engine::log::error(
        "UserManager.ReadData: {}; could not be moved aside ({}), so it is left "
        "as it is and nothing will be written over it",
        lastLoadError_, aside.message());
  }
}

void UserManager::WriteData(bool upload) {
  if (batchDepth_ > 0) {
    batchWrite_ = true;
    batchUpload_ = batchUpload_ || upload;
    return;
  }
  if (writeBlocked_) {
    unsaved_ = true;
    lastWriteError_ = "the unreadable users file could not be moved aside; it is not overwritten";
    engine::log::error("UserManager.WriteData: {}", lastWriteError_);
  } else if (auto r = engine::files::writeAtomic(usersFilePath, UsersFileText(userData)); !r) {
    unsaved_ = true;
    nextWriteRetry_ = Rt().time().realTime() + kWriteRetrySeconds;
    // The retries repeat the same failure; the log tells each one once.
    if (r.message() != lastWriteError_)
      engine::log::error(
          "UserManager.WriteData: {}; the changes are kept and written as soon as "
          "writing works again",
          r.message());
    lastWriteError_ = r.message();
  } else {
    if (unsaved_) engine::log::info("UserManager.WriteData: the users file is written again");
    unsaved_ = false;
    lastWriteError_.clear();
  }
  if (upload) Upload2Cloud();
}

void UserManager::Upload2Cloud() {
  MergeCloudData(true);
  cloudFiles().UploadFile(std::string(MyConstants::USERS_FILE_NAME_CLOUD), UsersFileText(userData));
}

void UserManager::UploadPhoto2Cloud(const std::string& photoName,
                                    std::vector<std::uint8_t> userPhoto) {
  Rt().scheduler().start(UploadPhotoRoutine(photoName, std::move(userPhoto)), this);
}

engine::Task UserManager::UploadPhotoRoutine(std::string photoName,
                                             std::vector<std::uint8_t> userPhoto) {
  // Real time: the wait is for the cloud, not for the training clock.
  co_await engine::WaitForSecondsRealtime{1.0};
  while (cloudFiles().GetGlobalFileLock() != 0) co_await engine::WaitForSecondsRealtime{0.5};
  cloudFiles().UploadPhoto(photoName, userPhoto);
}

void UserManager::DeleteData() {
  for (const auto& path : {usersFilePath, cloudFilePath}) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) continue;
    if (!std::filesystem::remove(path, ec) && ec)
      engine::log::error("UserManager.DeleteData: {}: {}", path.string(), ec.message());
  }
}

ICloudFiles& UserManager::cloudFiles() {
  return cloud_ ? *cloud_ : PlayFabManager::Instance();
}

void UserManager::MergeCloudData(bool fromWriteData) {
  if (!started || cloudFilePath.empty()) return;
  std::error_code ec;
  const auto status = std::filesystem::status(cloudFilePath, ec);
  if (ec || !std::filesystem::exists(status)) return;

  auto failed = [](const std::string& message) {
    CrashManager::LogException("UserManager.MergeCloudData", message);
  };
  // Only a plain file of sensible size is read: the copy came from the network. The read checks
  // both on the open file, so a copy replaced or growing meanwhile is refused too.
  auto text = engine::files::read(cloudFilePath, kMaxCloudCopyBytes);
  if (!text) return failed(text.message());
  auto cloud = ParseUsersFile(*text);
  if (!cloud) return failed(cloud.message());

  // The copy goes before the data changes: when it cannot be deleted, nothing is merged, and the
  // next merge tries the same copy again.
  if (!std::filesystem::remove(cloudFilePath, ec) && ec) return failed(ec.message());
  // Local changes not yet stamped stay recognisable as changes after the merge.
  std::vector<std::int64_t> pending;
  for (const User& u : userData.allUsers)
    if (ChangedSinceSettled(u)) pending.push_back(u.id);
  const auto before = settled_;
  const MergeOutcome outcome = MergeUserData(userData, *cloud);
  SettleProfiles();
  for (std::int64_t id : pending) {
    if (auto it = before.find(id); it != before.end())
      settled_[id] = it->second;
    else
      settled_.erase(id);
  }
  // An upload follows and carries the merge; the users file takes it at the next write, at the
  // latest when the manager goes.
  if (fromWriteData && outcome.changed) unsaved_ = true;
  if (!fromWriteData) {
    if (outcome.changed)
      WriteData(true);
    else if (outcome.cloudBehind)
      Upload2Cloud();  // nothing new here, but the cloud copy lacks what this device has
  }
  if (outcome.changed)
    engine::log::info("MergeCloudData Users completed with updates");
  else
    engine::log::info("MergeCloudData Users completed with no updates");
}

// ---------------------------------------------------------------------------------------------
// Start and profiles

void UserManager::Init() {
  inInit_ = true;
  const auto& folder = Rt().dataFolder();
  usersFilePath = folder.root() / MyConstants::USERS_FILE_NAME;
  cloudFilePath = folder.root() / MyConstants::USERS_FILE_NAME_CLOUD;
  ReadData();
  if (userData.allUsers.empty()) AddUser(GetBlankUser());
  started = true;
  inInit_ = false;
  MergeCloudData(false);
}

void UserManager::SetBlankLook(User& u) {
  u.skin_color = 1;
  u.hairType = 0;
  u.hair_color = 14;
  u.shirtType = 1;
  u.shirt_color = 12;
  u.pantType = 0;
  u.pant_color = 14;
  u.shoesType = 1;
  u.shoes_color = 14;
  u.glovesType = 1;
  u.gloves_color = 14;
  u.glassesType = 0;
  u.glasses_color = 14;
  u.beardType = 0;
  u.beard_color = 14;
}

User UserManager::GetBlankUser() const {
  User u;
  std::int64_t id = NowTicks();
  // Ids are the profiles' keys everywhere; two profiles made within one clock tick (a clock
  // that stands still) must still differ.
  auto taken = [&](std::int64_t v) {
    return GetUserByID(v) != nullptr ||
           std::find(userData.removedIDs.begin(), userData.removedIDs.end(), v) !=
               userData.removedIDs.end();
  };
  while (taken(id)) ++id;
  u.id = id;
  u.name = Rt().localization().translate("User");
  if (u.name.empty()) u.name = "User";
  u.gender = MyConstants::GENDER_MALE;
  u.stance = MyConstants::STANCE_ORTHODOX;
  u.birth_year = 1900;
  u.weight = 70.0f;
  u.weight_unit = std::string(MyConstants::UNITS_KG);
  u.avatar = 0;
  SetBlankLook(u);
  u.hasChangedDefaultValues = false;
  u.justCreated = true;
  u.timestamp = NowTicks();
  u.goal = 3;
  u.timesShared = 0;
  return u;
}

void UserManager::AddUser() {
  AddUser(GetBlankUser());
}

void UserManager::AddUser(User newUser) {
  EnsureStarted();
  const std::int64_t id = newUser.id;
  userData.allUsers.push_back(std::move(newUser));
  Rt().prefs().setString(MyConstants::PP_CURRENT_USER_ID, std::to_string(id));
  SavePreferences();
  WriteData(false);
}

void UserManager::RemoveUser(std::int64_t id) {
  EnsureStarted();
  auto& users = userData.allUsers;
  if (auto it = std::find_if(users.begin(), users.end(), [&](const User& u) { return u.id == id; });
      it != users.end())
    users.erase(it);
  auto& removed = userData.removedIDs;
  if (std::find(removed.begin(), removed.end(), id) == removed.end()) removed.push_back(id);

  {
    // One write for the blank replacement and the removal.
    WriteBatch batch(*this);
    if (!users.empty()) {
      Rt().prefs().setString(MyConstants::PP_CURRENT_USER_ID, std::to_string(users.front().id));
      SavePreferences();
    } else {
      AddUser(GetBlankUser());
    }
    cloudFiles().RemovePhoto(PhotoName(id));
    Rt().prefs().deleteKey(std::string(MyConstants::PP_CLOUD_LAST_MODIFIED_PHOTO) +
                           std::to_string(id));
    SavePreferences();
    WriteData(true);
  }
}

void UserManager::ChangeCurrentUser(std::int64_t newUserId) {
  Rt().prefs().setString(MyConstants::PP_CURRENT_USER_ID, std::to_string(newUserId));
  SavePreferences();
}

User* UserManager::GetUserByID(std::int64_t id) {
  for (User& u : userData.allUsers)
    if (u.id == id) return &u;
  return nullptr;
}

const User* UserManager::GetUserByID(std::int64_t id) const {
  return const_cast<UserManager*>(this)->GetUserByID(id);
}

std::string UserManager::GetUserName(std::int64_t id) const {
  const User* u = GetUserByID(id);
  return u ? u->name : std::string();
}

User& UserManager::GetCurrentUser() {
  EnsureStarted();
  const std::string stored = Rt().prefs().getString(MyConstants::PP_CURRENT_USER_ID);
  if (auto id = ParseId(stored))
    if (User* u = GetUserByID(*id)) return *u;
  // A cloud merge can leave no profile at all; a blank one keeps every caller working.
  if (userData.allUsers.empty()) AddUser(GetBlankUser());
  User& first = userData.allUsers.front();
  Rt().prefs().setString(MyConstants::PP_CURRENT_USER_ID, std::to_string(first.id));
  SavePreferences();
  return first;
}

void UserManager::SaveUserData(bool saveInCloud) {
  User& current = GetCurrentUser();
  const std::int64_t now = NowTicks();
  // Another profile that changed is stamped too: with its old stamp, an older cloud copy of it
  // would win the merge and undo the change.
  std::unordered_map<std::int64_t, std::size_t> settled;
  for (User& u : userData.allUsers) {
    const std::size_t content = ContentHash(u);
    if (auto it = settled_.find(u.id); it == settled_.end() || it->second != content)
      u.timestamp = now;
    settled[u.id] = content;
  }
  current.timestamp = now;
  settled_ = std::move(settled);
  WriteData(saveInCloud);
}

void UserManager::SettleProfiles() {
  settled_.clear();
  for (const User& u : userData.allUsers) settled_[u.id] = ContentHash(u);
}

bool UserManager::ChangedSinceSettled(const User& user) const {
  auto it = settled_.find(user.id);
  return it == settled_.end() || it->second != ContentHash(user);
}

void UserManager::AddAchievement(User& user, const std::string& achievementId, int year, int month,
                                 int day) {
  EnsureStarted();
  const AchievementStat earned{achievementId, year, month, day};
  user.achievements.push_back(earned);
  const bool stored = std::any_of(userData.allUsers.begin(), userData.allUsers.end(),
                                  [&](const User& u) { return &u == &user; });
  if (!stored)
    if (User* own = GetUserByID(user.id); own && !own->ContainsAchievement(achievementId))
      own->achievements.push_back(earned);
  SaveUserData(false);
}

void UserManager::SaveStat(const std::string& workout_id, int rounds, int punches, int kicks,
                           float time, const std::string& mapName) {
  const std::int64_t now = NowTicks();
  const datetime::Parts p = datetime::ToParts(now);
  Stats s;
  s.id = now;
  s.year = p.year;
  s.month = p.month;
  s.day = p.day;
  s.hour = fmt::format("{:02}:{:02}", p.hour, p.minute);
  s.workout_id = workout_id;
  s.rounds = rounds;
  s.punches = punches;
  s.kicks = kicks;
  s.time = time;
  s.removed = false;

  User& user = GetCurrentUser();
  user.stats.push_back(std::move(s));
  user.justCreated = false;
  user.timestamp = now;
  user.AddMapVisited(mapName);
  WriteData(false);
}

void UserManager::SaveShare() {
  GetCurrentUser().timesShared += 1;
  SaveUserData(false);
}

std::map<std::string, int> UserManager::GetCompletedWorkouts() {
  return GetCompletedWorkouts(GetCurrentUser());
}

std::map<std::string, int> UserManager::GetCompletedWorkouts(const User& user) {
  std::map<std::string, int> done;
  user.ForEachStat([&](const Stats& s) { ++done[s.workout_id]; });
  return done;
}

std::string UserManager::PhotoName(std::int64_t userId) {
  return fmt::format("Kavro_{}.jpg", userId);
}

void UserManager::SavePreferences() {
  if (auto r = Rt().prefs().save(); !r)
    engine::log::error("UserManager: preferences not saved: {}", r.message());
}

UserManager::WriteBatch::WriteBatch(UserManager& manager) : manager_(manager) {
  if (manager_.batchDepth_++ == 0) {
    manager_.batchWrite_ = false;
    manager_.batchUpload_ = false;
  }
}

UserManager::WriteBatch::~WriteBatch() {
  if (--manager_.batchDepth_ == 0 && manager_.batchWrite_) {
    manager_.batchWrite_ = false;
    manager_.WriteData(std::exchange(manager_.batchUpload_, false));
  }
}

}  // namespace kavro
