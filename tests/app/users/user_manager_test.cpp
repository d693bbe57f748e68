// The users file and the profile operations: format, first start, current user, trainings,
// removal, uploads, and what happens to files that can't be read or written.
#include "app/users/user_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/content/my_constants.h"
#include "tests/app/users/users_fixture.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using testing::Fixture;
using testing::Record;

class UserManagerTest : public testing::UsersTest {
 protected:
  std::string currentUserPref() {
    // The default text lets a test tell a missing preference from a stored one.
    return rt().prefs().getString(MyConstants::PP_CURRENT_USER_ID, "<absent>");
  }
  /// Files beside the users file that an unreadable one was moved to.
  std::vector<fs::path> movedAside() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(runtime().dataDir()))
      if (e.path().filename().string().starts_with("Kavro-users.json.broken-"))
        out.push_back(e.path());
    return out;
  }
};

// --- Format
// ---------------------------------------------------------------------------------------

TEST(UsersFile, RoundTripIsByteExact) {
  const std::string text = Fixture("current.json");
  auto data = UserManager::ParseUsersFile(text);
  ASSERT_TRUE(data.ok()) << data.message();
  // Comparing the whole text makes member order, spacing and number format part of the contract,
  // beyond the values themselves.
  EXPECT_EQ(UserManager::UsersFileText(*data), text);

  const User& zoe = data->allUsers[0];
  EXPECT_EQ(zoe.name, "Zoé \"Z\"");
  EXPECT_FLOAT_EQ(zoe.weight, 61.5f);
  EXPECT_EQ(zoe.stats[1].time, 1800.0f);
  EXPECT_TRUE(zoe.stats[1].removed);
  // Ids are signed 64-bit numbers and must be read as integers: they lie far above 2^53, beyond
  // which a double can't hold every whole number.
  EXPECT_EQ(data->removedIDs, (std::vector<std::int64_t>{638400000000000000, -5}));
}

TEST(UsersFile, AnyOrderAndUnknownMembersReadTheSame) {
  auto data = UserManager::ParseUsersFile(Fixture("unknown_fields.json"));
  ASSERT_TRUE(data.ok()) << data.message();
  // Members the parser doesn't know are accepted on reading and absent from the text written back,
  // so the result equals the plain file.
  EXPECT_EQ(UserManager::UsersFileText(*data), Fixture("current.json"));
}

TEST(UsersFile, OlderVersionWithoutMapsVisited) {
  auto data = UserManager::ParseUsersFile(Fixture("old_version.json"));
  ASSERT_TRUE(data.ok()) << data.message();
  // Whether the mapsVisited member is present decides how a goal of 0 is read. Without it the
  // profile is from the older format and 0 becomes the default 3; with it 0 is a real value. A
  // goal other than 0, such as 5, is kept in both cases.
  ASSERT_EQ(data->allUsers.size(), 3u);
  EXPECT_EQ(data->allUsers[0].goal, 3);  // no mapsVisited, goal 0: not set
  EXPECT_EQ(data->allUsers[1].goal, 5);
  EXPECT_EQ(data->allUsers[2].goal, 0);  // has mapsVisited: a 0 is kept as it is
  EXPECT_TRUE(data->allUsers[0].mapsVisited.empty());
  EXPECT_EQ(data->allUsers[0].timesShared, 0);
  EXPECT_TRUE(data->removedIDs.empty());
  EXPECT_EQ(data->allUsers[0].stats.at(0).punches, 90);
  // Written back in the current format: every field, empty lists as [].
  const std::string written = UserManager::UsersFileText(*data);
  EXPECT_NE(written.find(R"("goal":3,"mapsVisited":[],"timesShared":0})"), std::string::npos)
      << written;
  EXPECT_NE(written.find(R"("name":"Five","gender":0)"), std::string::npos);
  EXPECT_NE(written.find(R"("weight":0.0,"weight_unit":"")"), std::string::npos);
}

