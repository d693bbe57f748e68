// The mixer on the null device, sample by sample: scheduling to the sample, one-shots, loops,
// stop, the global pause, volumes, command overflow and the lifetime of clips that play.
#include "engine/audio/mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "engine/audio/device.h"

namespace engine::audio {
namespace {

ClipPtr clipOf(
    int frames, const std::function<float(int)>& left,
    const std::function<float(int)>& right = [](int) { return 0.0f; }) {
  std::vector<float> s(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    s[2 * i] = left(i);
    s[2 * i + 1] = right(i);
  }
  return std::make_shared<const Clip>("test", std::move(s));
}

// Each frame says which frame of the clip it is: (i + 1) / 65536 on the left, exact in float.
float rampValue(int i) {
  return static_cast<float>(i + 1) / 65536.0f;
}
ClipPtr ramp(int frames) {
  return clipOf(frames, rampValue);
}
ClipPtr constant(int frames, float left, float right = 0) {
  return clipOf(
      frames, [=](int) { return left; }, [=](int) { return right; });
}

class MixerTest : public ::testing::Test {
 protected:
  Mixer& m() { return device.mixer(); }
  // Renders in blocks of `block` frames, keeping everything for inspection.
  void render(int frames, int block = 512) {
    while (frames > 0) {
      const int n = std::min(frames, block);
      auto s = device.render(n);
      out.insert(out.end(), s.begin(), s.end());
      frames -= n;
    }
  }
  float left(std::int64_t frame) const { return out.at(static_cast<std::size_t>(2 * frame)); }
  float right(std::int64_t frame) const { return out.at(static_cast<std::size_t>(2 * frame + 1)); }
  std::int64_t firstSound(std::int64_t from = 0) const {
    for (std::int64_t f = from; 2 * f < static_cast<std::int64_t>(out.size()); ++f)
      if (left(f) != 0 || right(f) != 0) return f;
    return -1;
  }

  NullDevice device;
  std::vector<float> out;
};

struct ScheduleCase {
  const char* name;
  double time;  // seconds on the audio clock
  int block;    // frames per render call
};

class ScheduledStartTest : public MixerTest, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(ScheduledStartTest, FirstSampleLandsOnTheRoundedFrame) {
  const ScheduleCase& c = GetParam();
  SourceId s = m().createSource();
  m().setClip(s, ramp(2000));
  m().playScheduled(s, c.time);
  EXPECT_TRUE(m().isPlaying(s));  // waiting counts as playing, before the callback saw it

