// Account commands on the real cloud client, in a menu scene of their own.
#include "app/shell/cloud_command.h"

#include <sodium.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "app/cloud/playfab_login_manager.h"
#include "app/cloud/playfab_manager.h"
#include "app/content/app_settings.h"
#include "app/content/my_constants.h"
#include "app/shell/app_services.h"
#include "app/shell/run_loop.h"
#include "app/shell/services/instance_locator.h"
#include "app/shell/start_scene_controller.h"
#include "app/users/user_manager.h"
#include "engine/core/json.h"
#include "engine/platform/clock.h"
#include "engine/scene/runtime.h"

namespace kavro {

// Signs in or syncs through the real cloud client by running a small menu scene, without any
// window of its own. RunCloudCommand sets up the Runtime, the services and the scene, whose
// objects AddMenuCloudObjects makes, then alternates frames with short network waits until a
// callback or a flag of the shared PlayFabManager shows that a stage is over. A sign-in first asks
// whether the e-mail has an account, then logs in or registers; both commands then wait for the
// login and for the sync to settle. Sign-in and sync outcomes go out as JSON lines, while earlier
// set-up failures are only returned.
void AddMenuCloudObjects(engine::Scene& scene) {
  scene.createObject("UserManager").addComponent<UserManager>();
  scene.createObject("PlayFabLoginManager").addComponent<PlayFabLoginManager>();
  scene.createObject("StartSceneController").addComponent<StartSceneController>();
}

// Counts frames in a row with no request in flight and no global file lock, and is content after
// 30 of them. Time is measured on a real clock, because the scene's clock may be simulated. Also
// returns false when `step` ends the run.
bool RunUntilCloudIdle(const std::function<bool()>& step, double realSeconds) {
  PlayFabManager& cloud = PlayFabManager::Instance();
  engine::SteadyClock real;
  const double deadline = real.seconds() + realSeconds;
  int quiet = 0;
  while (quiet < 30) {
    if (real.seconds() > deadline || !step()) return false;
    cloud.WaitForNetwork(0.005);
    // One busy frame starts the count again: 29 quiet frames and then a new request give 0, not
    // 30. This bridges the gaps between a finished request and the next one it leads to.
    quiet = cloud.RequestsInFlight() == 0 && cloud.GlobalFileLock == 0 ? quiet + 1 : 0;
  }
  return true;
}

namespace {

// Builds one JSON object: the constructor opens it and writes the event name, each field() adds a
// pair, and take() closes it, so take() comes last and once.
class Report {
 public:
  Report& field(std::string_view name, std::string_view v) {
    w_.key(name);
    w_.value(v);
    return *this;
  }
  // Needed for string literals: without this overload a `const char*` would convert to bool before
  // it converted to a string_view, and the text would be written as true.
  Report& field(std::string_view name, const char* v) { return field(name, std::string_view(v)); }
  Report& field(std::string_view name, const std::string& v) {
    return field(name, std::string_view(v));
  }
  Report& field(std::string_view name, bool v) {
    w_.key(name);
    w_.value(v);
    return *this;
  }
  // Counts are cast to int64 by the callers, since a size_t would be ambiguous between this
  // overload and the bool one.
  Report& field(std::string_view name, std::int64_t v) {
    w_.key(name);
    w_.value(v);
    return *this;
  }
  Report() {
    w_.beginObject();
    w_.key("event");
    w_.value("cloud");
  }
  std::string take() {
    w_.endObject();
    return w_.take();
  }