TEST(UsersFile, UnreadableTextsFailWithAReason) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Each text must be refused as a whole rather than read in part. The long id has 20 digits while
  // int64 ends near 9.2e18, and 1e39 lies above the largest float, about 3.4e38.
  const Case cases[] = {
      {"truncated", Fixture("truncated.json")},
      {"empty", ""},
      {"not an object", "[1,2,3]"},
      {"wrong type", R"({"allUsers":[{"id":1,"goal":"3"}]})"},
      {"id beyond int64", R"({"allUsers":[{"id":99999999999999999999}]})"},
      {"list is not a list", R"({"allUsers":{"id":1}})"},
      // Read as they are, the next write would drop the first list or turn the weight to 0.0.
      {"list twice", R"({"allUsers":[{"id":1}],"removedIDs":[],"allUsers":[{"id":2}]})"},
      {"field twice", R"({"allUsers":[{"id":1,"name":"A","name":"B"}]})"},
      {"weight beyond a float", R"({"allUsers":[{"id":1,"weight":1e39}]})"},
  };
  for (const Case& c : cases) {
    auto data = UserManager::ParseUsersFile(c.text);
    EXPECT_FALSE(data.ok()) << c.name;
    if (!data.ok()) {
      EXPECT_FALSE(data.message().empty()) << c.name;
    }
  }
}

// --- First start and reading
// ----------------------------------------------------------------------

TEST_F(UserManagerTest, FirstStartMakesOneBlankCurrentProfileAndTheFile) {
  startScene();
  ASSERT_EQ(manager().userData.allUsers.size(), 1u);
  const User& u = manager().userData.allUsers[0];
  EXPECT_EQ(u.name, "User");
  // The id and the timestamp of a new profile both come from the clock, which stands at this value
  // here.
  EXPECT_EQ(u.id, testing::kMonday);
  EXPECT_EQ(u.timestamp, testing::kMonday);
  EXPECT_EQ(u.birth_year, 1900);
  EXPECT_EQ(u.weight, 70.0f);
  EXPECT_EQ(u.weight_unit, "Kg");
  EXPECT_EQ(u.goal, 3);
  EXPECT_TRUE(u.justCreated);
  EXPECT_EQ(u.skin_color, 1);
  EXPECT_EQ(u.hair_color, 14);
  EXPECT_EQ(u.shirtType, 1);
  EXPECT_EQ(u.shirt_color, 12);
  EXPECT_EQ(u.glovesType, 1);
  EXPECT_EQ(currentUserPref(), std::to_string(u.id));
  EXPECT_TRUE(manager().lastLoadError().empty());

  EXPECT_EQ(manager().usersFilePath, usersFile());
  auto onDisk = UserManager::ParseUsersFile(usersFileText());
  ASSERT_TRUE(onDisk.ok()) << onDisk.message();
  // Comparing the serialised texts covers every field of the profile without naming each one.
  EXPECT_EQ(UserManager::UsersFileText(*onDisk), UserManager::UsersFileText(manager().userData));
  // A whole weight is written with its fraction, 70.0 and not 70.
  EXPECT_NE(usersFileText().find(R"("weight":70.0,"weight_unit":"Kg")"), std::string::npos);
}

TEST_F(UserManagerTest, BlankProfileNameIsTranslated) {
  // The language must be set before the scene starts, because the default name is put into the
  // profile when it is created.
  ASSERT_TRUE(rt().localization().setCurrentLanguage("German"));
  startScene();
  EXPECT_EQ(manager().GetCurrentUser().name, "Benutzer");
}

TEST_F(UserManagerTest, ExistingFileIsReadAndNotRewrittenByStarting) {
  writeUsersFile(Fixture("current.json"));
  startScene();
  EXPECT_EQ(manager().userData.allUsers.size(), 2u);
  // Reading alone must not touch the file. The write that follows then has to reproduce it byte
  // for byte.
  EXPECT_EQ(usersFileText(), Fixture("current.json"));
  manager().WriteData(false);
  EXPECT_EQ(usersFileText(), Fixture("current.json"));  // byte-exact through the manager
}

