// Content bundles: opening a voice bundle of 100 short clips, one clip loaded and decoded from a
// freshly opened bundle (target: under 20 ms), and every clip of a music bundle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/audio/clip.h"
#include "engine/bundle/bundle.h"
#include "tests/engine/bundle/bundle_maker.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

// Fills an interleaved stereo buffer at 48 kHz with one sine, the same value in both channels, and
// returns it Ogg-encoded. The frame count is truncated before it is doubled, so the buffer holds
// whole left and right pairs: 30 s gives 1,440,000 frames and 2,880,000 floats.
std::string tone(double seconds, float frequency) {
  std::vector<float> pcm(static_cast<std::size_t>(seconds * 48000) * 2);
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
    float v = 0.3f * std::sin(6.2831853f * frequency * static_cast<float>(i) / 48000.0f);
    pcm[2 * i] = v;
    pcm[2 * i + 1] = v;
  }
  return audio::encodeOgg(pcm, 2, 48000).value();
}

// A temporary folder, removed at exit.
struct Folder {
  fs::path path;
  Folder() {
    std::mt19937_64 rng(std::random_device{}());
    path = fs::temp_directory_path() / ("kavro-bench-bundles-" + std::to_string(rng()));
    fs::create_directories(path);
  }
  ~Folder() {
    // The overload with an error code reports a failed removal instead of throwing it; an
    // exception leaving a destructor would end the program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& folder() {
  static const Folder dir;
  return dir.path;
}

const fs::path& voiceBundle() {
  // Built on the first call and kept, so encoding the 100 clips happens once, before the timed
  // loop, however often the library calls a benchmark to settle its iteration count.
  static const fs::path path = [] {
    testing::TestBundle b{"voices_english", 1, {}, {}, true, false, {}};
    for (int i = 0; i < 100; ++i) {
      std::string name = "ANIM_MOVE_" + std::to_string(i);
      // Clips run from 0.60 s at 200 Hz to 1.59 s at 695 Hz; ANIM_MOVE_57, the one loaded below,
      // is 1.17 s at 485 Hz.
      b.assets.push_back({name, "audio", "audio/" + name + ".ogg",
                          tone(0.6 + 0.01 * i, 200.0f + 5.0f * static_cast<float>(i))});
    }
    fs::path p = folder() / "voices_english";
    testing::writeBundle(p, b);
    return p;
  }();
  return path;
}

const fs::path& musicBundle() {
  static const fs::path path = [] {
    testing::TestBundle b{"music_edm", 1, {}, {}, true, false, {}};
    // Four songs of 30 s at 110, 220, 330 and 440 Hz.
    for (int i = 0; i < 4; ++i)
      b.assets.push_back({"song_" + std::to_string(i), "audio",
                          "audio/song_" + std::to_string(i) + ".ogg",
                          tone(30.0, 110.0f * static_cast<float>(i + 1))});
    fs::path p = folder() / "music_edm";
    testing::writeBundle(p, b);
    return p;
  }();
  return path;
}

void BM_OpenVoiceBundle(benchmark::State& state) {
  const fs::path& path = voiceBundle();
  for (auto _ : state) {
    auto b = bundle::Bundle::open(path);
    if (!b) state.SkipWithError(b.message().c_str());
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_OpenVoiceBundle)->Unit(benchmark::kMillisecond);

void BM_OpenAndLoadOneVoiceClipCold(benchmark::State& state) {
  const fs::path& path = voiceBundle();
  for (auto _ : state) {
    auto b = bundle::Bundle::open(path);
    if (!b) {
      state.SkipWithError(b.message().c_str());
      // SkipWithError does not leave the loop by itself, and the lines below dereference the
      // bundle.
      break;
    }
    auto bytes = (*b)->loadAsset("ANIM_MOVE_57", bundle::AssetType::Audio);
    auto clip = audio::decodeClip(bytes.value(), "ANIM_MOVE_57");
    if (!clip) state.SkipWithError(clip.message().c_str());
    benchmark::DoNotOptimize(clip);
  }
}
BENCHMARK(BM_OpenAndLoadOneVoiceClipCold)->Unit(benchmark::kMillisecond);

void BM_LoadAllMusicClips(benchmark::State& state) {
  const fs::path& path = musicBundle();
  // Opened once outside the loop, so only loading and decoding are timed.
  auto b = bundle::Bundle::open(path);
  if (!b) {
    state.SkipWithError(b.message().c_str());
    return;
  }
  for (auto _ : state) {
    auto assets = (*b)->loadAllAssets(bundle::AssetType::Audio);
    std::vector<audio::ClipPtr> clips;
    for (auto& a : assets.value()) clips.push_back(audio::decodeClip(a.bytes, a.name).value());
    benchmark::DoNotOptimize(clips);
  }
  // Both counters are written by hand and must follow the loop count and the duration in
  // musicBundle.
  state.counters["songs"] = 4;
  state.counters["seconds_each"] = 30;
}
BENCHMARK(BM_LoadAllMusicClips)->Unit(benchmark::kMillisecond);

}  // namespace
