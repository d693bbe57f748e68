// The kavro command line.
#include "app/training/command_line.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "app/coach/coach_models.h"
#include "app/content/enums.h"
#include "app/content/installed_files.h"
#include "app/content/my_constants.h"
#include "engine/core/resources.h"

namespace kavro {

namespace {

constexpr const char* kUsage = R"(usage: kavro [--headless] --play WORKOUT_ID [options]

  --play ID              play the catalogue workout with this id
  --no-warmup            leave out the warm-up
  --no-functional        leave out the functional exercises after each round
  --no-cooldown          leave out the cool-down
  --round SECONDS        length of each round, 1 to 3600 (default 120)
  --rest SECONDS         length of each rest, 0 for none, up to 3600 (default 40)
  --switch-stance        train in the stance opposite to the user's
  --scenery N            0 boxing gym, 1 beach
  --music STYLE          edm, pop or rock (default: the workout's own)
  --language NAME        English, Spanish, German, French, Italian or Portuguese
  --data-dir DIR         app data folder (default $XDG_DATA_HOME/kavro)
  --wait                 when another instance uses the data folder, wait until it ends
                         (without it, this one stops at once)
  --resources-dir DIR    built-in resources folder
  --at T:ACTION          a user action at training second T: skip, rewind, pause:SECONDS,
                         round:ROUND:LINE, restart, quit (repeatable)
  --fps N                simulated frames per second, 1 to 240 (default 60)
  --seed N               the seed of the random choices (default: a new one each run)
  --record-audio FILE    write the training's sound to a WAV file
  --mix-report           measure the mix and end with a "mix" line: loudness per source, true
                         peak, samples at full scale, voice-over-music margins, voices cut and
                         overlapping, clicks, holes in the music
  --analytics-url URL    send analytics events there (events wait in the data folder's queue
                         until the service has taken them)
  --headless             no window, no sound card (the only mode for now)

Pictures of the coach, rendered offscreen:
  --pose NAME --at FRACTION --out FILE.png   the coach in movement NAME at a clip fraction
  --sheet NAME --out FILE.png                frames of the movement from the front, the side and
                                             above, hit frame marked, the bag where it is struck
  --sheets DIR                               the sheet of every movement, DIR/NAME.png
  --woman, --southpaw                        the woman coach; the southpaw stance

The cloud account (a server in the settings' backendUrl, e.g. the one `make run` starts):
  --sign-in EMAIL        log in, or register when the address has no account yet; the password
                         comes from $KAVRO_PASSWORD or is asked for; then syncs
  --sync                 sign this device in again and sync its users data
When the device is signed in, trainings sync before they start and after they end.

Without --play it plays a demo training.
)";

// A whole decimal number within [low, high].
engine::Result<int> WholeNumber(const std::string& option, const std::string& text, int low,
                                int high) {
  int n = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || p != text.data() + text.size() || n < low || n > high)
    return engine::fail(option + " needs a whole number from " + std::to_string(low) + " to " +
                        std::to_string(high) + ", not \"" + text + "\"");
  return n;
}

engine::Result<PoseJob> ParsePicture(const std::vector<std::string>& args) {
  PoseJob job;
  // The installed app's own folders, as a training finds them.
  job.resourcesDir = engine::Resources::defaultRoot();
  job.clipsDir = movementClipsFolder(engine::Resources(job.resourcesDir));
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size() && !args[i + 1].empty();
    if ((a == "--pose" || a == "--sheet") && hasValue) {
      job.clipName = args[++i];
    } else if (a == "--sheets" && hasValue) {
      job.allInto = args[++i];
    } else if (a == "--at" && hasValue) {
      float f = 0;
      const std::string& v = args[++i];
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), f);
      // Written so that NaN fails too.
      if (ec != std::errc() || p != v.data() + v.size() || !(f >= 0 && f <= 1))
        return engine::fail("--at needs a fraction from 0 to 1");
      job.fraction = f;
    } else if (a == "--out" && hasValue) {
      job.out = args[++i];
    } else if (a == "--woman") {
      job.options.avatar = AVATAR_WOMAN;
    } else if (a == "--southpaw") {
      job.options.mirror = true;
    } else if (a == "--headless") {
    } else {
      return engine::fail("unknown option for a picture: " + a);
    }
  }
  if (job.allInto.empty() && (job.clipName.empty() || job.out.empty()))
    return engine::fail("a picture needs a movement and --out");
  return job;
}

}  // namespace