TEST_F(UserManagerTest, UnreadableFileIsMovedAsideReportedAndReplacedByABlankProfile) {
  const std::pair<const char*, std::string> files[] = {
      {"truncated", Fixture("truncated.json")},
      {"wrong type", R"({"allUsers":[{"id":1,"goal":"3"}]})"},
      {"list twice", R"({"allUsers":[{"id":1}],"allUsers":[{"id":2}]})"},
  };
  for (const auto& [name, broken] : files) {
    SCOPED_TRACE(name);
    writeUsersFile(broken);
    // Files left by the previous case are removed first, so the single one found below belongs to
    // this case.
    for (const auto& p : movedAside()) fs::remove(p);

    // The manager is built outside a scene and Init is called directly, so each case gets a new
    // one that reads the broken file.
    UserManager m;
    m.Init();
    EXPECT_FALSE(m.lastLoadError().empty());
    ASSERT_EQ(movedAside().size(), 1u);
    EXPECT_EQ(m.movedAsidePath(), movedAside()[0]);
    auto kept = engine::files::read(movedAside()[0]);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(*kept, broken);  // the original bytes, untouched

    ASSERT_EQ(m.userData.allUsers.size(), 1u);
    EXPECT_TRUE(m.userData.allUsers[0].justCreated);
    EXPECT_TRUE(UserManager::ParseUsersFile(usersFileText()).ok());  // a fresh, valid file
  }
}

TEST_F(UserManagerTest, NothingIsAccessedBeforeTheFileIsRead) {
  // A caller that runs before the manager's start must see the stored profiles, and must not
  // make the manager write a blank profile over them.
  writeUsersFile(Fixture("current.json"));
  // The preference names the second profile. Getting that id back proves that both the file and
  // the preference were used; a blank profile or a fallback to the first would give another id.
  rt().prefs().setString(MyConstants::PP_CURRENT_USER_ID, "638412345678909999");
  // Init is deliberately not called: the accessor itself has to load the file before it answers.
  UserManager m;
  EXPECT_EQ(m.GetCurrentUser().id, 638412345678909999);
  EXPECT_EQ(usersFileText(), Fixture("current.json"));
}

// --- Current user
// ---------------------------------------------------------------------------------

TEST_F(UserManagerTest, CurrentUserFallsBackToTheFirstProfile) {
  writeUsersFile(Fixture("current.json"));
  startScene();
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::int64_t expected;
  };
  // The stored text must be a number from end to end. "638412345678909999x" starts with a valid
  // id, so a parser that stopped at the first bad character would wrongly choose the second
  // profile.
  const Case cases[] = {
      {"absent", std::nullopt, 638412345678901234},
      {"not a number", "abc", 638412345678901234},
      {"trailing text", "638412345678909999x", 638412345678901234},
      {"names no profile", "638400000000000000", 638412345678901234},
      {"the second profile", "638412345678909999", 638412345678909999},
  };
  for (const Case& c : cases) {
    if (c.stored)
      rt().prefs().setString(MyConstants::PP_CURRENT_USER_ID, *c.stored);
    else
      rt().prefs().deleteKey(MyConstants::PP_CURRENT_USER_ID);
    EXPECT_EQ(manager().GetCurrentUser().id, c.expected) << c.name;
    // The lookup also repairs the preference, so after a fallback it names the profile that was
    // returned. That is why each case stores or deletes the key anew.
    EXPECT_EQ(currentUserPref(), std::to_string(c.expected)) << c.name;
  }
}

TEST_F(UserManagerTest, ChangeCurrentUserWritesOnlyThePreference) {
  writeUsersFile(Fixture("current.json"));
  startScene();
  manager().ChangeCurrentUser(638412345678909999);
  EXPECT_EQ(currentUserPref(), "638412345678909999");
  EXPECT_EQ(manager().GetCurrentUser().name, "User");
  // Who is current is kept in the preferences, not in the users file, so switching must leave the
  // file's bytes alone.
  EXPECT_EQ(usersFileText(), Fixture("current.json"));
}

// --- Trainings
// ------------------------------------------------------------------------------------

