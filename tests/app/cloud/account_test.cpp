// The cloud client's account side against a real server: the e-mail probe, registration and
// log-in, the silent device sign-in of later runs, accounts without e-mail, tags, log-out.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/cloud/cloud_fixture.h"

namespace kavro::testing {
namespace {

class AccountTest : public ::testing::Test {
 protected:
  TestServer server;
  World world;
};

TEST_F(AccountTest, ProbeAnswersFoundOnlyForAnAccountWithAnotherPassword) {
  KAVRO_NEED_SERVER(server);
  Device device;
  AppRun app(device, world, server.url(), {.loginManager = false});
  ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
  auto probe = [&](const std::string& email) {
    std::optional<bool> found;
    auto id = PlayFabManager::OnCheckifExistsEmail.Add([&](bool f) { found = f; });
    app.cloud().CheckIfExistsEmail(email);
    EXPECT_TRUE(app.pump([&] { return found.has_value(); }));
    PlayFabManager::OnCheckifExistsEmail.Remove(id);
    return found.value_or(true);
  };
  // Not configured (a fresh install), each probe makes up its own password; configured, the
  // setting's is sent. Either way only the existing account is found.
  for (const char* configured : {"", "Zz9!probe-only1"}) {
    SCOPED_TRACE(*configured ? "configured" : "not configured");
    AppSettings settings = AppSettings::current();
    settings.probePassword = configured;
    AppSettings::set(settings);
    EXPECT_TRUE(probe("ana@example.org"));
    EXPECT_FALSE(probe("bo@example.org"));
  }
  server.stop();
  EXPECT_FALSE(probe("ana@example.org"));  // no network: no account known
}

// Each probe is a failed log-in to the server, which in the end refuses log-ins of the account
// (and of the address) for a while. A refused probe must come back as an error to try again
// later: "not found" would lead to a registration the server turns down.
TEST_F(AccountTest, ARefusedProbeIsAnErrorNeverAMissingAccount) {
  KAVRO_NEED_SERVER(server);
  // The limits count in fixed windows (a minute, a quarter hour): start just after a boundary.
  constexpr std::int64_t kQuarter = 15 * 60 * 1'000'000LL;
  server.advance(static_cast<double>(kQuarter - server.service().Now() % kQuarter) / 1e6 + 1);
  Device device;
  AppRun app(device, world, server.url(), {.loginManager = false});
  ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));

  struct Outcome {
    std::optional<bool> found;
    std::optional<PlayFabError> refused;
  };
  auto probe = [&](const std::string& email) {
    Outcome o;
    auto a = PlayFabManager::OnCheckifExistsEmail.Add([&](bool f) { o.found = f; });
    auto b = PlayFabManager::OnPlayFabError.Add([&](const PlayFabError& e) { o.refused = e; });
    app.cloud().CheckIfExistsEmail(email);
    EXPECT_TRUE(app.pump([&] { return o.found || o.refused; }));
    PlayFabManager::OnCheckifExistsEmail.Remove(a);
    PlayFabManager::OnPlayFabError.Remove(b);
    EXPECT_FALSE(o.found && o.refused) << email;
    return o;
  };
  auto expectRefused = [](const Outcome& o, int code) {
    ASSERT_TRUE(o.refused.has_value());
    EXPECT_EQ(o.refused->Error, code);
    EXPECT_TRUE(o.refused->IsThrottled());
    EXPECT_GT(o.refused->RetryAfterSeconds, 0);
  };

  // The account's failed log-ins: found until the lock, refused from then on.
  std::vector<Outcome> outcomes;
  for (int i = 0; i < server.service().config().failedLoginsPerAccount + 2; ++i)
    outcomes.push_back(probe("ana@example.org"));
  for (const Outcome& o : outcomes) EXPECT_NE(o.found, std::optional<bool>(false));
  EXPECT_EQ(outcomes.front().found, std::optional<bool>(true));
  expectRefused(outcomes.back(), PlayFabErrorCode::FailedLoginAttemptRateLimitExceeded);
  EXPECT_EQ(probe("bo@example.org").found, std::optional<bool>(false));  // others unaffected

