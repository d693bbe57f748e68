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

// Builds an interleaved stereo clip by calling `left` and `right` once per frame: frame i fills
// samples 2i and 2i + 1. The right channel is silent by default, so a test can put a second sound
// there and tell the two apart in one mix.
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
  // The + 1 makes frame 0 audible. If the ramp began at 0, firstSound() would report each start
  // one frame late. Values stay below 1.0 up to 65535 frames, so one ramp alone never meets the
  // output clamp.
  return static_cast<float>(i + 1) / 65536.0f;
}
ClipPtr ramp(int frames) {
  return clipOf(frames, rampValue);
}
// No fade at either end: the first and the last frame are at full level, so a start, an end or a
// cut shows in the output as a step on an exact frame.
ClipPtr constant(int frames, float left, float right = 0) {
  return clipOf(
      frames, [=](int) { return left; }, [=](int) { return right; });
}

// Fixture around one device and its mixer. `out` keeps what render() produces from the first frame
// on, so an index into it is also a frame number on the audio clock. That holds as long as a test
// renders through render() and not through the device directly.
class MixerTest : public ::testing::Test {
 protected:
  Mixer& m() { return device.mixer(); }
  // Renders in blocks of `block` frames, keeping everything for inspection.
  void render(int frames, int block = 512) {
    // The last block takes what is left: 1200 frames in blocks of 128 are nine full blocks and one
    // of 48.
    while (frames > 0) {
      const int n = std::min(frames, block);
      auto s = device.render(n);
      out.insert(out.end(), s.begin(), s.end());
      frames -= n;
    }
  }
  // at() throws for a frame that was not rendered, so a test that looks too far fails instead of
  // reading beyond the buffer.
  float left(std::int64_t frame) const { return out.at(static_cast<std::size_t>(2 * frame)); }
  float right(std::int64_t frame) const { return out.at(static_cast<std::size_t>(2 * frame + 1)); }
  // Returns the first frame at or after `from` where either channel is not exactly zero, or -1 if
  // the rest is silent. The result counts from the start of `out`, not from `from`.
  std::int64_t firstSound(std::int64_t from = 0) const {
    for (std::int64_t f = from; 2 * f < static_cast<std::int64_t>(out.size()); ++f)
      if (left(f) != 0 || right(f) != 0) return f;
    return -1;
  }

  NullDevice device;
  std::vector<float> out;
};

struct ScheduleCase {
  // Becomes the suffix of the test's name, so it may hold just letters, digits and underscores.
  const char* name;
  double time;  // seconds on the audio clock
  int block;    // frames per render call
};

class ScheduledStartTest : public MixerTest, public ::testing::WithParamInterface<ScheduleCase> {};

// Runs once per case below. The ramp is compared sample for sample, so a start one frame off, a
// gap at a block border or a repeated frame fails.
TEST_P(ScheduledStartTest, FirstSampleLandsOnTheRoundedFrame) {
  const ScheduleCase& c = GetParam();
  SourceId s = m().createSource();
  m().setClip(s, ramp(2000));
  m().playScheduled(s, c.time);
  EXPECT_TRUE(m().isPlaying(s));  // waiting counts as playing, before the callback saw it

  // The start is rounded to the nearest frame, not cut down: 0.5 s + 0.49 frame is 24000.49 and
  // gives 24000, while 0.5 s + 0.51 frame gives 24001.
  const std::int64_t expected = std::llround(c.time * kSampleRate);
  // 3000 frames beyond the start cover the 2000 of the ramp and 1000 of silence, enough to see the
  // clip end and isPlaying() turn false.
  render(static_cast<int>(expected) + 3000, c.block);
  ASSERT_EQ(firstSound(), expected);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(left(expected + i), rampValue(i)) << i;
  EXPECT_EQ(left(expected + 2000), 0.0f);
  EXPECT_FALSE(m().isPlaying(s));
}

