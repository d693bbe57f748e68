// A whole training run headless in simulated time, as fast as the machine allows: the scenes are
// registered, the workout selection is made as the menus would make it, and user actions are
// pressed on the training's own buttons at their training times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/content/workout.h"
#include "app/training/trace.h"
#include "app/training/training_scene.h"
#include "app/users/user.h"
#include "engine/core/result.h"

namespace kavro {

struct UserAction {
  enum class Kind { Skip, Rewind, Pause, Round, Sections, Restart, Quit };
  double at = 0;  ///< training seconds
  Kind kind = Kind::Skip;
  double seconds = 0;       ///< Pause, Sections: real seconds until the training continues
  std::string round;        ///< Round: the section's round text
  int positionInRound = 0;  ///< Round: the line within it
};

/// The latest training second an action may name, and the longest pause (real seconds).
inline constexpr double kMaxActionSeconds = 24 * 3600;
inline constexpr double kMaxPauseSeconds = 3600;

/// Parses "95:skip", "130:rewind", "200:pause:30", "300:round:3:0", "350:sections:10" (the
/// section list open for 10 s, closed without a pick), "400:restart", "500:quit".
/// Times and pauses must be finite and within the bounds above.
engine::Result<UserAction> ParseUserAction(const std::string& text);

/// Fails for an action that goes to a round the timeline does not have, or to a line past the
/// end of its round.
engine::Result<void> CheckUserActions(const std::vector<UserAction>& actions,
                                      const Workout& workout);

/// Where a run shows itself: nowhere (the trace only), an offscreen screen in simulated time
/// (pictures of chosen moments), or a window in real time with sound, that the user trains in.
struct ScreenOptions {
  enum class Kind { None, Offscreen, Window };
  Kind kind = Kind::None;
  int width = 1280;
  int height = 720;
  /// Pictures of the screen at training seconds, written as PNG.
  std::vector<std::pair<double, std::filesystem::path>> screenshots;
  /// The screen takes a new size (width, height) at training seconds: a window dragged to
  /// another shape, a device turned.
  std::vector<std::pair<double, std::pair<int, int>>> resizes;
  /// A window run ends after this many real seconds (0: when the user closes it).
  double quitAfterSeconds = 0;
};

struct HeadlessOptions {
  std::string workoutId;  ///< empty: the catalogue's first workout
  bool includeWarmup = true;
  bool includeFunctional = true;
  bool includeCooldown = true;
  std::optional<int> roundSeconds;  ///< default: the standard round
  std::optional<int> restSeconds;   ///< default: the standard rest
  bool switchStance = false;
  /// A MusicType, as the configuration panel may choose it; empty: the workout's own style.
  std::optional<int> musicType;
  int scenery = 0;
  std::string language;           ///< empty: keep the stored or system language
  std::filesystem::path dataDir;  ///< empty: the default app data folder
  /// When another instance uses the data folder: wait until it ends (else the run fails).
  bool waitForDataFolder = false;
  std::filesystem::path resourcesDir;
  bool persistentPreferences = true;
  bool logToFile = true;
  bool crashReports = true;
  /// Where analytics events go (an origin or the upload URL); empty: nowhere.
  std::string analyticsUrl;
  /// Writes the training's sound to this WAV file.
  std::string recordAudio;
  /// Measures the mix and ends with a "mix" event: loudness per bus, true peak, samples at full
  /// scale, voice-over-music margins, cuts, overlaps, clicks and holes.
  bool mixReport = false;
  /// Before the scenery loads, wait (in real seconds, at most) for the content bundles the
  /// training needs — its style's music and the language's voices — as the scene loader does.
  /// 0: don't open any bundles.
  double bundleWaitSeconds = 60;
  std::vector<UserAction> actions;
  double framesPerSecond = 60;
  ScreenOptions screen;
  /// The seed of the training's random choices (warm-up and rest voices, songs); none: one from
  /// the system, so that trainings differ. A run is repeated with the seed it logged.
  std::optional<std::uint32_t> seed;
};

/// The options' seed, or a new one from the system.
std::uint32_t trainingSeed(const HeadlessOptions& options);

struct HeadlessSummary {
  bool finished = false;  ///< reached the finish window (else it was quit)
  /// The finished training's record reached the users file; else why not (it stayed in memory).
  bool saved = false;
  std::string saveError;
  double trainingSeconds = 0;
  double realSeconds = 0;
  std::int64_t frames = 0;
};

/// Makes the workout selection the workout list and the configuration panel would make: the
/// catalogue is parsed into GameData and the entry with the options' id (empty: the first) is
/// chosen with the options' configuration. Needs an installed Runtime.
engine::Result<void> SelectWorkout(const HeadlessOptions& options);

/// Registers the menu scene (an empty stand-in for now) and the scenery scenes.
void RegisterTrainingScenes(const TrainingSceneOptions& sceneOptions);

/// Runs one training; every traced event goes to `sink` with the training and real time at which
/// it happened. Fails for an unknown workout, an unknown language or a training that cannot load.
engine::Result<HeadlessSummary> RunHeadlessTraining(
    const HeadlessOptions& options,
    const std::function<void(const TraceEvent&, double t, double real)>& sink);

}  // namespace kavro
