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

// The text is kept by hand: the limits and defaults quoted in it do not follow kMaxRoundSeconds,
// MAX_SCENERY or the checks in the parsers below, so a changed limit has to be changed here too.
// As a raw literal it keeps its line breaks and spaces as typed; a closing parenthesis directly
// followed by a double quote would end it early.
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
                         round:ROUND:LINE, sections:SECONDS (the section list, closed again),
                         restart, quit (repeatable)
  --fps N                simulated frames per second, 1 to 240 (default 60)
  --seed N               the seed of the random choices (default: a new one each run)
  --record-audio FILE    write the training's sound to a WAV file
  --mix-report           measure the mix and end with a "mix" line: loudness per source, true
                         peak, samples at full scale, voice-over-music margins, voices cut and
                         overlapping, clicks, holes in the music
  --analytics-url URL    send analytics events there (events wait in the data folder's queue
                         until the service has taken them)
  --headless             no window, no sound card: the training runs in simulated time
  --screenshot-at T:FILE.png
                         a picture of the screen at training second T (repeatable; a headless
                         run draws it offscreen)
  --size WxH             the window's or the offscreen screen's size (default 1280x720)
  --resize-at T:WxH      the screen takes another shape at training second T (headless)
  --quit-after SECONDS   a window run ends after that many seconds

Pictures of the coach, rendered offscreen:
  --pose NAME --at FRACTION --out FILE.png   the coach in movement NAME at a clip fraction
  --sheet NAME --out FILE.png                frames of the movement from the front, the side and
                                             above, hit frame marked, the bag where it is struck
  --sheets DIR                               the sheet of every movement, DIR/NAME.png
  --woman, --southpaw                        the woman coach; the southpaw stance

Pictures of a scenery with the coach at the bag:
  --scenery-shot NAME --out FILE.png         NAME is 99_BoxingGym or 99_Beach
  --view VIEW                                side, side_left, front, back, close, low, wide
  --size WIDTHxHEIGHT                        16 to 8192 each (default 1280x720)
  --reduced                                  reduced graphics (no shadows, no post-processing)
  --movement NAME --at FRACTION              the coach's movement (default GUARD at 0.5)
  --time SECONDS                             how far the sea has moved, 0 to 86400
  --look FILE.json                           the look of a profile (a user record as stored)
  --woman, --southpaw

The cloud account (a server in the settings' backendUrl, e.g. the one `make run` starts):
  --sign-in EMAIL        log in, or register when the address has no account yet; the password
                         comes from $KAVRO_PASSWORD or is asked for; then syncs
  --sync                 sign this device in again and sync its users data
When the device is signed in, trainings sync before they start and after they end.

Without --play it plays a demo training. In the window, Space pauses and continues, the arrow
keys skip and rewind, C changes the camera and Escape opens the pause panel.
)";

// "WxH": a screen size from 64 to 8192 pixels each way.
engine::Result<std::pair<int, int>> ScreenSize(const std::string& option, const std::string& text) {
  // Splits at the first 'x', so "1280x720" gives 1280 and 720, while "1280x720x2" fails because
  // "720x2" is not a number to its end.
  const auto x = text.find('x');
  int w = 0, h = 0;
  // Accepts a side when the number uses up the whole piece: from_chars stops quietly at the first
  // character it cannot use, so "720p" would otherwise pass as 720. An empty piece, a leading
  // space or plus sign and an overflowing number fail as well.
  auto part = [](std::string_view s, int& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= 64 && out <= 8192;
  };
  // The test for a missing 'x' has to come first. npos + 1 wraps round to 0, so both pieces of
  // "800" would be the whole text and it would pass as 800 by 800.
  if (x == std::string::npos || !part(std::string_view(text).substr(0, x), w) ||
      !part(std::string_view(text).substr(x + 1), h))
    return engine::fail(option + " needs WxH with 64 … 8192 pixels each way, not \"" + text + "\"");
  // Both sides are within 64 to 8192 here, so callers store them without another check.
  return std::pair{w, h};
}

