// The menu scene's start-up driver.
#include "app/shell/start_scene_controller.h"

#include "app/shell/services/instance_locator.h"
#include "app/users/user_manager.h"

namespace kavro {

void StartSceneController::start() {
  invokeRepeating([this] { RefreshCloudData(); }, kCloudRefreshSeconds, kCloudRefreshSeconds);
}

void StartSceneController::RefreshCloudData() {
  if (auto* users = InstanceLocator::Get<UserManager>()) users->MergeCloudData(false);
}

}  // namespace kavro
