// The cloud merge: the outcome for each kind of difference between the two sides, the users
// manager's handling of the downloaded copy (write, upload, delete, errors), and random histories
// of devices training and changing profiles offline that must converge without losing anything.
#include "app/users/user_merge.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/content/my_constants.h"
#include "engine/core/log.h"
#include "tests/app/users/users_fixture.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using Data = UserManager::UserData;

// Builds a profile that already counts as used, because `justCreated` is cleared. A test that
// needs a blank profile sets the flag again on the result. The caller picks the timestamp, which
// decides whose fields win.
User Profile(std::int64_t id, std::int64_t timestamp, std::string name = "P") {
  User u;
  u.id = id;
  u.name = std::move(name);
  u.timestamp = timestamp;
  u.justCreated = false;
  return u;
}

// Two records made here with the same id differ at most in `removed`, so after a merge that flag
// shows which side's copy was kept.
Stats Rec(std::int64_t id, bool removed = false) {
  Stats s;
  s.id = id;
  s.workout_id = "b101";
  s.removed = removed;
  return s;
}

// Keeps the stored order, so comparing with a vector checks the order too. Where only membership
// matters, the caller puts the ids into a set.
std::vector<std::int64_t> RecordIds(const User& u) {
  std::vector<std::int64_t> ids;
  for (const Stats& s : u.stats) ids.push_back(s.id);
  return ids;
}

std::vector<std::int64_t> ProfileIds(const Data& d) {
  std::vector<std::int64_t> ids;
  for (const User& u : d.allUsers) ids.push_back(u.id);
  return ids;
}

// --- The merge itself
// ---------------------------------------------------------------------------------------

TEST(MergeUserData, IdenticalCopyChangesNothing) {
  Data local;
  local.allUsers = {Profile(1, 10)};
  local.allUsers[0].stats = {Rec(100)};
  local.removedIDs = {7};
  const Data cloud = local;
  // `changed` speaks of the local side, which the merge edits in place. `cloudBehind` speaks of
  // the cloud copy, which it only reads. The two are independent, and the tests below show several
  // combinations.
  const MergeOutcome out = MergeUserData(local, cloud);
  EXPECT_FALSE(out.changed);
  EXPECT_FALSE(out.cloudBehind);
  EXPECT_EQ(UserManager::UsersFileText(local), UserManager::UsersFileText(cloud));
}

TEST(MergeUserData, ProfilesOnOneSideOnly) {
  Data local;
  local.allUsers = {Profile(1, 10, "mine")};
  Data cloud;
  cloud.allUsers = {Profile(2, 5, "theirs")};
  const MergeOutcome out = MergeUserData(local, cloud);
  EXPECT_TRUE(out.changed);
  EXPECT_TRUE(out.cloudBehind);  // the cloud lacks "mine"
  // Local profiles keep their places and those known only to the cloud follow, hence 1 before 2
  // although neither timestamp nor name asks for it.
  EXPECT_EQ(ProfileIds(local), (std::vector<std::int64_t>{1, 2}));
}

TEST(MergeUserData, DeletionsOfEitherSideAreFinal) {
  Data local;
  local.allUsers = {Profile(1, 10), Profile(2, 10), Profile(3, 10)};
  local.removedIDs = {4};
  Data cloud;
  // Profile 4 carries the newest timestamp here, 99, and still must not return: a deletion is not
  // weighed against later changes.
  cloud.allUsers = {Profile(1, 20), Profile(3, 20), Profile(4, 99)};  // 4 deleted here
  cloud.removedIDs = {2};                                             // 2 deleted there
  const MergeOutcome out = MergeUserData(local, cloud);
  EXPECT_TRUE(out.changed);
  EXPECT_EQ(ProfileIds(local), (std::vector<std::int64_t>{1, 3}));
  // The deletion lists are united with the local entries first: {4} and {2} give {4, 2}. Both must
  // be kept so that either deletion also reaches devices that have not heard of it.
  EXPECT_EQ(local.removedIDs, (std::vector<std::int64_t>{4, 2}));
  EXPECT_TRUE(out.cloudBehind);  // the cloud still lists 4 as a profile and lacks its deletion
}

