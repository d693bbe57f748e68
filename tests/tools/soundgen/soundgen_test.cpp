// The sound generator: the beat grid and naming of its songs, reproducible output and the clean-up
// of songs no longer needed; and the files of this build, decoded: every tempo a built-in workout
// can reach has four songs in every style, songs last three minutes at one loudness with their
// kicks on the grid, and the fixed sounds exist, are audible, start at once and the hits carry
// their weight where small speakers play.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/content/anim_info.h"
#include "app/content/enums.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/content/workout.h"
#include "engine/core/files.h"
#include "engine/core/resources.h"
#include "tests/support/test_runtime.h"
#include "tools/soundgen/generate.h"
#include "tools/soundgen/loudness.h"
#include "tools/soundgen/song.h"

namespace soundgen {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path kGenerated = KAVRO_GENERATED_DIR;

struct Decoded {
  int rate = 0, channels = 0;
  std::vector<float> mono;  // average of the channels
  double seconds() const { return rate ? static_cast<double>(mono.size()) / rate : 0; }
};

// Decodes a whole Ogg Vorbis file; an empty result (rate 0) when it can't be opened.
Decoded Decode(const fs::path& path) {
  Decoded d;
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) return d;
  const vorbis_info* info = ov_info(&vf, -1);
  d.rate = static_cast<int>(info->rate);
  d.channels = info->channels;
  int section = 0;
  for (;;) {
    float** pcm = nullptr;
    const long n = ov_read_float(&vf, &pcm, 4096, &section);
    if (n <= 0) break;
    for (long i = 0; i < n; ++i) {
      float sum = 0;
      for (int c = 0; c < d.channels; ++c) sum += pcm[c][i];
      d.mono.push_back(sum / static_cast<float>(d.channels));
    }
  }
  ov_clear(&vf);
  return d;
}

float Peak(const std::vector<float>& x) {
  float p = 0;
  for (float v : x) p = std::max(p, std::fabs(v));
  return p;
}

// --- The generator's own rules -------------------------------------------------------------------

TEST(SoundgenGrid, BeatsAreSampleExactAndSongsLastTheirLength) {
  // 85 BPM: 33882.35… samples per beat. Each beat is rounded on its own, so the error never grows.
  EXPECT_EQ(BeatSample(0, 85), 0u);
  EXPECT_EQ(BeatSample(1, 85), 33882u);
  EXPECT_EQ(BeatSample(3, 85), 101647u);
  EXPECT_EQ(BeatSample(170, 85), 5760000u);  // exactly 120 s
  EXPECT_EQ(BeatSample(0.5, 120), 12000u);
  for (int bpm = 40; bpm <= 250; ++bpm) {
    SCOPED_TRACE(bpm);
    const SongRecipe recipe{Style::Edm, bpm, 1, 120};
    const double seconds = static_cast<double>(BeatSample(SongBars(recipe) * 4.0, bpm)) / kRate;
    EXPECT_GE(seconds, 120.0);
    EXPECT_LT(seconds, 120.0 + 4 * 60.0 / bpm) << "at most one bar over";
  }
  EXPECT_EQ(SongFileName({Style::Edm, 90, 1, 120}), "090_edm_1.ogg");
  EXPECT_EQ(SongFileName({Style::Pop, 128, 2, 120}), "128_pop_2.ogg");
  EXPECT_EQ(SongFileName({Style::Rock, 150, 1, 120}), "150_rock_1.ogg");
}