TEST_F(UserManagerTest, SaveStatRecordsTheTrainingForTheCurrentUser) {
  startScene();
  setNow(2024, 3, 5, 7, 5);
  // The record takes its date, its hour text and its id from the clock at this call. 7:05 is
  // stored as "07:05", with both parts padded to two digits.
  manager().SaveStat("b101", 3, 240, 12, 1234.5f, "99_BoxingGym");
  setNow(2024, 3, 5, 19, 45);
  manager().SaveStat("k201", 5, 10, 80, 60.0f, "99_BoxingGym");
  manager().SaveStat("k201", 5, 1, 2, 3.0f, "");

  const User& u = manager().GetCurrentUser();
  ASSERT_EQ(u.stats.size(), 3u);
  const Stats& s = u.stats[0];
  EXPECT_EQ(s.id, datetime::FromParts(2024, 3, 5, 7, 5));
  EXPECT_EQ(s.year, 2024);
  EXPECT_EQ(s.month, 3);
  EXPECT_EQ(s.day, 5);
  EXPECT_EQ(s.hour, "07:05");
  EXPECT_EQ(s.workout_id, "b101");
  EXPECT_EQ(s.rounds, 3);
  EXPECT_EQ(s.punches, 240);
  EXPECT_EQ(s.kicks, 12);
  EXPECT_EQ(s.time, 1234.5f);
  EXPECT_FALSE(s.removed);
  EXPECT_EQ(u.stats[1].hour, "19:45");
  // The first training ends the profile's just-created state.
  EXPECT_FALSE(u.justCreated);
  EXPECT_EQ(u.timestamp, datetime::FromParts(2024, 3, 5, 19, 45));
  // Two trainings were saved on this map, and it is listed once.
  EXPECT_EQ(u.mapsVisited, std::vector<std::string>{"99_BoxingGym"});
  EXPECT_TRUE(cloud().uploads.empty());  // the training uploads afterwards

  // On disk, as a new manager reads it.
  UserManager again;
  again.Init();
  EXPECT_EQ(again.GetCurrentUser().stats.size(), 3u);
  // Trainings are counted per workout id: b101 was done once and k201 twice.
  EXPECT_EQ(UserManager::GetCompletedWorkouts(again.GetCurrentUser()),
            (std::map<std::string, int>{{"b101", 1}, {"k201", 2}}));
}

TEST_F(UserManagerTest, AFailedWriteKeepsTheDataAndTheNextWriteSavesEverything) {
  startScene();
  // A folder where the file should go makes every write fail.
  fs::remove(usersFile());
  fs::create_directory(usersFile());
  manager().SaveStat("b101", 3, 100, 0, 600.0f, "99_BoxingGym");
  // A failed write is reported through lastWriteError and does not undo the change in memory, so
  // the second training is added to the first.
  EXPECT_FALSE(manager().lastWriteError().empty());
  EXPECT_TRUE(manager().hasUnsavedChanges());
  manager().SaveStat("b101", 3, 50, 0, 600.0f, "99_BoxingGym");
  EXPECT_EQ(manager().GetCurrentUser().stats.size(), 2u);

  fs::remove(usersFile());
  // SaveShare writes the complete data and not just its own change, so one success stores both
  // trainings together with the share.
  manager().SaveShare();
  EXPECT_TRUE(manager().lastWriteError().empty());
  EXPECT_FALSE(manager().hasUnsavedChanges());
  auto onDisk = UserManager::ParseUsersFile(usersFileText());
  ASSERT_TRUE(onDisk.ok());
  EXPECT_EQ(onDisk->allUsers[0].stats.size(), 2u);
  EXPECT_EQ(onDisk->allUsers[0].timesShared, 1);
}