TEST(MergeUserData, LaterChangeWinsTheFieldsAndRecordsAreUnited) {
  struct Case {
    const char* what;
    // Only the order of the two stamps matters. With 15 on both sides the local fields stay.
    std::int64_t localStamp, cloudStamp;
    const char* winner;
  };
  for (const Case& c : {Case{"cloud later", 10, 20, "cloud"}, Case{"local later", 20, 10, "local"},
                        Case{"equal: local", 15, 15, "local"}}) {
    SCOPED_TRACE(c.what);
    Data local;
    local.allUsers = {Profile(1, c.localStamp, "local")};
    User& l = local.allUsers[0];
    // Record 101 is on both sides with opposite removal flags, while 100 and 102 are each on one
    // side. The union is therefore three records, and the flag of 101 reveals the winner.
    l.stats = {Rec(100), Rec(101, /*removed=*/true)};
    l.achievements = {{"1W", 2024, 3, 1}, {"10W", 2024, 3, 2}};
    l.favoriteWorkouts = {"b101"};
    l.mapsVisited = {"99_BoxingGym"};
    l.timesShared = 2;
    Data cloud;
    cloud.allUsers = {Profile(1, c.cloudStamp, "cloud")};
    User& r = cloud.allUsers[0];
    r.stats = {Rec(101, /*removed=*/false), Rec(102)};
    // "1W" has an earlier date here than on the local side. When local wins the day must be 1, not
    // 28, so the date follows the winner and not the earliest award.
    r.achievements = {{"1W", 2024, 2, 28}, {"100Punches", 2024, 3, 3}};
    r.favoriteWorkouts = {"c202", "b101"};
    r.mapsVisited = {"99_Beach", "99_BoxingGym"};
    r.timesShared = 5;

    const MergeOutcome out = MergeUserData(local, cloud);
    EXPECT_TRUE(out.changed);
    const User& m = local.allUsers.at(0);
    EXPECT_EQ(m.name, c.winner);
    const auto recordIds = RecordIds(m);
    std::set<std::int64_t> ids(recordIds.begin(), recordIds.end());
    EXPECT_EQ(ids, (std::set<std::int64_t>{100, 101, 102}));
    // The set above would hide a record that was added twice, so the plain count is checked as
    // well.
    EXPECT_EQ(m.stats.size(), 3u);
    // The record on both sides is the winner's copy, its removal flag included.
    const auto shared =
        std::find_if(m.stats.begin(), m.stats.end(), [](const Stats& s) { return s.id == 101; });
    EXPECT_EQ(shared->removed, std::string(c.winner) == "local");
    ASSERT_EQ(m.achievements.size(), 3u);
    EXPECT_EQ(m.GetAchievementStats("1W")->day, std::string(c.winner) == "local" ? 1 : 28);
    EXPECT_EQ(m.favoriteWorkouts.size(), 2u);
    EXPECT_EQ(m.mapsVisited.size(), 2u);
    // The larger count is kept whichever side wins: 2 and 5 give 5. Adding them would count shares
    // twice that both sides already know of.
    EXPECT_EQ(m.timesShared, 5);
  }
}

