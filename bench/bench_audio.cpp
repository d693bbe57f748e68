// The audio engine's targets:
// - a scheduled start lands on its sample: "error_samples" (worst over all runs) must be 0;
// - mixing 12 playing sources costs under 1 % of one core per second of sound: "core_percent";
// - decoding a 3-minute Ogg song (made here with the encoder) at 48 kHz and at 44.1 kHz, which is
//   resampled: "x_realtime" seconds of sound per second of decoding.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <random>
#include <vector>

#include "engine/audio/clip.h"
#include "engine/audio/device.h"
#include "engine/audio/mixer.h"

namespace {

using namespace engine::audio;

ClipPtr constantClip(std::size_t frames, float v) {
  return std::make_shared<const Clip>("c", std::vector<float>(frames * kChannels, v));
}

void BM_ScheduledStartError(benchmark::State& state) {
  std::mt19937 random(42);
  std::uniform_real_distribution<double> ahead(0.0, 0.2);
  std::uniform_int_distribution<int> blockSize(64, 1024);
  const ClipPtr clip = constantClip(64, 0.5f);
  std::int64_t worst = 0, starts = 0;
  for (auto _ : state) {
    NullDevice device;
    Mixer& m = device.mixer();
    SourceId s = m.createSource();
    m.setClip(s, clip);
    device.render(blockSize(random));  // start somewhere inside a block
    const double t = device.dspTime() + 0.001 + ahead(random);
    const std::int64_t expected = std::llround(t * kSampleRate);
    m.playScheduled(s, t);
    std::int64_t found = -1;
    while (found < 0 && m.dspFrames() < expected + 2048) {
      const std::int64_t at = m.dspFrames();
      auto block = device.render(blockSize(random));
      for (std::size_t f = 0; f < block.size() / kChannels; ++f)
        if (block[f * kChannels] != 0) {
          found = at + static_cast<std::int64_t>(f);
          break;
        }
    }
    worst = std::max(worst, found < 0 ? INT64_MAX / 2 : std::abs(found - expected));
    ++starts;
  }
  state.counters["error_samples"] = static_cast<double>(worst);
  state.counters["starts"] = static_cast<double>(starts);
}
BENCHMARK(BM_ScheduledStartError);

std::vector<float> music(int frames, int rate, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  std::vector<float> s(static_cast<std::size_t>(frames) * 2);
  const double notes[] = {110, 164.8, 220, 277.2, 329.6, 440};
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const int beat = static_cast<int>(t * 2);  // 120 bpm
    double v = 0;
    for (int n = 0; n < 3; ++n)
      v += 0.12 * std::sin(2 * std::numbers::pi * notes[(beat + n) % 6] * t);
    const double kick = std::exp(-20 * (t * 2 - beat)) * std::sin(2 * std::numbers::pi * 55 * t);
    s[2 * i] = static_cast<float>(v + 0.3 * kick) + noise(random);
    s[2 * i + 1] = static_cast<float>(v - 0.1 * kick) + noise(random);
  }
  return s;
}

// The training plays music, four hit pairs, two spoken-name players, a voice and the bells.
void BM_Mix12Sources(benchmark::State& state) {
  Mixer mixer;
  std::vector<SourceId> sources;
  for (int i = 0; i < 12; ++i) {
    auto pcm = music(10 * kSampleRate, kSampleRate, static_cast<std::uint32_t>(i));
    SourceId s = mixer.createSource();
    mixer.setClip(s, std::make_shared<const Clip>("m", std::move(pcm)));
    mixer.setLoop(s, true);
    mixer.setVolume(s, 0.3f);
    mixer.play(s);
    sources.push_back(s);
  }
  const ClipPtr bell = constantClip(kSampleRate / 2, 0.01f);
  constexpr int kCallback = 512;
  std::vector<float> out(kCallback * kChannels);
  int second = 0;
  for (auto _ : state) {
    // One second of sound in callback-sized blocks, with some ducking and one-shots on the way.
    for (int done = 0; done + kCallback <= kSampleRate; done += kCallback) {
      mixer.render(out.data(), kCallback);
      if (done % (kCallback * 16) == 0) {
        mixer.setVolume(sources[0], (done / kCallback) % 32 == 0 ? 0.2f : 1.0f);
        mixer.playOneShot(sources[11], bell);
        mixer.collect();
      }
    }
    mixer.render(out.data(), kSampleRate % kCallback);
    benchmark::DoNotOptimize(out.data());
    ++second;
  }
  // CPU seconds per 100 seconds of sound = percent of one core.
  state.counters["core_percent"] =
      benchmark::Counter(second / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Mix12Sources)->Unit(benchmark::kMillisecond);

void BM_DecodeThreeMinuteSong(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  static std::map<int, std::string> songs;  // encoding takes seconds: once per rate
  if (!songs.count(rate)) {
    auto ogg = encodeOgg(music(180 * rate, rate, 7), 2, rate, 0.4f);
    if (!ogg) {
      state.SkipWithError(ogg.message().c_str());
      return;
    }
    songs[rate] = std::move(*ogg);
  }
  const std::string& bytes = songs[rate];
  for (auto _ : state) {
    auto clip = decodeOgg(bytes, "song");
    if (!clip) {
      state.SkipWithError(clip.message().c_str());
      return;
    }
    benchmark::DoNotOptimize(clip->get());
  }
  state.counters["x_realtime"] = benchmark::Counter(180.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
  state.counters["ogg_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeThreeMinuteSong)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);

}  // namespace