// With blocks of 512, frame 1023 is the last of the second block and 1024 the first of the third.
// The odd sizes move the start to other places in a block: 0.123456 s is frame 5926, inside the
// second block of 4000.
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
  // Moves the clock to 1000 first, so that the start asked for at frame 48 has already passed.
  render(1000);
  m().playScheduled(s, 0.001);  // frame 48, long gone
  render(100);
  EXPECT_EQ(firstSound(), 1000);
  EXPECT_EQ(left(1000), rampValue(0));

  // The ramp of 100 that began at 1000 ended at 1100, where the clock now stands. Playing the same
  // source again needs no new setClip() and fills 1100 to 1199.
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
  // Neither start has come when render(150) ends if the second call replaced the first. Had the
  // one at 100 survived, firstSound() would return 100.
  m().playScheduled(s, 200.0 / kSampleRate);
  render(150);
  m().play(s);  // restart at 150 replaces the start at 200
  render(600);
  EXPECT_EQ(firstSound(), 150);
  // Frame 50 of the ramp at output frame 200 proves that the start waiting there is gone; it would
  // have put frame 0 here. The restarted ramp runs from 150 to 449.
  EXPECT_EQ(left(200), rampValue(50));
  EXPECT_EQ(left(449), rampValue(299));
  EXPECT_EQ(left(450), 0.0f);
}

TEST_F(MixerTest, ScheduledEndCutsOnTheFrame) {
  SourceId s = m().createSource();
  m().setClip(s, ramp(1000));
  m().playScheduled(s, 100.0 / kSampleRate);
  // The end is exclusive: frame 299 still sounds, with clip frame 199, and frame 300 is silent.
  // The clip itself would have lasted until 1100, so the silence comes from the end time.
  m().setScheduledEndTime(s, 300.0 / kSampleRate);
  render(1200, 128);
  EXPECT_EQ(firstSound(), 100);
  EXPECT_EQ(left(299), rampValue(199));
  EXPECT_EQ(left(300), 0.0f);
  EXPECT_EQ(firstSound(300), -1);
  EXPECT_FALSE(m().isPlaying(s));
}

// The one-shots run from 100 to 300 and from 150 to 250 over a clip that goes on. The levels are
// sums of powers of two, which float holds exactly, so they can be compared with EXPECT_EQ.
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
  // The source never gets a clip of its own: a one-shot alone is enough to make isPlaying() true,
  // and its end after 300 frames makes it false again.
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
  // Starts at 1 because the marked one-shot already takes a place: the pool is now exactly full
  // and nothing has been dropped.
  for (int i = 1; i < Mixer::kMaxOneShots; ++i) m().playOneShot(s, constant(1000, 0.001f));
  render(10);
  EXPECT_EQ(right(5), 0.5f);
  // One more than the pool holds. The marked one-shot must give way, so the right channel falls
  // silent while the left now carries kMaxOneShots quiet ones.
  m().playOneShot(s, constant(1000, 0.001f));
  render(10);
  EXPECT_EQ(right(15), 0.0f);
  // Not exact, because 0.001 has no exact float value and the sum rounds. The tolerance is a
  // hundredth of one voice, so a missing or extra voice still fails.
  EXPECT_NEAR(left(15), 0.001f * Mixer::kMaxOneShots, 1e-5);
}

TEST_F(MixerTest, LoopWrapsWithoutAGap) {
  SourceId s = m().createSource();
  m().setClip(s, ramp(100));
  m().setLoop(s, true);
  m().play(s);
  // 37 does not divide 100, so the wraps fall at changing places inside a block. After 1050 frames
  // the eleventh pass is half done.
  render(1050, 37);
  for (int f = 0; f < 1050; ++f) ASSERT_EQ(left(f), rampValue(f % 100)) << f;
  EXPECT_TRUE(m().isPlaying(s));

  // The pass that began at frame 1000 plays to its end at 1099; turning the loop off does not cut
  // it.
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
  // Asked before another block is rendered: stop() shows at once on the main thread, for the state
  // and for the position.
  EXPECT_FALSE(m().isPlaying(s));
  EXPECT_EQ(m().playPosition(s), 0.0);
  // A single frame is enough, since stop() has no fade: 332 still holds clip plus one-shot, 0.25 +
  // 0.25, and 333 is zero.
  render(1);
  EXPECT_EQ(left(332), 0.5f);
  EXPECT_EQ(left(333), 0.0f);
  EXPECT_FALSE(m().isPlaying(s));
}

