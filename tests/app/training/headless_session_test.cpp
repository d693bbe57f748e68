// Headless trainings: the action syntax, and every catalogue workout played to its end.
#include "app/training/headless_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "app/content/enums.h"
#include "app/content/workout.h"
#include "app/training/game_controller.h"
#include "app/users/user_manager.h"
#include "engine/audio/clip.h"
#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/resources.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

TEST(UserActionTest, ParsesEveryActionAndRejectsTheRest) {
  struct Case {
    const char* text;
    bool ok;
    UserAction::Kind kind;
    double at;
  };
  const Case cases[] = {
      {"95:skip", true, UserAction::Kind::Skip, 95},
      {"130:rewind", true, UserAction::Kind::Rewind, 130},
      {"200:pause:30", true, UserAction::Kind::Pause, 200},
      {"300:round:3:0", true, UserAction::Kind::Round, 300},
      {"400:restart", true, UserAction::Kind::Restart, 400},
      {"500:quit", true, UserAction::Kind::Quit, 500},
      {"12.5:skip", true, UserAction::Kind::Skip, 12.5},
      {"skip", false, {}, 0},
      {"-1:skip", false, {}, 0},
      {"10:pause", false, {}, 0},
      {"10:pause:x", false, {}, 0},
      {"10:round:3", false, {}, 0},
      {"10:round:3:-1", false, {}, 0},
      {"10:jump", false, {}, 0},
      {"10:skip:1", false, {}, 0},
  };
  for (const auto& c : cases) {
    auto a = ParseUserAction(c.text);
    ASSERT_EQ(a.ok(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(a->kind, c.kind) << c.text;
    EXPECT_DOUBLE_EQ(a->at, c.at) << c.text;
  }
  auto round = ParseUserAction("300:round:3:2");
  EXPECT_EQ(round->round, "3");
  EXPECT_EQ(round->positionInRound, 2);
  EXPECT_DOUBLE_EQ(ParseUserAction("200:pause:30")->seconds, 30);
}

// One data folder per test process: the tests of a process run one after another, while other
// processes (ctest runs several) hold the locks of their own folders.
const std::filesystem::path& ProcessDataDir() {
  static engine::testing::TempDir dir;
  return dir.path();
}

HeadlessOptions FixtureOptions() {
  HeadlessOptions o;
  o.resourcesDir = KAVRO_TEST_DATA_DIR "/training";
  o.persistentPreferences = false;
  o.logToFile = false;
  o.crashReports = false;
  o.bundleWaitSeconds = 0;  // no content bundles unless a test asks for them
  o.dataDir = ProcessDataDir();
  return o;
}

TEST(HeadlessSessionTest, PauseForRealSecondsThenContinue) {
  HeadlessOptions o = FixtureOptions();
  o.workoutId = "t3";
  o.actions = {ParseUserAction("100:pause:30").value()};
  std::vector<std::pair<std::string, std::pair<double, double>>> events;
  auto r = RunHeadlessTraining(o, [&](const TraceEvent& e, double t, double real) {
    events.push_back({e.name, {t, real}});
  });
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_TRUE(r->finished);
  // Real time runs 30 s ahead of training time from the pause on.
  EXPECT_NEAR(r->realSeconds - r->trainingSeconds, 30.0, 0.1);
  double pauseAt = -1, continueAt = -1;
  for (const auto& [name, times] : events) {
    if (name == "pause") pauseAt = times.first;
    if (name == "continue") {
      continueAt = times.first;
      EXPECT_NEAR(times.second - times.first, 30.0, 0.1);
    }
  }
  EXPECT_NEAR(pauseAt, 100.0, 0.1);
  EXPECT_NEAR(continueAt, pauseAt, 0.02);
}

TEST(HeadlessSessionTest, SeedsComeFromTheSystemUnlessGiven) {
  HeadlessOptions o;
  std::set<std::uint32_t> drawn;
  for (int i = 0; i < 8; ++i) drawn.insert(trainingSeed(o));
  EXPECT_GT(drawn.size(), 1u) << "every training would make the same choices";
  o.seed = 7;
  EXPECT_EQ(trainingSeed(o), 7u);
}

// The same seed makes the same choices: a training is played again exactly.
TEST(HeadlessSessionTest, ASeedPlaysTheSameChoicesAgain) {
  auto voices = [](std::uint32_t seed) {
    engine::testing::TempDir dir;
    HeadlessOptions o;
    o.workoutId = "k601";
    o.musicType = static_cast<int>(MusicType::EDM);  // an installed pack
    o.dataDir = dir.path();
    o.persistentPreferences = false;
    o.logToFile = false;
    o.crashReports = false;
    o.bundleWaitSeconds = 30;
    o.seed = seed;
    o.actions = {ParseUserAction("20:quit").value()};
    std::vector<std::string> heard;
    auto r = RunHeadlessTraining(o, [&](const TraceEvent& e, double, double) {
      if (e.name == "voice") heard.push_back(e.text("clip"));
      if (e.name == "music") heard.push_back(e.text("song"));
    });
    EXPECT_TRUE(r.ok()) << r.message();
    return heard;
  };
  const auto first = voices(11);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(voices(11), first);
}

TEST(HeadlessSessionTest, QuitEndsWithoutAFinish) {
  HeadlessOptions o = FixtureOptions();
  o.workoutId = "t3";
  o.actions = {ParseUserAction("50:quit").value()};
  int finishes = 0;
  auto r = RunHeadlessTraining(o, [&](const TraceEvent& e, double, double) {
    if (e.name == "finish") ++finishes;
  });
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_FALSE(r->finished);
  EXPECT_EQ(finishes, 0);
}

TEST(HeadlessSessionTest, UnknownWorkoutOrLanguageFails) {
  HeadlessOptions o = FixtureOptions();
  o.workoutId = "nope";
  EXPECT_FALSE(RunHeadlessTraining(o, {}).ok());
  o.workoutId = "t3";
  o.language = "Klingon";
  EXPECT_FALSE(RunHeadlessTraining(o, {}).ok());
  o.language.clear();
  o.workoutId = "broken";
  EXPECT_FALSE(RunHeadlessTraining(o, {}).ok());
}

// What cannot be done is found before the training starts, not at its end or half-way.
TEST(HeadlessSessionTest, ImpossibleActionsAndRecordingPlacesFailBeforeTheStart) {
  engine::testing::TempDir dir;
  struct Case {
    const char* name;
    std::string action;
    std::string record;
    const char* messagePart;
  };
  const Case cases[] = {
      {"unknown round", "300:round:99:0", "", "round \"99\", which this training does not have"},
      {"line past its round", "300:round:1:50", "", "line 50 of round \"1\""},
      {"recording into a folder", "", dir.path().string(), "it is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessOptions o = FixtureOptions();
    o.workoutId = "t3";
    if (!c.action.empty()) o.actions = {ParseUserAction(c.action).value()};
    o.recordAudio = c.record;
    int events = 0;
    auto r = RunHeadlessTraining(o, [&](const TraceEvent&, double, double) { ++events; });
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find(c.messagePart), std::string::npos) << r.message();
    EXPECT_EQ(events, 0) << "nothing ran";
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
}

// Analytics of a headless training reach the service given on the command line; while it is
// down they wait in the data folder's queue and arrive with the next run.
class HeadlessAnalyticsTest : public ::testing::Test {
 protected:
  // The service's key is a setting; nothing built in has one.
  HeadlessAnalyticsTest() {
    const auto settings = dir_.path() / "settings.json";
    EXPECT_TRUE(engine::files::writeAtomic(
        settings, R"({"analyticsApiKey": "0123456789abcdef0123456789abcdef"})"));
    ::setenv("KAVRO_SETTINGS", settings.c_str(), 1);
  }
  ~HeadlessAnalyticsTest() override { ::unsetenv("KAVRO_SETTINGS"); }
  static std::vector<std::string> EventTypes(const engine::testing::LoopbackServer& server) {
    std::vector<std::string> types;
    for (const auto& r : server.requests()) {
      auto doc = engine::json::Document::parse(r.body);
      if (!doc) continue;
      auto events = doc->root().member("events");
      if (!events) continue;
      for (std::size_t i = 0; i < events->size(); ++i)
        if (auto type = events->at(i).member("event_type")) types.push_back(type->asString());
    }
    return types;
  }
  HeadlessOptions Options() {
    HeadlessOptions o = FixtureOptions();
    o.workoutId = "t3";
    o.dataDir = dir_.path();
    o.persistentPreferences = true;
    o.framesPerSecond = 10;
    o.analyticsUrl = server_.url();
    return o;
  }
  engine::testing::TempDir dir_;
  engine::testing::LoopbackServer server_;
};

TEST_F(HeadlessAnalyticsTest, TrainingEventsArrive) {
  server_.reply("POST", "/2/httpapi", {200, R"({"code":200})", "application/json"});
  ASSERT_TRUE(RunHeadlessTraining(Options(), {}).ok());
  const auto types = EventTypes(server_);
  EXPECT_EQ(types, (std::vector<std::string>{"first_app_open", "start_workout", "$identify",
                                             "complete_workout"}));
  const auto body = server_.requests().front().body;
  for (const char* property : {"start_level", "start_rounds", "start_music", "workout_id"})
    EXPECT_NE(body.find(property), std::string::npos) << property;
}

TEST_F(HeadlessAnalyticsTest, EventsQueuedWhileTheServiceIsDownArriveLater) {
  server_.reply("POST", "/2/httpapi", {503, "down"});
  ASSERT_TRUE(RunHeadlessTraining(Options(), {}).ok());
  server_.clearRequests();
  server_.reply("POST", "/2/httpapi", {200, R"({"code":200})", "application/json"});
  ASSERT_TRUE(RunHeadlessTraining(Options(), {}).ok());
  EXPECT_EQ(
      EventTypes(server_),
      (std::vector<std::string>{"first_app_open", "start_workout", "$identify", "complete_workout",
                                "app_open", "start_workout", "$identify", "complete_workout"}));
}

// Trainings one after another keep their records in the users file; the first earns "1W"; a
// users file that can't be read is kept aside, not overwritten.
TEST(HeadlessUsersTest, TrainingsAccumulateAndABrokenFileIsKeptAside) {
  engine::testing::TempDir dir;
  HeadlessOptions o = FixtureOptions();
  o.workoutId = "t3";
  o.dataDir = dir.path();
  o.persistentPreferences = true;
  o.framesPerSecond = 10;
  std::vector<std::vector<std::string>> earned;
  auto sink = [&](const TraceEvent& e, double, double) {
    if (e.name != "finish") return;
    earned.push_back(std::get<std::vector<std::string>>(*e.find("achievements")));
  };
  ASSERT_TRUE(RunHeadlessTraining(o, sink).ok());
  ASSERT_TRUE(RunHeadlessTraining(o, sink).ok());
  ASSERT_EQ(earned.size(), 2u);
  EXPECT_NE(std::find(earned[0].begin(), earned[0].end(), "1W"), earned[0].end());
  EXPECT_EQ(std::find(earned[1].begin(), earned[1].end(), "1W"), earned[1].end());

  const auto usersFile = dir.path() / "Kavro-users.json";
  auto text = engine::files::read(usersFile);
  ASSERT_TRUE(text.ok());
  auto users = UserManager::ParseUsersFile(*text);
  ASSERT_TRUE(users.ok()) << users.message();
  ASSERT_EQ(users->allUsers.size(), 1u);
  EXPECT_EQ(users->allUsers[0].stats.size(), 2u);

  const std::string broken = R"({"allUsers":[)";
  ASSERT_TRUE(engine::files::writeAtomic(usersFile, broken).ok());
  ASSERT_TRUE(RunHeadlessTraining(o, sink).ok());
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename().string().rfind("Kavro-users.json.broken-", 0) != 0) continue;
    ++kept;
    EXPECT_EQ(engine::files::read(entry.path()).value(), broken);
  }
  EXPECT_EQ(kept, 1);
}

// A record that could not be written is no success: the finish says so and why, and the run's
// summary carries it for the exit status.
TEST(HeadlessUsersTest, AFinishThatCouldNotBeSavedSaysSo) {
  engine::testing::TempDir dir;
  HeadlessOptions o = FixtureOptions();
  o.workoutId = "t3";
  o.dataDir = dir.path();
  o.framesPerSecond = 10;
  const auto usersFile = dir.path() / "Kavro-users.json";
  for (bool diskFails : {false, true}) {
    SCOPED_TRACE(diskFails ? "writing fails" : "writing works");
    std::vector<TraceEvent> finishes;
    bool broken = false;
    auto r = RunHeadlessTraining(o, [&](const TraceEvent& e, double, double) {
      // Once the training runs, a folder takes the file's place: every write fails from then on.
      if (diskFails && !broken && e.name == "line") {
        std::filesystem::remove(usersFile);
        std::filesystem::create_directory(usersFile);
        broken = true;
      }
      if (e.name == "finish") finishes.push_back(e);
    });
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(finishes.size(), 1u);
    const auto* saved = finishes[0].find("saved");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(std::get<bool>(*saved), !diskFails);
    EXPECT_EQ(r->saved, !diskFails);
    if (diskFails) {
      EXPECT_NE(r->saveError.find(usersFile.string()), std::string::npos) << r->saveError;
      EXPECT_EQ(finishes[0].text("saveError"), r->saveError);
    } else {
      EXPECT_EQ(r->saveError, "");
    }
  }
}

// A training whose music lives in the content storage asks for it; with the storage down the
// failure is reported and the training still runs.
TEST(HeadlessBundlesTest, StorageDownIsReportedAndTheTrainingGoesOn) {
  engine::testing::TempDir dir;
  engine::testing::LoopbackServer storage;
  storage.reply("GET", "/1-music_pop-android", {503, "down"});
  storage.reply("HEAD", "/1-music_pop-android", {503, "down"});
  const auto settings = dir.path() / "settings.json";
  ASSERT_TRUE(engine::files::writeAtomic(
                  settings, R"({"AWS3_ASSET_BASE_URL": ")" + storage.url("/") + R"("})")
                  .ok());
  ::setenv("KAVRO_SETTINGS", settings.c_str(), 1);
  HeadlessOptions o = FixtureOptions();
  o.workoutId = "t5";  // pop
  o.dataDir = dir.path() / "data";
  o.bundleWaitSeconds = 30;
  o.framesPerSecond = 10;
  std::map<std::string, bool> loaded;
  bool finished = false;
  auto r = RunHeadlessTraining(o, [&](const TraceEvent& e, double, double) {
    if (e.name == "bundle") loaded[e.text("name")] = std::get<bool>(*e.find("loaded"));
    if (e.name == "finish") finished = true;
  });
  ::unsetenv("KAVRO_SETTINGS");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(loaded, (std::map<std::string, bool>{{"music_pop", false}, {"voices_english", true}}));
  EXPECT_TRUE(finished);
  EXPECT_GE(storage.requestCount(), 1u);
}

// A whole training with the built-in content and its bundles: every hit sound and spoken name
// starts exactly on a beat sample of the song playing, and every movement aimed at a beat shows
// its hit frame within one frame of it.
TEST(HeadlessCoachTest, HitsNamesAndHitFramesLandOnTheBeatsOfTheMusic) {
  engine::testing::TempDir dir;
  HeadlessOptions o;
  o.workoutId = "k601";  // kicks, punches, a stance-switching kick, steps and the inch worm
  o.musicType = static_cast<int>(MusicType::EDM);  // an installed pack
  o.dataDir = dir.path();
  o.persistentPreferences = false;
  o.logToFile = false;
  o.crashReports = false;
  o.includeWarmup = o.includeCooldown = false;
  o.roundSeconds = 30;
  o.restSeconds = 10;
  o.bundleWaitSeconds = 30;
  const double frame = 1.0 / o.framesPerSecond;

  struct SongStart {
    std::int64_t start;
    int bpm;
  };
  std::vector<SongStart> songs;
  std::vector<double> turns;
  int iconBeats = 0;
  struct Sound {
    std::string name;
    std::int64_t frame;
  };
  std::vector<Sound> sounds;
  struct Movement {
    std::string name;
    double t, beat;
  };
  std::vector<Movement> movements;  // all started, aimed or not (beat < 0)
  std::vector<std::pair<std::string, double>> strikes;
  std::map<std::string, bool> loaded;
  double punches = -1, kicks = -1;
  auto r = RunHeadlessTraining(o, [&](const TraceEvent& e, double t, double) {
    if (e.name == "bundle") loaded[e.text("name")] = std::get<bool>(*e.find("loaded"));
    if (e.name == "music")
      songs.push_back(
          {static_cast<std::int64_t>(e.number("frame")), static_cast<int>(e.number("bpm"))});
    if (e.name == "hit" || e.name == "spoken")
      sounds.push_back({e.name, std::llround(e.number("audio") * engine::audio::kSampleRate)});
    if (e.name == "anim")
      movements.push_back({e.text("name"), t, e.find("beat") ? e.number("beat") : -1.0});
    if (e.name == "strike") strikes.emplace_back(e.text("name"), e.number("audio"));
    if (e.name == "turn") turns.push_back(e.number("degrees"));
    if (e.name == "finish") {
      punches = e.number("punches");
      kicks = e.number("kicks");
      for (const auto& id : FindGameController()->tweens.played())
        if (id.rfind("AnimIconAnimation", 0) == 0) ++iconBeats;
    }
  });
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_TRUE(loaded["music_edm"]);
  EXPECT_GT(punches, 0);
  // The combo icons light on their beats, one a counted movement at least.
  EXPECT_GE(iconBeats, punches + kicks);
  // The coach turns for the inch worm and back after it.
  EXPECT_EQ(turns, (std::vector<double>{90, -90}));
  EXPECT_GT(kicks, 0);
  ASSERT_GE(songs.size(), 2u);

  int hits = 0, names = 0;
  for (const auto& sound : sounds) {
    auto song = std::find_if(songs.rbegin(), songs.rend(),
                             [&](const SongStart& s) { return s.start <= sound.frame; });
    ASSERT_NE(song, songs.rend()) << sound.name << " before any music at " << sound.frame;
    // Beat n of the song is at sample round(n × 60 × 48000 / bpm) of it.
    const std::int64_t into = sound.frame - song->start;
    const double perBeat = 60.0 * engine::audio::kSampleRate / song->bpm;
    const auto n = std::llround(static_cast<double>(into) / perBeat);
    EXPECT_EQ(into, std::llround(static_cast<double>(n) * perBeat))
        << sound.name << " at frame " << sound.frame;
    (sound.name == "hit" ? hits : names)++;
  }
  EXPECT_GT(hits, 50);
  EXPECT_GT(names, 10);

  int aimed = 0;
  for (std::size_t i = 0; i < movements.size(); ++i) {
    const auto& m = movements[i];
    if (m.beat < 0) continue;
    // A movement the end of its line cuts short never reaches its hit frame.
    if (i + 1 < movements.size() && movements[i + 1].t < m.beat - frame) continue;
    ++aimed;
    auto strike = std::find_if(strikes.begin(), strikes.end(), [&](const auto& s) {
      return s.second >= m.beat - 1e-9 && s.second <= m.beat + frame + 1e-9;
    });
    EXPECT_NE(strike, strikes.end()) << m.name << " aimed at " << m.beat;
  }
  EXPECT_GT(aimed, 50);
}

// The recorded sound of a training has each bell at the training time it rang.
TEST(HeadlessAudioTest, RecordedBellsSoundAtTheirTrainingTimes) {
  engine::testing::TempDir dir;
  HeadlessOptions o = FixtureOptions();
  o.workoutId = "t3";
  o.dataDir = dir.path();
  o.includeWarmup = false;
  o.roundSeconds = 20;
  o.actions = {ParseUserAction("60:quit").value()};
  o.recordAudio = (dir.path() / "training.wav").string();
  std::vector<double> bells;
  ASSERT_TRUE(RunHeadlessTraining(o, [&](const TraceEvent& e, double t, double) {
                if (e.name == "bell") bells.push_back(t);
              }).ok());
  ASSERT_GE(bells.size(), 3u);

  auto wav = engine::audio::loadClip(o.recordAudio);
  ASSERT_TRUE(wav.ok()) << wav.message();
  const auto samples = wav.value()->samples();
  // Onsets: the first loud sample after at least 50 ms of quiet.
  std::vector<double> onsets;
  const std::size_t quietFrames = engine::audio::kSampleRate / 20;
  std::size_t quiet = quietFrames;
  for (std::size_t f = 0; f < samples.size() / 2; ++f) {
    const bool loud = std::abs(samples[2 * f]) > 0.05f;
    if (loud && quiet >= quietFrames)
      onsets.push_back(static_cast<double>(f) / engine::audio::kSampleRate);
    quiet = loud ? 0 : quiet + 1;
  }
  for (double t : bells) {
    const bool heard = std::any_of(onsets.begin(), onsets.end(),
                                   [&](double onset) { return std::abs(onset - t) < 0.05; });
    EXPECT_TRUE(heard) << "bell at " << t;
  }
}

// Every built-in workout, under the standard and a reduced configuration, plays to its finish.
TEST(HeadlessSessionTest, EveryCatalogueWorkoutReachesItsFinish) {
  engine::Resources resources(KAVRO_SOURCE_RESOURCES_DIR);
  auto catalogue = LoadAllWorkouts(resources);
  ASSERT_TRUE(catalogue.ok()) << catalogue.message();
  ASSERT_FALSE(catalogue->list.empty());
  for (const auto& entry : catalogue->list) {
    for (bool reduced : {false, true}) {
      HeadlessOptions o;
      o.workoutId = entry.id;
      o.persistentPreferences = false;
      o.logToFile = false;
      o.crashReports = false;
      o.bundleWaitSeconds = 0;
      o.dataDir = ProcessDataDir();
      o.framesPerSecond = 4;  // coarse frames: this checks the timeline, not the timing
      if (reduced) {
        o.includeWarmup = o.includeFunctional = o.includeCooldown = false;
        o.roundSeconds = 60;
        o.restSeconds = 0;
      }
      int finishes = 0;
      auto r = RunHeadlessTraining(o, [&](const TraceEvent& e, double, double) {
        if (e.name == "finish") ++finishes;
      });
      ASSERT_TRUE(r.ok()) << entry.id << ": " << r.message();
      EXPECT_TRUE(r->finished) << entry.id;
      EXPECT_EQ(finishes, 1) << entry.id << (reduced ? " reduced" : "");
    }
  }
}

}  // namespace
}  // namespace kavro
