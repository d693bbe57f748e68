// StartSceneController: the menu scene's start-up driver. For now it runs the part of the start
// that the cloud needs: from 3 s after the scene starts and every 3 s while it lives, it merges a
// downloaded cloud copy of the users data into the local profiles.
#pragma once

#include "engine/scene/object.h"

namespace kavro {

class StartSceneController : public engine::Component {
 public:
  /// Seconds from the scene's start to the first merge, and between merges.
  static constexpr double kCloudRefreshSeconds = 3.0;

  /// Merges the downloaded cloud copy of the users data, when there is one.
  void RefreshCloudData();

 protected:
  void start() override;
};

}  // namespace kavro