TEST_F(MixerTest, PlayPositionFollowsTheRenderedFrames) {
  SourceId s = m().createSource();
  m().setClip(s, ramp(48000));
  m().playScheduled(s, 0.25);
  // 0.25 s is frame 12000, so rendering stops just before the first frame of the clip and the
  // position is still 0. The next 4800 frames make it 0.1 s.
  render(12000);
  EXPECT_EQ(m().playPosition(s), 0.0);
  render(4800);
  EXPECT_DOUBLE_EQ(m().playPosition(s), 0.1);
}

// The music is on the left and the bells on the right, so each channel shows one source: the left
// must be silent during the pause while the right goes on.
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
  // The clock counts the 3000 paused frames too, while the music's position stays at 1000. That is
  // why clip frame 1000 comes out at output frame 4000.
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

// The pause begins 12000 frames before the start and lasts 6000, so the start moves from 24000 to
// 30000 and the end from 24200 to 30200. The clip has 500 frames, so the silence at 30200 comes
// from the end time.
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
  // The start is held and not lost: it happens on the first frame after the pause, 500, with the
  // top of the clip.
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
  // A silent source has nothing to glide from, so the first sample is already 0.5 × 0.5 = 0.25.
  m().setVolume(s, 0.5f);  // set while silent: applies from the first sample
  m().setClip(s, constant(48000, 0.5f));
  m().play(s);
  render(100);
  EXPECT_EQ(left(0), 0.25f);

  m().setVolume(s, 1.5f);  // clamped to 1
  EXPECT_EQ(m().volume(s), 1.0f);
  // The glide begins at frame 100 and takes kGainRampFrames; the extra 100 frames show the level
  // once it is steady.
  render(Mixer::kGainRampFrames + 100);
  // A glide: rising step by step, then exact.
  for (int f = 101; f < 100 + Mixer::kGainRampFrames; ++f) ASSERT_GE(left(f), left(f - 1)) << f;
  EXPECT_GT(left(100), 0.25f);
  EXPECT_LT(left(100 + Mixer::kGainRampFrames / 4), 0.5f);
  EXPECT_EQ(left(100 + Mixer::kGainRampFrames + 50), 0.5f);

  m().setMasterVolume(0.5f);
  m().playOneShot(s, constant(48000, 0.5f), 0.5f);
  render(Mixer::kGainRampFrames + 100);
  // 200 + kGainRampFrames frames were out before the master volume changed. Adding its ramp and 50
  // more lands in the steady last 100 frames, where clip and one-shot give (0.5 + 0.25) × 0.5 =
  // 0.375.
  const std::int64_t steady = 200 + 2 * Mixer::kGainRampFrames + 50;
  EXPECT_FLOAT_EQ(left(steady), (0.5f + 0.25f) * 0.5f);
  EXPECT_EQ(m().masterVolume(), 0.5f);
}

