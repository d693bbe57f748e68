// The kavro command line: the options of a headless training, or a picture of the coach. Every
// value is checked here, before anything runs: numbers must be finite and in range, names and
// paths must not be empty.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/coach/pose_render.h"
#include "app/scenery/scenery_shot.h"
#include "app/shell/cloud_command.h"
#include "app/training/headless_session.h"
#include "engine/core/result.h"

namespace kavro {

/// --scenery-shot: a picture of a scenery with the coach, written to `out`.
struct SceneryShotJob {
  SceneryShotOptions options;
  std::filesystem::path out;
};

struct CommandLine {
  bool help = false;               ///< --help: print Usage() and end
  bool headless = false;           ///< --headless: no window, simulated time
  std::optional<PoseJob> picture;  ///< --pose / --sheet: render a picture instead of training
  std::optional<SceneryShotJob> scenery;  ///< --scenery-shot: a picture of a scenery
  /// --sign-in EMAIL / --sync: an account command instead of a training (its password is read
  /// by the caller).
  std::optional<CloudCommand> account;
  HeadlessOptions training;  ///< otherwise: the training to play
};

/// The usage text `kavro --help` prints.
const char* CommandLineUsage();

/// Parses the arguments after the program name; the error says which option is wrong and why.
engine::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

// The ranges the options accept.
inline constexpr int kMaxRoundSeconds = 3600;
inline constexpr int kMaxRestSeconds = 3600;
inline constexpr int kMaxFramesPerSecond = 240;
inline constexpr int kMaxActionSecondsWhole = static_cast<int>(kMaxActionSeconds);

}  // namespace kavro
