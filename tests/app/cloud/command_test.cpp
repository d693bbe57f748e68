// The account commands of the command line (kavro --sign-in, --sync) on a real server: what they
// report, and that they refuse without a server, without an account or with a wrong password.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/shell/cloud_command.h"
#include "tests/app/cloud/cloud_fixture.h"

namespace kavro::testing {
namespace {

class CommandTest : public ::testing::Test {
 protected:
  void useServer(const std::string& url) {
    const auto file = settings.path() / "settings.json";
    ASSERT_TRUE(engine::files::writeAtomic(file, "{\"backendUrl\":\"" + url + "\"}").ok());
    ::setenv("KAVRO_SETTINGS", file.c_str(), 1);
  }
  ~CommandTest() override {
    ::unsetenv("KAVRO_SETTINGS");
    AppSettings::reset();
    PlayFabManager::Reset();
  }
  engine::Result<void> run(CloudCommand::Kind kind, const std::filesystem::path& data,
                           const std::string& password = "secret-pw") {
    CloudCommand c;
    c.kind = kind;
    c.email = "ana@example.org";
    c.password = password;
    c.dataDir = data;
    c.resourcesDir = KAVRO_SOURCE_RESOURCES_DIR;
    c.waitSeconds = 20;
    lines.clear();
    return RunCloudCommand(c, [&](const std::string& line) { lines.push_back(line); });
  }
  bool reported(const std::string& text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  TestServer server;
  engine::testing::TempDir settings, a, b;
  std::vector<std::string> lines;
};

TEST_F(CommandTest, SignInRegistersOrLogsInAndSyncFollows) {
  KAVRO_NEED_SERVER(server);
  useServer(server.url());
  EXPECT_FALSE(run(CloudCommand::Kind::Sync, a.path()).ok());  // not signed in yet
  auto registered = run(CloudCommand::Kind::SignIn, a.path());
  ASSERT_TRUE(registered.ok()) << registered.message();
  EXPECT_TRUE(reported(R"("action":"sign-in","ok":true,"result":"registered")"));
  EXPECT_TRUE(reported(R"("action":"sync","ok":true,"profiles":1)"));

  EXPECT_FALSE(run(CloudCommand::Kind::SignIn, b.path(), "wrong-password").ok());
  EXPECT_TRUE(reported(R"("ok":false)"));
  ASSERT_TRUE(run(CloudCommand::Kind::SignIn, b.path()).ok());
  EXPECT_TRUE(reported(R"("result":"logged in")"));
  // Neither device trained yet, so both blank profiles stay, on both.
  auto synced = run(CloudCommand::Kind::Sync, a.path());
  ASSERT_TRUE(synced.ok()) << synced.message();
  EXPECT_TRUE(reported(R"("action":"sync","ok":true,"profiles":2,"trainings":0,"pending":false)"));
}

TEST_F(CommandTest, SignInToALockedAccountSaysTryLaterAndRegistersNothing) {
  KAVRO_NEED_SERVER(server);
  constexpr std::int64_t kQuarter = 15 * 60 * 1'000'000LL;
  server.advance(static_cast<double>(kQuarter - server.service().Now() % kQuarter) / 1e6 + 1);
  useServer(server.url());
  ASSERT_TRUE(run(CloudCommand::Kind::SignIn, a.path()).ok());
  // Each run with a wrong password is two failed log-ins: the probe and the log-in.
  for (int i = 0; i < (server.service().config().failedLoginsPerAccount + 1) / 2; ++i)
    EXPECT_FALSE(run(CloudCommand::Kind::SignIn, b.path(), "wrong-password").ok());

  auto locked = run(CloudCommand::Kind::SignIn, b.path());
  ASSERT_FALSE(locked.ok());
  EXPECT_NE(locked.message().find("try again"), std::string::npos) << locked.message();
  EXPECT_FALSE(reported(R"("result":"registered")"));
  EXPECT_FALSE(reported("Email address not available"));
}

TEST_F(CommandTest, WithoutAServerNothingIsTried) {
  ::unsetenv("KAVRO_SETTINGS");
  auto r = run(CloudCommand::Kind::SignIn, a.path());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("no cloud server is configured"), std::string::npos);
}

}  // namespace
}  // namespace kavro::testing