TEST(SoundgenOutput, IsReproducibleAndRemovesSongsNoLongerAsked) {
  engine::testing::TempDir dir;
  SongJob job;
  job.style = Style::Pop;
  job.tempos = {90, 140};
  job.first = 1;
  job.count = 1;
  job.minSeconds = 3;
  auto first = GenerateSongs(dir.path(), job);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(*first,
            (std::vector<std::string>{"music_pop/090_pop_1.ogg", "music_pop/140_pop_1.ogg"}));
  const fs::path song = dir.path() / "music_pop" / "090_pop_1.ogg";
  auto bytes = engine::files::read(song);
  ASSERT_TRUE(bytes.ok());

  // Another song number's file, someone else's file and a leftover of an interrupted run.
  ASSERT_TRUE(engine::files::writeAtomic(dir.path() / "music_pop" / "090_pop_2.ogg", "x").ok());
  ASSERT_TRUE(engine::files::writeAtomic(dir.path() / "music_pop" / "notes.txt", "x").ok());
  ASSERT_TRUE(engine::files::writeAtomic(dir.path() / "music_pop" / "100_pop_1.ogg.tmp", "x").ok());
  ASSERT_TRUE(engine::files::writeAtomic(dir.path() / "music_pop" / "100_pop_2.ogg.tmp", "x").ok());
  job.tempos = {90};
  auto second = GenerateSongs(dir.path(), job);
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_EQ(engine::files::read(song).valueOr(""), *bytes) << "the same song, byte for byte";
  EXPECT_FALSE(fs::exists(dir.path() / "music_pop" / "140_pop_1.ogg"));
  EXPECT_FALSE(fs::exists(dir.path() / "music_pop" / "100_pop_1.ogg.tmp"));
  EXPECT_TRUE(fs::exists(dir.path() / "music_pop" / "100_pop_2.ogg.tmp")) << "another job's";
  EXPECT_TRUE(fs::exists(dir.path() / "music_pop" / "090_pop_2.ogg"));
  EXPECT_TRUE(fs::exists(dir.path() / "music_pop" / "notes.txt"));

  // Another song of the same tempo and style is another piece.
  job.first = 2;
  ASSERT_TRUE(GenerateSongs(dir.path(), job).ok());
  EXPECT_NE(engine::files::read(dir.path() / "music_pop" / "090_pop_2.ogg").valueOr(""), *bytes);

  job.tempos = {1000};
  auto tooFast = GenerateSongs(dir.path(), job);
  ASSERT_FALSE(tooFast.ok());
  EXPECT_THAT(tooFast.message(), HasSubstr("1000"));
}

// --- The files of this build ---------------------------------------------------------------------

// Songs in a style folder by tempo, the tempo read as the training reads it.
std::map<int, std::vector<fs::path>> SongsByTempo(const std::string& folder) {
  std::map<int, std::vector<fs::path>> songs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kGenerated / folder, ec)) {
    if (entry.path().extension() != ".ogg") continue;
    auto bpm = kavro::Song::TempoOfClipName(entry.path().stem().string());
    EXPECT_TRUE(bpm.ok()) << entry.path();
    if (bpm.ok()) songs[*bpm].push_back(entry.path());
  }
  return songs;
}

// Every configuration the workout panel offers (parts in or out, rests or none), every workout:
// each tempo a line can have, in every style (a workout may be played in any of them), has four
// songs, so that a song that ends is followed by another and a long training does not repeat.
TEST(GeneratedSongs, EveryTempoOfEveryWorkoutAndConfigurationHasFourSongsInEveryStyle) {
  engine::testing::TestRuntime runtime;
  const engine::Resources resources(KAVRO_SOURCE_RESOURCES_DIR);
  auto catalogue = kavro::LoadAllWorkouts(resources);
  ASSERT_TRUE(catalogue.ok()) << catalogue.message();
  const auto load = kavro::WorkoutBase::ResourcesLoader(resources);
  std::set<int> needed;
  for (int parts = 0; parts < 8; ++parts) {
    for (int rest : {0, 40}) {
      kavro::GameData::includeWarmup = parts & 1;
      kavro::GameData::includeFunctional = parts & 2;
      kavro::GameData::includeCooldown = parts & 4;
      kavro::GameData::restTimeSeconds = rest;
      kavro::GameData::roundTimeSeconds = 60;
      for (const kavro::WorkoutInfo& entry : catalogue->list) {
        auto workout = kavro::WorkoutBase::LoadWorkout(entry, true, load);
        ASSERT_TRUE(workout.ok()) << entry.id << ": " << workout.message();
        for (const kavro::WorkoutLine& line : workout->workoutLineList)
          needed.insert(line.bpm < 80 ? 2 * line.bpm : line.bpm);
      }
    }
  }
  ASSERT_FALSE(needed.empty());
  for (const char* folder : {"music_edm", "music_pop", "music_rock"}) {
    const auto songs = SongsByTempo(folder);
    ASSERT_FALSE(songs.empty()) << "nothing in " << (kGenerated / folder)
                                << "; build the target generated_sounds";
    for (int bpm : needed) {
      auto it = songs.find(bpm);
      const std::size_t count = it == songs.end() ? 0 : it->second.size();
      EXPECT_GE(count, 4u) << folder << " at " << bpm << " BPM";
    }
  }
}

