// Records the mix into a WAV file (48 kHz stereo, 32-bit float or 16-bit PCM). The sound streams
// into a temporary file beside the target; close() fixes up the header, flushes the file to disk
// and renames it over the target, so the target is only ever a whole WAV (an old one stays until
// then, and a recording that is never closed leaves no trace).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

#include "engine/core/result.h"

namespace engine::audio {

class WavRecorder {
 public:
  enum class Format { Float32, Pcm16 };

  static Result<std::unique_ptr<WavRecorder>> open(const std::filesystem::path& path,
                                                   Format format = Format::Float32);
  ~WavRecorder();  // without close(): the temporary file is removed
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;

  /// Appends interleaved stereo frames (main thread, e.g. from NullDevice::render). Samples are
  /// clipped to -1 … 1 for 16-bit. Fails on a write error, or when the file would pass the 4 GiB
  /// a WAV can describe; what was written before stays and close() still finishes it.
  Result<void> write(std::span<const float> interleavedStereo);
  /// Finishes the file and puts it in place. Calling it again does nothing.
  Result<void> close();

  std::int64_t frames() const { return frames_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  WavRecorder(std::filesystem::path path, std::filesystem::path temp, std::FILE* file,
              Format format);
  void discard();

  std::filesystem::path path_, temp_;
  std::FILE* file_ = nullptr;
  Format format_;
  std::int64_t frames_ = 0;
  bool full_ = false;
  bool failed_ = false;
};

}  // namespace engine::audio
