// The menu scene's sign-in driver.
#include "app/cloud/playfab_login_manager.h"

#include "app/content/my_constants.h"
#include "app/shell/services/crash_manager.h"
#include "engine/scene/runtime.h"

namespace kavro {

// Connects the scene to the cloud client: awake() subscribes to the client's events and then
// authenticates, and each sign-in or registration leads to a file listing. Failures are logged,
// and a missing account also clears the device's e-mail flag and reloads the start scene. The
// handlers capture this component while the events are static, so onDestroy() has to remove them
// by the ids kept in awake().
PlayFabLoginManager::PlayFabLoginManager() : playFabManager(&PlayFabManager::Instance()) {
  InfoRequestParams.GetUserAccountInfo = true;
  loadLevel = [](const std::string& name) {
    (void)engine::Runtime::the().scenes().loadSceneAsync(name);
  };
}

void PlayFabLoginManager::awake() {
  loginSuccess_ = PlayFabManager::OnLoginSuccess.Add(
      [this](const LoginResult& r, bool silent) { OnLoginSuccess(r, silent); });
  registerSuccess_ = PlayFabManager::OnRegisterSuccess.Add([this] { OnRegisterSuccess(); });
  playFabError_ =
      PlayFabManager::OnPlayFabError.Add([this](const PlayFabError& e) { OnPlayFabError(e); });
  loginError_ =
      PlayFabManager::OnLoginError.Add([this](const PlayFabError& e) { OnLoginError(e); });
  // Copied before Authenticate(), because the device sign-in builds its request from the manager's
  // copy.
  playFabManager->InfoRequestParams = InfoRequestParams;
  playFabManager->Authenticate();
}

void PlayFabLoginManager::onDestroy() {
  PlayFabManager::OnLoginSuccess.Remove(loginSuccess_);
  PlayFabManager::OnRegisterSuccess.Remove(registerSuccess_);
  PlayFabManager::OnPlayFabError.Remove(playFabError_);
  PlayFabManager::OnLoginError.Remove(loginError_);
}

void PlayFabLoginManager::OnApplicationPause(bool paused) {
  // With an account id already set, Authenticate() sends no new sign-in and only lists the files.
  if (!paused && playFabManager->isLogged) playFabManager->Authenticate();
}

void PlayFabLoginManager::OnLoginSuccess(const LoginResult&, bool) {
  playFabManager->DownloadAllFiles();
}

void PlayFabLoginManager::OnRegisterSuccess() {
  playFabManager->DownloadAllFiles();
}

void PlayFabLoginManager::OnPlayFabError(const PlayFabError& error) {
  CrashManager::LogException("OnPlayFabError", error.GenerateErrorReport());
}

void PlayFabLoginManager::OnLoginError(const PlayFabError& error) {
  CrashManager::LogException("PlayFabLoginManager.OnLoginError",
                             "Error logging with custom device: " + error.GenerateErrorReport());
  // Other failures, such as a lost connection, keep the flag, so the next start tries again.
  if (error.Error != PlayFabErrorCode::AccountNotFound) return;
  // The account is gone: the device is local again, and the menu starts over.
  playFabManager->HasEmail = false;
  auto& prefs = engine::Runtime::the().prefs();
  // Cleared before the scene loads: the new scene's Authenticate() reads this flag, and a 1 would
  // repeat the failing sign-in.
  prefs.setInt(MyConstants::PP_HAS_EMAIL, 0);
  (void)prefs.save();
  if (loadLevel) loadLevel(std::string(MyConstants::SCENE_START));
}

}  // namespace kavro
