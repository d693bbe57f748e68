// The cloud client's file side against a real server: uploads wait for the first listing and the
// lock, listings download what is newer (once), photos of unknown users are skipped, an upload
// left open is aborted and started again, and a failed photo upload leaves the lock alone.
#include <gtest/gtest.h>

#include <set>

#include "tests/app/cloud/cloud_fixture.h"

namespace kavro::testing {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  std::vector<cloud::StoredFile> cloudFiles(const std::string& playFabId) {
    auto files = server.service().store().Files(playFabId);
    EXPECT_TRUE(files.ok());
    return files.ok() ? files.value() : std::vector<cloud::StoredFile>{};
  }
  bool cloudHas(const std::string& playFabId, const std::string& name) {
    for (const auto& f : cloudFiles(playFabId))
      if (f.name == name) return true;
    return false;
  }
  TestServer server;
  World world;
};

TEST_F(FilesTest, UploadsWaitForTheFirstListingAndTheLock) {
  KAVRO_NEED_SERVER(server);
  Device device;
  AppRun app(device, world, server.url(), {.loginManager = false});
  ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
  const std::string account = app.cloud().PlayFabId;

  LogMark early;
  app.train();
  EXPECT_TRUE(early.saw("UploadFile: Cloud files not sync yet"));
  EXPECT_EQ(app.cloud().RequestsInFlight(), 0u);
  EXPECT_EQ(app.rt().prefs().getInt(MyConstants::PP_CLOUD_USERS_FILE_PENDING), 1);

  // The first listing finds no users data in the cloud, and sends this device's.
  app.cloud().DownloadAllFiles();
  ASSERT_TRUE(app.settle());
  EXPECT_TRUE(app.cloud().filesSync);
  EXPECT_TRUE(cloudHas(account, "Kavro-users-cloud.json"));
  EXPECT_EQ(app.rt().prefs().getInt(MyConstants::PP_CLOUD_USERS_FILE_PENDING), 0);

  // A listing asked for while an upload runs is refused.
  LogMark during;
  app.train();
  EXPECT_EQ(app.cloud().GlobalFileLock, 1);
  app.cloud().DownloadAllFiles();
  EXPECT_TRUE(during.saw("DownloadAllFiles: Other operation in process"));
  ASSERT_TRUE(app.pump([&] { return app.idle(); }));
  EXPECT_TRUE(during.saw("File upload success: Kavro-users-cloud.json"));
}

TEST_F(FilesTest, ListingsDownloadWhatIsNewerOnce) {
  KAVRO_NEED_SERVER(server);
  Device a, b;
  std::string account;
  std::vector<std::int64_t> ids;
  {
    AppRun app(a, world, server.url());
    ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
    ASSERT_TRUE(app.settle());
    account = app.cloud().PlayFabId;
    app.train();
    app.users().AddUser();
    app.train();
    ASSERT_TRUE(app.settle());
    for (const User& u : app.users().userData.allUsers) {
      ids.push_back(u.id);
      app.users().UploadPhoto2Cloud(UserManager::PhotoName(u.id), {0xFF, 0xD8, 'j', 'p', 'g'});
    }
    // A photo of a profile no device has.
    app.cloud().UploadPhoto("Kavro_42.jpg", {1, 2, 3});
    ASSERT_TRUE(app.pump([&] { return cloudFiles(account).size() == 4; }));
  }
  ASSERT_EQ(ids.size(), 2u);

  AppRun app(b, world, server.url());
  LogMark first;
  ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
  ASSERT_TRUE(app.settle());
  // Its blank profile gave way to the account's two; their photos were not known yet.
  ASSERT_EQ(app.users().userData.allUsers.size(), 2u);
  EXPECT_TRUE(first.saw("File Kavro-users-cloud.json downloaded."));
  EXPECT_TRUE(first.saw("File Kavro_42.jpg skipped"));

  // The next listing fetches the two photos and the users data this device sent meanwhile.
  std::set<int> locks;
  LogMark second;
  app.cloud().Authenticate();
  ASSERT_TRUE(app.pump([&] {
    locks.insert(app.cloud().GlobalFileLock);
    return app.idle();
  }));
  // The listing holds it; then each of the three downloads does.
  EXPECT_TRUE(locks.count(1));
  EXPECT_EQ(*locks.rbegin(), 3);
  for (std::int64_t id : ids) {
    auto photo = engine::files::read(app.rt().dataFolder().root() / UserManager::PhotoName(id));
    ASSERT_TRUE(photo.ok());
    EXPECT_EQ(photo.value(), std::string("\xFF\xD8jpg"));
    EXPECT_NE(app.rt().prefs().getString(MyConstants::CloudLastModifiedPhotoKey(id), "0"), "0");
  }
  EXPECT_TRUE(second.saw("File Kavro_42.jpg skipped"));
  ASSERT_TRUE(app.settle());

  LogMark third;
  app.cloud().Authenticate();
  ASSERT_TRUE(app.settle());
  EXPECT_TRUE(third.saw("File Kavro-users-cloud.json skipped"));
  EXPECT_FALSE(third.saw("downloaded."));
}

TEST_F(FilesTest, AnUploadLeftOpenIsAbortedAndStartedAgain) {
  KAVRO_NEED_SERVER(server);
  Device device;
  AppRun app(device, world, server.url());
  ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
  ASSERT_TRUE(app.settle());
  const std::string account = app.cloud().PlayFabId;
  ASSERT_TRUE(server.service()
                  .store()
                  .InitiateUploads(account, {"Kavro-users-cloud.json"}, {"leftOpenByACrash0"},
                                   server.service().Now())
                  .ok());
  LogMark mark;
  app.train();
  ASSERT_TRUE(app.pump([&] { return app.idle(); }));
  EXPECT_TRUE(mark.saw("File upload success: Kavro-users-cloud.json"));
  EXPECT_FALSE(mark.saw("PlayFabManager.OnSharedFailure"));
}

TEST_F(FilesTest, PhotoUploadsNeverTakeTheLock) {
  KAVRO_NEED_SERVER(server);
  Device device;
  AppRun app(device, world, server.url());
  ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
  ASSERT_TRUE(app.settle());
  server.faults().failNextPuts = 1;
  LogMark mark;
  app.cloud().UploadPhoto("Kavro_1.jpg", {1, 2, 3});
  bool lockMoved = false;
  ASSERT_TRUE(app.pump([&] {
    lockMoved = lockMoved || app.cloud().GlobalFileLock != 0;
    return app.cloud().RequestsInFlight() == 0;
  }));
  EXPECT_FALSE(lockMoved);
  EXPECT_TRUE(mark.saw("PlayFabManager.OnSharedFailureHttp"));
  EXPECT_FALSE(mark.saw("Photo upload success"));

  app.cloud().UploadPhoto("Kavro_1.jpg", {1, 2, 3});  // the open upload is aborted first
  ASSERT_TRUE(app.pump([&] { return app.cloud().RequestsInFlight() == 0; }));
  EXPECT_TRUE(mark.saw("Photo upload success: Kavro_1.jpg"));
  app.cloud().RemovePhoto("Kavro_1.jpg");
  ASSERT_TRUE(app.pump([&] { return app.cloud().RequestsInFlight() == 0; }));
  EXPECT_TRUE(mark.saw("Photo remove success"));
}

}  // namespace
}  // namespace kavro::testing