TEST(MergeUserData, BlankProfilesGoWhenAnotherHasTrained) {
  Data local;  // a fresh device: its blank profile
  // The blank profile has the later timestamp, 10 against 5, but the two have different ids, so
  // the stamps are never compared. It goes because the other profile has a record.
  User blank = Profile(1, 10, "User");
  blank.justCreated = true;
  local.allUsers = {blank};
  Data cloud;
  cloud.allUsers = {Profile(2, 5, "Ana")};
  cloud.allUsers[0].stats = {Rec(200)};
  const MergeOutcome out = MergeUserData(local, cloud);
  EXPECT_TRUE(out.changed);
  EXPECT_EQ(ProfileIds(local), std::vector<std::int64_t>{2});
  EXPECT_TRUE(local.removedIDs.empty());  // dropped, not deleted
  // After the drop the local data holds just what the cloud has, so the cloud lacks nothing even
  // though the local side changed.
  EXPECT_FALSE(out.cloudBehind);

  // Blank profiles alone all stay.
  Data two;
  two.allUsers = {blank};
  Data other;
  User blank2 = blank;
  blank2.id = 3;
  other.allUsers = {blank2};
  MergeUserData(two, other);
  EXPECT_EQ(ProfileIds(two), (std::vector<std::int64_t>{1, 3}));
}