// Both sources add up to 1.5 on the left and -1.5 on the right, so the clamp is checked at either
// limit.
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
  // With each slot taken, createSource() reports failure through an invalid handle, which callers
  // have to check.
  EXPECT_FALSE(m().createSource().valid());

  m().destroySource(ids[3]);
  SourceId reused = m().createSource();
  ASSERT_TRUE(reused.valid());
  // The one free slot must be the one just given back, yet the new handle differs from the old. A
  // stale handle therefore cannot reach the slot's new owner.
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
  // Created before another block is rendered, so the old source's end and the new owner's start
  // are handled with no audio between them.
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
  // No block is rendered during these calls, so nothing drains the ring. The loop ends on 4999 % 7
  // = 1, a volume of 0.125. Hearing 0.25 at frame 0 shows that the last volume was neither lost
  // nor overtaken by play().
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
  // A weak pointer sees the clip without keeping it alive, so expired() tells whether the mixer
  // has let go.
  std::weak_ptr<const Clip> watch = clip;
  m().setClip(s, clip);
  m().play(s);
  m().playOneShot(s, clip);
  m().setClip(s, nullptr);
  // Gives up the test's last reference, after the source's own went with setClip(nullptr). The
  // playing clip and the one-shot now keep it alive, and both sound: twice the ramp.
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
  // Destroyed after 10 of 1000 frames, so this clip is released because of the cut and not because
  // it ended.
  m().destroySource(s);
  render(10);
  EXPECT_TRUE(watchOther.expired());
}

// The callback on its own thread while the main thread plays, stops and drops clips: under ASan
// this finds any clip freed while the callback still reads it.
TEST_F(MixerTest, ClipsComeAndGoWhileAnotherThreadRenders) {
  // A mixer of its own, without the device, so that the callback thread is the one that renders it
  // until the join.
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
    // 50 to 449 frames, so clips end at changing places in the blocks. The local pointer goes at
    // the end of each pass, leaving the mixer to decide when the clip is freed.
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
    // Releases on this thread the clips that the callback has finished with. The fixture's
    // render() is not used here, so the test has to call it itself.
    mixer.collect();
  }
  running = false;
  // The join must come before renderOnMainThread() below, or two threads would render the same
  // mixer at once.
  callback.join();

  for (SourceId s : sources) mixer.destroySource(s);
  std::vector<float> buffer(256 * 2);
  // Commands may still wait beyond the ring (the callback fell behind): all of them apply here.
  mixer.renderOnMainThread(buffer.data(), 256);
  mixer.collect();
  for (auto& w : watched) ASSERT_TRUE(w.expired());
}

// ---- buses, fades, ducking, limiter, tap ----

TEST_F(MixerTest, BusGainsScaleEveryKindOfSoundInOnePlace) {
  SourceId a = m().createSource();
  SourceId b = m().createSource();
  // `a` stays on its default bus and shows that the gain of bus 3 does not leak into other buses.
  m().setBus(b, 3);
  EXPECT_EQ(m().bus(b), 3);
  m().setBusGain(3, 0.5f);
  m().setBusGain(99, 0.1f);  // no such bus: ignored
  m().setClip(a, constant(1000, 0.25f));
  m().setClip(b, constant(1000, 0.25f));
  m().play(a);
  m().play(b);
  m().playOneShot(b, constant(1000, 0.5f));
  render(100);
  // a: 0.25; b: (0.25 + 0.5) × 0.5
  EXPECT_FLOAT_EQ(left(50), 0.25f + 0.375f);
  EXPECT_EQ(m().busGain(3), 0.5f);
  EXPECT_EQ(m().busGain(0), 1.0f);
}

TEST_F(MixerTest, FadeGlidesOverTheTimeAsked) {
  SourceId s = m().createSource();
  m().setClip(s, constant(48000, 0.5f));
  m().play(s);
  render(100);
  // The third argument is the length of the fade in seconds. It runs from frame 100 to 4900 in a
  // straight line: 0.25 at 2500, still about 0.01 at 4800, then exactly zero.
  m().setVolume(s, 0.0f, 0.1);  // 4800 frames
  render(6000);
  EXPECT_NEAR(left(100 + 2400), 0.25f, 0.001f);  // halfway
  EXPECT_GT(left(100 + 4700), 0.0f);
  EXPECT_EQ(left(100 + 4850), 0.0f);
  for (int f = 101; f < 100 + 4800; ++f) ASSERT_LE(left(f), left(f - 1)) << f;
}