const char* CommandLineUsage() {
  return kUsage;
}

engine::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (const auto& a : args) {
    if (a == "--pose" || a == "--sheet" || a == "--sheets") {
      auto picture = ParsePicture(args);
      if (!picture) return picture.error();
      line.picture = std::move(picture).value();
      return line;
    }
  }
  HeadlessOptions& options = line.training;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The option's value; an empty one is refused rather than taken for "the default".
    std::string v;
    auto value = [&](const char* what) -> engine::Result<std::string> {
      if (i + 1 >= args.size()) return engine::fail(a + " needs " + what);
      if (args[i + 1].empty()) return engine::fail(a + " needs " + what + ", not an empty value");
      return args[++i];
    };
    auto number = [&](int low, int high) -> engine::Result<int> {
      auto text = value("a whole number");
      if (!text) return text.error();
      return WholeNumber(a, *text, low, high);
    };
    if (a == "--help" || a == "-h") {
      line.help = true;
      return line;
    } else if (a == "--headless") {
    } else if (a == "--sign-in") {
      auto email = value("an e-mail address");
      if (!email) return email.error();
      line.account.emplace();
      line.account->kind = CloudCommand::Kind::SignIn;
      line.account->email = *email;
    } else if (a == "--sync") {
      line.account.emplace();
      line.account->kind = CloudCommand::Kind::Sync;
    } else if (a == "--play") {
      auto id = value("a workout id");
      if (!id) return id.error();
      options.workoutId = *id;
    } else if (a == "--no-warmup") {
      options.includeWarmup = false;
    } else if (a == "--no-functional") {
      options.includeFunctional = false;
    } else if (a == "--no-cooldown") {
      options.includeCooldown = false;
    } else if (a == "--round") {
      auto n = number(1, kMaxRoundSeconds);
      if (!n) return n.error();
      options.roundSeconds = *n;
    } else if (a == "--rest") {
      auto n = number(0, kMaxRestSeconds);
      if (!n) return n.error();
      options.restSeconds = *n;
    } else if (a == "--scenery") {
      auto n = number(0, MyConstants::MAX_SCENERY - 1);
      if (!n) return n.error();
      options.scenery = *n;
    } else if (a == "--fps") {
      auto n = number(1, kMaxFramesPerSecond);
      if (!n) return n.error();
      options.framesPerSecond = *n;
    } else if (a == "--seed") {
      auto text = value("a whole number");
      if (!text) return text.error();
      std::uint32_t seed = 0;
      auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), seed);
      if (ec != std::errc() || p != text->data() + text->size())
        return engine::fail("--seed needs a whole number from 0 to 4294967295, not \"" + *text +
                            "\"");
      options.seed = seed;
    } else if (a == "--music") {
      auto style = value("edm, pop or rock");
      if (!style) return style.error();
      if (*style == "edm")
        options.musicType = static_cast<int>(MusicType::EDM);
      else if (*style == "pop")
        options.musicType = static_cast<int>(MusicType::POP);
      else if (*style == "rock")
        options.musicType = static_cast<int>(MusicType::ROCK);
      else
        return engine::fail("--music needs edm, pop or rock, not \"" + *style + "\"");
    } else if (a == "--switch-stance") {
      options.switchStance = true;
    } else if (a == "--wait") {
      options.waitForDataFolder = true;
    } else if (a == "--record-audio") {
      auto file = value("a file name");
      if (!file) return file.error();
      options.recordAudio = *file;
    } else if (a == "--mix-report") {
      options.mixReport = true;
    } else if (a == "--analytics-url") {
      auto url = value("a URL");
      if (!url) return url.error();
      options.analyticsUrl = *url;
    } else if (a == "--language") {
      auto name = value("a language name");
      if (!name) return name.error();
      options.language = *name;
    } else if (a == "--data-dir" || a == "--resources-dir") {
      auto folder = value("a folder");
      if (!folder) return folder.error();
      (a == "--data-dir" ? options.dataDir : options.resourcesDir) = *folder;
    } else if (a == "--at") {
      auto text = value("T:ACTION");
      if (!text) return text.error();
      auto action = ParseUserAction(*text);
      if (!action) return action.error();
      options.actions.push_back(action.value());
    } else {
      return engine::fail("unknown option " + a);
    }
  }
  if (line.account) {
    // The account command uses the training's data and resources folders.
    line.account->dataDir = options.dataDir;
    line.account->resourcesDir = options.resourcesDir;
  }
  return line;
}

}  // namespace kavro