  const std::int64_t expected = std::llround(c.time * kSampleRate);
  render(static_cast<int>(expected) + 3000, c.block);
  ASSERT_EQ(firstSound(), expected);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(left(expected + i), rampValue(i)) << i;
  EXPECT_EQ(left(expected + 2000), 0.0f);
  EXPECT_FALSE(m().isPlaying(s));
}

INSTANTIATE_TEST_SUITE_P(
    Times, ScheduledStartTest,
    ::testing::Values(ScheduleCase{"AtZero", 0.0, 512},
                      ScheduleCase{"OneFrameIn", 1.0 / 48000, 512},
                      ScheduleCase{"HalfSecond", 0.5, 512},
                      ScheduleCase{"FractionRoundsDown", 0.5 + 0.49 / 48000, 512},
                      ScheduleCase{"FractionRoundsUp", 0.5 + 0.51 / 48000, 512},
                      ScheduleCase{"LastFrameOfABlock", 1023.0 / 48000, 512},
                      ScheduleCase{"FirstFrameOfABlock", 1024.0 / 48000, 512},
                      ScheduleCase{"OddBlocks", 1.2345678, 441},
                      ScheduleCase{"OneFrameBlocks", 0.01 + 0.3 / 48000, 1},
                      ScheduleCase{"BlockLargerThanTheMixersOwn", 0.123456, 4000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MixerTest, ScheduleInThePastStartsAtTheNextFrameAndPlayStartsAtOnce) {
  SourceId s = m().createSource();
  m().setClip(s, ramp(100));
  render(1000);
  m().playScheduled(s, 0.001);  // frame 48, long gone
  render(100);
  EXPECT_EQ(firstSound(), 1000);
  EXPECT_EQ(left(1000), rampValue(0));

  m().play(s);
  render(500);
  EXPECT_EQ(firstSound(1100), 1100);
  EXPECT_EQ(left(1199), rampValue(99));
  EXPECT_EQ(left(1200), 0.0f);
}

TEST_F(MixerTest, ReschedulingReplacesTheWaitingStartAndPlayRestartsFromTheTop) {
  SourceId s = m().createSource();
  m().setClip(s, ramp(300));
  m().playScheduled(s, 100.0 / kSampleRate);
  m().playScheduled(s, 200.0 / kSampleRate);
  render(150);
  m().play(s);  // restart at 150 replaces the start at 200
  render(600);
  EXPECT_EQ(firstSound(), 150);
  EXPECT_EQ(left(200), rampValue(50));
  EXPECT_EQ(left(449), rampValue(299));
  EXPECT_EQ(left(450), 0.0f);
}

TEST_F(MixerTest, ScheduledEndCutsOnTheFrame) {
  SourceId s = m().createSource();
  m().setClip(s, ramp(1000));
  m().playScheduled(s, 100.0 / kSampleRate);
  m().setScheduledEndTime(s, 300.0 / kSampleRate);
  render(1200, 128);
  EXPECT_EQ(firstSound(), 100);
  EXPECT_EQ(left(299), rampValue(199));
  EXPECT_EQ(left(300), 0.0f);
  EXPECT_EQ(firstSound(300), -1);
  EXPECT_FALSE(m().isPlaying(s));
}

TEST_F(MixerTest, OneShotsOverlayTheClipAndEachOther) {
  SourceId s = m().createSource();
  m().setClip(s, constant(10000, 0.25f));
  m().play(s);
  render(100);
  m().playOneShot(s, constant(200, 0.5f), 0.5f);
  render(50);
  m().playOneShot(s, constant(100, 0.125f));
  render(400);

  EXPECT_EQ(left(99), 0.25f);
  EXPECT_EQ(left(100), 0.5f);    // clip + first one-shot at half volume
  EXPECT_EQ(left(150), 0.625f);  // + the second one
  EXPECT_EQ(left(249), 0.625f);
  EXPECT_EQ(left(250), 0.5f);  // the second ended
  EXPECT_EQ(left(299), 0.5f);
  EXPECT_EQ(left(300), 0.25f);  // the first ended; the clip plays on
  EXPECT_TRUE(m().isPlaying(s));
}

TEST_F(MixerTest, OneShotAloneMakesTheSourcePlayUntilItEnds) {
  SourceId bells = m().createSource();
  m().playOneShot(bells, constant(300, 0.5f));
  EXPECT_TRUE(m().isPlaying(bells));
  render(200);
  EXPECT_TRUE(m().isPlaying(bells));
  EXPECT_EQ(left(0), 0.5f);
  render(200);
  EXPECT_FALSE(m().isPlaying(bells));
  EXPECT_EQ(left(300), 0.0f);
}

TEST_F(MixerTest, FullOneShotPoolLetsTheOldestGo) {
  SourceId s = m().createSource();
  // The oldest one-shot is the only one with a right channel.
  m().playOneShot(s, constant(1000, 0, 0.5f));
  for (int i = 1; i < Mixer::kMaxOneShots; ++i) m().playOneShot(s, constant(1000, 0.001f));
  render(10);
  EXPECT_EQ(right(5), 0.5f);
  m().playOneShot(s, constant(1000, 0.001f));
  render(10);
  EXPECT_EQ(right(15), 0.0f);
  EXPECT_NEAR(left(15), 0.001f * Mixer::kMaxOneShots, 1e-5);
}

TEST_F(MixerTest, LoopWrapsWithoutAGap) {
  SourceId s = m().createSource();
  m().setClip(s, ramp(100));
  m().setLoop(s, true);
  m().play(s);
  render(1050, 37);
  for (int f = 0; f < 1050; ++f) ASSERT_EQ(left(f), rampValue(f % 100)) << f;
  EXPECT_TRUE(m().isPlaying(s));

  m().setLoop(s, false);  // the running pass is the last
  render(150);
  EXPECT_EQ(left(1099), rampValue(99));
  EXPECT_EQ(left(1100), 0.0f);
  EXPECT_FALSE(m().isPlaying(s));
}

TEST_F(MixerTest, StopSilencesTheNextFrameOneShotsIncluded) {
  SourceId s = m().createSource();
  m().setClip(s, constant(10000, 0.25f));
  m().play(s);
  m().playOneShot(s, constant(10000, 0.25f));
  render(333);
  m().stop(s);
  EXPECT_FALSE(m().isPlaying(s));
  EXPECT_EQ(m().playPosition(s), 0.0);
  render(1);
  EXPECT_EQ(left(332), 0.5f);
  EXPECT_EQ(left(333), 0.0f);
  EXPECT_FALSE(m().isPlaying(s));
}

TEST_F(MixerTest, PlayPositionFollowsTheRenderedFrames) {
  SourceId s = m().createSource();
  m().setClip(s, ramp(48000));
  m().playScheduled(s, 0.25);
  render(12000);
  EXPECT_EQ(m().playPosition(s), 0.0);
  render(4800);
  EXPECT_DOUBLE_EQ(m().playPosition(s), 0.1);
}

TEST_F(MixerTest, PauseHoldsSourcesWhileAKeepPlayingSourceAndTheClockGoOn) {
  SourceId music = m().createSource();
  SourceId bells = m().createSource();
  m().setIgnoreListenerPause(bells, true);
  m().setClip(music, ramp(20000));  // left channel
  m().play(music);
  render(1000);

  m().setPaused(true);
  m().playOneShot(bells, constant(20000, 0, 0.5f));  // right channel: a bell rung in the pause
  render(3000);
  EXPECT_EQ(m().dspTime(), 4000.0 / kSampleRate);
  EXPECT_TRUE(m().isPlaying(music));  // held, not stopped
  EXPECT_DOUBLE_EQ(m().playPosition(music), 1000.0 / kSampleRate);
  for (int f = 1000; f < 4000; ++f) {
    ASSERT_EQ(left(f), 0.0f) << f;
    ASSERT_EQ(right(f), 0.5f) << f;
  }

  m().setPaused(false);
  render(1000);
  EXPECT_EQ(left(4000), rampValue(1000));  // continues on the very next sample
  EXPECT_EQ(left(4999), rampValue(1999));
  EXPECT_EQ(right(4999), 0.5f);
}

TEST_F(MixerTest, PauseMovesAWaitingScheduleByItsLength) {
  SourceId s = m().createSource();
  m().setClip(s, ramp(500));
  m().playScheduled(s, 24000.0 / kSampleRate);
  m().setScheduledEndTime(s, 24200.0 / kSampleRate);
  render(12000);
  m().setPaused(true);
  render(6000);
  m().setPaused(false);
  render(20000);
  EXPECT_EQ(m().pausedFrames(), 6000);  // what a beat grid must move by to stay with it
  EXPECT_EQ(firstSound(), 30000);
  EXPECT_EQ(left(30199), rampValue(199));
  EXPECT_EQ(left(30200), 0.0f);  // the end moved with it
}

TEST_F(MixerTest, PlayDuringThePauseWaitsForTheEndOfThePause) {
  SourceId s = m().createSource();
  m().setClip(s, ramp(100));
  m().setPaused(true);
  m().play(s);
  render(500);
  EXPECT_EQ(firstSound(), -1);
  m().setPaused(false);
  render(500);
  EXPECT_EQ(firstSound(), 500);
  EXPECT_EQ(left(500), rampValue(0));
}

TEST_F(MixerTest, VolumesScaleTheSoundAndChangesGlide) {
  SourceId s = m().createSource();
  m().setVolume(s, 0.5f);  // set while silent: applies from the first sample
  m().setClip(s, constant(48000, 0.5f));
  m().play(s);
  render(100);
  EXPECT_EQ(left(0), 0.25f);

  m().setVolume(s, 1.5f);  // clamped to 1
  EXPECT_EQ(m().volume(s), 1.0f);
  render(Mixer::kGainRampFrames + 100);
  // A glide: rising step by step, then exact.
  for (int f = 101; f < 100 + Mixer::kGainRampFrames; ++f) ASSERT_GE(left(f), left(f - 1)) << f;
  EXPECT_GT(left(100), 0.25f);
  EXPECT_LT(left(100 + Mixer::kGainRampFrames / 4), 0.5f);
  EXPECT_EQ(left(100 + Mixer::kGainRampFrames + 50), 0.5f);

  m().setMasterVolume(0.5f);
  m().playOneShot(s, constant(48000, 0.5f), 0.5f);
  render(Mixer::kGainRampFrames + 100);
  const std::int64_t steady = 200 + 2 * Mixer::kGainRampFrames + 50;
  EXPECT_FLOAT_EQ(left(steady), (0.5f + 0.25f) * 0.5f);
  EXPECT_EQ(m().masterVolume(), 0.5f);
}

TEST_F(MixerTest, LoudMixIsClippedToFullScale) {
  SourceId a = m().createSource();
  SourceId b = m().createSource();
  m().setClip(a, constant(100, 0.75f, -0.75f));
  m().setClip(b, constant(100, 0.75f, -0.75f));
  m().play(a);
  m().play(b);
  render(10);
  EXPECT_EQ(left(5), 1.0f);
  EXPECT_EQ(right(5), -1.0f);
}

TEST_F(MixerTest, HandlesAreCheckedAndSlotsReused) {
  std::vector<SourceId> ids;
  for (int i = 0; i < Mixer::kMaxSources; ++i) {
    ids.push_back(m().createSource());
    ASSERT_TRUE(ids.back().valid());
  }
  EXPECT_FALSE(m().createSource().valid());

  m().destroySource(ids[3]);
  SourceId reused = m().createSource();
  ASSERT_TRUE(reused.valid());
  EXPECT_NE(reused, ids[3]);
  m().setClip(ids[3], ramp(100));  // the old handle reaches nothing
  m().play(ids[3]);
  EXPECT_FALSE(m().isPlaying(ids[3]));
  EXPECT_EQ(m().clip(reused), nullptr);
  render(100);
  EXPECT_EQ(firstSound(), -1);

  m().play(SourceId{});  // the default handle is ignored
  EXPECT_FALSE(m().isPlaying(SourceId{}));
}

TEST_F(MixerTest, ReusedSlotDoesNotInheritThePreviousOwnersState) {
  SourceId old = m().createSource();
  m().setClip(old, ramp(48000));
  m().play(old);
  render(100);
  m().destroySource(old);
  SourceId fresh = m().createSource();
  EXPECT_FALSE(m().isPlaying(fresh));
  render(100);
  EXPECT_FALSE(m().isPlaying(fresh));
  EXPECT_EQ(firstSound(100), -1);
  EXPECT_EQ(m().volume(fresh), 1.0f);
  EXPECT_FALSE(m().loop(fresh));
}

TEST_F(MixerTest, CommandsBeyondTheRingAreKeptInOrder) {
  SourceId s = m().createSource();
  m().setClip(s, constant(100, 1.0f));
  for (int i = 0; i < 5000; ++i) m().setVolume(s, static_cast<float>(i % 7) / 8);
  m().setVolume(s, 0.25f);
  m().play(s);
  render(10);
  EXPECT_EQ(left(0), 0.25f);
  EXPECT_TRUE(m().isPlaying(s));
}

TEST_F(MixerTest, ClipDroppedByTheMainThreadPlaysOnAndIsReleasedAfterwards) {
  SourceId s = m().createSource();
  auto clip = ramp(1000);
  std::weak_ptr<const Clip> watch = clip;
  m().setClip(s, clip);
  m().play(s);
  m().playOneShot(s, clip);
  m().setClip(s, nullptr);
  clip.reset();
  render(500);
  EXPECT_EQ(left(499), 2 * rampValue(499));
  EXPECT_FALSE(watch.expired());  // the mixer still holds it

  render(600);  // both ended: the callback handed it back, render() released it
  EXPECT_TRUE(watch.expired());

  auto other = ramp(1000);
  std::weak_ptr<const Clip> watchOther = other;
  m().setClip(s, std::move(other));
  m().play(s);
  render(10);
  m().destroySource(s);
  render(10);
  EXPECT_TRUE(watchOther.expired());
}

// The callback on its own thread while the main thread plays, stops and drops clips: under ASan
// this finds any clip freed while the callback still reads it.
TEST_F(MixerTest, ClipsComeAndGoWhileAnotherThreadRenders) {
  Mixer mixer;
  std::vector<SourceId> sources;
  for (int i = 0; i < 8; ++i) sources.push_back(mixer.createSource());
  std::atomic<bool> running{true};
  std::thread callback([&] {
    std::vector<float> buffer(256 * 2);
    while (running.load()) mixer.render(buffer.data(), 256);
  });

  std::vector<std::weak_ptr<const Clip>> watched;
  for (int i = 0; i < 3000; ++i) {
    auto clip = ramp(50 + i % 400);
    watched.push_back(clip);
    SourceId s = sources[static_cast<std::size_t>(i) % sources.size()];
    mixer.setClip(s, clip);
    if (i % 3 == 0)
      mixer.playScheduled(s, mixer.dspTime() + 0.001);
    else
      mixer.play(s);
    if (i % 5 == 0) mixer.playOneShot(s, clip, 0.5f);
    if (i % 7 == 0) mixer.stop(s);
    mixer.collect();
  }
  running = false;
  callback.join();

  for (SourceId s : sources) mixer.destroySource(s);
  std::vector<float> buffer(256 * 2);
  mixer.render(buffer.data(), 256);
  mixer.collect();
  for (auto& w : watched) ASSERT_TRUE(w.expired());
}

}  // namespace
}  // namespace engine::audio