  // Once the lock has passed the account is found again; then the address runs out of
  // requests (probes of unknown addresses cost no password check), which refuses every e-mail.
  server.advance(15 * 60);
  EXPECT_EQ(probe("ana@example.org").found, std::optional<bool>(true));
  Outcome last;
  for (int i = 0; i < server.service().config().requestsPerAddressPerMinute && !last.refused; ++i)
    last = probe("nobody-" + std::to_string(i) + "@example.org");
  expectRefused(last, PlayFabErrorCode::APIClientRequestRateLimitExceeded);
  expectRefused(probe("ana@example.org"), PlayFabErrorCode::APIClientRequestRateLimitExceeded);
}

TEST_F(AccountTest, RegistrationBindsTheDeviceAndLaterRunsSignInSilently) {
  KAVRO_NEED_SERVER(server);
  Device device;
  std::string playFabId;
  {
    AppRun app(device, world, server.url());
    EXPECT_FALSE(app.cloud().isLogged);  // nothing bound yet: nothing sent
    ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
    EXPECT_EQ(app.rt().prefs().getInt(MyConstants::PP_HAS_EMAIL), 1);
    EXPECT_EQ(app.rt().prefs().getString(MyConstants::PP_PLAYFAB_ID), app.cloud().PlayFabId);
    playFabId = app.cloud().PlayFabId;
    ASSERT_TRUE(app.settle());
    EXPECT_TRUE(app.cloud().filesSync);  // the driver listed the files after registering
    EXPECT_TRUE(app.cloud().Password.empty());
    EXPECT_EQ(server.service().store().Tags(playFabId).value().size(), 0u);
  }
  {
    // The next start of the app: the device's link signs in.
    int silent = 0;
    AppRun app(device, world, server.url(), {.loginManager = false});
    PlayFabManager::OnLoginSuccess.Add(
        [&](const LoginResult&, bool isSilent) { silent += isSilent; });
    app.cloud().Authenticate();
    ASSERT_TRUE(app.pump([&] { return app.cloud().isLogged; }));
    EXPECT_EQ(silent, 1);
    EXPECT_EQ(app.cloud().PlayFabId, playFabId);
    EXPECT_EQ(app.cloud().Email, "ana@example.org");
    // Signed in already: the next menu start only lists the files.
    LogMark mark;
    app.cloud().Authenticate();
    EXPECT_TRUE(app.settle());
    EXPECT_EQ(silent, 1);
    EXPECT_TRUE(mark.saw("PLAYFAB: Downloading"));

    // Tags need a sign-in; the server keeps them.
    app.cloud().AddPlayerTag("ReceiveEmailsYes");
    EXPECT_TRUE(app.pump([&] { return app.idle(); }));
    EXPECT_EQ(server.service().store().Tags(playFabId).value(),
              std::vector<std::string>{"ReceiveEmailsYes"});

    app.cloud().Logout();
    EXPECT_FALSE(app.cloud().isLogged);
    EXPECT_TRUE(app.pump([&] { return app.idle(); }));
  }
  {
    // Unlinked (and the local data kept, which the settings' log-out would clear): a sign-in by
    // this device makes a new account without e-mail, which leaves the device local again.
    AppRun app(device, world, server.url(), {.loginManager = false});
    app.cloud().Authenticate();
    ASSERT_TRUE(app.pump([&] { return app.cloud().isLogged; }));
    EXPECT_NE(app.cloud().PlayFabId, playFabId);
    EXPECT_FALSE(app.cloud().HasEmail);
    EXPECT_EQ(app.rt().prefs().getInt(MyConstants::PP_HAS_EMAIL), 0);
  }
}