// A full disk or a read-only folder can come right while the app runs: the record waits in memory
// and is written then, without another change to trigger it.
TEST_F(UserManagerTest, KeptChangesAreWrittenAsSoonAsWritingWorksAgain) {
  startScene();
  fs::remove(usersFile());
  fs::create_directory(usersFile());
  manager().SaveStat("b101", 3, 100, 0, 600.0f, "99_BoxingGym");
  ASSERT_TRUE(manager().hasUnsavedChanges());
  // Two retry periods pass with the folder still in the way. The failed attempts must neither drop
  // the changes nor end the retrying.
  runtime().runFor(2 * UserManager::kWriteRetrySeconds);
  EXPECT_TRUE(manager().hasUnsavedChanges()) << "still a folder there";

  fs::remove(usersFile());
  // Nothing is called on the manager here, so its own timed retry has to do the write. The extra
  // second makes sure that one falls due.
  runtime().runFor(UserManager::kWriteRetrySeconds + 1);
  EXPECT_FALSE(manager().hasUnsavedChanges());
  EXPECT_EQ(manager().lastWriteError(), "");
  auto onDisk = UserManager::ParseUsersFile(usersFileText());
  ASSERT_TRUE(onDisk.ok()) << onDisk.message();
  ASSERT_EQ(onDisk->allUsers[0].stats.size(), 1u);
  EXPECT_EQ(onDisk->allUsers[0].stats[0].punches, 100);
}

TEST_F(UserManagerTest, UnsavedChangesAreWrittenWhenTheManagerGoes) {
  startScene();
  fs::remove(usersFile());
  fs::create_directory(usersFile());
  manager().SaveStat("b101", 3, 100, 0, 600.0f, "");
  ASSERT_TRUE(manager().hasUnsavedChanges());
  // The obstacle goes away just before the manager does, with no retry period in between, so the
  // write has to come from the manager's shutdown.
  fs::remove(usersFile());
  manager().gameObject().destroy();
  // The destruction is carried out by the next frame, so the file is read only after it.
  runtime().frame();
  auto onDisk = UserManager::ParseUsersFile(usersFileText());
  ASSERT_TRUE(onDisk.ok()) << onDisk.message();
  EXPECT_EQ(onDisk->allUsers[0].stats.size(), 1u);
}

TEST_F(UserManagerTest, SaveUserDataStampsTheCurrentUserAndEveryProfileThatChanged) {
  writeUsersFile(Fixture("current.json"));
  startScene();
  User* other = manager().GetUserByID(638412345678909999);
  ASSERT_NE(other, nullptr);
  const std::int64_t otherStamp = other->timestamp;

  setNow(2024, 5, 1);
  // The current user is stamped by every save, changed or not. Other profiles get a new stamp only
  // if their data differs.
  manager().SaveUserData(false);
  EXPECT_EQ(manager().GetCurrentUser().timestamp, datetime::FromParts(2024, 5, 1, 10));
  EXPECT_EQ(other->timestamp, otherStamp);  // unchanged: its stamp stays

  setNow(2024, 5, 2);
  // The field is set directly through the pointer, with no call that could mark the profile as
  // changed. The save has to find the difference itself.
  other->goal = 6;
  manager().SaveUserData(true);
  EXPECT_EQ(manager().GetCurrentUser().timestamp, datetime::FromParts(2024, 5, 2, 10));
  EXPECT_EQ(other->timestamp, datetime::FromParts(2024, 5, 2, 10));
  EXPECT_NE(usersFileText().find(R"("goal":6)"), std::string::npos);
  // One upload in total: the save with true sent it, and the earlier one with false sent none.
  EXPECT_EQ(cloud().uploads.size(), 1u);

  // Stamped once: the next save leaves it alone again.
  setNow(2024, 5, 3);
  manager().SaveUserData(false);
  // The second save became the new state to compare with. Had it not, the goal of 6 would still
  // count as a change and be stamped again.
  EXPECT_EQ(other->timestamp, datetime::FromParts(2024, 5, 2, 10));
}

TEST_F(UserManagerTest, AnAchievementGivenToACopyStillReachesTheProfile) {
  startScene();
  User copy = manager().GetCurrentUser();
  // The passed user is a separate object, so the achievement has to be added both to it and to the
  // stored profile it was copied from. Updating only the copy would lose the award, since the file
  // is written from the manager's data.
  manager().AddAchievement(copy, "1W", 2024, 3, 4);
  EXPECT_TRUE(copy.ContainsAchievement("1W"));
  EXPECT_TRUE(manager().GetCurrentUser().ContainsAchievement("1W"));
  EXPECT_NE(usersFileText().find(R"({"id":"1W","year":2024,"month":3,"day":4})"),
            std::string::npos);
}

