// Without a server in the settings the app is the local app it always was: no request is made,
// account operations fail from a later frame, file operations do nothing.
#include <gtest/gtest.h>

#include "app/cloud/playfab_login_manager.h"
#include "app/cloud/playfab_manager.h"
#include "app/content/app_settings.h"
#include "app/content/my_constants.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

class OfflineTest : public ::testing::Test {
 protected:
  // Settings and cloud manager are shared by the whole process, so each test starts by clearing
  // both. This body runs after the members are built, so `cloud` is already bound and stays valid
  // only as long as Reset keeps the same instance.
  OfflineTest() {
    AppSettings::reset();
    PlayFabManager::Reset();
  }
  // The handlers added by the tests capture locals by reference, and those are gone by now, so
  // nothing may raise these events from here on.
  ~OfflineTest() override { PlayFabManager::Reset(); }
  engine::testing::TestRuntime runtime;
  PlayFabManager& cloud = PlayFabManager::Instance();
};

TEST_F(OfflineTest, BoundDeviceStaysLocalAndSendsNothing) {
  ASSERT_FALSE(cloud.IsConfigured());
  runtime.rt().prefs().setInt(MyConstants::PP_HAS_EMAIL, 1);
  int errors = 0;
  PlayFabManager::OnLoginError.Add([&](const PlayFabError&) { ++errors; });
  runtime.rt().scenes().registerScene("Menu", [](engine::Scene& s) {
    s.createObject("PlayFabLoginManager").addComponent<PlayFabLoginManager>();
  });
  (void)runtime.rt().scenes().loadSceneAsync("Menu");
  // The scene loads asynchronously, so frames have to run before the login manager can act at all.
  runtime.runFor(0.5);
  EXPECT_EQ(cloud.RequestsInFlight(), 0u);
  EXPECT_FALSE(cloud.isLogged);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(runtime.rt().prefs().getInt(MyConstants::PP_HAS_EMAIL), 1);  // still bound
}

TEST_F(OfflineTest, AccountOperationsFailLaterFileOperationsDoNothing) {
  std::vector<int> codes;
  PlayFabManager::OnPlayFabError.Add([&](const PlayFabError& e) { codes.push_back(e.Error); });
  // Starts as true so that the later check for false proves the event was raised; a silent probe
  // would leave it true.
  bool probed = true;
  PlayFabManager::OnCheckifExistsEmail.Add([&](bool found) { probed = found; });
  cloud.Email = "me@example.com";
  cloud.LoginWithEmail("secret-password");
  cloud.CheckIfExistsEmail("me@example.com");
  EXPECT_TRUE(codes.empty());  // never from inside the call
  runtime.runFor(0.1);
  // One code for two calls, because the email check answers through its own event, with false.
  EXPECT_EQ(codes, std::vector<int>{PlayFabErrorCode::ConnectionError});
  EXPECT_FALSE(probed);
  EXPECT_TRUE(cloud.Password.empty());

  cloud.UploadFile("Kavro-users-cloud.json", "{}");
  cloud.DownloadAllFiles();
  cloud.AddPlayerTag("DeleteAccount");
  EXPECT_EQ(cloud.RequestsInFlight(), 0u);
  EXPECT_EQ(cloud.GlobalFileLock, 0);
  // The key must be absent, not merely 0: without a server no upload is noted as waiting.
  EXPECT_FALSE(runtime.rt().prefs().hasKey(MyConstants::PP_CLOUD_USERS_FILE_PENDING));
}

}  // namespace
}  // namespace kavro