TEST_F(AccountTest, TagsBeforeSignInAndErrorsOfTheAccountPanels) {
  KAVRO_NEED_SERVER(server);
  Device device;
  AppRun app(device, world, server.url(), {.loginManager = false});
  app.cloud().AddPlayerTag("DeleteAccount");
  EXPECT_EQ(app.cloud().RequestsInFlight(), 0u);

  std::vector<int> codes;
  PlayFabManager::OnPlayFabError.Add([&](const PlayFabError& e) { codes.push_back(e.Error); });
  app.cloud().Email = "not-an-address";
  app.cloud().Register("secret-pw");
  ASSERT_TRUE(app.pump([&] { return codes.size() == 1; }));
  app.cloud().Email = "ana@example.org";
  app.cloud().Register("12345");
  ASSERT_TRUE(app.pump([&] { return codes.size() == 2; }));
  EXPECT_EQ(codes, (std::vector<int>{1005, 1008}));
  ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
  app.cloud().Logout();
  app.cloud().LoginWithEmail("wrong-password");
  ASSERT_TRUE(app.pump([&] { return codes.size() == 3; }));
  EXPECT_EQ(codes.back(), 1142);

  bool sent = false;
  PlayFabManager::OnRecoveryEmailSent.Add([&] { sent = true; });
  app.cloud().ForgotPassword();
  ASSERT_TRUE(app.pump([&] { return sent; }));
  EXPECT_FALSE(std::filesystem::is_empty(server.dataDir() / "outbox"));
}

TEST_F(AccountTest, LogInResetsThePhotoTimesOfEveryLocalUser) {
  KAVRO_NEED_SERVER(server);
  Device first, second;
  {
    AppRun app(first, world, server.url(), {.loginManager = false});
    ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
  }
  AppRun app(second, world, server.url(), {.loginManager = false});
  const std::int64_t id = app.users().GetCurrentUser().id;
  app.rt().prefs().setString(MyConstants::CloudLastModifiedPhotoKey(id), "638000000000000000");
  app.rt().prefs().setString(MyConstants::PP_CLOUD_LAST_MODIFIED_USERS_FILE, "638000000000000000");
  ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
  EXPECT_EQ(app.rt().prefs().getString(MyConstants::CloudLastModifiedPhotoKey(id)), "0");
  EXPECT_EQ(app.rt().prefs().getString(MyConstants::PP_CLOUD_LAST_MODIFIED_USERS_FILE), "0");
}

TEST(LoginDriverTest, AGoneAccountMakesTheDeviceLocalAndReloadsTheMenu) {
  engine::testing::TestRuntime runtime;
  PlayFabManager::Reset();
  runtime.rt().prefs().setInt(MyConstants::PP_HAS_EMAIL, 1);
  std::vector<std::string> loaded;
  runtime.rt().scenes().registerScene("Menu", [&](engine::Scene& s) {
    auto& driver = s.createObject("PlayFabLoginManager").addComponent<PlayFabLoginManager>();
    driver.loadLevel = [&](const std::string& name) { loaded.push_back(name); };
  });
  (void)runtime.rt().scenes().loadSceneAsync("Menu");
  runtime.runFor(0.1);
  PlayFabError other;
  other.Error = 1123;
  PlayFabManager::OnLoginError.Raise(other);
  EXPECT_TRUE(loaded.empty());
  EXPECT_EQ(runtime.rt().prefs().getInt(MyConstants::PP_HAS_EMAIL), 1);
  PlayFabError gone;
  gone.Error = PlayFabErrorCode::AccountNotFound;
  PlayFabManager::OnLoginError.Raise(gone);
  EXPECT_EQ(loaded, std::vector<std::string>{"00_Start"});
  EXPECT_EQ(runtime.rt().prefs().getInt(MyConstants::PP_HAS_EMAIL), 0);
  PlayFabManager::Reset();
}

}  // namespace
}  // namespace kavro::testing