TEST(GeneratedSongs, AreThreeMinutesOfStereoAt48kHz) {
  int checked = 0;
  for (const char* folder : {"music_edm", "music_pop", "music_rock"}) {
    for (const auto& [bpm, files] : SongsByTempo(folder)) {
      for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        OggVorbis_File vf;
        ASSERT_EQ(ov_fopen(file.c_str(), &vf), 0);
        EXPECT_EQ(ov_info(&vf, -1)->rate, 48000);
        EXPECT_EQ(ov_info(&vf, -1)->channels, 2);
        const double seconds = static_cast<double>(ov_pcm_total(&vf, -1)) / 48000;
        EXPECT_GE(seconds, 180.0);
        EXPECT_LT(seconds, 180.0 + 4 * 60.0 / bpm + 0.001);
        ov_clear(&vf);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0) << "no songs under " << kGenerated;
}

// Songs of every style stand at one loudness, so that the music never jumps when a song follows
// another; they have their quiet and their loud parts (sections), and width (the two sides
// differ).
TEST(GeneratedSongs, ShareOneLoudnessWithDynamicsAndWidth) {
  std::vector<double> loudness;
  for (const char* folder : {"music_edm", "music_pop", "music_rock"}) {
    const auto songs = SongsByTempo(folder);
    ASSERT_FALSE(songs.empty()) << folder;
    const fs::path file = songs.begin()->second.front();  // one a style: decoding takes time
    SCOPED_TRACE(file.string());
    OggVorbis_File vf;
    ASSERT_EQ(ov_fopen(file.c_str(), &vf), 0);
    Stereo song;
    int section = 0;
    for (;;) {
      float** pcm = nullptr;
      const long n = ov_read_float(&vf, &pcm, 4096, &section);
      if (n <= 0) break;
      song.l.insert(song.l.end(), pcm[0], pcm[0] + n);
      song.r.insert(song.r.end(), pcm[1], pcm[1] + n);
    }
    ov_clear(&vf);
    loudness.push_back(IntegratedLoudness(song));
    EXPECT_NEAR(loudness.back(), kSongLoudness, 0.5);
    // Quiet and loud stretches: the loudness of eight-second windows spans several decibels.
    double lo = 1e9, hi = -1e9, side = 0, mid = 0;
    const std::size_t window = 8 * 48000;
    for (std::size_t at = 0; at + window <= song.size(); at += window) {
      double e = 0;
      for (std::size_t i = at; i < at + window; ++i) {
        e += song.l[i] * song.l[i] + song.r[i] * song.r[i];
        side += (song.l[i] - song.r[i]) * (song.l[i] - song.r[i]);
        mid += (song.l[i] + song.r[i]) * (song.l[i] + song.r[i]);
      }
      lo = std::min(lo, 10 * std::log10(e));
      hi = std::max(hi, 10 * std::log10(e));
    }
    EXPECT_GT(hi - lo, 3.0) << "no dynamics";
    EXPECT_GT(side / mid, 0.02) << "no width";
  }
  const auto [lo, hi] = std::minmax_element(loudness.begin(), loudness.end());
  EXPECT_LT(*hi - *lo, 1.0);
}

// The kick's onsets, decoded from the file. A peak follower over the signal (highs above the
// cymbals' range taken off) jumps when the kick starts; its steepest 2 ms rise within ±40 % of a
// beat must come within a few milliseconds of the beat's sample, on every beat of the song.
TEST(GeneratedSongs, KicksFallOnTheBeatGridFromTheFirstSample) {
  for (const char* folder : {"music_edm", "music_pop", "music_rock"}) {
    const auto songs = SongsByTempo(folder);
    ASSERT_FALSE(songs.empty()) << folder;
    // A tempo with a fractional beat length where there is one: rounding faults show there.
    auto pick = songs.begin();
    for (auto it = songs.begin(); it != songs.end(); ++it)
      if ((60 * 48000) % it->first != 0) pick = it;
    const int bpm = pick->first;
    const fs::path file = pick->second.back();
    SCOPED_TRACE(file.string());
    const Decoded song = Decode(file);
    ASSERT_EQ(song.rate, 48000);

    Biquad lowpass = Biquad::lowpass(1000);
    const float release = static_cast<float>(std::exp(-1.0 / (0.03 * 48000)));
    std::vector<float> envelope(song.mono.size());
    float e = 0;
    for (std::size_t i = 0; i < song.mono.size(); ++i) {
      e = std::max(std::fabs(lowpass(song.mono[i])), e * release);
      envelope[i] = e;
    }
    constexpr std::size_t kLag = 96;  // 2 ms
    const double beatSamples = 60.0 * 48000 / bpm;
    const int beats = static_cast<int>(static_cast<double>(song.mono.size()) / beatSamples);
    int off = 0;
    double worstMs = 0;
    for (int b = 0; b < beats - 1; ++b) {
      const double expected = b * beatSamples;
      const auto from = static_cast<std::size_t>(std::max(0.0, expected - 0.4 * beatSamples));
      const auto to = static_cast<std::size_t>(expected + 0.4 * beatSamples);
      std::size_t best = from;
      float bestRise = -1;
      for (std::size_t n = std::max(from, kLag); n < to; ++n) {
        const float rise = envelope[n] - envelope[n - kLag];
        if (rise > bestRise) {
          bestRise = rise;
          best = n;
        }
      }
      const double ms = std::fabs((static_cast<double>(best) - expected) / 48.0);
      worstMs = std::max(worstMs, ms);
      if (ms > 4.0) ++off;
    }
    EXPECT_EQ(off, 0) << "of " << beats << " beats at " << bpm << " BPM; worst " << worstMs
                      << " ms";
  }
}

TEST(GeneratedSounds, ExistAreAudibleAndStartAtOnce) {
  // The training's fixed sounds by their SOUNDS names, the hit sounds by code, the two ticks.
  std::vector<std::string> names;
  for (int s = 0; s <= static_cast<int>(kavro::SOUNDS::BPM); ++s)
    names.emplace_back(kavro::SoundName(static_cast<kavro::SOUNDS>(s)));
  for (const char* n : {"HIT_0", "HIT_1", "HIT_2", "HIT_3", "TICK_HIGH", "TICK_LOW"})
    names.emplace_back(n);
  const std::set<std::string> bells = {"BELL1", "BELL2", "BELL3"};
  std::map<std::string, double> seconds;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(name.empty());
    const Decoded d = Decode(kGenerated / "sounds" / (name + ".ogg"));
    ASSERT_EQ(d.rate, 48000) << "missing or unreadable; build the target generated_sounds";
    EXPECT_EQ(d.channels, 2);
    const float peak = Peak(d.mono);
    EXPECT_GT(peak, 0.2f);
    // Hit sounds and ticks are scheduled on the beat: they must be heard from their start.
    std::size_t first = 0;
    while (first < d.mono.size() && std::fabs(d.mono[first]) < 0.1f * peak) ++first;
    EXPECT_LT(first, 48u * 3) << "first loud sample " << first;
    seconds[name] = d.seconds();
    if (bells.count(name))
      EXPECT_GE(d.seconds(), 1.0);
    else
      EXPECT_LE(d.seconds(), 0.5);
  }
  EXPECT_LT(seconds["BELL1"], seconds["BELL3"]) << "the final ring rings longest";
}

