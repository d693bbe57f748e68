// The sound card: a stream of interleaved float frames pulled by the system's audio thread. What
// fills it (the mixer) lives in engine/audio; this is only the device.
#pragma once

#include <memory>
#include <string>

#include "engine/core/result.h"

namespace engine::platform {

struct AudioSpec {
  int sampleRate = 48000;
  int channels = 2;
  /// Frames per callback: the latency of a sound started and the step of the audio clock.
  int bufferFrames = 512;
};

/// Fills `frames` frames of `channels` interleaved floats. Runs on the audio thread: it must not
/// lock or allocate.
using AudioCallback = void (*)(void* user, float* out, int frames);

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  /// The spec the device runs at (the buffer may differ from the one asked for).
  virtual const AudioSpec& spec() const = 0;
  /// "pulseaudio", "alsa", ...
  virtual const std::string& driver() const = 0;

 protected:
  AudioOutput() = default;
};

/// Opens the default output and starts calling `callback` at once; the device converts to the
/// card's own format behind it. Closing (destroying) waits for a running callback.
Result<std::unique_ptr<AudioOutput>> openAudioOutput(const AudioSpec& spec, AudioCallback callback,
                                                     void* user);

}  // namespace engine::platform