TEST(MergeUserData, AProfileTrainedOnAnotherDeviceIsNeverDroppedAsBlank) {
  // Made on this device and never trained here (its goal changed later, so this side's copy is
  // newer), trained on the other device.
  Data local;
  // This copy wins the fields with 50 against 40, and its `justCreated` is still set. If the flag
  // were simply taken from the winner, the profile would look blank next to the trained "Ana" and
  // record 300 would be dropped with it.
  User here = Profile(1, 50, "Kid");
  here.justCreated = true;
  local.allUsers = {Profile(2, 10, "Ana"), here};
  Data cloud;
  User there = Profile(1, 40, "Kid");
  there.stats = {Rec(300)};
  cloud.allUsers = {Profile(2, 10, "Ana"), there};
  MergeUserData(local, cloud);
  ASSERT_EQ(ProfileIds(local), (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(RecordIds(local.allUsers[1]), std::vector<std::int64_t>{300});
  // Taking over a record must also clear the flag, or a later merge could still treat the profile
  // as blank.
  EXPECT_FALSE(local.allUsers[1].justCreated);
}

TEST(MergeUserData, CloudBehindLooksAtContentNotOrder) {
  Data merged;
  merged.allUsers = {Profile(1, 10), Profile(2, 10)};
  merged.allUsers[0].achievements = {{"1W", 2024, 1, 1}, {"10W", 2024, 1, 2}};
  merged.allUsers[0].stats = {Rec(100), Rec(101)};
  Data cloud;
  // Profiles, achievements and records are all listed in reverse, so index 1 here is the profile
  // at index 0 in `merged`.
  cloud.allUsers = {Profile(2, 10), Profile(1, 10)};
  cloud.allUsers[1].achievements = {{"10W", 2024, 1, 2}, {"1W", 2024, 1, 1}};
  cloud.allUsers[1].stats = {Rec(101), Rec(100)};
  EXPECT_FALSE(CloudLacks(merged, cloud));

  struct Case {
    const char* what;
    // A plain function pointer is enough because the edits capture nothing and work only on the
    // data passed in.
    void (*edit)(Data&);
  };
  for (const Case& c : {
           Case{"a record", [](Data& d) { d.allUsers[0].stats.push_back(Rec(102)); }},
           Case{"newer fields", [](Data& d) { d.allUsers[0].timestamp = 11; }},
           Case{"a share", [](Data& d) { d.allUsers[0].timesShared = 1; }},
           Case{"a deletion", [](Data& d) { d.removedIDs.push_back(9); }},
           Case{"a profile", [](Data& d) { d.allUsers.push_back(Profile(3, 1)); }},
           Case{"a profile less", [](Data& d) { d.allUsers.pop_back(); }},
           Case{"a scenery", [](Data& d) { d.allUsers[0].mapsVisited = {"99_Beach"}; }},
       }) {
    SCOPED_TRACE(c.what);
    // Each edit starts from a fresh copy that the cloud fully matches, so that one edit alone must
    // make the cloud count as behind. This holds for "a profile less" too: a cloud with a profile
    // too many also needs a new upload.
    Data changed = merged;
    c.edit(changed);
    EXPECT_TRUE(CloudLacks(changed, cloud));
  }
}

// --- The users manager and the downloaded copy
// ---------------------------------------------------------------------------------------

bool Logged(const std::string& text) {
  // Searches all the retained lines, so a match shows that the message was logged at some point,
  // not that it came last. A test that cares about the last line reads `back()` itself.
  for (const auto& line : engine::log::recentLines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class MergeCloudDataTest : public testing::UsersTest {
 protected:
  void writeCopy(const std::string& text) {
    // A failed ASSERT leaves only this helper. The test that called it runs on, with the failure
    // recorded.
    ASSERT_TRUE(
        engine::files::writeAtomic(runtime().dataDir() / "Kavro-users-cloud.json", text).ok());
  }
  bool copyExists() { return fs::exists(runtime().dataDir() / "Kavro-users-cloud.json"); }
};

TEST_F(MergeCloudDataTest, IdenticalCopyIsDeletedAndNothingIsSent) {
  startScene();
  const std::string before = usersFileText();
  writeCopy(before);
  manager().MergeCloudData(false);
  EXPECT_TRUE(Logged("MergeCloudData Users completed with no updates"));
  EXPECT_FALSE(copyExists());
  EXPECT_EQ(usersFileText(), before);
  // Answering an identical copy with an upload would make a newer cloud version out of nothing,
  // which other devices would then have to download.
  EXPECT_TRUE(cloud().uploads.empty());
}

TEST_F(MergeCloudDataTest, FreshDeviceTakesTheAccountsProfile) {
  startScene();  // one blank profile
  Data account;
  account.allUsers = {Profile(638000000000000001, 5, "Ana")};
  account.allUsers[0].stats = {Rec(638000000000000100)};
  writeCopy(UserManager::UsersFileText(account));

  manager().MergeCloudData(false);
  EXPECT_TRUE(Logged("MergeCloudData Users completed with updates"));
  EXPECT_FALSE(copyExists());
  // The blank profile that was current is gone, so the manager must also move the current user to
  // one that remains, as the next check shows.
  EXPECT_EQ(ProfileIds(manager().userData), std::vector<std::int64_t>{638000000000000001});
  EXPECT_EQ(manager().GetCurrentUser().name, "Ana");
  EXPECT_EQ(usersFileText(), UserManager::UsersFileText(account));
  // The merged text equals the cloud's own, so the cloud is not behind. The upload follows from
  // the local change alone.
  ASSERT_EQ(cloud().uploads.size(), 1u);
  EXPECT_EQ(cloud().uploads[0].text, UserManager::UsersFileText(account));
}

// A copy that cannot be read or parsed changes nothing here and sends nothing; it stays for a
// later download to replace.
TEST_F(MergeCloudDataTest, UnreadableCopyIsReportedAndKept) {
  startScene();
  // The file text and profile count are taken once, before the loop. Each case must leave both
  // alone, so the next one starts from the same state.
  const std::string before = usersFileText();
  const auto users = manager().userData.allUsers.size();
  const fs::path copy = runtime().dataDir() / "Kavro-users-cloud.json";
  struct Case {
    // These need `std::function` because they capture the fixture and the path by reference.
    const char* name;
    std::function<void()> make;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"truncated", [&] { writeCopy("{\"allUsers\":[{\"id\":"); }, ""},
      // Sparse: the size is what counts, not the blocks on disk.
      {"larger than the cap",
       [&] {
         // The file is written small and then stretched to one byte over the cap, the smallest
         // size that must be refused. This needs no large buffer in the test.
         writeCopy("{}");
         fs::resize_file(copy, UserManager::kMaxCloudCopyBytes + 1);
       },
       "larger than"},
      {"a folder", [&] { fs::create_directory(copy); }, "not a regular file"},
      // Reading a FIFO would block the main thread until someone writes into it.
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0); }, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy of the previous case is kept on purpose, so it has to go first: `mkfifo` fails on
    // an existing path. `remove_all` also copes with the folder.
    fs::remove_all(copy);
    c.make();
    manager().MergeCloudData(false);
    // The report must be the last line logged. A search of all recent lines could be satisfied by
    // an earlier case.
    const std::string said = engine::log::recentLines().back();
    EXPECT_NE(said.find("UserManager.MergeCloudData -- "), std::string::npos) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    // Asks for the status of the path itself and opens nothing, so the check cannot block on the
    // FIFO.
    EXPECT_TRUE(fs::exists(fs::symlink_status(copy)));
    EXPECT_EQ(usersFileText(), before);
    EXPECT_EQ(manager().userData.allUsers.size(), users);
    EXPECT_TRUE(cloud().uploads.empty());
  }
  fs::remove_all(copy);
}

// Another device renamed the second profile in April; here its goal changed in May, while the
// first profile was current. The later change wins, also when a merge came between the edit and
// its save.
TEST_F(MergeCloudDataTest, AnEditOfAProfileNotCurrentOutlivesAnOlderCloudCopy) {
  constexpr std::int64_t kOther = 638412345678909999;
  startScene();
  for (bool mergeBetween : {false, true}) {
    SCOPED_TRACE(mergeBetween ? "a merge between edit and save" : "saved at once");
    // Both rounds reload the same file, so the second does not inherit the goal or the timestamp
    // saved by the first.
    writeUsersFile(testing::Fixture("current.json"));
    manager().ReadData();
    Data april = manager().userData;
    // `april` is a copy of the manager's data, so renaming in it plays the other device and leaves
    // this one alone. The id check guards the index against a change in the fixture file.
    User* renamed = &april.allUsers[1];
    ASSERT_EQ(renamed->id, kOther);
    renamed->name = "Kid";  // in the profile editor, which also marks it no longer new
    renamed->justCreated = false;
    renamed->timestamp = datetime::FromParts(2024, 4, 1, 10);

    setNow(2024, 5, 1);
    // Taken before the edit below, so this text still has the old goal and the old timestamp.
    const std::string untouched = UserManager::UsersFileText(manager().userData);
    // The edit goes straight into the manager's data and sets no timestamp. Dating the change to
    // May is left to the manager, which has to notice a change in a profile that is not current.
    User* edited = manager().GetUserByID(kOther);
    edited->goal = 6;
    edited->justCreated = false;
    if (mergeBetween) {
      // This merge sees a goal that differs from the cloud's while the change is still undated. It
      // must neither put the old goal back nor make the manager forget that the profile has an
      // unsaved edit, or the save would not date it.
      writeCopy(untouched);  // the cloud as this device last sent it
      manager().MergeCloudData(false);
    }
    manager().SaveUserData(false);
    writeCopy(UserManager::UsersFileText(april));
    manager().MergeCloudData(false);

    // Looked up again because the merges may have rebuilt the list, which would leave `edited`
    // dangling.
    const User* other = manager().GetUserByID(kOther);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->goal, 6);
    // The fields come from one side as a whole. April's "Kid" gives way together with April's
    // goal, and the two edits are not mixed.
    EXPECT_EQ(other->name, "User");
  }
}

