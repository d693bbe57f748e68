// The synchroniser that keeps the coach on the beat.
// - "frame_us": its cost per frame during a combo line (target under 10 µs; "beat_frame_us" is
//   a frame on which a beat falls, "worst_frame_us" the dearest frame); the coach's own animation
//   update is left out, only the synchroniser's frame is timed.
// - The beat error of the hit sounds over a whole training at a jittery frame rate, measured
//   from the mix: the synchroniser's scheduled hits ("sync_worst_samples", target 0, and
//   "sync_mean_samples") beside a player that starts a sound from the frame loop once its beat
//   has passed, as simple interval-timer apps do ("frameloop_worst_samples",
//   "frameloop_mean_samples"). Both follow the same beat grid in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/content/anim_info.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/content/workout.h"
#include "app/training/sync_music_anim.h"
#include "app/training/trace.h"
#include "engine/anim/animator.h"
#include "engine/anim/clip.h"
#include "engine/audio/device.h"
#include "engine/core/log.h"
#include "engine/platform/clock.h"
#include "engine/scene/runtime.h"
#include "engine/scene/scene.h"

namespace {

using engine::audio::ClipPtr;
using engine::audio::kSampleRate;

constexpr float kSyncMark = 0.5f;        // first sample of the synchroniser's hit sounds
constexpr float kFrameLoopMark = 0.25f;  // first sample of the frame-loop player's sound

ClipPtr Marker(const std::string& name, float mark, double seconds) {
  std::vector<float> mono(static_cast<std::size_t>(seconds * kSampleRate), 0.0f);
  if (mark != 0.0f) mono[0] = mark;
  return engine::audio::makeClip(name, mono, 1, kSampleRate).value();
}

// Starts its sound at once on the first frame at or after each beat of the grid it is given.
class FrameLoopPlayer : public engine::Component {
 public:
  explicit FrameLoopPlayer(engine::audio::Device& device) : device_(device) {}
  void follow(double firstBeat, double beatLength) {
    next_ = firstBeat;
    beat_ = beatLength;
  }

 protected:
  void awake() override {
    source_ = device_.mixer().createSource();
    device_.mixer().setClip(source_, Marker("TICK", kFrameLoopMark, 0.05));
  }
  void update() override {
    if (beat_ <= 0) return;
    if (device_.dspTime() >= next_) {
      device_.mixer().play(source_);
      while (next_ <= device_.dspTime()) next_ += beat_;
    }
  }
  void onDestroy() override { device_.mixer().destroySource(source_); }

