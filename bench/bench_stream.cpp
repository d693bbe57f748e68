// Songs played streamed, as a training in the window plays them.
// - BM_SongChangeFrames: the synchroniser with the installed EDM songs on a device that decodes
//   at the sound card's budget, a frame at 60 Hz, through a whole song and the change to the next
//   (CPU time of the thread). "worst_frame_ms" is the dearest frame of the music (the
//   synchroniser's frame, which chooses and opens the next song, plus the device's update, which
//   decodes and mixes), "p99_frame_ms" the 99th percentile; "worst_decode_ms" the dearest device
//   update alone; "change_frame_ms" the frame that queues the next song, "first_play_ms" the
//   call that starts the first.
//   "at_once_ms" is what decoding one of these songs whole in a frame costs (the hitch streaming
//   removes). "music_mb" is the most the playing songs held in memory (rings and decoders; the
//   encoded songs are read in place from the pack), "decoded_mb" what the same two songs take
//   decoded as floats, "missed_frames" sound that was not decoded in time (target 0).
// - BM_TrainingMemory: a whole headless training (k601, EDM) and the process's resident memory
//   at its peak while it plays ("rss_peak_mb").
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/content/anim_info.h"
#include "app/content/enums.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/content/workout.h"
#include "app/training/headless_session.h"
#include "app/training/sync_music_anim.h"
#include "engine/audio/device.h"
#include "engine/audio/stream.h"
#include "engine/bundle/bundle.h"
#include "engine/core/log.h"
#include "engine/platform/clock.h"
#include "engine/scene/runtime.h"
#include "engine/scene/scene.h"