 private:
  engine::json::Writer w_;
};

}  // namespace

engine::Result<void> RunCloudCommand(CloudCommand command,
                                     const std::function<void(const std::string&)>& out) {
  // The password lives only in this frame and the client's request.
  struct Wipe {
    // A reference to the parameter itself, so the destructor clears the password on every way out
    // of the function, early returns included.
    std::string& s;
    ~Wipe() {
      if (!s.empty()) sodium_memzero(s.data(), s.size());
    }
  } wipe{command.password};

  engine::ManualClock clock;
  engine::SystemWallClock wallClock;
  // Declared before the Runtime though filled after it: locals go in reverse order, so the
  // services are destroyed after the Runtime and before the clocks above.
  std::unique_ptr<AppServices> services;
  engine::Runtime::Config config;
  config.dataDir = command.dataDir;
  config.resourcesDir = command.resourcesDir;
  config.clock = &clock;
  config.wallClock = &wallClock;
  auto created = engine::Runtime::create(config);
  if (!created) return created.error();
  auto& rt = *created.value();
  // Default options: no analytics client is made and the audio device is the null one.
  auto started = AppServices::Start(rt, {});
  if (!started) return started.error();
  services = std::move(started).value();
  PlayFabManager::Reset();
  PlayFabManager& cloud = PlayFabManager::Instance();
  if (!cloud.IsConfigured())
    return engine::fail("no cloud server is configured (the settings' backendUrl)");

  const bool signIn = command.kind == CloudCommand::Kind::SignIn;
  // A device bound already signs in silently when the menu starts; a sign-in with e-mail is
  // the user's choice instead.
  if (signIn)
    rt.prefs().setInt(MyConstants::PP_HAS_EMAIL, 0);
  else if (rt.prefs().getInt(MyConstants::PP_HAS_EMAIL) != 1)
    return engine::fail("this device is not signed in to an account (kavro --sign-in EMAIL)");

  rt.scenes().registerScene(std::string(MyConstants::SCENE_START),
                            [](engine::Scene& s) { AddMenuCloudObjects(s); });
  (void)rt.scenes().loadSceneAsync(std::string(MyConstants::SCENE_START));
  // The loop moves the manual clock on, so scene time passes with the frames, while the waits
  // below are limited in real time.
  RunLoop::Parts parts;
  parts.runtime = &rt;
  parts.services = services.get();
  parts.simulatedClock = &clock;
  RunLoop loop(parts);
  auto step = [&] { return loop.step(); };
  // Tests `done` before the deadline and before any frame, so a condition that holds already costs
  // nothing. Each call has a fresh allowance: with the default 60 s, a sign-in's six waits can add
  // up to about 360 s.
  auto until = [&](const std::function<bool()>& done) {
    engine::SteadyClock real;
    const double deadline = real.seconds() + command.waitSeconds;
    while (!done()) {
      if (real.seconds() > deadline || !loop.step()) return false;
      cloud.WaitForNetwork(0.005);
    }
    return true;
  };

  std::optional<std::string> failure;
  auto onError = [&](const PlayFabError& e) {
    failure = e.GenerateErrorReport();
    // Rounded up so that the user is not told to come back too early: 1.2 s reads "retry after 2
    // s".
    if (e.IsThrottled() && e.RetryAfterSeconds > 0)
      *failure += " (retry after " +
                  std::to_string(static_cast<std::int64_t>(std::ceil(e.RetryAfterSeconds))) + " s)";
  };
  auto e1 = PlayFabManager::OnPlayFabError.Add(onError);
  auto e2 = PlayFabManager::OnLoginError.Add(onError);
  std::string result;
  if (signIn) {
    // Empty means no answer yet, which differs from false, the answer that the e-mail has no
    // account.
    std::optional<bool> found;
    auto probe = PlayFabManager::OnCheckifExistsEmail.Add([&](bool f) { found = f; });
    cloud.CheckIfExistsEmail(command.email);
    if (!until([&] { return found.has_value() || failure.has_value(); }))
      return engine::fail("the cloud server did not answer");
    PlayFabManager::OnCheckifExistsEmail.Remove(probe);
    // A refused probe leaves `failure` set: neither log-in nor registration is tried.
    if (found) {
      result = *found ? "logged in" : "registered";
      // Only the password is passed: the client got the address from CheckIfExistsEmail, so the
      // probe has to come first.
      if (*found)
        cloud.LoginWithEmail(command.password);
      else
        cloud.Register(command.password);
    }
  }
  // For a sync nothing was requested above; the login comes from the scene's own objects as the
  // frames run.
  const bool signedIn = until([&] { return cloud.isLogged || failure.has_value(); });
  // From here on cloud errors no longer reach `failure`; the sync is judged by whether it settles
  // and by the pending flag.
  PlayFabManager::OnPlayFabError.Remove(e1);
  PlayFabManager::OnLoginError.Remove(e2);
  if (!signedIn || failure) {
    out(Report()
            .field("action", signIn ? "sign-in" : "sync")
            .field("ok", false)
            .field("error", failure.value_or("no answer from the cloud server"))
            .take());
    return engine::fail("not signed in: " + failure.value_or("no answer from the cloud server"));
  }
  if (signIn)
    out(Report()
            .field("action", "sign-in")
            .field("ok", true)
            .field("result", result)
            .field("account", cloud.PlayFabId)
            .take());

  // The listing, its downloads, the merge (3 s after the menu started) and what it uploads.
  const bool settled =
      until([&] { return cloud.filesSync; }) && RunUntilCloudIdle(step, command.waitSeconds) &&
      until([&] { return clock.seconds() > 3.5; }) && RunUntilCloudIdle(step, command.waitSeconds);
  // Counted even when the sync did not settle, so the report shows what the device holds now;
  // without a users manager both counts are 0.
  auto* users = InstanceLocator::Get<UserManager>();
  std::int64_t trainings = 0;
  if (users)
    for (const User& u : users->userData.allUsers)
      trainings += static_cast<std::int64_t>(u.GetStats().size());
  // The client can fall idle with changes still unsent, so being settled is not enough for "ok".
  const bool pending = rt.prefs().getInt(MyConstants::PP_CLOUD_USERS_FILE_PENDING) == 1;
  out(Report()
          .field("action", "sync")
          .field("ok", settled && !pending)
          .field("profiles", static_cast<std::int64_t>(users ? users->userData.allUsers.size() : 0))
          .field("trainings", trainings)
          .field("pending", pending)
          .take());
  PlayFabManager::Reset();
  if (!settled) return engine::fail("the sync did not complete in time");
  if (pending) return engine::fail("some changes could not be sent; they go with the next sync");
  return {};
}

}  // namespace kavro