TEST_F(MergeCloudDataTest, MergeBeforeAnUploadOnlyFeedsTheUpload) {
  startScene();
  const std::string before = usersFileText();
  Data account;
  account.allUsers = {Profile(638000000000000001, 5, "Ana")};
  account.allUsers[0].stats = {Rec(638000000000000100)};
  writeCopy(UserManager::UsersFileText(account));

  // The merge runs inside the upload, so what is sent already includes the downloaded profile and
  // does not overwrite it in the cloud.
  manager().Upload2Cloud();
  EXPECT_TRUE(Logged("MergeCloudData Users completed with updates"));
  EXPECT_FALSE(copyExists());
  EXPECT_EQ(usersFileText(), before);  // the file catches up at the next write
  // Memory is now ahead of the file. Without this mark the merged profile could miss the next
  // write and be gone after a restart.
  EXPECT_TRUE(manager().hasUnsavedChanges());
  ASSERT_EQ(cloud().uploads.size(), 1u);
  EXPECT_EQ(cloud().uploads[0].text, UserManager::UsersFileText(account));
}

TEST_F(MergeCloudDataTest, CopyLackingThisDevicesTrainingIsAnsweredWithAnUpload) {
  startScene();
  manager().SaveStat("b101", 3, 40, 0, 600.0f, "99_BoxingGym");  // trained offline
  Data stale = manager().userData;
  // The copy lacks the record and is one unit older, so the local side wins the fields and has
  // nothing to take over. That gives "no updates" together with an upload.
  stale.allUsers[0].stats.clear();
  stale.allUsers[0].timestamp -= 1;
  writeCopy(UserManager::UsersFileText(stale));
  const std::string before = usersFileText();

  manager().MergeCloudData(false);
  EXPECT_TRUE(Logged("MergeCloudData Users completed with no updates"));
  EXPECT_EQ(usersFileText(), before);
  ASSERT_EQ(cloud().uploads.size(), 1u);
  EXPECT_EQ(cloud().uploads[0].text, before);
}