// Adds steady music on the left that ducks under a voice bus. Its level of 0.5 times the depth of
// 0.25 gives 0.125 when fully down, so the left channel draws the curve of the ducking gain.
class DuckingTest : public MixerTest {
 protected:
  static constexpr int kMusic = 1, kVoice = 2;
  void SetUp() override {
    Mixer::Ducking d;
    // Keys and ducked are bit masks with one bit per bus number: bus 2 triggers the duck and bus 1
    // is turned down.
    d.keys = 1u << kVoice;
    d.ducked = 1u << kMusic;
    d.depth = 0.25f;
    d.attack = 0.05;  // 2400 frames
    d.hold = 0.1;     // 4800
    d.release = 0.1;  // 4800
    m().setDucking(d);
    music = m().createSource();
    m().setBus(music, kMusic);
    // Five seconds outlast the two that the tests render, so a drop on the left is the duck and
    // not the end of the clip.
    m().setClip(music, constant(5 * kSampleRate, 0.5f));
    m().play(music);
  }
  SourceId voiceAt(double seconds, int frames) {
    SourceId v = m().createSource();
    m().setBus(v, kVoice);
    m().setClip(v, constant(frames, 0.0f, 0.1f));  // on the right only: the left is the music
    m().playScheduled(v, seconds);
    return v;
  }
  SourceId music;
};

// The attack runs from 45600 to 48000, the voice to 57600, the hold to 62400 and the release to
// 67200. Going down ahead of the voice works because its start is scheduled and known in advance.
TEST_F(DuckingTest, AttackBeginsBeforeTheVoiceHoldsAfterItAndReleases) {
  voiceAt(1.0, 9600);  // 48000 … 57600
  render(2 * kSampleRate);
  EXPECT_FLOAT_EQ(left(48000 - 2400 - 10), 0.5f);  // untouched until the attack
  EXPECT_LT(left(48000 - 1200), 0.5f);
  EXPECT_NEAR(left(48000), 0.125f, 0.001f);          // down when the voice starts
  EXPECT_NEAR(left(57600 + 4700), 0.125f, 0.001f);   // held after its end
  EXPECT_GT(left(57600 + 4800 + 2400), 0.2f);        // releasing
  EXPECT_FLOAT_EQ(left(57600 + 4800 + 4900), 0.5f);  // back
}

TEST_F(DuckingTest, CloseVoicesKeepTheMusicDownBetweenThem) {
  voiceAt(1.0, 4800);
  // The voices fill 48000 to 52800 and 56640 to 61440. The gap of 3840 frames is below the hold of
  // 4800, so no release may begin; the loop below looks for the loudest music in that whole span.
  voiceAt(1.0 + 0.1 + 0.08, 4800);  // a gap of 0.08 s, shorter than the hold
  render(2 * kSampleRate);
  float highest = 0;
  for (int f = 48000; f < 48000 + 4800 + 3840 + 4800; ++f) highest = std::max(highest, left(f));
  EXPECT_NEAR(highest, 0.125f, 0.001f);
}

TEST_F(DuckingTest, AHeldVoiceDoesNotDuckAndOtherBusesAreUntouched) {
  SourceId other = m().createSource();
  m().setBus(other, 5);
  m().setClip(other, constant(kSampleRate, 0.0f, 0.3f));
  m().play(other);  // not a key: no duck
  render(4800);
  // Frame 4000 is past the 2400 frames of the attack, so a duck wrongly triggered by bus 5 would
  // be visible by now.
  EXPECT_FLOAT_EQ(left(4000), 0.5f);
  EXPECT_FLOAT_EQ(right(4000), 0.3f);
}

