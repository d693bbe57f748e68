// SDL's band-limited resampler fed a piece at a time: interleaved stereo floats at one rate in,
// the mixer's rate out. Whole clips and streams share it. Internal to engine/audio.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/result.h"

struct _SDL_AudioStream;

namespace engine::audio::detail {

class Resampler {
 public:
  static Result<std::unique_ptr<Resampler>> open(int rate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  /// The exact output length of `frames` input frames.
  std::int64_t outputFrames(std::int64_t frames) const;
  /// Takes `frames` frames in (at most 65536 at a time); false when SDL fails (see error()).
  bool put(const float* stereo, int frames);
  /// After the last put(): SDL holds back the end of the input even when flushed, so silence is
  /// pushed after the sound before the flush (the caller cuts the output to its exact length).
  bool finish();
  /// Up to `maxFrames` frames of output so far; returns how many.
  int get(float* out, int maxFrames);
  std::string error() const;

 private:
  explicit Resampler(int rate, _SDL_AudioStream* stream) : rate_(rate), stream_(stream) {}
  int rate_;
  _SDL_AudioStream* stream_;
};

}  // namespace engine::audio::detail
