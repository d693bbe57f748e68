// Audio output devices. Both own a Mixer and differ only in who calls its render():
// - the hardware device (the platform's audio output, 48 kHz float stereo, a small buffer): the
//   sound card's callback;
// - the null device (headless runs, tests, or no sound card): the main thread, explicitly, so the
//   audio clock follows simulated time exactly and the mix can be recorded.
// Streamed sounds are decoded in update(), on the main thread: the sound card's device decodes
// at most a budget of frames per update (a frame of the app), so that no frame decodes for long;
// the null device decodes just before it renders, as much as the rendering needs, unless it is
// given a budget too (to play as the sound card would). Either way the sound is the same as long
// as the decoding keeps up.
// The sound card is opened only for a hardware device.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/audio/mixer.h"
#include "engine/core/result.h"

namespace engine::audio {

class Device {
 public:
  virtual ~Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  Mixer& mixer() { return *mixer_; }
  const Mixer& mixer() const { return *mixer_; }
  /// The audio clock: seconds of sound the device has consumed.
  double dspTime() const { return mixer_->dspTime(); }

  /// True when a sound card drives the clock.
  virtual bool hardware() const = 0;
  /// Main thread, once a frame, with the seconds passed since the device opened (real time or
  /// simulated). Releases the clips the mixer is done with and decodes streamed sound ahead; the
  /// null device also renders up to `seconds`, so its clock keeps pace with the frames.
  virtual void update(double seconds) = 0;

  /// Frames of streamed sound decoded per update() at most; 0: as many as the rendering needs.
  void setStreamBudget(std::int64_t frames) { streamBudget_ = std::max<std::int64_t>(frames, 0); }
  std::int64_t streamBudget() const { return streamBudget_; }

 protected:
  Device() : mixer_(std::make_unique<Mixer>()) {}
  std::unique_ptr<Mixer> mixer_;
  std::int64_t streamBudget_ = 0;
};

class NullDevice final : public Device {
 public:
  /// Receives every rendered block (interleaved stereo), e.g. for a WavRecorder.
  using Sink = std::function<void(std::span<const float>)>;

  NullDevice() = default;
  bool hardware() const override { return false; }
  /// Renders until the clock reaches frame round(seconds × 48000), at most a second per block.
  void update(double seconds) override;

  /// Mixes the next `frames` frames, hands them to the sink and returns them (valid until the
  /// next call). The clock advances by exactly `frames`. Without a stream budget the streams are
  /// decoded before each second of it.
  std::span<const float> render(int frames);
  void setSink(Sink sink) { sink_ = std::move(sink); }

 private:
  std::vector<float> buffer_;
  Sink sink_;
};

/// Frames of streamed sound the sound card's device decodes per update: a third of a second of
/// sound, about half a millisecond of decoding, twenty times what a frame at 60 Hz plays.
inline constexpr std::int64_t kDefaultStreamBudget = 16384;

struct HardwareOptions {
  /// Frames per callback: the latency of a play() and the step of the clock.
  int bufferFrames = 512;
  /// Frames of streamed sound decoded per update() at most.
  std::int64_t streamBudget = kDefaultStreamBudget;
};

/// Opens the default output (48 kHz, float, stereo).
Result<std::unique_ptr<Device>> openHardwareDevice(const HardwareOptions& options = {});

enum class Output { Null, Hardware };
/// Output::Hardware opens the sound card and, when there is none, falls back to a null device
/// with a log line (update() then keeps its clock on the frame time). Output::Null never touches
/// the sound card.
std::unique_ptr<Device> openDevice(Output output, const HardwareOptions& options = {});

}  // namespace engine::audio