TEST_F(MergeCloudDataTest, NoCopyOrNotStartedDoesNothing) {
  startScene();
  manager().MergeCloudData(false);
  EXPECT_TRUE(cloud().uploads.empty());
  // The copy staying in place is the sign that a manager not yet started leaves the download
  // alone.
  manager().started = false;
  writeCopy("{}");
  manager().MergeCloudData(false);
  EXPECT_TRUE(copyExists());
  manager().started = true;
}

// --- Random histories of several devices
// ---------------------------------------------------------------------------------------

// Devices of one account train and change profiles, now offline, now online; the cloud keeps the
// last upload (an online change is uploaded without a fresh download first, as an app does that
// has not listed lately). At the end every device syncs a few times over.
class History {
 public:
  // Every device starts with a blank profile of its own, as after a fresh install. The profiles
  // are made in the body, when the clock and the other members are already initialised.
  History(int devices, std::uint32_t seed) : rng_(seed), devices_(devices) {
    for (Device& d : devices_) d.data.allUsers.push_back(Blank());
  }

  void Run(int steps) {
    for (int i = 0; i < steps; ++i) {
      Device& d = devices_[Pick(devices_.size())];
      // One draw out of 100 picks the operation, so the limits below are running totals: 30 in 100
      // steps train, 6 add a blank profile, 8 edit, and so on, with 16 left for the last branch.
      const int op = static_cast<int>(Pick(100));
      if (op < 30)
        Train(d);
      else if (op < 36)
        d.data.allUsers.push_back(Blank());
      else if (op < 44)
        Edit(d);
      else if (op < 48)
        RemoveProfile(d);
      else if (op < 54)
        RemoveRecord(d);
      else if (op < 60)
        Share(d);
      else if (op < 66)
        Earn(d);
      else if (op < 84)
        Sync(d);
      else
        d.pending = true;                      // an offline change that was refused (nothing in it)
      // An upload replaces the whole cloud text and can wipe out what another device sent. Nothing
      // is lost for good, because that device still has its data and sends it again when a sync
      // finds the cloud behind. The second draw happens only for `op` below 66, so changing this
      // condition changes the history of every seed.
      if (op < 66 && Pick(3) == 0) Upload(d);  // online: sent at once, stale or not
    }
    // One round gathers everything in the last device to sync. The next hands it back to the
    // others, and the third lets remaining uploads settle. With two devices, the first learns what
    // the second knew only in round two.
    for (int round = 0; round < 3; ++round)
      for (Device& d : devices_) Sync(d);
  }