TEST_F(MixerTest, WithTheLimiterScheduledSoundsStillComeOutOnTheirFrameAndNeverOverTheCeiling) {
  m().setLimiter(true, {0.5f, 0.05});
  // The limiter delays the output by kDelay frames, yet firstSound() below still finds frame 1000:
  // the mixer makes up for the delay when it places scheduled sounds.
  EXPECT_EQ(m().outputDelay(), TruePeakLimiter::kDelay);
  SourceId a = m().createSource();
  SourceId b = m().createSource();
  m().setClip(a, constant(2000, 0.1f));
  m().setClip(b, constant(2000, 0.9f, -0.9f));
  m().playScheduled(a, 1000.0 / kSampleRate);
  // Starts long after `a` has ended at 3000, so the quiet sound is checked at its untouched level,
  // before there is anything to limit.
  m().playScheduled(b, 20000.0 / kSampleRate);
  render(30000, 333);
  EXPECT_EQ(firstSound(), 1000);
  EXPECT_FLOAT_EQ(left(1500), 0.1f);
  float peak = 0;
  for (float v : out) peak = std::max(peak, std::fabs(v));
  EXPECT_LE(peak, 0.5f + 1e-6f);
  // The lower bound catches a limiter that turns the sound down far more than the ceiling of 0.5
  // asks for.
  EXPECT_GT(peak, 0.45f);
}

// Records what a tap sees.
struct RecordingTap : Mixer::Tap {
  // Keeps the events in the order they arrive and counts the frames where buses 1 and 2 together
  // carry more than one sound. Two sounds on the same bus would count as an overlap too.
  void onBlock(const Mixer::TapBlock& b) override {
    for (const MixEvent& e : b.events) events.push_back(e);
    for (int f = 0; f < b.frames; ++f) {
      int speaking = 0;
      // The entry of a bus can be null, which counts as nothing sounding there; without the test
      // below it would be dereferenced.
      for (int bus : {1, 2})
        if (b.sounding[static_cast<std::size_t>(bus)])
          speaking += b.sounding[static_cast<std::size_t>(bus)][f];
      if (speaking > 1) ++overlapFrames;
    }
    frames += b.frames;
  }
  std::vector<MixEvent> events;
  int overlapFrames = 0;
  std::int64_t frames = 0;
};

TEST_F(MixerTest, TapSeesStartsEndsCutsAndOverlapsToTheFrame) {
  RecordingTap tap;
  m().setTap(&tap);
  SourceId a = m().createSource();
  SourceId b = m().createSource();
  m().setBus(a, 1);
  m().setBus(b, 2);
  m().setClip(a, constant(1000, 0.5f));
  m().setClip(b, constant(3000, 0.2f));
  m().playScheduled(a, 100.0 / kSampleRate);   // 100 … 1100, plays out
  m().playScheduled(b, 1000.0 / kSampleRate);  // overlaps a for 100 frames
  render(2000);
  m().stop(b);  // cut at 2000, 2000 frames short
  render(5000);
  // The tap is a local that goes before the fixture's mixer does, so it is detached first and no
  // pointer to it stays behind.
  m().setTap(nullptr);

  // Events of both sources come as one list ordered by frame: starts at 100 and 1000, the end at
  // 1100 and the cut at 2000.
  ASSERT_EQ(tap.events.size(), 4u);
  EXPECT_EQ(tap.events[0].kind, MixEvent::Kind::Start);
  EXPECT_EQ(tap.events[0].frame, 100);
  EXPECT_EQ(tap.events[0].bus, 1);
  EXPECT_EQ(tap.events[1].kind, MixEvent::Kind::Start);
  EXPECT_EQ(tap.events[1].frame, 1000);
  EXPECT_EQ(tap.events[2].kind, MixEvent::Kind::End);
  EXPECT_EQ(tap.events[2].frame, 1100);
  EXPECT_FLOAT_EQ(tap.events[2].level, 0.5f);  // the clip ends at full level: a click
  EXPECT_EQ(tap.events[3].kind, MixEvent::Kind::Cut);
  EXPECT_EQ(tap.events[3].frame, 2000);
  // `b` began at 1000 and has 3000 frames, so 1000 were heard and 2000 remain at the cut.
  EXPECT_EQ(tap.events[3].remaining, 2000);
  EXPECT_FLOAT_EQ(tap.events[3].level, 0.2f);
  EXPECT_EQ(tap.overlapFrames, 100);
  EXPECT_EQ(tap.frames, 7000);  // silence included: nothing was skipped
}

}  // namespace
}  // namespace engine::audio
