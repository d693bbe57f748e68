// Devices: the null device keeps its clock on the time it is given and hands its blocks to a
// sink; the SDL device runs the same mixer from the sound card's callback (here SDL's silent
// "dummy" driver) and a missing sound card falls back to the null device.
#include "engine/audio/device.h"

#include "engine/audio/clip.h"
#include "engine/audio/mixer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace engine::audio {
namespace {

TEST(NullDeviceTest, UpdateRendersUpToTheGivenTimeAndFeedsTheSink) {
  NullDevice device;
  std::int64_t received = 0;
  device.setSink([&](std::span<const float> block) {
    received += static_cast<std::int64_t>(block.size() / kChannels);
  });
  EXPECT_FALSE(device.hardware());

  // 60 frames a second do not divide 48 kHz evenly only when rounded carelessly.
  for (int frame = 1; frame <= 600; ++frame) device.update(frame / 60.0);
  EXPECT_EQ(device.mixer().dspFrames(), 480000);
  EXPECT_EQ(received, 480000);

  device.update(9.0);  // backwards: nothing
  device.update(10.0 + 0.4 / kSampleRate);
  EXPECT_EQ(device.mixer().dspFrames(), 480000);
  device.update(12.5);  // a long jump, in blocks of at most a second
  EXPECT_EQ(device.mixer().dspFrames(), 600000);
  EXPECT_DOUBLE_EQ(device.dspTime(), 12.5);
}

// Without a listener the null device skips mixing silence; a clip scheduled after such a stretch
// still starts on its very sample, and one playing is mixed as ever.
TEST(NullDeviceTest, SilenceNobodyHearsIsSkippedWithoutLosingTheSchedule) {
  NullDevice device;
  device.update(10.0);
  EXPECT_EQ(device.mixer().dspFrames(), 480000);

  std::vector<float> pulse(2 * 10, 0.5f);
  auto clip = makeClip("pulse", pulse, 2, kSampleRate);
  ASSERT_TRUE(clip.ok());
  Mixer& mixer = device.mixer();
  SourceId source = mixer.createSource();
  mixer.setClip(source, clip.value());
  mixer.playScheduled(source, 12.5);
  device.update(12.0);  // waiting for its start: mixed, not skipped

  std::int64_t firstLoud = -1;
  std::int64_t frame = device.mixer().dspFrames();
  device.setSink([&](std::span<const float> block) {
    for (std::size_t i = 0; i < block.size(); i += kChannels, ++frame)
      if (firstLoud < 0 && block[i] != 0.0f) firstLoud = frame;
  });
  device.update(13.0);
  EXPECT_EQ(firstLoud, 600000);
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(HardwareDeviceTest, SoundCardCallbackDrivesTheClockAndTheMix) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  auto device = openDevice(Output::Hardware, {.bufferFrames = 256});
  ASSERT_TRUE(device->hardware()) << "SDL's dummy audio driver is missing";
  Mixer& m = device->mixer();
  SourceId s = m.createSource();
  m.setClip(s, std::make_shared<const Clip>("blip", std::vector<float>(2 * 480, 0.1f)));
  m.playScheduled(s, device->dspTime() + 0.01);
  EXPECT_TRUE(m.isPlaying(s));

  // Real time passes here: wait (bounded) until the callback has played the clip through.
  for (int i = 0; i < 300 && (m.isPlaying(s) || device->dspTime() < 0.05); ++i) {
    SDL_Delay(10);
    device->update(0);
  }
  EXPECT_GE(device->dspTime(), 0.05);
  EXPECT_FALSE(m.isPlaying(s));
}

TEST(HardwareDeviceTest, NoSoundCardFallsBackToTheNullDevice) {
  ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  EXPECT_FALSE(openHardwareDevice());
  auto device = openDevice(Output::Hardware);
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(device->hardware());
  device->update(0.5);
  EXPECT_DOUBLE_EQ(device->dspTime(), 0.5);
}

}  // namespace
}  // namespace engine::audio
