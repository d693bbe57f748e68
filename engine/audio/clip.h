// Audio clips: decoded sound in the mixer's own format (float, interleaved stereo, 48 kHz), so
// that the audio callback only adds samples. Clips never change after loading and are shared
// (ClipPtr): the callback reads them without locks while the main thread may drop its copy.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace engine::audio {

inline constexpr int kSampleRate = 48000;
inline constexpr int kChannels = 2;
/// Longer sounds are refused at load: a hostile file could otherwise decode to gigabytes.
inline constexpr double kMaxClipSeconds = 30 * 60;

class Clip {
 public:
  /// `samples`: interleaved stereo at kSampleRate (an odd trailing sample is dropped).
  Clip(std::string name, std::vector<float> samples);

  const std::string& name() const { return name_; }
  /// Interleaved stereo, 2 × frames() values.
  std::span<const float> samples() const { return samples_; }
  std::size_t frames() const { return samples_.size() / kChannels; }
  /// Length in seconds.
  double length() const { return static_cast<double>(frames()) / kSampleRate; }

 private:
  std::string name_;
  std::vector<float> samples_;
};

using ClipPtr = std::shared_ptr<const Clip>;

/// A clip from interleaved PCM of 1 or 2 channels at any rate from 1 kHz to 384 kHz: mono is
/// copied to both sides, another rate is resampled to 48 kHz (band-limited sinc interpolation).
/// Samples that are not finite become silence.
Result<ClipPtr> makeClip(std::string name, std::span<const float> interleaved, int channels,
                         int sampleRate);

/// WAV: PCM of 8, 16, 24 or 32 bits, or 32-bit float, 1 or 2 channels (also in the extensible
/// header). Malformed or truncated files fail with a message naming the clip.
Result<ClipPtr> decodeWav(std::string_view bytes, std::string name);
/// Ogg Vorbis, mono or stereo.
Result<ClipPtr> decodeOgg(std::string_view bytes, std::string name);
/// Either format, told apart by the bytes ("RIFF" or "OggS"), so bundles can hand over bytes.
Result<ClipPtr> decodeClip(std::string_view bytes, std::string name);
/// Reads and decodes a file; the clip is named after the file without its extension.
Result<ClipPtr> loadClip(const std::filesystem::path& path);

/// Encodes interleaved PCM (1 or 2 channels) to Ogg Vorbis in memory, variable bit rate of
/// `quality` (-0.1 … 1). The app only plays Ogg; this makes material for tests, benchmarks and
/// tools.
Result<std::string> encodeOgg(std::span<const float> interleaved, int channels, int sampleRate,
                              float quality = 0.4f);

}  // namespace engine::audio
