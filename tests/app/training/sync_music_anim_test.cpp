#include "app/training/sync_music_anim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/content/workout.h"
#include "app/shell/services/instance_locator.h"
#include "engine/anim/animator.h"
#include "engine/audio/device.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"
#include "engine/scene/scene.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

using engine::audio::ClipPtr;
using engine::audio::kSampleRate;

// Every clip is silent but for its first sample, a marker of its own power of two, so the mix
// tells which sounds started on which frame.
constexpr int kHit0 = 1, kHit1 = 2, kHit2 = 4, kHit3 = 8, kVoice = 16, kMusic = 32;
constexpr float kUnit = 1.0f / 128;

ClipPtr MarkerClip(const std::string& name, int marker, double seconds) {
  std::vector<float> mono(static_cast<std::size_t>(seconds * kSampleRate), 0.0f);
  mono[0] = marker * kUnit;
  return engine::audio::makeClip(name, mono, 1, kSampleRate).value();
}

// A song with the music marker on each of its beats, so the mix tells where its beats sound.
ClipPtr BeatClip(const std::string& name, int bpm, double seconds) {
  std::vector<float> mono(static_cast<std::size_t>(seconds * kSampleRate), 0.0f);
  for (std::size_t k = 0;; ++k) {
    const auto f = static_cast<std::size_t>(std::llround(k * 60.0 * kSampleRate / bpm));
    if (f >= mono.size()) break;
    mono[f] = kMusic * kUnit;
  }
  return engine::audio::makeClip(name, mono, 1, kSampleRate).value();
}

std::shared_ptr<engine::anim::Clip> AnimClip(const std::string& name, float length, bool loop,
                                             float hitAt = -1) {
  auto c = std::make_shared<engine::anim::Clip>();
  c->name = name;
  c->length = length;
  c->loop = loop;
  if (hitAt >= 0) c->events.push_back({"hit", hitAt});
  return c;
}

constexpr const char* kCatalogue = R"({"list":[
  {"type":"Guard","name":"GUARD","isLoop":"Y","hitSoundPercent":"","sound":""},
  {"type":"Punches","name":"JAB","isLoop":"N","hitSoundPercent":"0.5","sound":"1"},
  {"type":"Punches","name":"CROSS","isLoop":"N","hitSoundPercent":"0.4","sound":"0"},
  {"type":"Kicks","name":"FRONT_KICK","isLoop":"N","hitSoundPercent":"0.6","sound":"2"},
  {"type":"Functional","name":"BURPEES","isLoop":"Y","hitSoundPercent":"","sound":""},
  {"type":"Punches","name":"QUICK_PUNCHES","isLoop":"Y","hitSoundPercent":"","sound":""},
  {"type":"Stance","name":"SWITCH_STANCES","isLoop":"N","hitSoundPercent":"0.5","sound":"3"},
  {"type":"Move","name":"STEP_BACK","isLoop":"N","hitSoundPercent":"","sound":""},
  {"type":"Move","name":"STEP_FRONT","isLoop":"N","hitSoundPercent":"","sound":""},
  {"type":"Functional","name":"INCH_WORM","isLoop":"Y","hitSoundPercent":"","sound":""},
  {"type":"Rest","name":"BOXING_WALK","isLoop":"Y","hitSoundPercent":"","sound":""}
]})";

WorkoutLine Line(std::string type, int bpm, std::string combos) {
  WorkoutLine l;
  l.round = "1";
  l.time = 60;
  l.type = std::move(type);
  l.bpm = bpm;
  l.combos = std::move(combos);
  return l;
}

class SyncFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GameData::musicType = 0;
    animator.addState("GUARD", AnimClip("GUARD", 1.0f, true));
    animator.addState("JAB", AnimClip("JAB", 0.8f, false, 0.5f));
    animator.addState("CROSS", AnimClip("CROSS", 0.6f, false, 0.4f));
    animator.addState("FRONT_KICK", AnimClip("FRONT_KICK", 1.2f, false, 0.6f));
    animator.addState("SWITCH_STANCES", AnimClip("SWITCH_STANCES", 0.5f, false, 0.5f));
    for (const char* loop : {"BURPEES", "QUICK_PUNCHES", "BOXING_WALK", "INCH_WORM"})
      animator.addState(loop, AnimClip(loop, 1.0f, true));
    for (const char* step : {"STEP_BACK", "STEP_FRONT"})
      animator.addState(step, AnimClip(step, 0.9f, false));
    animator.setEventHandler("hit", [this] { animHits.push_back(device.dspTime()); });
    animator.play("GUARD");
    animator.update(2.0f);  // the guard has run past its end: no wait before a line

    workout.workoutComboList = std::make_shared<std::vector<WorkoutCombo>>(
        std::vector<WorkoutCombo>{{"0", "JAB,CROSS,,FRONT_KICK"},
                                  {"1", "JAB,CROSS,,,,,,"},
                                  {"2", "FRONT_KICK,JAB,,,,,,"},
                                  {"3", "SWITCH_STANCES,JAB"}});
    for (const char* v : {"ANIM_JAB", "ANIM_CROSS", "ANIM_FRONT_KICK", "ANIM_BURPEES"})
      voices[v] = MarkerClip(v, kVoice, 0.4);  // fits a beat at 120 BPM
    trace.setSink([this](const TraceEvent& e) { events.push_back(e); });
    device.setSink([this](std::span<const float> block) {
      for (std::size_t i = 0; i < block.size(); i += 2) mix.push_back(block[i]);
    });
  }

  void Start(std::vector<ClipPtr> songs = {}) {
    if (songs.empty())
      songs = {MarkerClip("120 Alpha", kMusic, 30), MarkerClip("120 Beta", kMusic, 30),
               MarkerClip("100 Other", kMusic, 30)};
    music = std::move(songs);
    for (const auto& [k, v] : prefs) runtime.rt().prefs().setInt(k, v);
    runtime.rt().scenes().registerScene("Sync", [this](engine::Scene& s) {
      SyncMusicAnim::Sources src;
      src.musicNames =
          [this](const std::string& bundle) -> engine::Result<std::vector<std::string>> {
        bundles.push_back(bundle);
        if (bundleMissing) return engine::Error{"Bundle not loaded: " + bundle};
        std::vector<std::string> names;
        for (const auto& clip : music) names.push_back(clip->name());
        return names;
      };
      src.musicClip =
          [this](const std::string&,
                 const std::string& name) -> engine::Result<engine::audio::StreamSourcePtr> {
        decoded.push_back(name);
        for (const auto& clip : music)
          if (clip->name() == name && !undecodable.count(name))
            return engine::audio::streamClip(clip);
        return engine::Error{"cannot decode " + name};
      };
      src.voiceClip = [this](const std::string& name) {
        auto it = voices.find(name);
        return it == voices.end() ? nullptr : it->second;
      };
      src.hitClips = {MarkerClip("HIT_0", kHit0, 0.05), MarkerClip("HIT_1", kHit1, 0.05),
                      MarkerClip("HIT_2", kHit2, 0.05), MarkerClip("HIT_3", kHit3, 0.05)};
      src.animator = [this] { return &animator; };
      src.trace = &trace;
      src.playIconAnimation = [this](int icon) { icons.push_back(icon); };
      src.rotateCoach = [this](float degrees) { turns.push_back(degrees); };
      sync = &s.createObject("SyncMusicAnim")
                  .addComponent<SyncMusicAnim>(&device, AnimInfo::Parse(kCatalogue).value(),
                                               std::move(src));
      sync->onLoadNextCombo = [this] { ++loadNext; };
    });
    auto op = runtime.rt().scenes().loadSceneAsync("Sync");
    for (int i = 0; i < 20 && !op->done; ++i) Frame();
    ASSERT_TRUE(op->done);
    ASSERT_NE(sync, nullptr);
    sync->InitMusic([this] { ++completed; });
  }

  void Frame(double dt = kDt) {
    runtime.frame(dt);
    device.update(runtime.rt().time().realTime());
    animator.update(static_cast<float>(runtime.rt().time().deltaTime()));
    states.insert(animator.currentState());
    if (stateLog.empty() || stateLog.back() != animator.currentState())
      stateLog.push_back(animator.currentState());
  }
  void RunFor(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += kDt) Frame();
  }

  void Play(const WorkoutLine& line) {
    sync->StopAnimations();
    sync->PlayMusic(line.bpm);
    sync->ChangeCombo(line, workout);
  }

  // Frames (of the whole mix) on which a sound with `marker` starts.
  std::vector<std::int64_t> Onsets(int marker) const {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < mix.size(); ++i) {
      const int bits = static_cast<int>(std::lround(mix[i] / kUnit));
      if (bits & marker) out.push_back(static_cast<std::int64_t>(i));
    }
    return out;
  }
  static std::int64_t FrameOf(double t) { return std::llround(t * kSampleRate); }

  std::vector<const TraceEvent*> Events(const std::string& name) const {
    std::vector<const TraceEvent*> out;
    for (const auto& e : events)
      if (e.name == name) out.push_back(&e);
    return out;
  }
  std::size_t DecodedNow() const {
    std::size_t n = 0;
    for (const auto& song : sync->songsList()) n += song.clip != nullptr;
    return n;
  }

  bool Logged(const std::string& text) const {
    for (const auto& l : engine::log::recentLines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  // The loading failures logged since the last call: counted after a mark of its own, since
  // the log keeps only its newest lines.
  int InitMusicLinesSinceMark() {
    int n = 0;
    bool after = false;
    for (const auto& l : engine::log::recentLines()) {
      if (l.find(kMark) != std::string::npos) {
        after = true;
        n = 0;
      }
      if (after) n += l.find("SyncMusicAnim.InitMusic") != std::string::npos;
    }
    engine::log::info("{}", kMark);
    return n;
  }
  static constexpr const char* kMark = "-- sync test mark --";

  static constexpr double kDt = 1.0 / 60;
  // The device and animator outlive the scene, which releases its players on destruction.
  engine::audio::NullDevice device;
  engine::anim::Animator animator;
  engine::testing::TestRuntime runtime;
  Workout workout;
  std::map<std::string, ClipPtr> voices;
  std::vector<ClipPtr> music;
  std::vector<std::pair<std::string, int>> prefs;
  std::vector<std::string> bundles;
  bool bundleMissing = false;
  std::vector<std::string> decoded;
  std::set<std::string> undecodable;
  TrainingTrace trace;
  std::vector<TraceEvent> events;
  SyncMusicAnim* sync = nullptr;
  std::vector<float> mix;
  std::vector<int> icons;
  std::vector<float> turns;
  std::vector<double> animHits;
  std::set<std::string> states;
  std::vector<std::string> stateLog;
  int loadNext = 0;
  int completed = 0;
};

TEST_F(SyncFixture, PlayMusicPicksTheTempoSongAndStartsTheGridOneBeatAfterIt) {
  struct Case {
    int bpm;
    int songBpm;
    double beat;
  };
  const Case cases[] = {{120, 120, 0.5}, {100, 100, 0.6}, {60, 120, 1.0}};
  Start();
  ASSERT_TRUE(sync->isMusicInit());
  EXPECT_EQ(bundles, std::vector<std::string>{"music_edm"});  // NONE plays as EDM
  for (const auto& c : cases) {
    const double now = device.dspTime();
    sync->PlayMusic(c.bpm);
    ASSERT_TRUE(sync->currentSong()) << c.bpm;
    EXPECT_EQ(sync->currentSong()->bpm, c.songBpm) << c.bpm;
    EXPECT_DOUBLE_EQ(sync->beatLength(), c.beat) << c.bpm;
    EXPECT_DOUBLE_EQ(sync->hitSoundNextPlayTime(), now + 1.0 + c.beat) << c.bpm;
    const auto before = mix.size();
    RunFor(1.2);
    // The song's first sample sounds exactly one second after the call.
    auto starts = Onsets(kMusic);
    std::erase_if(starts, [&](std::int64_t f) { return f < static_cast<std::int64_t>(before); });
    ASSERT_EQ(starts.size(), 1u) << c.bpm;
    EXPECT_EQ(starts[0], FrameOf(now + 1.0)) << c.bpm;
  }
}

TEST_F(SyncFixture, SameTempoKeepsSongAndGridAnotherTempoRestartsThem) {
  Start();
  sync->PlayMusic(120);
  const std::string song = sync->currentSong()->clipName;
  RunFor(3.0);
  const double next = sync->hitSoundNextPlayTime();
  sync->PlayMusic(120);
  EXPECT_EQ(sync->currentSong()->clipName, song);
  EXPECT_DOUBLE_EQ(sync->hitSoundNextPlayTime(), next);
  EXPECT_EQ(sync->songsList().size(), 3u);

  const double now = device.dspTime();
  sync->PlayMusic(100);
  EXPECT_EQ(sync->currentSong()->clipName, "100 Other");
  EXPECT_DOUBLE_EQ(sync->hitSoundNextPlayTime(), now + 1.0 + 0.6);
}

TEST_F(SyncFixture, SongsFollowEachOtherLeastPlayedFirstNeverTheSameTwice) {
  Start({MarkerClip("120 A", kMusic, 0.5), MarkerClip("120 B", kMusic, 0.5),
         MarkerClip("120 C", kMusic, 0.5)});
  sync->PlayMusic(120);
  std::vector<std::string> order{sync->currentSong()->clipName};
  for (int i = 0; i < 60 * 20 && order.size() < 12; ++i) {
    Frame();
    if (sync->currentSong()->clipName != order.back())
      order.push_back(sync->currentSong()->clipName);
  }
  ASSERT_EQ(order.size(), 12u);  // each song ends and another follows
  std::map<std::string, int> plays;
  for (std::size_t i = 0; i < order.size(); ++i) {
    ++plays[order[i]];
    int lo = 1000, hi = 0;
    for (const auto& s : {"120 A", "120 B", "120 C"}) {
      lo = std::min(lo, plays[s]);
      hi = std::max(hi, plays[s]);
    }
    EXPECT_LE(hi - lo, 1) << "after " << i + 1 << " songs";
  }
}

// Songs follow without a hole: the next starts on the very sample the last one ends, and the
// beats go on across the change as if one song played on (the coach never stops).
TEST_F(SyncFixture, TheNextSongStartsOnTheSampleTheLastEndsAndTheBeatsGoOn) {
  prefs = {{"PP_VOICES_ON", 0}};
  Start({MarkerClip("120 A", kMusic, 4.0), MarkerClip("120 B", kMusic, 4.0)});  // two bars
  Play(Line("C", 120, "0"));
  const double first = sync->hitSoundNextPlayTime();
  RunFor(1.0 + 4.0 * 2 + 1.0);
  const auto songs = Onsets(kMusic);
  ASSERT_GE(songs.size(), 3u);
  EXPECT_EQ(songs[1] - songs[0], FrameOf(4.0));
  EXPECT_EQ(songs[2] - songs[1], FrameOf(4.0));
  // Every beat of the combo has its hit, across both changes, half a second apart.
  std::vector<std::int64_t> hits;
  for (int m : {kHit0, kHit1, kHit2})
    for (auto f : Onsets(m)) hits.push_back(f);
  std::sort(hits.begin(), hits.end());
  ASSERT_GE(hits.size(), 16u);
  for (std::size_t i = 0; i < hits.size(); ++i)
    EXPECT_EQ(hits[i], FrameOf(first + 0.5 * static_cast<double>(i))) << i;
  const auto music = Events("music");
  ASSERT_GE(music.size(), 3u);
  EXPECT_TRUE(music[1]->find("follows"));
  EXPECT_EQ(FrameOf(music[1]->number("start")), songs[1]);
}

// Songs are decoded as they play, a budget of frames a frame as on the sound card: the frame
// that queues the next song decodes no more than any other, and every sample of both songs
// sounds where it would have, had they been decoded whole.
TEST_F(SyncFixture, ASongChangeDecodesWithinTheBudgetInEveryFrameAndKeepsEverySample) {
  prefs = {{"PP_VOICES_ON", 0}};
  constexpr std::int64_t kBudget = 4096;  // five times what a frame plays
  device.setStreamBudget(kBudget);
  Start({BeatClip("120 A", 120, 4.0), BeatClip("120 B", 120, 4.0)});
  Play(Line("C", 120, "0"));
  const std::int64_t start = FrameOf(device.dspTime() + 1.0);
  std::int64_t decoded = device.mixer().streamStats().decoded;
  std::int64_t most = 0;
  for (double t = 0; t < 10.0; t += kDt) {
    Frame();
    const std::int64_t now = device.mixer().streamStats().decoded;
    most = std::max(most, now - decoded);
    decoded = now;
  }
  EXPECT_LE(most, kBudget);
  EXPECT_GE(decoded, FrameOf(8.0));  // both songs, whole
  EXPECT_EQ(device.mixer().streamStats().missed, 0);
  // Every beat of music, songs of eight and the third that follows them, each on its sample.
  const auto beats = Onsets(kMusic);
  ASSERT_EQ(beats.size(), 18u);
  for (std::size_t k = 0; k < beats.size(); ++k)
    EXPECT_EQ(beats[k], start + FrameOf(0.5 * static_cast<double>(k))) << k;
}

// When the next song could not be decoded in time (the main thread starved), the training keeps
// its beat: the hit sounds go on on the grid as if nothing happened, and the song sounds from the
// first of its own beats that is decoded, on that beat's sample, never late or off the grid.
TEST_F(SyncFixture, ASongNotDecodedInTimeJoinsOnItsOwnBeatsWhileTheHitsKeepTheGrid) {
  prefs = {{"PP_VOICES_ON", 0}};
  device.setStreamBudget(engine::audio::kDefaultStreamBudget);
  Start({BeatClip("120 A", 120, 4.0), BeatClip("120 B", 120, 4.0)});
  Play(Line("C", 120, "0"));
  const std::int64_t start = FrameOf(device.dspTime() + 1.0);
  const double first = sync->hitSoundNextPlayTime();
  RunFor(1.5);  // the first song is decoded whole by now
  device.setStreamBudget(1);
  RunFor(4.5);  // the next is queued and starts meanwhile: one frame of it decoded per frame
  device.setStreamBudget(engine::audio::kDefaultStreamBudget);
  RunFor(4.0);

  const std::int64_t change = start + FrameOf(4.0);
  std::vector<std::int64_t> expected;
  for (int k = 0; k < 20; ++k) expected.push_back(start + FrameOf(0.5 * k));
  const auto beats = Onsets(kMusic);
  for (auto f : beats)
    EXPECT_TRUE(std::find(expected.begin(), expected.end(), f) != expected.end()) << f;
  // The first song whole, then the next one's first beat (decoded in time), then a gap of
  // beats while it starved, then every beat again.
  const auto heard = [&](std::int64_t f) {
    return std::find(beats.begin(), beats.end(), f) != beats.end();
  };
  for (int k = 0; k <= 8; ++k) EXPECT_TRUE(heard(start + FrameOf(0.5 * k))) << k;
  EXPECT_FALSE(heard(change + FrameOf(0.5)));
  for (int k = 4; k < 8; ++k) EXPECT_TRUE(heard(change + FrameOf(0.5 * k))) << k;
  EXPECT_GT(device.mixer().streamStats().missed, 0);

  std::vector<std::int64_t> hits;
  for (int m : {kHit0, kHit1, kHit2})
    for (auto f : Onsets(m)) hits.push_back(f);
  std::sort(hits.begin(), hits.end());
  ASSERT_GE(hits.size(), 16u);
  for (std::size_t i = 0; i < hits.size(); ++i)
    EXPECT_EQ(hits[i], FrameOf(first + 0.5 * static_cast<double>(i))) << i;
}

// What the loading screen can show: nothing to wait for before the music is known, then the
// first song's decoding ahead, ready well before its first sample.
TEST_F(SyncFixture, musicReadinessFollowsTheFirstSongsDecoding) {
  device.setStreamBudget(4096);
  Start();
  EXPECT_EQ(InstanceLocator::Get<ISyncMusicAnim>(), sync);  // where the loading screen finds it
  EXPECT_FLOAT_EQ(sync->musicReadiness(), 0.0f);            // music known, no song chosen yet
  sync->PlayMusic(120);
  EXPECT_FLOAT_EQ(sync->musicReadiness(), 0.0f);
  float last = 0;
  int frames = 0;
  while (sync->musicReadiness() < 1.0f && frames < 60) {
    Frame();
    ++frames;
    EXPECT_GE(sync->musicReadiness(), last);
    last = sync->musicReadiness();
  }
  EXPECT_EQ(frames, 12);  // a second of sound at 4096 frames a frame
  RunFor(3.0);
  EXPECT_FLOAT_EQ(sync->musicReadiness(), 1.0f);

  bundleMissing = true;  // no music at all: nothing to wait for
  sync->InitMusic([] {});
  EXPECT_FLOAT_EQ(sync->musicReadiness(), 1.0f);
}

// A tempo change: the old song fades out over the second before the new one starts and ends
// there, never cut at full level.
TEST_F(SyncFixture, ATempoChangeFadesTheOldSongOutOverTheSecondBeforeTheNewOne) {
  prefs = {{"PP_VOICES_ON", 0}, {"PP_SOUNDS_ON", 0}};
  std::vector<float> level(static_cast<std::size_t>(20 * kSampleRate), 0.25f);
  Start({engine::audio::makeClip("120 Steady", level, 1, kSampleRate).value(),
         MarkerClip("100 Other", kMusic, 10.0)});
  sync->PlayMusic(120);
  RunFor(3.0);
  const std::int64_t change = device.mixer().dspFrames();
  sync->PlayMusic(100);
  RunFor(2.0);
  const auto at = [&](double seconds) {
    return mix.at(static_cast<std::size_t>(change + FrameOf(seconds)));
  };
  EXPECT_FLOAT_EQ(mix.at(static_cast<std::size_t>(change - 10)), 0.25f);
  EXPECT_NEAR(at(0.475), 0.125f, 0.003f);  // halfway down a fade that ends just before
  EXPECT_LT(at(0.99), 0.003f);
  // From the new song's start on, only its marker sounds.
  EXPECT_EQ(Onsets(kMusic).back(), change + FrameOf(1.0));
  for (double t = 1.001; t < 1.9; t += 0.1) EXPECT_EQ(at(t), 0.0f) << t;
}

// A tempo with no song of its own still has music: the nearest song played at that tempo.
TEST_F(SyncFixture, ATempoWithoutSongsPlaysTheNearestOneAtThatTempo) {
  Start({MarkerClip("120 A", kMusic, 6.0), MarkerClip("100 B", kMusic, 6.0)});
  sync->PlayMusic(125);
  ASSERT_TRUE(sync->currentSong());
  EXPECT_EQ(sync->currentSong()->bpm, 125);
  EXPECT_EQ(sync->currentSong()->clipName, "125 from 120 A");
  EXPECT_NEAR(sync->currentSong()->clip->length(), 6.0 * 120 / 125, 0.001);
  EXPECT_TRUE(Logged("No song for BPM 125"));
  RunFor(1.5);
  EXPECT_FALSE(Onsets(kMusic).empty());
}

TEST_F(SyncFixture, GetSongWithoutCandidateAndThePlayCountWarning) {
  Start({MarkerClip("130 Only", kMusic, 0.2), MarkerClip("140 X", kMusic, 0.2),
         MarkerClip("140 Y", kMusic, 0.2)});
  EXPECT_FALSE(sync->GetSong(90));
  sync->PlayMusic(130);
  EXPECT_FALSE(sync->GetSong(130));  // the one song of that tempo plays already
  // When it ends the same song goes on: the training keeps its music.
  RunFor(1.5);
  ASSERT_TRUE(sync->currentSong());
  EXPECT_EQ(sync->currentSong()->clipName, "130 Only");
  EXPECT_GE(sync->currentSong()->num_played, 2);

  sync->PlayMusic(140);
  for (int i = 0; i < 60 * 70 && sync->currentSong()->num_played < 25; ++i) Frame(1.0 / 20);
  EXPECT_TRUE(Logged("SyncMusicAnim.GetSong -- No valid song found for BPM: 140"));
}

TEST_F(SyncFixture, HitSoundsStartExactlyOnTheirBeats) {
  prefs = {{"PP_VOICES_ON", 0}};
  Start();
  Play(Line("C", 120, "0"));  // JAB, CROSS, GUARD, FRONT_KICK
  const double first = sync->hitSoundNextPlayTime();
  RunFor(1.0 + 0.5 * 9);
  const auto hit0 = Onsets(kHit0), hit1 = Onsets(kHit1), hit2 = Onsets(kHit2);
  ASSERT_GE(hit1.size(), 2u);
  // Beats k = 0, 1, ...: JAB "1", CROSS "0", GUARD (silent beat of a combo: "0"), FRONT_KICK "2".
  for (std::size_t i = 0; i < hit1.size(); ++i) EXPECT_EQ(hit1[i], FrameOf(first + 0.5 * (4 * i)));
  for (std::size_t i = 0; i < hit2.size(); ++i)
    EXPECT_EQ(hit2[i], FrameOf(first + 0.5 * (4 * i + 3)));
  ASSERT_GE(hit0.size(), 4u);
  for (std::size_t i = 0; i < hit0.size(); ++i)
    EXPECT_EQ(hit0[i], FrameOf(first + 0.5 * (4 * (i / 2) + 1 + i % 2)));
  EXPECT_TRUE(Onsets(kVoice).empty());
}

TEST_F(SyncFixture, SpokenNamesForThreePassesAndTalkingDropsOnlyCodesOneToThree) {
  Start();
  Play(Line("C", 120, "0"));
  const double first = sync->hitSoundNextPlayTime();
  RunFor(1.0 + 0.5 * 24);
  std::vector<std::int64_t> want;
  for (int k = 0; k < 12; ++k)
    if (k % 4 != 2) want.push_back(FrameOf(first + 0.5 * k));  // never on the GUARD beat
  EXPECT_EQ(Onsets(kVoice), want);
  // A name stands for its beat's impact: JAB's "1" and FRONT_KICK's "2" come back with the first
  // pass without names (beats 12 and 15); the "0" sounds are never dropped.
  const auto hit1 = Onsets(kHit1);
  ASSERT_FALSE(hit1.empty());
  EXPECT_EQ(hit1.front(), FrameOf(first + 0.5 * 12));
  ASSERT_FALSE(Onsets(kHit2).empty());
  EXPECT_EQ(Onsets(kHit2).front(), FrameOf(first + 0.5 * 15));
  EXPECT_GE(Onsets(kHit0).size(), 12u);
}

// One voice at a time. A name that cannot end before the next name of its line is not spoken and
// its beat keeps its hit; a shorter delivery of it is taken when there is one; a name never
// starts over the instructor.
TEST_F(SyncFixture, NamesThatDoNotFitGiveWayToTheirHitOrToAShorterDelivery) {
  voices["ANIM_JAB"] = MarkerClip("ANIM_JAB", kVoice, 0.7);  // longer than a beat
  voices["ANIM_FRONT_KICK"] = MarkerClip("ANIM_FRONT_KICK", kVoice, 0.7);
  voices["CALL_FRONT_KICK"] = MarkerClip("CALL_FRONT_KICK", kVoice, 0.3);
  Start();
  Play(Line("C", 120, "0"));  // JAB, CROSS, GUARD, FRONT_KICK
  const double first = sync->hitSoundNextPlayTime();
  RunFor(1.0 + 0.5 * 13);
  std::vector<std::string> spoken;
  for (const auto* e : Events("spoken")) spoken.push_back(e->text("clip"));
  // JAB (0.7 s) would run into CROSS half a second later; CROSS has the GUARD beat after it;
  // the last name of the three passes has nothing after it and is said in full.
  EXPECT_EQ(spoken, (std::vector<std::string>{"ANIM_CROSS", "CALL_FRONT_KICK", "ANIM_CROSS",
                                              "CALL_FRONT_KICK", "ANIM_CROSS", "ANIM_FRONT_KICK"}));
  const auto hit1 = Onsets(kHit1);
  ASSERT_GE(hit1.size(), 3u);
  EXPECT_EQ(hit1[0], FrameOf(first));  // the unspoken JAB keeps its glove sound
  // Never two names at once: each starts after the one before has ended.
  const auto names = Onsets(kVoice);
  for (std::size_t i = 1; i < names.size(); ++i)
    EXPECT_GE(names[i] - names[i - 1], FrameOf(0.3)) << i;
}

TEST_F(SyncFixture, HitFrameOfTheMovementLandsOnTheBeat) {
  prefs = {{"PP_VOICES_ON", 0}};
  Start();
  Play(Line("C", 120, "0"));
  const double first = sync->hitSoundNextPlayTime();
  RunFor(1.0 + 0.5 * 9);
  ASSERT_GE(animHits.size(), 4u);
  // JAB, CROSS, FRONT_KICK have hit events; the GUARD beat has none.
  const int beatOf[] = {0, 1, 3, 4, 5, 7};
  for (std::size_t i = 0; i < animHits.size() && i < std::size(beatOf); ++i)
    EXPECT_NEAR(animHits[i], first + 0.5 * beatOf[i], 1.5 * kDt) << i;
}

TEST_F(SyncFixture, CombosCountPunchesAndKicksAndMoveTheIconsOn) {
  prefs = {{"PP_VOICES_ON", 0}};
  Start();
  Play(Line("C", 120, "1-2"));  // combo 1: 2 punches; combo 2: 1 kick, 1 punch
  EXPECT_EQ(completed, 1);
  RunFor(1.0 + 0.5 * 8 + 0.48);  // eight icon beats and the 0.4 s to the next combo
  EXPECT_EQ(sync->punchCounter(), 2);
  EXPECT_EQ(sync->kickCounter(), 0);
  EXPECT_EQ(icons, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(loadNext, 1);
  RunFor(0.5 * 8);
  EXPECT_EQ(sync->punchCounter(), 3);
  EXPECT_EQ(sync->kickCounter(), 1);
  EXPECT_EQ(loadNext, 2);

  // A functional line counts nothing, lights no icon and speaks its name once.
  prefs = {};
  runtime.rt().prefs().setInt("PP_VOICES_ON", 1);
  sync->InitSoundsSettings();
  const auto iconsBefore = icons.size();
  const auto voicesBefore = Onsets(kVoice).size();
  Play(Line("A", 120, "BURPEES"));
  RunFor(6.0);
  EXPECT_EQ(sync->punchCounter(), 3);
  EXPECT_EQ(icons.size(), iconsBefore);
  EXPECT_EQ(Onsets(kVoice).size(), voicesBefore + 1);
  EXPECT_EQ(animator.currentState(), "BURPEES");
}

// Loops are authored at half a second of clip per beat with their accents on the beats: they run
// at that rate and begin so that their first frame comes on a beat, whatever the tempo and
// however late in the beat the line starts.
TEST_F(SyncFixture, LoopsRunOnTheBeatGrid) {
  auto punches = AnimClip("QUICK_PUNCHES", 1.0f, true);  // two beats
  punches->events = {{"accent", 0.0f}, {"accent", 0.5f}};
  animator.addState("QUICK_PUNCHES", punches);
  std::vector<double> accents;
  animator.setEventHandler("accent", [&] { accents.push_back(device.dspTime()); });
  prefs = {{"PP_VOICES_ON", 0}};
  Start({MarkerClip("100 Alpha", kMusic, 30)});
  RunFor(0.23);  // the line comes part way into a frame's beat
  Play(Line("A", 100, "QUICK_PUNCHES"));
  RunFor(6.0);
  const double beat = 0.6;
  EXPECT_NEAR(animator.speed(), 0.5 / beat, 1e-5);
  const auto starts = Onsets(kMusic);
  ASSERT_EQ(starts.size(), 1u);
  const double songStart = static_cast<double>(starts[0]) / kSampleRate;
  ASSERT_GE(accents.size(), 6u);
  for (double t : accents) {
    const double beats = (t - songStart) / beat;
    // Within a frame of a beat: events fire on the frame that passes them.
    EXPECT_NEAR(beats, std::round(beats), (kDt + 1e-3) / beat) << t;
  }
}

TEST_F(SyncFixture, BagStepsAndTheStanceSwitchFlipsMirror) {
  prefs = {{"PP_VOICES_ON", 0}};
  Start();
  Play(Line("A", 120, "BURPEES"));
  RunFor(3.0);
  EXPECT_FALSE(sync->avatarInBag());
  Play(Line("A", 120, "QUICK_PUNCHES"));
  RunFor(3.0);
  EXPECT_TRUE(sync->avatarInBag());
  const std::vector<std::string> want{"GUARD", "STEP_BACK",  "BURPEES",
                                      "GUARD", "STEP_FRONT", "QUICK_PUNCHES"};
  EXPECT_EQ(stateLog, want);
  EXPECT_EQ(completed, 2);

  // The inch worm turns the coach by a quarter for its line only.
  Play(Line("A", 120, "INCH_WORM"));
  RunFor(2.0);
  Play(Line("A", 120, "INCH_WORM"));
  RunFor(2.0);
  EXPECT_EQ(turns, std::vector<float>{90.0f});
  Play(Line("A", 120, "BURPEES"));
  RunFor(2.0);
  EXPECT_EQ(turns, (std::vector<float>{90.0f, -90.0f}));

  Play(Line("C", 120, "3"));  // SWITCH_STANCES, JAB
  const bool before = animator.getBool("Mirror");
  auto until = [&](const char* state) {
    for (int i = 0; i < 300 && animator.currentState() != state; ++i) Frame();
    return animator.currentState() == state;
  };
  ASSERT_TRUE(until("SWITCH_STANCES"));
  EXPECT_EQ(animator.getBool("Mirror"), before);  // the switch itself does not flip
  ASSERT_TRUE(until("JAB"));
  EXPECT_NE(animator.getBool("Mirror"), before);
  ASSERT_TRUE(until("SWITCH_STANCES"));
  ASSERT_TRUE(until("JAB"));  // the second switch flips it back
  EXPECT_EQ(animator.getBool("Mirror"), before);
}

TEST_F(SyncFixture, StopAnimationsHoldsTheCoachInGuardWhileTheMusicGoesOn) {
  prefs = {{"PP_VOICES_ON", 0}};
  Start();
  Play(Line("C", 120, "0"));
  RunFor(2.0);
  sync->StopAnimations();
  EXPECT_FALSE(sync->animationsON());
  EXPECT_EQ(sync->prevAnim(), "");
  EXPECT_FLOAT_EQ(animator.speed(), 1.0f);
  EXPECT_EQ(animator.currentState(), "GUARD");
  const auto hits = Onsets(kHit0).size() + Onsets(kHit1).size() + Onsets(kHit2).size();
  const auto iconCount = icons.size();
  RunFor(0.6);  // the one sound scheduled before the stop may still come
  const auto settled = Onsets(kHit0).size() + Onsets(kHit1).size() + Onsets(kHit2).size();
  EXPECT_LE(settled, hits + 1);
  RunFor(3.0);
  EXPECT_EQ(Onsets(kHit0).size() + Onsets(kHit1).size() + Onsets(kHit2).size(), settled);
  EXPECT_EQ(icons.size(), iconCount);
  EXPECT_EQ(animator.currentState(), "GUARD");
  EXPECT_TRUE(device.mixer().isPlaying(sync->musicAudioSource()));
}

TEST_F(SyncFixture, APauseNeitherBurstsBeatsNorShiftsThemOffTheMusic) {
  prefs = {{"PP_VOICES_ON", 0}};
  Start();
  Play(Line("C", 120, "1"));
  const double first = sync->hitSoundNextPlayTime();
  RunFor(1.0 + 0.5 * 3 + 0.1);
  // Pause as the training does: training time held, all audio paused.
  const double pausedAt = device.dspTime();
  runtime.rt().time().setTimeScale(0);
  device.mixer().setPaused(true);
  const auto iconsAtPause = icons.size();
  RunFor(5.0);
  const double pause = device.dspTime() - pausedAt;
  EXPECT_EQ(icons.size(), iconsAtPause);  // the icon waiting is held with the training
  runtime.rt().time().setTimeScale(1);
  sync->InitSoundsSettings();
  sync->PlayMusic(120);  // resumes the audio, keeps the song
  const auto iconsAtResume = icons.size();
  RunFor(0.3);
  EXPECT_LE(icons.size(), iconsAtResume + 1);
  RunFor(0.5 * 4);
  EXPECT_GE(icons.size(), iconsAtResume + 3);
  // Every hit (code "0") after the pause lies on the beat grid moved by the pause's length.
  for (auto f : Onsets(kHit0)) {
    if (f < FrameOf(pausedAt)) continue;
    const double beats = (static_cast<double>(f) / kSampleRate - first - pause) / 0.5;
    EXPECT_NEAR(beats, std::round(beats), 1.0 / kSampleRate) << f;
  }
}

TEST_F(SyncFixture, MusicOffKeepsBeatsAndMotionWithSilentMusic) {
  prefs = {{"PP_MUSIC_ON", 0}, {"PP_VOICES_ON", 0}};
  Start();
  Play(Line("C", 120, "0"));
  RunFor(1.0 + 0.5 * 4);
  EXPECT_FLOAT_EQ(device.mixer().volume(sync->musicAudioSource()), 0.0f);
  EXPECT_FALSE(Onsets(kHit1).empty());
  EXPECT_FALSE(animHits.empty());
}

TEST_F(SyncFixture, LoadingFailuresAreLoggedAndTheTrainingGoesOn) {
  bundleMissing = true;
  Start();
  EXPECT_FALSE(sync->isMusicInit());
  EXPECT_TRUE(Logged("SyncMusicAnim.InitMusic -- Bundle not loaded: music_edm"));
  Play(Line("C", 120, "0"));
  EXPECT_EQ(completed, 1);  // the training clock is released
  RunFor(3.0);
  EXPECT_FALSE(sync->isMusicPlaying());
  EXPECT_TRUE(Onsets(kHit1).empty());

  bundleMissing = false;
  music = {MarkerClip("120 A", kMusic, 1), MarkerClip("Abc", kMusic, 1)};
  (void)InitMusicLinesSinceMark();
  sync->InitMusic([this] { ++completed; });
  EXPECT_FALSE(sync->isMusicInit());
  EXPECT_EQ(InitMusicLinesSinceMark(), 1);
  Play(Line("C", 120, "0"));
  EXPECT_EQ(completed, 2);
}

TEST_F(SyncFixture, SongsAreDecodedWhenChosenAndAtMostTwoStayDecoded) {
  Start({MarkerClip("120 A", kMusic, 30), MarkerClip("100 B", kMusic, 30),
         MarkerClip("090 C", kMusic, 30), MarkerClip("090 Bad", kMusic, 30)});
  EXPECT_TRUE(decoded.empty());  // choosing songs needs their names only
  EXPECT_EQ(DecodedNow(), 0u);
  sync->PlayMusic(120);
  EXPECT_EQ(decoded, std::vector<std::string>{"120 A"});
  sync->PlayMusic(100);
  sync->PlayMusic(120);  // back to the song before: still decoded
  EXPECT_EQ(decoded, (std::vector<std::string>{"120 A", "100 B"}));
  EXPECT_EQ(DecodedNow(), 2u);

  // A song that does not decode is logged and left out; the other of its tempo plays. The
  // second round at 90 BPM would prefer the unplayed one, so it is tried by then at the latest.
  undecodable = {"090 Bad"};
  for (int round = 0; round < 2; ++round) {
    sync->PlayMusic(90);
    ASSERT_TRUE(sync->currentSong());
    EXPECT_EQ(sync->currentSong()->clipName, "090 C");
    sync->PlayMusic(120);
  }
  EXPECT_TRUE(Logged("SyncMusicAnim.InitMusic -- cannot decode 090 Bad"));
  EXPECT_EQ(sync->songsList().size(), 3u);
  EXPECT_LE(DecodedNow(), 2u);
}

TEST_F(SyncFixture, TraceNamesEverySongHitSpokenNameAndMovementAsItSounds) {
  Start();
  Play(Line("C", 120, "0"));
  RunFor(1.0 + 0.5 * 12);
  const auto music = Events("music");
  ASSERT_EQ(music.size(), 1u);
  EXPECT_EQ(music[0]->number("bpm"), 120);
  EXPECT_EQ(FrameOf(music[0]->number("start")), Onsets(kMusic).at(0));

  // Each traced hit and name is a sound heard on exactly that frame, and none is missing.
  auto heard = [&](int marker) { return Onsets(marker); };
  std::vector<std::int64_t> hits, spoken;
  for (const auto* e : Events("hit"))
    if (FrameOf(e->number("audio")) < static_cast<std::int64_t>(mix.size()))
      hits.push_back(FrameOf(e->number("audio")));
  for (const auto* e : Events("spoken"))
    if (FrameOf(e->number("audio")) < static_cast<std::int64_t>(mix.size()))
      spoken.push_back(FrameOf(e->number("audio")));
  std::vector<std::int64_t> allHits;
  for (int m : {kHit0, kHit1, kHit2, kHit3})
    for (auto f : heard(m)) allHits.push_back(f);
  std::sort(allHits.begin(), allHits.end());
  std::sort(hits.begin(), hits.end());
  EXPECT_EQ(hits, allHits);
  EXPECT_EQ(spoken, heard(kVoice));
  ASSERT_FALSE(Events("spoken").empty());
  EXPECT_EQ(Events("spoken")[0]->text("clip"), "ANIM_JAB");

  // Movements aimed at a beat name it; their hit frames land there.
  std::vector<double> aimed;
  for (const auto* e : Events("anim"))
    if (e->find("beat")) aimed.push_back(e->number("beat"));
  ASSERT_GE(aimed.size(), 3u);
  for (std::size_t i = 0; i < std::min(aimed.size(), animHits.size()); ++i)
    EXPECT_NEAR(animHits[i], aimed[i], 1.5 * kDt) << i;
}

}  // namespace
}  // namespace kavro
