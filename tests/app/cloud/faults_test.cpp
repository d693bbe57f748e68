// The cloud client when things go wrong on the way: answers that come too late, server errors,
// downloads cut short, tickets and links that have expired, and a server killed in the middle of
// an upload. Each time the failure is logged, the lock is released, nothing local is lost, and
// the next sync completes.
#include <gtest/gtest.h>
#include <signal.h>

#include "server/database.h"
#include "tests/app/cloud/cloud_fixture.h"
#include "tests/support/cloud/server_process.h"

namespace kavro::testing {
namespace {

class FaultsTest : public ::testing::Test {
 protected:
  TestServer server;
  World world;
};

TEST_F(FaultsTest, SlowAndFailingAnswersReleaseTheLockAndTheNextTryWorks) {
  KAVRO_NEED_SERVER(server);
  Device device;
  AppRun app(device, world, server.url());
  ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
  ASSERT_TRUE(app.settle());

  struct Case {
    const char* what;
    void (*arm)(cloud::Faults&);
    const char* logged;
  };
  const Case cases[] = {
      {"too slow", [](cloud::Faults& f) { f.delayMs = 1500; },
       "PlayFabManager.OnSharedFailure -- "},
      {"server error", [](cloud::Faults& f) { f.failNextCalls = 1; },
       "PlayFabManager.OnSharedFailure -- the server answered HTTP 503"},
      {"link expired", [](cloud::Faults& f) { f.expireNextLinks = 1; },
       "PlayFabManager.OnSharedFailureHttp -- HTTP 403"},
  };
  app.cloud().api().timeouts.callSeconds = 0.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arm(server.faults());
    LogMark mark;
    const std::int64_t trained = app.train();
    ASSERT_TRUE(app.pump([&] { return app.idle(); }));
    EXPECT_TRUE(mark.saw(c.logged));
    EXPECT_EQ(app.cloud().GlobalFileLock, 0);
    EXPECT_EQ(app.rt().prefs().getInt(MyConstants::PP_CLOUD_USERS_FILE_PENDING), 1);
    server.faults().delayMs = 0;

    // The next sync takes it all to the cloud (a listing after a failed upload).
    app.cloud().Authenticate();
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(app.rt().prefs().getInt(MyConstants::PP_CLOUD_USERS_FILE_PENDING), 0);
    auto cloud = UserManager::ParseUsersFile(
        server.fileContents(app.cloud().PlayFabId, "Kavro-users-cloud.json"));
    ASSERT_TRUE(cloud.ok());
    const auto& stats = cloud->allUsers.at(0).stats;
    EXPECT_TRUE(
        std::any_of(stats.begin(), stats.end(), [&](const Stats& s) { return s.id == trained; }));
  }
}

TEST_F(FaultsTest, ADownloadCutShortLeavesNothingAndIsFetchedAgain) {
  KAVRO_NEED_SERVER(server);
  Device a, b;
  {
    AppRun app(a, world, server.url());
    ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
    ASSERT_TRUE(app.settle());
    app.train();
    ASSERT_TRUE(app.settle());
  }
  AppRun app(b, world, server.url());
  server.faults().cutNextDownloads = 1;
  LogMark mark;
  ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
  ASSERT_TRUE(app.pump([&] { return app.idle() && app.cloud().filesSync; }));
  EXPECT_TRUE(mark.saw("PlayFabManager.OnSharedFailureHttp"));
  EXPECT_FALSE(std::filesystem::exists(app.copyPath()));
  EXPECT_EQ(app.rt().prefs().getString(MyConstants::PP_CLOUD_LAST_MODIFIED_USERS_FILE), "0");
  EXPECT_EQ(app.users().GetCurrentUser().stats.size(), 0u);

  app.cloud().Authenticate();
  ASSERT_TRUE(app.settle());
  EXPECT_EQ(app.users().GetCurrentUser().stats.size(), 1u);
}

TEST_F(FaultsTest, AnExpiredSignInIsRenewedAtTheNextMenuStart) {
  KAVRO_NEED_SERVER(server);
  Device device;
  AppRun app(device, world, server.url());
  ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
  ASSERT_TRUE(app.settle());
  const std::string account = app.cloud().PlayFabId;
  server.advance(25 * 3600);
  LogMark mark;
  app.train();
  ASSERT_TRUE(app.pump([&] { return app.idle(); }));
  EXPECT_TRUE(mark.saw("EntityTokenExpired"));
  EXPECT_FALSE(app.cloud().isLogged);
  EXPECT_TRUE(app.cloud().PlayFabId.empty());

  // The menu's start signs in by the device again; the listing then sends what waited.
  app.cloud().Authenticate();
  ASSERT_TRUE(app.pump([&] { return app.cloud().isLogged; }));
  ASSERT_TRUE(app.settle());
  EXPECT_EQ(app.cloud().PlayFabId, account);
  EXPECT_EQ(app.rt().prefs().getInt(MyConstants::PP_CLOUD_USERS_FILE_PENDING), 0);
}

// The number of uploads the server has open, read from its database file.
int OpenUploads(const std::filesystem::path& data) {
  auto db = cloud::Database::Open("sqlite:" + (data / "kavro-cloud.db").string(), 1);
  if (!db) return -1;
  auto c = (*db)->acquire();
  if (!c) return -1;
  auto rows = (*c)->query("SELECT COUNT(*) FROM uploads", {});
  return rows && !rows->empty() ? static_cast<int>(rows->front().integer(0)) : -1;
}

TEST(ServerKilledTest, MidUploadNothingIsLostAndTheNextSyncCompletes) {
  engine::testing::TempDir dir;
  World world;
  const auto data = dir.path() / "server";
  int starts = 0;
  auto start = [&](int port) {
    return std::make_unique<ServerProcess>(
        KAVRO_CLOUD_BINARY,
        std::vector<std::string>{"--data", data.string(), "--port", std::to_string(port)},
        dir.path() / ("server-" + std::to_string(++starts) + ".log"));
  };
  auto process = start(0);
  ASSERT_TRUE(process->running()) << process->log();
  const int port = process->port();
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  Device device;
  std::int64_t first = 0, second = 0;
  {
    AppRun app(device, world, url);
    ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
    ASSERT_TRUE(app.settle());

    first = app.train();
    // The server goes down once it opened the upload, before the bytes arrive.
    ASSERT_TRUE(app.pump([&] { return OpenUploads(data) == 1; }));
    process->stop(SIGKILL);
    LogMark mark;
    ASSERT_TRUE(app.pump([&] { return app.idle(); }));
    EXPECT_EQ(app.cloud().GlobalFileLock, 0);
    EXPECT_TRUE(mark.saw("PlayFabManager.OnSharedFailure"));

    process = start(port);
    ASSERT_TRUE(process->running()) << process->log();
    second = app.train();
    ASSERT_TRUE(app.pump([&] { return app.idle(); }));
    EXPECT_TRUE(mark.saw("File upload success: Kavro-users-cloud.json"));
    EXPECT_EQ(OpenUploads(data), 0);
  }
  // Another device finds both trainings.
  Device other;
  AppRun app(other, world, url);
  ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
  ASSERT_TRUE(app.settle());
  std::vector<std::int64_t> ids;
  for (const Stats& s : app.users().GetCurrentUser().stats) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{first, second}));
}

}  // namespace
}  // namespace kavro::testing
