// The null device and the sound card.
#include "engine/audio/device.h"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "engine/core/log.h"
#include "engine/platform/audio_output.h"

namespace engine::audio {

// Drives a Mixer from one of two clocks. The null device renders on the main thread, either in
// update() until the mixer's clock reaches the given time or directly through render(), and passes
// the result to its sink. The hardware device gives the platform output a raw pointer to its
// mixer, so the mix is pulled on another thread while update() collects what the mixer returns and
// decodes streams. openDevice() chooses between them and turns a failed hardware open into a null
// device.
void NullDevice::update(double seconds) {
  mixer_->collect();
  if (streamBudget_ > 0) mixer_->feedStreams(streamBudget_);
  if (!std::isfinite(seconds)) return;
  const std::int64_t target = std::llround(std::clamp(seconds, 0.0, 1e12) * kSampleRate);
  for (std::int64_t now = mixer_->dspFrames(); now < target; now = mixer_->dspFrames()) {
    const int frames = static_cast<int>(std::min<std::int64_t>(target - now, kSampleRate));
    // Silence nobody listens to needs no mixing: headless runs spend most of their time there.
    if (!sink_ && mixer_->advanceIfSilentOnMainThread(frames)) continue;
    render(frames);
  }
}

std::span<const float> NullDevice::render(int frames) {
  frames = std::max(frames, 0);
  buffer_.resize(static_cast<std::size_t>(frames) * kChannels);
  // A second at a time, well inside what a stream's ring holds.
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, kSampleRate);
    // Without a budget update() decodes nothing beforehand, so the streams are topped up here for
    // the second about to be mixed.
    if (streamBudget_ == 0) mixer_->feedStreams(Mixer::kUnlimited);
    mixer_->renderOnMainThread(buffer_.data() + static_cast<std::ptrdiff_t>(done) * kChannels, n);
    done += n;
  }
  mixer_->collect();
  if (sink_) sink_(buffer_);
  return buffer_;
}

namespace {

// The sound card pulls the mix on its own thread.
class HardwareDevice final : public Device {
 public:
  static Result<std::unique_ptr<Device>> open(const HardwareOptions& options) {
    std::unique_ptr<HardwareDevice> device(new HardwareDevice);
    platform::AudioSpec spec;
    spec.sampleRate = kSampleRate;
    spec.channels = kChannels;
    spec.bufferFrames = options.bufferFrames;
    auto output = platform::openAudioOutput(spec, &HardwareDevice::pull, device->mixer_.get());
    if (!output) return output.error();
    device->output_ = std::move(output).value();
    device->setStreamBudget(options.streamBudget);
    return std::unique_ptr<Device>(std::move(device));
  }

  bool hardware() const override { return true; }
  void update(double) override {
    mixer_->collect();
    // A budget of 0 stands for no limit and has to be translated: feedStreams(0) would leave its
    // loop at once and decode nothing.
    mixer_->feedStreams(streamBudget_ > 0 ? streamBudget_ : Mixer::kUnlimited);
  }

 private:
  HardwareDevice() = default;

  static void pull(void* mixer, float* out, int frames) {
    static_cast<Mixer*>(mixer)->render(out, frames);
  }

  // As a member of the derived class this is destroyed before the base's mixer_, which the
  // callback reaches through a raw pointer.
  std::unique_ptr<platform::AudioOutput> output_;
};

}  // namespace

Result<std::unique_ptr<Device>> openHardwareDevice(const HardwareOptions& options) {
  return HardwareDevice::open(options);
}

std::unique_ptr<Device> openDevice(Output output, const HardwareOptions& options) {
  if (output == Output::Hardware) {
    auto device = openHardwareDevice(options);
    if (device) return std::move(device.value());
    log::warn("{}; sound is off", device.message());
  }
  return std::make_unique<NullDevice>();
}

}  // namespace engine::audio