// A punch, a kick and a block are heard on laptop speakers over a kick drum: much of their energy
// lies between 1 and 5 kHz (a kick drum's lies under 150 Hz), and they differ from each other.
TEST(GeneratedSounds, HitsCarryTheirWeightBetweenOneAndFiveKilohertz) {
  std::map<std::string, double> band, length;
  for (const char* name : {"HIT_1", "HIT_2", "HIT_3", "PUNCH_BAG"}) {
    SCOPED_TRACE(name);
    const Decoded d = Decode(kGenerated / "sounds" / (std::string(name) + ".ogg"));
    ASSERT_EQ(d.rate, 48000);
    Biquad h1 = Biquad::highpass(1000), h2 = Biquad::highpass(1000);
    Biquad l1 = Biquad::lowpass(5000), l2 = Biquad::lowpass(5000);
    double all = 0, mid = 0;
    for (float x : d.mono) {
      const float y = l2(l1(h2(h1(x))));
      all += x * x;
      mid += y * y;
    }
    band[name] = mid / all;
    length[name] = d.seconds();
    EXPECT_GT(band[name], 0.35);
  }
  EXPECT_GT(length["HIT_2"], length["HIT_1"]) << "a kick rings longer than a punch";
  EXPECT_LT(length["HIT_3"], length["HIT_1"]) << "a block is the shortest slap";
}

}  // namespace
}  // namespace soundgen
