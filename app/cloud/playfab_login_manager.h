// PlayFabLoginManager: the menu scene's sign-in driver. When the menu scene is created it listens
// to the cloud client's sign-in events and authenticates (silently, when the device is bound to an
// account); after a sign-in or registration it lists and downloads the account's files; when the
// app comes back from the background it lists them again; a device whose account is gone falls
// back to the local app and the menu scene is loaded anew.
#pragma once

#include <functional>
#include <string>

#include "app/cloud/playfab_manager.h"
#include "engine/scene/object.h"

namespace kavro {

class PlayFabLoginManager : public engine::Component {
 public:
  PlayFabLoginManager();

  /// Scene data: what a log-in returns besides the ids (the account info at least, whose private
  /// e-mail the device sign-in reads).
  GetPlayerCombinedInfoRequestParams InfoRequestParams;
  PlayFabManager* playFabManager = nullptr;
  /// Loads a scene by name (the level manager's loading; by default the scene manager's).
  std::function<void(const std::string&)> loadLevel;

  /// The app goes to the background (true) or returns from it (false).
  void OnApplicationPause(bool paused);

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  void OnLoginSuccess(const LoginResult& success, bool isSilent);
  void OnRegisterSuccess();
  void OnPlayFabError(const PlayFabError& error);
  void OnLoginError(const PlayFabError& error);

  CloudEvent<const LoginResult&, bool>::Id loginSuccess_ = 0;
  CloudEvent<>::Id registerSuccess_ = 0;
  CloudEvent<const PlayFabError&>::Id playFabError_ = 0;
  CloudEvent<const PlayFabError&>::Id loginError_ = 0;
};

}  // namespace kavro