// A whole decimal number within [low, high].
engine::Result<int> WholeNumber(const std::string& option, const std::string& text, int low,
                                int high) {
  int n = 0;
  // from_chars takes neither leading spaces nor a plus sign and ignores the locale; a number too
  // big for int comes back as an error code instead of wrapping.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The end pointer is compared because "90s" parses as 90 and stops at the 's'. Both limits are
  // themselves allowed: with 1 to 3600, 3600 passes and 3601 fails.
  if (ec != std::errc() || p != text.data() + text.size() || n < low || n > high)
    return engine::fail(option + " needs a whole number from " + std::to_string(low) + " to " +
                        std::to_string(high) + ", not \"" + text + "\"");
  return n;
}

// Reads the whole command line again for a coach picture, with its own small set of options.
// "--at" is a clip fraction here, whereas a training reads it as T:ACTION, which is why
// ParseCommandLine hands over before its own loop begins. Training options such as "--fps" are
// refused.
engine::Result<PoseJob> ParsePicture(const std::vector<std::string>& args) {
  PoseJob job;
  // The installed app's own folders, as a training finds them.
  job.resourcesDir = engine::Resources::defaultRoot();
  job.clipsDir = movementClipsFolder(engine::Resources(job.resourcesDir));
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option whose value is missing or empty matches no branch that wants one and ends in the
    // last else, so a trailing "--out" is reported as an unknown option. A value that looks like
    // an option is still taken as the value.
    const bool hasValue = i + 1 < args.size() && !args[i + 1].empty();
    if ((a == "--pose" || a == "--sheet") && hasValue) {
      job.clipName = args[++i];
    } else if (a == "--sheets" && hasValue) {
      // A folder given here also lifts the need for a movement and "--out" in the check after the
      // loop.
      job.allInto = args[++i];
      // Eighty-odd sheets: the cheaper graphics (no shadow map, occlusion or glow) do.
      job.options.reduced = true;
    } else if (a == "--at" && hasValue) {
      float f = 0;
      const std::string& v = args[++i];
      // Parsed by hand and not through Decimal, with the same rule that the whole text must be
      // used: "0.5" passes, "0.5s" does not.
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
  // Checked after the loop so that the options may come in any order. "--pose ANIM" alone fails
  // for want of "--out", while "--sheets DIR" alone is enough.
  if (job.allInto.empty() && (job.clipName.empty() || job.out.empty()))
    return engine::fail("a picture needs a movement and --out");
  return job;
}

// A decimal fraction or number within [low, high]; NaN fails.
engine::Result<float> Decimal(const std::string& option, const std::string& text, float low,
                              float high) {
  float f = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
  // An infinite value parses but fails the range test. The limits in the message are printed by
  // to_string with six decimals, so a fraction's range reads "0.000000 to 1.000000".
  if (ec != std::errc() || p != text.data() + text.size() || !(f >= low && f <= high))
    return engine::fail(option + " needs a number from " + std::to_string(low) + " to " +
                        std::to_string(high) + ", not \"" + text + "\"");
  return f;
}

// The scenery counterpart of ParsePicture, with the same loop and the same treatment of missing
// values. "--at" is again a fraction of the movement, and "--size" has its own lower limit of 16
// pixels where a training's screen starts at 64.
engine::Result<SceneryShotJob> ParseSceneryShot(const std::vector<std::string>& args) {
  SceneryShotJob job;
  job.options.clipsDir = std::filesystem::path(KAVRO_SOURCE_RESOURCES_DIR).parent_path() / "clips";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size() && !args[i + 1].empty();
    if (a == "--scenery-shot" && hasValue) {
      job.options.scenery = args[++i];
    } else if (a == "--out" && hasValue) {
      job.out = args[++i];
    } else if (a == "--view" && hasValue) {
      job.options.view = args[++i];
    } else if (a == "--movement" && hasValue) {
      job.options.movement = args[++i];
    } else if (a == "--look" && hasValue) {
      job.options.lookFile = args[++i];
    } else if ((a == "--at" || a == "--time") && hasValue) {
      // Both options share one branch: the name picks the upper limit here and the field to fill
      // below. "--at 2" is refused, "--time 2" is stored as 2 seconds.
      auto f = Decimal(a, args[++i], 0, a == "--at" ? 1.0f : 86400.0f);
      if (!f) return f.error();
      (a == "--at" ? job.options.fraction : job.options.time) = *f;
    } else if (a == "--size" && hasValue) {
      const std::string& v = args[++i];
      auto x = v.find('x');
      // Has to stand before the split: without an 'x' the second substr would start at npos + 1,
      // which is 0, and read the whole text as the height too.
      if (x == std::string::npos)
        return engine::fail("--size needs WIDTHxHEIGHT, not \"" + v + "\"");
      auto w = WholeNumber("--size", v.substr(0, x), 16, 8192);
      auto h = WholeNumber("--size", v.substr(x + 1), 16, 8192);
      // Both sides are parsed before either is checked, so when both are bad the message is about
      // the width.
      if (!w) return w.error();
      if (!h) return h.error();
      job.options.width = *w;
      job.options.height = *h;
    } else if (a == "--reduced") {
      job.options.reducedGraphics = true;
    } else if (a == "--woman") {
      job.options.avatar = AVATAR_WOMAN;
    } else if (a == "--southpaw") {
      job.options.southpaw = true;
    } else if (a == "--headless") {
    } else {
      return engine::fail("unknown option for a scenery picture: " + a);
    }
  }
  // The movement, view and size may be left out and keep the defaults of the options; the scenery
  // and the output file may not.
  if (job.options.scenery.empty() || job.out.empty())
    return engine::fail("a scenery picture needs a scenery and --out");
  return job;
}

}  // namespace