  void Check() const {
    const std::string first = Canonical(devices_[0].data);
    for (std::size_t i = 1; i < devices_.size(); ++i)
      ASSERT_EQ(Canonical(devices_[i].data), first) << "device " << i << " differs";
    for (const Device& dev : devices_) ASSERT_FALSE(dev.pending);

    // All devices were just found equal, so the first can stand for all of them below.
    const Data& d = devices_[0].data;
    const std::set<std::int64_t> removedIds(d.removedIDs.begin(), d.removedIDs.end());
    for (std::int64_t id : removed_) EXPECT_TRUE(removedIds.count(id)) << id;
    for (const User& u : d.allUsers) EXPECT_FALSE(removed_.count(u.id)) << "came back: " << u.id;
    // The loop covers only profiles that were trained somewhere. One that never was may rightly be
    // dropped as blank, along with its achievements and shares.
    for (const auto& [profile, records] : records_) {
      if (removed_.count(profile)) continue;
      const auto it = std::find_if(d.allUsers.begin(), d.allUsers.end(),
                                   [&](const User& u) { return u.id == profile; });
      ASSERT_NE(it, d.allUsers.end()) << "profile lost: " << profile;
      for (std::int64_t r : records)
        EXPECT_TRUE(std::any_of(it->stats.begin(), it->stats.end(),
                                [&](const Stats& s) { return s.id == r; }))
            << "record lost: " << r;
      // `at` is used because this method is const and `operator[]` would insert. The empty set
      // stands in for a profile that earned nothing.
      for (const std::string& a :
           earned_.count(profile) ? earned_.at(profile) : std::set<std::string>{})
        EXPECT_TRUE(it->ContainsAchievement(a)) << "achievement lost: " << a;
      if (shares_.count(profile)) {
        EXPECT_GE(it->timesShared, shares_.at(profile));
      }
    }
  }

 private:
  struct Device {
    Data data;
    std::int64_t lastFetched = 0;
    bool pending = false;
  };

  // `n` must be at least 1, since `n - 1` would wrap around at 0. The callers check for empty
  // lists first.
  std::size_t Pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  // All devices share this clock, so ids made on different devices never clash and every new
  // timestamp is later than all before it.
  std::int64_t Now() { return ++clock_; }

  User Blank() {
    User u = Profile(Now(), clock_, "User");
    u.justCreated = true;
    return u;
  }
  // The pointer leads into the device's vector and is good only until a profile is added or
  // removed there.
  User* Any(Device& d) {
    if (d.data.allUsers.empty()) return nullptr;
    return &d.data.allUsers[Pick(d.data.allUsers.size())];
  }
  void Changed(Device& d) { d.pending = true; }

  void Train(Device& d) {
    User* u = Any(d);
    if (!u) return;
    Stats s = Rec(Now());
    u->stats.push_back(s);
    u->justCreated = false;
    // Reuses the tick drawn for the record's id, so the training and the profile's change carry
    // the same time.
    u->timestamp = clock_;
    u->AddMapVisited(Pick(2) ? "99_BoxingGym" : "99_Beach");
    records_[u->id].insert(s.id);
    Changed(d);
  }
  void Edit(Device& d) {
    User* u = Any(d);
    if (!u) return;
    u->goal = static_cast<int>(Pick(7)) + 1;
    u->hasChangedDefaultValues = true;
    u->justCreated = false;
    u->timestamp = Now();
    Changed(d);
  }
  void RemoveProfile(Device& d) {
    User* u = Any(d);
    if (!u) return;
    // The id is copied first because `u` points into the vector that the next line erases from.
    const std::int64_t id = u->id;
    std::erase_if(d.data.allUsers, [&](const User& x) { return x.id == id; });
    d.data.removedIDs.push_back(id);
    removed_.insert(id);
    if (d.data.allUsers.empty()) d.data.allUsers.push_back(Blank());
    Changed(d);
  }
  void RemoveRecord(Device& d) {
    User* u = Any(d);
    if (!u || u->stats.empty()) return;
    // A deleted record stays in the list with its flag set, so it also stays in `records_`, and
    // `Check` still expects to find it on every device.
    u->stats[Pick(u->stats.size())].removed = true;
    u->timestamp = Now();
    Changed(d);
  }
  void Share(Device& d) {
    User* u = Any(d);
    if (!u) return;
    ++u->timesShared;
    u->timestamp = Now();
    // Two devices that each go from 2 to 3 offline merge to 3, not 4, so the highest count seen on
    // any device is what must survive.
    shares_[u->id] = std::max(shares_[u->id], u->timesShared);
    Changed(d);
  }
  void Earn(Device& d) {
    User* u = Any(d);
    if (!u) return;
    // With only five ids, two devices often earn the same achievement apart from each other, which
    // the merge then has to unite.
    const std::string id = "A" + std::to_string(Pick(5));
    if (u->ContainsAchievement(id)) return;
    u->achievements.push_back({id, 2024, 1, 1});
    // Half the time without a new timestamp: the evaluation at start earns for every profile.
    if (Pick(2)) u->timestamp = Now();
    earned_[u->id].insert(id);
    Changed(d);
  }

