// kavro: the app. Until the window exists it plays trainings headless and prints what happens,
// one JSON object per line.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/coach/coach_models.h"
#include "app/coach/pose_render.h"
#include "app/content/enums.h"
#include "app/training/headless_session.h"

namespace {

constexpr const char* kUsage = R"(usage: kavro [--headless] --play WORKOUT_ID [options]

  --play ID              play the catalogue workout with this id
  --no-warmup            leave out the warm-up
  --no-functional        leave out the functional exercises after each round
  --no-cooldown          leave out the cool-down
  --round SECONDS        length of each round (default 120)
  --rest SECONDS         length of each rest, 0 for none (default 40)
  --switch-stance        train in the stance opposite to the user's
  --scenery N            0 boxing gym, 1 beach
  --music STYLE          edm, pop or rock (default: the workout's own)
  --language NAME        English, Spanish, German, French, Italian or Portuguese
  --data-dir DIR         app data folder (default $XDG_DATA_HOME/kavro)
  --resources-dir DIR    built-in resources folder
  --at T:ACTION          a user action at training second T: skip, rewind, pause:SECONDS,
                         round:ROUND:LINE, restart, quit (repeatable)
  --fps N                simulated frames per second (default 60)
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

Without --play it plays a demo training.
)";

bool ParseInt(std::string_view s, int& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "kavro: %s\n", message.c_str());
  return 2;
}

}  // namespace

// --pose/--sheet: a picture instead of a training.
int RunPicture(const std::vector<std::string>& args) {
  kavro::PoseJob job;
  job.resourcesDir = KAVRO_SOURCE_RESOURCES_DIR;
  job.clipsDir = job.resourcesDir.parent_path() / "clips";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if ((a == "--pose" || a == "--sheet") && hasValue) {
      job.clipName = args[++i];
    } else if (a == "--sheets" && hasValue) {
      job.allInto = args[++i];
      // Eighty-odd sheets: the cheaper graphics (no shadow map, occlusion or glow) do.
      job.options.reduced = true;
    } else if (a == "--at" && hasValue) {
      float f = 0;
      const std::string& v = args[++i];
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), f);
      if (ec != std::errc() || p != v.data() + v.size() || f < 0 || f > 1)
        return Fail("--at needs a fraction from 0 to 1");
      job.fraction = f;
    } else if (a == "--out" && hasValue) {
      job.out = args[++i];
    } else if (a == "--woman") {
      job.options.avatar = kavro::AVATAR_WOMAN;
    } else if (a == "--southpaw") {
      job.options.mirror = true;
    } else if (a == "--headless") {
    } else {
      return Fail("unknown option for a picture: " + a);
    }
  }
  if (job.allInto.empty() && (job.clipName.empty() || job.out.empty()))
    return Fail("a picture needs a movement and --out");
  if (auto done = kavro::RunPoseJob(job); !done) return Fail(done.message());
  return 0;
}

int main(int argc, char** argv) {
  kavro::HeadlessOptions options;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& a : args)
    if (a == "--pose" || a == "--sheet" || a == "--sheets") return RunPicture(args);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    int n = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--headless") {
    } else if (a == "--play") {
      if (!value(options.workoutId)) return Fail("--play needs a workout id");
    } else if (a == "--no-warmup") {
      options.includeWarmup = false;
    } else if (a == "--no-functional") {
      options.includeFunctional = false;
    } else if (a == "--no-cooldown") {
      options.includeCooldown = false;
    } else if (a == "--round" || a == "--rest" || a == "--scenery" || a == "--fps") {
      if (!value(v) || !ParseInt(v, n) || n < 0) return Fail(a + " needs a whole number");
      if (a == "--round") {
        if (n == 0) return Fail("--round must be at least 1 second");
        options.roundSeconds = n;
      } else if (a == "--rest") {
        options.restSeconds = n;
      } else if (a == "--scenery") {
        options.scenery = n;
      } else {
        if (n == 0) return Fail("--fps must be at least 1");
        options.framesPerSecond = n;
      }
    } else if (a == "--music") {
      if (!value(v)) return Fail("--music needs edm, pop or rock");
      if (v == "edm")
        options.musicType = static_cast<int>(kavro::MusicType::EDM);
      else if (v == "pop")
        options.musicType = static_cast<int>(kavro::MusicType::POP);
      else if (v == "rock")
        options.musicType = static_cast<int>(kavro::MusicType::ROCK);
      else
        return Fail("--music needs edm, pop or rock");
    } else if (a == "--switch-stance") {
      options.switchStance = true;
    } else if (a == "--record-audio") {
      if (!value(options.recordAudio)) return Fail("--record-audio needs a file name");
    } else if (a == "--mix-report") {
      options.mixReport = true;
    } else if (a == "--analytics-url") {
      if (!value(options.analyticsUrl)) return Fail("--analytics-url needs a URL");
    } else if (a == "--language") {
      if (!value(options.language)) return Fail("--language needs a name");
    } else if (a == "--data-dir" || a == "--resources-dir") {
      if (!value(v)) return Fail(a + " needs a folder");
      (a == "--data-dir" ? options.dataDir : options.resourcesDir) = v;
    } else if (a == "--at") {
      if (!value(v)) return Fail("--at needs T:ACTION");
      auto action = kavro::ParseUserAction(v);
      if (!action) return Fail(action.message());
      options.actions.push_back(action.value());
    } else {
      return Fail("unknown option " + a + "\n" + kUsage);
    }
  }
  if (options.workoutId.empty()) {
    std::fputs("kavro: no window yet; playing a demo training headless (see --help)\n", stderr);
  }

  auto result =
      kavro::RunHeadlessTraining(options, [](const kavro::TraceEvent& e, double t, double real) {
        const std::string line = kavro::TraceEventToJson(e, t, real);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
      });
  std::fflush(stdout);
  if (!result) return Fail(result.message());
  return 0;
}