// --- Profiles
// -------------------------------------------------------------------------------------

TEST_F(UserManagerTest, AddedProfilesBecomeCurrentWithDistinctIds) {
  startScene();
  manager().AddUser();  // the clock stands still: same tick as the first
  manager().AddUser();
  const auto& users = manager().userData.allUsers;
  ASSERT_EQ(users.size(), 3u);
  EXPECT_NE(users[0].id, users[1].id);
  EXPECT_NE(users[1].id, users[2].id);
  // Each added profile becomes the current one, so the last of the two is current at the end. None
  // of this is uploaded.
  EXPECT_EQ(currentUserPref(), std::to_string(users[2].id));
  EXPECT_TRUE(cloud().uploads.empty());
}

TEST_F(UserManagerTest, RemovingTheOnlyProfileLeavesANewBlankOne) {
  startScene();
  const std::int64_t id = manager().GetCurrentUser().id;
  rt().prefs().setString(
      std::string(MyConstants::PP_CLOUD_LAST_MODIFIED_PHOTO) + std::to_string(id), "x");
  // Ids come from the clock, and the old profile is no longer there to collide with once removed.
  // Moving the clock on keeps the new profile from getting the id just removed.
  runtime().wallClock().advanceSeconds(1);
  manager().RemoveUser(id);

  ASSERT_EQ(manager().userData.allUsers.size(), 1u);
  const User& fresh = manager().userData.allUsers[0];
  EXPECT_NE(fresh.id, id);
  EXPECT_TRUE(fresh.justCreated);
  EXPECT_EQ(manager().GetCurrentUser().id, fresh.id);
  // The removed id is remembered in the data that is uploaded. The photo and its preference key,
  // both derived from the id, go with the profile.
  EXPECT_EQ(manager().userData.removedIDs, std::vector<std::int64_t>{id});
  EXPECT_FALSE(rt().prefs().hasKey(std::string(MyConstants::PP_CLOUD_LAST_MODIFIED_PHOTO) +
                                   std::to_string(id)));
  auto& sent = cloud();
  EXPECT_EQ(sent.photosRemoved, std::vector<std::string>{UserManager::PhotoName(id)});
  ASSERT_EQ(sent.uploads.size(), 1u);
  EXPECT_EQ(sent.uploads[0].fileName, "Kavro-users-cloud.json");
  // The uploaded text equals the file, so the removal and the new blank profile are written to
  // disk as well as sent.
  EXPECT_EQ(sent.uploads[0].text, usersFileText());
}

TEST_F(UserManagerTest, RemovingTheCurrentProfileMakesTheFirstCurrent) {
  writeUsersFile(Fixture("current.json"));
  startScene();
  manager().ChangeCurrentUser(638412345678901234);
  manager().RemoveUser(638412345678901234);
  EXPECT_EQ(manager().userData.allUsers.size(), 1u);
  // The current profile is gone, so the first remaining one takes over and the preference is
  // updated at once.
  EXPECT_EQ(currentUserPref(), "638412345678909999");
  // The fixture file already holds removed ids; the new one is appended after them.
  EXPECT_EQ(manager().userData.removedIDs.back(), 638412345678901234);
  EXPECT_EQ(manager().GetUserByID(638412345678901234), nullptr);
  EXPECT_EQ(manager().GetUserName(638412345678909999), "User");
  // An id without a profile gives an empty name here and a null pointer from GetUserByID, so
  // callers must check the pointer.
  EXPECT_EQ(manager().GetUserName(1), "");
}

TEST(UserManagerNames, PhotoName) {
  EXPECT_EQ(UserManager::PhotoName(638412345678901234), "Kavro_638412345678901234.jpg");
}

// --- Cloud
// ----------------------------------------------------------------------------------------