  void Upload(Device& d) {
    cloudText_ = UserManager::UsersFileText(d.data);
    // The uploading device's `lastFetched` is not moved, so its next sync may download its own
    // text. That merge finds no difference and asks for no further upload, so the exchange comes
    // to rest.
    cloudVersion_ = Now();
    d.pending = false;
  }
  // A listing, a download when the cloud copy is newer, the merge, and the uploads it asks for.
  void Sync(Device& d) {
    // The decision starts before any download: a pending change must go out even if the cloud has
    // nothing new, and an empty cloud needs a first upload.
    bool upload = d.pending || !cloudText_;
    if (cloudText_ && cloudVersion_ > d.lastFetched) {
      d.lastFetched = cloudVersion_;
      auto copy = UserManager::ParseUsersFile(*cloudText_);
      ASSERT_TRUE(copy.ok());
      const MergeOutcome out = MergeUserData(d.data, *copy);
      upload = upload || out.changed || out.cloudBehind;
    }
    if (upload) Upload(d);
  }

  // Works on its own copy. The order of profiles and records depends on which side merged first
  // and may differ between devices, so everything is sorted before the texts are compared. A
  // duplicate or a differing field still shows.
  static std::string Canonical(Data d) {
    std::sort(d.allUsers.begin(), d.allUsers.end(),
              [](const User& a, const User& b) { return a.id < b.id; });
    for (User& u : d.allUsers) {
      std::sort(u.stats.begin(), u.stats.end(),
                [](const Stats& a, const Stats& b) { return a.id < b.id; });
      std::sort(u.achievements.begin(), u.achievements.end(),
                [](const AchievementStat& a, const AchievementStat& b) { return a.id < b.id; });
      std::sort(u.mapsVisited.begin(), u.mapsVisited.end());
      std::sort(u.favoriteWorkouts.begin(), u.favoriteWorkouts.end());
    }
    std::sort(d.removedIDs.begin(), d.removedIDs.end());
    return UserManager::UsersFileText(d);
  }

  std::mt19937 rng_;
  std::vector<Device> devices_;
  std::int64_t clock_ = 638000000000000000;
  std::optional<std::string> cloudText_;
  std::int64_t cloudVersion_ = 0;
  // This and the maps below record what happened on all devices together, apart from any device's
  // own data, so `Check` can tell a loss even when all devices agree on it.
  std::set<std::int64_t> removed_;
  std::map<std::int64_t, std::set<std::int64_t>> records_;
  std::map<std::int64_t, std::set<std::string>> earned_;
  std::map<std::int64_t, int> shares_;
};

TEST(MergeHistories, DevicesConvergeAndLoseNothing) {
  for (int devices : {2, 3}) {
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
      SCOPED_TRACE(::testing::Message() << devices << " devices, seed " << seed);
      History h(devices, seed);
      h.Run(60);
      h.Check();
      // A failed ASSERT leaves only `Check`, so the loop has to stop here. The trace then names
      // the first failing seed, and the same seed replays the same history.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace kavro
