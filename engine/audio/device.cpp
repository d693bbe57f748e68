// The null device and the SDL device.
#include "engine/audio/device.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "engine/core/log.h"

namespace engine::audio {

void NullDevice::update(double seconds) {
  mixer_->collect();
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
  mixer_->renderOnMainThread(buffer_.data(), frames);
  mixer_->collect();
  if (sink_) sink_(buffer_);
  return buffer_;
}

namespace {

class SdlDevice final : public Device {
 public:
  ~SdlDevice() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a running callback
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  static Result<std::unique_ptr<Device>> open(const HardwareOptions& options) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
      return fail(std::string("audio: cannot start SDL audio: ") + SDL_GetError());
    std::unique_ptr<SdlDevice> device(new SdlDevice);

    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = static_cast<Uint16>(std::clamp(options.bufferFrames, 64, 8192));
    want.callback = &SdlDevice::callback;
    want.userdata = device->mixer_.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to the card's own format behind the callback.
    device->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device->device_ == 0)
      return fail(std::string("audio: no output device: ") + SDL_GetError());
    log::info("audio: {} output, {} frames per buffer", SDL_GetCurrentAudioDriver(),
              static_cast<int>(have.samples));
    SDL_PauseAudioDevice(device->device_, 0);
    return std::unique_ptr<Device>(std::move(device));
  }

  bool hardware() const override { return true; }
  void update(double) override { mixer_->collect(); }

 private:
  SdlDevice() = default;

  static void SDLCALL callback(void* user, Uint8* stream, int bytes) {
    static_cast<Mixer*>(user)->render(reinterpret_cast<float*>(stream),
                                      bytes / static_cast<int>(sizeof(float) * kChannels));
  }

  SDL_AudioDeviceID device_ = 0;
};

}  // namespace

Result<std::unique_ptr<Device>> openHardwareDevice(const HardwareOptions& options) {
  return SdlDevice::open(options);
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
