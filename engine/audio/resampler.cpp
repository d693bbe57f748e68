// The resampler on SDL_AudioStream.
#include "engine/audio/resampler.h"

#include <SDL.h>

#include <cmath>
#include <vector>

#include "engine/audio/clip.h"

namespace engine::audio::detail {

// Converts interleaved stereo floats from one rate to kSampleRate through an SDL_AudioStream,
// which the Resampler owns and frees. Input goes in by put(), and get() may take output between
// the pieces; finish() follows the last put(), after which get() is called until it returns 0. The
// padding from finish() comes out too, so outputFrames() tells where the sound ends.
Result<std::unique_ptr<Resampler>> Resampler::open(int rate) {
  SDL_AudioStream* stream =
      SDL_NewAudioStream(AUDIO_F32SYS, kChannels, rate, AUDIO_F32SYS, kChannels, kSampleRate);
  if (!stream) return fail(std::string("cannot resample: ") + SDL_GetError());
  return std::unique_ptr<Resampler>(new Resampler(rate, stream));
}

Resampler::~Resampler() {
  SDL_FreeAudioStream(stream_);
}

// Rounds to the nearest frame, halves upwards: at twice kSampleRate, 3 frames give 1.5 and so 2.
std::int64_t Resampler::outputFrames(std::int64_t frames) const {
  return std::llround(static_cast<double>(frames) * kSampleRate / rate_);
}

bool Resampler::put(const float* stereo, int frames) {
  if (frames <= 0) return true;
  return SDL_AudioStreamPut(stream_, stereo,
                            frames * kChannels * static_cast<int>(sizeof(float))) == 0;
}

bool Resampler::finish() {
  // A tenth of a second plus 4096 frames: 8506 at 44100 Hz.
  const std::vector<float> silence(static_cast<std::size_t>(rate_ / 10 + 4096) * kChannels, 0.0f);
  return SDL_AudioStreamPut(stream_, silence.data(),
                            static_cast<int>(silence.size() * sizeof(float))) == 0 &&
         SDL_AudioStreamFlush(stream_) == 0;
}

int Resampler::get(float* out, int maxFrames) {
  constexpr int kFrameBytes = kChannels * static_cast<int>(sizeof(float));
  int done = 0;
  while (done < maxFrames) {
    const int available = SDL_AudioStreamAvailable(stream_) / kFrameBytes;
    // Less than a whole frame counts as nothing, so a short result means that no more output is
    // ready yet.
    if (available <= 0) break;
    const int want = std::min(available, maxFrames - done);
    const int got = SDL_AudioStreamGet(stream_, out + static_cast<std::ptrdiff_t>(done) * kChannels,
                                       want * kFrameBytes);
    if (got <= 0) break;
    done += got / kFrameBytes;
  }
  return done;
}

std::string Resampler::error() const {
  return SDL_GetError();
}

}  // namespace engine::audio::detail