namespace {

// The thread's own CPU time: what a frame costs, not the moments the (shared) machine took the
// core away.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double residentMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

void BM_SongChangeFrames(benchmark::State& state) {
  engine::log::setLevel(engine::log::Level::Warn);
  const auto pack = std::filesystem::path(KAVRO_GENERATED_DIR) / "packs" / "music_edm";
  auto bundle = engine::bundle::Bundle::open(pack);
  if (!bundle) {
    state.SkipWithError(bundle.message().c_str());
    return;
  }
  std::vector<std::string> songs;
  for (const auto& a : (*bundle)->assets())
    if (a.type == engine::bundle::AssetType::Audio && a.name.rfind("110", 0) == 0)
      songs.push_back(a.name);
  if (songs.size() < 2) {
    state.SkipWithError("the EDM pack has fewer than two songs at 110 BPM");
    return;
  }

  for (auto _ : state) {
    engine::ManualClock clock;
    engine::audio::NullDevice device;
    device.setStreamBudget(engine::audio::kDefaultStreamBudget);
    engine::Runtime::Config config;
    config.clock = &clock;
    config.resourcesDir = KAVRO_SOURCE_RESOURCES_DIR;
    config.dataDir = std::filesystem::temp_directory_path() / "kavro-bench-stream";
    config.persistentPreferences = false;
    config.logToFile = false;
    auto rt = engine::Runtime::create(config);
    if (!rt) {
      state.SkipWithError(rt.message().c_str());
      return;
    }
    kavro::SyncMusicAnim* sync = nullptr;
    (*rt)->scenes().registerScene("Sync", [&](engine::Scene& s) {
      kavro::SyncMusicAnim::Sources src;
      src.musicNames = [&](const std::string&) -> engine::Result<std::vector<std::string>> {
        return songs;
      };
      src.musicClip =
          [&](const std::string&,
              const std::string& name) -> engine::Result<engine::audio::StreamSourcePtr> {
        // As the asset manager hands them out: read in place from the pack, which stores them.
        auto entry = (*bundle)->openStoredAsset(name, engine::bundle::AssetType::Audio);
        if (!entry) return entry.error();
        return engine::audio::streamBytes(std::move(*entry), name);
      };
      src.voiceClip = [](const std::string&) { return engine::audio::ClipPtr(); };
      sync = &s.createObject("SyncMusicAnim")
                  .addComponent<kavro::SyncMusicAnim>(&device, kavro::AnimInfo{}, std::move(src));
    });
    auto op = (*rt)->scenes().loadSceneAsync("Sync");
    auto frame = [&](double& syncMs, double& audioMs) {
      clock.advance(1.0 / 60);
      double t0 = cpuMs();
      device.update((*rt)->time().realTimeAt(clock.seconds()));
      audioMs = cpuMs() - t0;
      t0 = cpuMs();
      (*rt)->frame();
      syncMs = cpuMs() - t0;
    };
    double syncMs = 0, audioMs = 0;
    for (int i = 0; i < 10 && !op->done; ++i) frame(syncMs, audioMs);
    sync->InitMusic({});

    double worst = 0, worstDecode = 0, changeFrame = 0, total = 0, musicMb = 0;
    std::vector<double> costs;
    std::string first;
    const double t0 = cpuMs();
    sync->PlayMusic(110);
    const double playMs = cpuMs() - t0;
    first = sync->currentSong()->clipName;
    const double firstLength = sync->currentSong()->clip->length();
    double secondLength = 0;
    bool queued = false;
    for (double t = 0; t < firstLength + 15; t += 1.0 / 60) {
      frame(syncMs, audioMs);
      const double cost = syncMs + audioMs;
      worst = std::max(worst, cost);
      worstDecode = std::max(worstDecode, audioMs);
      total += cost;
      costs.push_back(cost);
      const auto stats = device.mixer().streamStats();
      musicMb = std::max(musicMb, static_cast<double>(stats.bytes) / 1e6);
      if (!queued && stats.playing == 2) {
        queued = true;
        changeFrame = cost;
      }
      if (sync->currentSong()->clipName != first && secondLength == 0)
        secondLength = sync->currentSong()->clip->length();
    }
    worst = std::max(worst, playMs);

    auto bytes = (*bundle)->loadAsset(first, engine::bundle::AssetType::Audio);
    const double t1 = cpuMs();
    auto whole = engine::audio::decodeOgg(*bytes, first);
    const double atOnce = cpuMs() - t1;
    std::sort(costs.begin(), costs.end());

    state.counters["worst_frame_ms"] = worst;
    state.counters["worst_decode_ms"] = worstDecode;
    state.counters["change_frame_ms"] = changeFrame;
    state.counters["mean_frame_ms"] = total / static_cast<double>(costs.size());
    state.counters["p99_frame_ms"] = costs[costs.size() * 99 / 100];
    state.counters["first_play_ms"] = playMs;
    state.counters["at_once_ms"] = atOnce;
    state.counters["music_mb"] = musicMb;
    state.counters["decoded_mb"] =
        (firstLength + secondLength) * engine::audio::kSampleRate * 2 * sizeof(float) / 1e6;
    state.counters["missed_frames"] = static_cast<double>(device.mixer().streamStats().missed);
    state.counters["songs_changed"] = secondLength > 0 ? 1 : 0;
    benchmark::DoNotOptimize(whole);
  }
}
BENCHMARK(BM_SongChangeFrames)->Iterations(1)->Unit(benchmark::kSecond);

void BM_TrainingMemory(benchmark::State& state) {
  engine::log::setLevel(engine::log::Level::Warn);
  kavro::HeadlessOptions o;
  o.workoutId = "k601";
  o.language = "English";
  o.musicType = static_cast<int>(kavro::MusicType::EDM);
  o.persistentPreferences = false;
  o.logToFile = false;
  o.crashReports = false;
  o.dataDir = std::filesystem::temp_directory_path() / "kavro-bench-stream-training";
  double peak = 0;
  int songs = 0;
  for (auto _ : state) {
    auto r = kavro::RunHeadlessTraining(o, [&](const kavro::TraceEvent& e, double, double) {
      peak = std::max(peak, residentMb());
      if (e.name == "music") ++songs;
    });
    if (!r) {
      state.SkipWithError(r.message().c_str());
      return;
    }
  }
  state.counters["rss_peak_mb"] = peak;
  state.counters["songs"] = songs;
}
BENCHMARK(BM_TrainingMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