// The pointer leads to a string literal, so it stays valid for the whole run and the caller must
// not free it.
const char* CommandLineUsage() {
  return kUsage;
}

// Decides first which kind of run is asked for, since the picture parsers give some options
// another meaning, and then reads the training options one by one. The first error ends the
// parsing and is returned in place of a partly filled result. The arguments are expected without
// the program's name, as index 0 is already read as an option.
engine::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  // Scenery pictures are looked for before coach pictures. With both "--scenery-shot" and "--pose"
  // present the scenery parser runs and refuses "--pose". The scan compares every argument,
  // including those meant as values.
  for (const auto& a : args) {
    if (a == "--scenery-shot") {
      auto shot = ParseSceneryShot(args);
      if (!shot) return shot.error();
      line.scenery = std::move(shot).value();
      return line;
    }
  }
  for (const auto& a : args) {
    // Found anywhere on the line, one of these sends all the arguments to ParsePicture, so "--pose
    // ANIM --help" is an error there and does not show the usage.
    if (a == "--pose" || a == "--sheet" || a == "--sheets") {
      auto picture = ParsePicture(args);
      if (!picture) return picture.error();
      line.picture = std::move(picture).value();
      return line;
    }
  }
  // A reference into the result: what the loop writes through it is already in `line` when that is
  // returned.
  HeadlessOptions& options = line.training;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The option's value; an empty one is refused rather than taken for "the default".
    std::string v;
    // Moves `i` on to the value it returns, so it must be called once per option. `a` is bound to
    // the option's own element and still names it afterwards, which the error messages rely on.
    auto value = [&](const char* what) -> engine::Result<std::string> {
      if (i + 1 >= args.size()) return engine::fail(a + " needs " + what);
      if (args[i + 1].empty()) return engine::fail(a + " needs " + what + ", not an empty value");
      return args[++i];
    };
    // Passes on a missing or empty value's error before looking at digits. With "--round 5000" the
    // message comes from WholeNumber and names the option and its range.
    auto number = [&](int low, int high) -> engine::Result<int> {
      auto text = value("a whole number");
      if (!text) return text.error();
      return WholeNumber(a, *text, low, high);
    };
    if (a == "--help" || a == "-h") {
      // Returns at once: options after it are not looked at, but a bad one before it has already
      // ended the parsing. The screen kind and account folders set after the loop are not filled
      // in.
      line.help = true;
      return line;
    } else if (a == "--headless") {
      line.headless = true;
    } else if (a == "--screenshot-at" || a == "--resize-at") {
      auto text = value(a == "--screenshot-at" ? "T:FILE.png" : "T:WxH");
      if (!text) return text.error();
      // Splits at the first colon, so the file name may contain more of them: "12.5:a:b.png" gives
      // second 12.5 and the file "a:b.png".
      const auto colon = text->find(':');
      double t = -1;
      if (colon != std::string::npos) {
        auto [p, ec] = std::from_chars(text->data(), text->data() + colon, t);
        // -1 stands for every malformed time, among them a missing colon, an empty one (":a.png")
        // and trailing characters ("5s:a.png"), so one range test below catches them all.
        if (ec != std::errc() || p != text->data() + colon) t = -1;
      }
      // Written so that NaN fails too.
      if (!(t >= 0 && t <= kMaxActionSeconds))
        return engine::fail(a + " needs a training second (0 … " +
                            std::to_string(static_cast<int>(kMaxActionSeconds)) +
                            ") before the ':', not \"" + *text + "\"");
      // A colon is certain to exist here, because without one `t` stayed -1 and the branch has
      // returned.
      const std::string rest = text->substr(colon + 1);
      if (a == "--screenshot-at") {
        if (rest.empty()) return engine::fail("--screenshot-at needs a file after the ':'");
        options.screen.screenshots.emplace_back(t, rest);
      } else {
        auto size = ScreenSize(a, rest);
        if (!size) return size.error();
        // Entries are kept in command-line order and not sorted by time, as are the screenshots
        // and the "--at" actions.
        options.screen.resizes.push_back({t, *size});
      }
    } else if (a == "--size") {
      auto text = value("WxH");
      if (!text) return text.error();
      auto size = ScreenSize(a, *text);
      if (!size) return size.error();
      options.screen.width = size->first;
      options.screen.height = size->second;
    } else if (a == "--quit-after") {
      auto n = number(1, kMaxActionSecondsWhole);
      if (!n) return n.error();
      options.screen.quitAfterSeconds = *n;
    } else if (a == "--sign-in") {
      auto email = value("an e-mail address");
      if (!email) return email.error();
      // emplace starts a fresh command, so of several "--sign-in" and "--sync" options the last
      // one holds, and an e-mail given before a later "--sync" is dropped.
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
      // Zero is allowed here, unlike for the round length, and means no rest.
      auto n = number(0, kMaxRestSeconds);
      if (!n) return n.error();
      options.restSeconds = *n;
    } else if (a == "--scenery") {
      // Sceneries are numbered from 0, hence the highest valid number is one less than
      // MAX_SCENERY.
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
      // Parsed here and not through `number`, whose int cannot hold the upper half of the seeds,
      // such as 4294967295. For an unsigned type from_chars refuses a minus sign, so "-1" fails
      // and does not wrap.
      std::uint32_t seed = 0;
      auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), seed);
      if (ec != std::errc() || p != text->data() + text->size())
        return engine::fail("--seed needs a whole number from 0 to 4294967295, not \"" + *text +
                            "\"");
      options.seed = seed;
    } else if (a == "--music") {
      auto style = value("edm, pop or rock");
      if (!style) return style.error();
      // The match is exact and lower-case: "EDM" is refused.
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
      // Stored as typed; the name is not compared with the list of languages here.
      options.language = *name;
    } else if (a == "--data-dir" || a == "--resources-dir") {
      auto folder = value("a folder");
      if (!folder) return folder.error();
      (a == "--data-dir" ? options.dataDir : options.resourcesDir) = *folder;
    } else if (a == "--at") {
      auto text = value("T:ACTION");
      if (!text) return text.error();
      // The time and the action's grammar are checked by ParseUserAction, whose error is passed on
      // unchanged.
      auto action = ParseUserAction(*text);
      if (!action) return action.error();
      options.actions.push_back(action.value());
    } else {
      // Stray words without dashes end here too.
      return engine::fail("unknown option " + a);
    }
  }
  // Without --headless the training opens its window; a headless one draws only the pictures
  // asked for.
  if (!line.headless)
    options.screen.kind = ScreenOptions::Kind::Window;
  else if (!options.screen.screenshots.empty())
    options.screen.kind = ScreenOptions::Kind::Offscreen;
  // Tested after the loop, so "--resize-at" may come before the "--screenshot-at" it needs. A
  // window run may resize without pictures as far as this check goes.
  if (line.headless && options.screen.screenshots.empty() && !options.screen.resizes.empty())
    return engine::fail("--resize-at needs a picture to show (--screenshot-at) in a headless run");
  // Done after the loop so that a "--data-dir" or "--resources-dir" written behind "--sign-in"
  // still counts.
  if (line.account) {
    // The account command uses the training's data and resources folders.
    line.account->dataDir = options.dataDir;
    line.account->resourcesDir = options.resourcesDir;
  }
  return line;
}

}  // namespace kavro