TEST_F(UserManagerTest, Upload2CloudSendsTheDataButDoesNotRewriteTheFile) {
  // This file holds members the manager doesn't keep. If the upload also rewrote it, its text
  // would change to that of current.json, so the last check can tell.
  writeUsersFile(Fixture("unknown_fields.json"));
  startScene();
  manager().Upload2Cloud();
  ASSERT_EQ(cloud().uploads.size(), 1u);
  EXPECT_EQ(cloud().uploads[0].fileName, "Kavro-users-cloud.json");
  EXPECT_EQ(cloud().uploads[0].text, Fixture("current.json"));
  EXPECT_EQ(usersFileText(), Fixture("unknown_fields.json"));
}

TEST_F(UserManagerTest, PhotoUploadWaitsForTheCloudFileLock) {
  startScene();
  // A lock value above zero means that the cloud file is in use, and the photo must wait for it.
  cloud().globalFileLock = 1;
  manager().UploadPhoto2Cloud("Kavro_1.jpg", {1, 2, 3});
  runtime().runFor(0.9);
  EXPECT_TRUE(cloud().photosUploaded.empty());
  runtime().runFor(2.0);
  EXPECT_TRUE(cloud().photosUploaded.empty());  // still locked
  cloud().globalFileLock = 0;
  // The lock is looked at again in short steps rather than once: after its release the upload
  // follows within 0.55 s.
  runtime().runFor(0.55);
  EXPECT_EQ(cloud().photosUploaded, std::vector<std::string>{"Kavro_1.jpg"});
}

TEST_F(UserManagerTest, PhotoUploadWithoutLockWaitsOneSecond) {
  startScene();
  manager().UploadPhoto2Cloud("Kavro_2.jpg", {});
  // Checked at 0.95 s and 1.05 s, on both sides of the delay, which applies even when nothing
  // holds the lock.
  runtime().runFor(0.95);
  EXPECT_TRUE(cloud().photosUploaded.empty());
  runtime().runFor(0.1);
  EXPECT_EQ(cloud().photosUploaded.size(), 1u);
}

TEST_F(UserManagerTest, DeleteDataRemovesBothFilesAndKeepsMemory) {
  startScene();
  // No upload has created the cloud file here, so the test writes one to have both files to
  // delete.
  ASSERT_TRUE(engine::files::writeAtomic(manager().cloudFilePath, "{}").ok());
  manager().DeleteData();
  EXPECT_FALSE(fs::exists(usersFile()));
  EXPECT_FALSE(fs::exists(manager().cloudFilePath));
  EXPECT_EQ(manager().userData.allUsers.size(), 1u);
  manager().DeleteData();  // nothing left to delete: no error

  // Sign-out then reads again: one blank profile.
  manager().GetCurrentUser().goal = 6;
  // Init replaces what is in memory with what it reads. The file is gone, so the goal of 6
  // disappears and a blank profile with the default 3 takes its place.
  manager().Init();
  EXPECT_EQ(manager().userData.allUsers.size(), 1u);
  EXPECT_EQ(manager().GetCurrentUser().goal, 3);
}

// --- Lifecycle
// ------------------------------------------------------------------------------------

TEST_F(UserManagerTest, BindsInTheLocatorWhileItLivesAndSetsTheSerializerSwitch) {
  ::unsetenv("MONO_REFLECTION_SERIALIZER");
  // The environment belongs to the whole process, so the variable was cleared first. The value
  // found afterwards must then come from this start.
  startScene();
  const char* serializer = std::getenv("MONO_REFLECTION_SERIALIZER");
  ASSERT_NE(serializer, nullptr);
  EXPECT_STREQ(serializer, "yes");
  UserManager* bound = InstanceLocator::Get<UserManager>();
  ASSERT_EQ(bound, &manager());
  bound->gameObject().destroy();
  runtime().frame();
  // The manager must take itself out of the locator when it is destroyed, or later lookups would
  // return a dangling pointer.
  EXPECT_EQ(InstanceLocator::Get<UserManager>(), nullptr);
}

}  // namespace
}  // namespace kavro
