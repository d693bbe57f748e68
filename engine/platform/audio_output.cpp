// The sound card through SDL.
#include "engine/platform/audio_output.h"

#include <SDL.h>

#include <algorithm>

#include "engine/core/log.h"

namespace engine::platform {

namespace {

// Plays sound by letting SDL's audio thread pull float frames from a plain function pointer.
// open() checks the request, starts the audio subsystem, fills in the object and only then opens
// the device, which stays silent until the last step unpauses it. From then on pull() hands each
// buffer to the caller's callback. SDL keeps the object's raw address as user data, so the object
// sits on the heap and closes the device before its own memory goes.
class SdlAudioOutput final : public AudioOutput {
 public:
  ~SdlAudioOutput() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a running callback
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  static Result<std::unique_ptr<AudioOutput>> open(const AudioSpec& spec, AudioCallback callback,
                                                   void* user) {
    if (!callback) return fail("audio: no callback");
    if (spec.sampleRate <= 0 || spec.channels <= 0 || spec.channels > 8)
      return fail("audio: bad output format");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
      return fail(std::string("audio: cannot start SDL audio: ") + SDL_GetError());
    // From here each early return destroys `out`, whose destructor balances SDL_InitSubSystem;
    // device_ is still 0 then, so no device is closed.
    std::unique_ptr<SdlAudioOutput> out(new SdlAudioOutput);
    out->callback_ = callback;
    out->user_ = user;
    out->spec_ = spec;

    SDL_AudioSpec want{};
    want.freq = spec.sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(spec.channels);
    // SDL holds the buffer size in 16 bits; clamping first keeps the cast from wrapping, so 100000
    // becomes 8192 and 0 becomes 64.
    want.samples = static_cast<Uint16>(std::clamp(spec.bufferFrames, 64, 8192));
    want.callback = &SdlAudioOutput::pull;
    want.userdata = out.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to the card's own format behind the callback.
    out->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (out->device_ == 0) return fail(std::string("audio: no output device: ") + SDL_GetError());
    out->spec_.bufferFrames = have.samples;
    const char* driver = SDL_GetCurrentAudioDriver();
    out->driver_ = driver ? driver : "";
    log::info("audio: {} output, {} frames per buffer", out->driver_, out->spec_.bufferFrames);
    // SDL opens devices paused, so pull() cannot run before this call and finds spec_ and driver_
    // complete.
    SDL_PauseAudioDevice(out->device_, 0);
    return std::unique_ptr<AudioOutput>(std::move(out));
  }

  const AudioSpec& spec() const override { return spec_; }
  const std::string& driver() const override { return driver_; }

 private:
  SdlAudioOutput() = default;

  static void SDLCALL pull(void* self, Uint8* stream, int bytes) {
    auto* out = static_cast<SdlAudioOutput*>(self);
    // SDL counts bytes, the callback counts frames: with 2 channels a frame is 8 bytes, so 4096
    // bytes are 512 frames.
    const int frameBytes = static_cast<int>(sizeof(float)) * out->spec_.channels;
    out->callback_(out->user_, reinterpret_cast<float*>(stream), bytes / frameBytes);
  }

  AudioCallback callback_ = nullptr;
  void* user_ = nullptr;
  AudioSpec spec_;
  std::string driver_;
  SDL_AudioDeviceID device_ = 0;
};

}  // namespace

Result<std::unique_ptr<AudioOutput>> openAudioOutput(const AudioSpec& spec, AudioCallback callback,
                                                     void* user) {
  return SdlAudioOutput::open(spec, callback, user);
}

}  // namespace engine::platform
