// The mix meter on a small mix of known sounds: loudness and peaks, the margin of a voice over
// the music, cuts, overlaps, clicks, holes in the music and whether the end rang out.
#include "engine/audio/mix_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/audio/device.h"

namespace engine::audio {
namespace {

constexpr int kMusic = 1, kVoice = 2, kName = 3;

// A stereo sine with a short fade at both ends (no click of its own).
ClipPtr sine(double seconds, double hz, float amplitude) {
  const int frames = static_cast<int>(seconds * kSampleRate);
  std::vector<float> s(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const float fade = std::min({1.0f, i / 240.0f, (frames - 1 - i) / 240.0f});
    const float v = amplitude * fade *
                    static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / kSampleRate));
    s[2 * static_cast<std::size_t>(i)] = s[2 * static_cast<std::size_t>(i) + 1] = v;
  }
  return std::make_shared<const Clip>("sine", std::move(s));
}

class MixMeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MixMeter::Options o;
    o.buses = {{kMusic, "music"}, {kVoice, "voice"}, {kName, "name"}};
    o.speechBuses = 1u << kVoice | 1u << kName;
    o.foregroundBuses = 1u << kVoice | 1u << kName;
    o.backgroundBus = kMusic;
    o.continuousBus = kMusic;
    auto m = MixMeter::create(o);
    ASSERT_TRUE(m) << m.message();
    meter = std::move(m).value();
    mixer().setTap(meter.get());
  }
  void TearDown() override { mixer().setTap(nullptr); }
  Mixer& mixer() { return device.mixer(); }
  SourceId source(int bus) {
    SourceId s = mixer().createSource();
    mixer().setBus(s, bus);
    return s;
  }
  void play(SourceId s, const ClipPtr& clip, double at) {
    mixer().setClip(s, clip);
    mixer().playScheduled(s, at);
  }
  void run(double seconds) { device.update(seconds); }
  const MixMeter::BusReport& bus(const MixMeter::Report& r, const char* name) {
    for (const auto& b : r.buses)
      if (b.name == name) return b;
    throw std::runtime_error("no bus");
  }
  const MixMeter::Margin& margin(const MixMeter::Report& r, const char* name) {
    for (const auto& m : r.margins)
      if (m.name == name) return m;
    throw std::runtime_error("no margin");
  }

  NullDevice device;
  std::unique_ptr<MixMeter> meter;
};

TEST_F(MixMeterTest, MeasuresLoudnessPeaksAndTheVoiceOverTheMusic) {
  play(source(kMusic), sine(6, 1000, 0.1f), 0);      // -20 LUFS
  play(source(kVoice), sine(1, 1000, 0.316f), 2.0);  // 10 dB louder
  run(7);
  const auto r = meter->report();
  EXPECT_NEAR(bus(r, "music").integratedLufs, -20.0, 0.2);
  EXPECT_NEAR(bus(r, "music").peakDbfs, -20.0, 0.1);
  EXPECT_EQ(bus(r, "voice").sounds, 1);
  ASSERT_EQ(margin(r, "voice").measured, 1);
  EXPECT_NEAR(margin(r, "voice").narrowestLu, 10.0, 0.3);
  EXPECT_NEAR(margin(r, "voice").at, 2.0, 0.001);
  EXPECT_EQ(margin(r, "name").measured, 0);                  // never spoke
  EXPECT_NEAR(r.truePeakDbtp, 20 * std::log10(0.416), 0.2);  // the voice over the music
  EXPECT_EQ(r.fullScaleSamples, 0);
  EXPECT_EQ(r.overlaps, 0);
  EXPECT_EQ(r.clicks, 0);
  EXPECT_EQ(r.holes, 0);
  EXPECT_FALSE(r.soundingAtEnd);
  EXPECT_NEAR(r.seconds, 7.0, 0.01);
}

TEST_F(MixMeterTest, CountsCutsOverlapsAndClicks) {
  SourceId voice = source(kVoice);
  SourceId name = source(kName);
  play(source(kMusic), sine(4, 200, 0.1f), 0);
  play(voice, sine(1, 500, 0.5f), 0.5);
  play(name, sine(0.5, 703, 0.5f), 1.0);  // over the voice for 0.5 s
  run(1.2);
  mixer().stop(name);  // cut 0.3 s before its end, at full level: a click too
  run(3);
  const auto r = meter->report();
  EXPECT_EQ(r.overlaps, 1);
  EXPECT_NEAR(r.overlapSeconds, 0.2, 0.025);  // until the cut, at the next block
  EXPECT_EQ(bus(r, "name").cuts, 1);
  EXPECT_NEAR(bus(r, "name").longestCutSeconds, 0.3, 0.025);
  EXPECT_EQ(bus(r, "voice").cuts, 0);
  EXPECT_GE(r.clicks, 1);
  EXPECT_GT(r.worstClick, 0.03);
}

TEST_F(MixMeterTest, AGapInTheMusicIsAHoleButItsEndAndAPauseAreNot) {
  SourceId music = source(kMusic);
  play(music, sine(1, 300, 0.2f), 0);
  play(source(kMusic), sine(1, 300, 0.2f), 1.5);  // half a second without music
  run(3);
  mixer().setPaused(true);  // a pause holds the music: silence, but no hole
  play(music, sine(1, 300, 0.2f), 3.0);
  run(4);
  mixer().setPaused(false);
  run(6);
  const auto r = meter->report();
  EXPECT_EQ(r.holes, 1);
  EXPECT_NEAR(r.longestHoleSeconds, 0.5, 0.01);
  EXPECT_NEAR(r.firstHoleAt, 1.0, 0.01);
}

TEST_F(MixMeterTest, SamplesAtFullScaleAndAnEndStillSounding) {
  play(source(kMusic), sine(2, 100, 1.5f), 0);  // clipped by the output clamp
  run(1);
  const auto r = meter->report();
  EXPECT_GT(r.fullScaleSamples, 1000);
  EXPECT_NEAR(r.mixPeakDbfs, 20 * std::log10(1.5), 0.05);
  EXPECT_TRUE(r.soundingAtEnd);
}

}  // namespace
}  // namespace engine::audio