 private:
  engine::audio::Device& device_;
  engine::audio::SourceId source_;
  double next_ = 0;
  double beat_ = 0;
};

// A training's scene reduced to the synchroniser, a coach animator with the real movement clips,
// and silent songs of every tempo the workout needs.
class Harness {
 public:
  explicit Harness(bool withFrameLoopPlayer) {
    engine::log::setLevel(engine::log::Level::Warn);
    engine::Runtime::Config config;
    config.clock = &clock_;
    config.resourcesDir = KAVRO_SOURCE_RESOURCES_DIR;
    config.dataDir = std::filesystem::temp_directory_path() / "kavro-bench-sync";
    // Another run of this benchmark (another worktree) may be using the folder: take turns.
    config.waitForDataFolder = true;
    config.persistentPreferences = false;
    config.logToFile = false;
    auto rt = engine::Runtime::create(config);
    if (!rt) {
      error = rt.message();
      return;
    }
    rt_ = std::move(rt).value();

    auto catalogue = kavro::LoadAllWorkouts(rt_->resources());
    if (!catalogue) {
      error = catalogue.message();
      return;
    }
    for (const auto& w : catalogue->list)
      if (w.rounds == 8) kavro::GameData::workoutInfo = w;
    auto workout = kavro::WorkoutBase::LoadWorkout(kavro::GameData::workoutInfo, false);
    if (!workout) {
      error = workout.message();
      return;
    }
    workout_ = std::move(workout).value();

    std::set<int> tempos;
    for (const auto& line : workout_.workoutLineList)
      tempos.insert(line.bpm < 80 ? line.bpm * 2 : line.bpm);
    for (int bpm : tempos) {
      char name[16];
      std::snprintf(name, sizeof name, "%03d bench", bpm);
      songs_.push_back(Marker(name, 0.0f, 40.0));
    }
    auto folder = engine::anim::loadClipFolder(
        std::filesystem::path(KAVRO_SOURCE_RESOURCES_DIR).parent_path() / "clips");
    for (const auto& [name, clip] : folder.clips) animator_.addState(name, clip);
    animator_.play("GUARD");

    trace_.setSink([this](const kavro::TraceEvent& e) {
      if (e.name != "music") return;
      grids_.push_back({static_cast<std::int64_t>(e.number("frame")), pendingBeat_ * kSampleRate});
      if (frameLoop_) frameLoop_->follow(e.number("start") + pendingBeat_, pendingBeat_);
    });
    rt_->scenes().registerScene("Sync", [this, withFrameLoopPlayer](engine::Scene& s) {
      kavro::SyncMusicAnim::Sources src;
      src.musicNames = [this](const std::string&) -> engine::Result<std::vector<std::string>> {
        std::vector<std::string> names;
        for (const auto& c : songs_) names.push_back(c->name());
        return names;
      };
      src.musicClip =
          [this](const std::string&,
                 const std::string& name) -> engine::Result<engine::audio::StreamSourcePtr> {
        for (const auto& c : songs_)
          if (c->name() == name) return engine::audio::streamClip(c);
        return engine::Error{"no song " + name};
      };
      src.voiceClip = [](const std::string&) { return ClipPtr(); };
      const ClipPtr hit = Marker("HIT", kSyncMark, 0.05);
      src.hitClips = {hit, hit, hit, hit};
      src.animator = [this] { return &animator_; };
      src.trace = &trace_;
      sync_ = &s.createObject("SyncMusicAnim")
                   .addComponent<kavro::SyncMusicAnim>(&device_, kavro::AnimInfo{}, std::move(src));
      if (withFrameLoopPlayer)
        frameLoop_ = &s.createObject("FrameLoopPlayer").addComponent<FrameLoopPlayer>(device_);
    });
    auto op = rt_->scenes().loadSceneAsync("Sync");
    for (int i = 0; i < 10 && !op->done; ++i) Frame(1.0 / 60, true);
    if (!op->done || !sync_) {
      error = "the scene did not load";
      return;
    }
    sync_->InitMusic({});
    if (!sync_->isMusicInit()) error = "the songs did not load";
  }

  /// Audio up to the frame's time, the coach's animation, then the frame; returns the
  /// nanoseconds the frame itself took.
  std::int64_t Frame(double dt, bool animate) {
    clock_.advance(dt);
    device_.update(rt_->time().realTimeAt(clock_.seconds()));
    if (animate) animator_.update(static_cast<float>(dt));
    const auto t0 = std::chrono::steady_clock::now();
    rt_->frame();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
  }

  void StartLine(const kavro::WorkoutLine& line) {
    pendingBeat_ = 60.0 / line.bpm;
    sync_->StopAnimations();
    sync_->PlayMusic(line.bpm);
    sync_->ChangeCombo(line, workout_);
  }

