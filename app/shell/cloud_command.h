// The cloud account from the command line, until the account panels exist: sign in with e-mail
// and password (an account is made when the e-mail has none), or sync a device bound to an
// account. Also what headless runs share with it: the menu scene's objects that sign in and
// merge, and running frames until the cloud client has nothing under way.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/result.h"

namespace engine {
class Scene;
}

namespace kavro {

/// The users manager, the sign-in driver and the start-up driver (its 3-second merge), as the
/// menu scene holds them.
void AddMenuCloudObjects(engine::Scene& scene);

/// Runs frames (`step`, false ends the run) until the cloud client has had nothing under way for
/// half a second of frames, waiting for the network between them. False when `realSeconds` ran
/// out first.
bool RunUntilCloudIdle(const std::function<bool()>& step, double realSeconds);

struct CloudCommand {
  enum class Kind { SignIn, Sync };
  Kind kind = Kind::Sync;
  std::string email;
  std::string password;  ///< never logged nor kept
  std::filesystem::path dataDir;
  std::filesystem::path resourcesDir;
  double waitSeconds = 60;
};

/// Runs the command and reports each outcome as one JSON line to `out`: {"event":"cloud",…}.
/// Fails when no server is configured, the sign-in is refused, or the sync cannot complete.
engine::Result<void> RunCloudCommand(CloudCommand command,
                                     const std::function<void(const std::string&)>& out);

}  // namespace kavro