  struct Grid {
    std::int64_t origin;
    double beatFrames;
  };
  std::string error;
  engine::ManualClock clock_;
  // What the scene's objects use is declared before the Runtime, so that it outlives them.
  engine::audio::NullDevice device_;
  engine::anim::Animator animator_;
  kavro::TrainingTrace trace_;
  kavro::Workout workout_;
  std::vector<ClipPtr> songs_;
  std::vector<Grid> grids_;
  double pendingBeat_ = 0;
  std::unique_ptr<engine::Runtime> rt_;
  kavro::SyncMusicAnim* sync_ = nullptr;
  FrameLoopPlayer* frameLoop_ = nullptr;
};

void BM_SyncFrameDuringComboLine(benchmark::State& state) {
  Harness h(false);
  if (!h.error.empty()) {
    state.SkipWithError(h.error.c_str());
    return;
  }
  const kavro::WorkoutLine* combo = nullptr;
  for (const auto& line : h.workout_.workoutLineList)
    if (line.type == kavro::MyConstants::LINE_COMBO && !combo) combo = &line;
  if (!combo) {
    state.SkipWithError("no combo line");
    return;
  }
  h.StartLine(*combo);
  for (int i = 0; i < 180; ++i) h.Frame(1.0 / 60, true);  // the grid and the movements run
  std::int64_t total = 0, worst = 0, beatTotal = 0, beats = 0;
  for (auto _ : state) {
    const double before = h.sync_->hitSoundNextPlayTime();
    const auto ns = h.Frame(1.0 / 60, true);
    state.SetIterationTime(static_cast<double>(ns) * 1e-9);
    total += ns;
    worst = std::max(worst, ns);
    if (h.sync_->hitSoundNextPlayTime() != before) {
      beatTotal += ns;
      ++beats;
    }
  }
  state.counters["beat_frame_us"] =
      beats ? static_cast<double>(beatTotal) / 1000.0 / static_cast<double>(beats) : 0.0;
  // Most frames only look at the clock; the frame of a beat schedules and starts a movement.
  state.counters["frame_us"] =
      static_cast<double>(total) / 1000.0 / static_cast<double>(state.iterations());
  state.counters["worst_frame_us"] = static_cast<double>(worst) / 1000.0;
}
BENCHMARK(BM_SyncFrameDuringComboLine)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HitBeatErrorOverATraining(benchmark::State& state) {
  for (auto _ : state) {
    Harness h(true);
    if (!h.error.empty()) {
      state.SkipWithError(h.error.c_str());
      return;
    }
    // Onsets of the two players, in mix frames.
    std::vector<std::int64_t> syncOnsets, loopOnsets;
    std::int64_t at = h.device_.mixer().dspFrames();
    h.device_.setSink([&](std::span<const float> block) {
      for (std::size_t i = 0; i < block.size(); i += 2, ++at) {
        const float v = block[i];
        if (v == 0.0f) continue;
        if (std::abs(v - kSyncMark) < 1e-3f || std::abs(v - kSyncMark - kFrameLoopMark) < 1e-3f)
          syncOnsets.push_back(at);
        if (std::abs(v - kFrameLoopMark) < 1e-3f ||
            std::abs(v - kSyncMark - kFrameLoopMark) < 1e-3f)
          loopOnsets.push_back(at);
      }
    });
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(0.5, 1.5);  // 30 … 90 frames a second
    for (const auto& line : h.workout_.workoutLineList) {
      h.StartLine(line);
      for (double t = 0; t < line.time;) {
        const double dt = jitter(rng) / 60.0;
        h.Frame(dt, true);
        t += dt;
      }
    }

    // The nearest beat of the grid an onset belongs to: the latest one started before it.
    auto error = [&](std::int64_t onset) {
      const Harness::Grid* g = nullptr;
      for (const auto& grid : h.grids_)
        if (grid.origin <= onset) g = &grid;
      if (!g || g->beatFrames <= 0) return std::int64_t{-1};
      const double k = std::round(static_cast<double>(onset - g->origin) / g->beatFrames);
      return static_cast<std::int64_t>(
          std::abs(onset - g->origin - static_cast<std::int64_t>(std::llround(k * g->beatFrames))));
    };
    auto report = [&](const std::vector<std::int64_t>& onsets, const std::string& who) {
      std::int64_t worst = 0;
      double sum = 0;
      std::size_t n = 0;
      for (auto f : onsets) {
        const auto e = error(f);
        if (e < 0) continue;
        worst = std::max(worst, e);
        sum += static_cast<double>(e);
        ++n;
      }
      state.counters[who + "_worst_samples"] = static_cast<double>(worst);
      state.counters[who + "_mean_samples"] = n ? sum / static_cast<double>(n) : 0.0;
      state.counters[who + "_sounds"] = static_cast<double>(n);
    };
    report(syncOnsets, "sync");
    report(loopOnsets, "frameloop");
    state.counters["trained_min"] = h.clock_.seconds() / 60.0;
  }
}
BENCHMARK(BM_HitBeatErrorOverATraining)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
