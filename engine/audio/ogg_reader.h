// Ogg Vorbis read from memory a slice at a time (libvorbisfile): what decoding a whole clip and
// streaming a long sound share, so that both give the very same samples. Internal to engine/audio.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/byte_source.h"
#include "engine/core/result.h"

namespace engine::audio::detail {

class OggReader {
 public:
  /// Opens the stream in `bytes`, which must outlive the reader. Mono or stereo Vorbis at 1 kHz to
  /// 384 kHz; errors name the clip.
  static Result<std::unique_ptr<OggReader>> open(std::string_view bytes, const std::string& name);
  /// Opens the stream read in place from `source`, which must outlive the reader; a failed read
  /// of it is an error of the stream.
  static Result<std::unique_ptr<OggReader>> open(ByteSource& source, const std::string& name);
  ~OggReader();
  OggReader(const OggReader&) = delete;
  OggReader& operator=(const OggReader&) = delete;

  int rate() const { return rate_; }
  /// The frames the stream says it holds, at its own rate; -1 when it does not say.
  std::int64_t frames() const { return frames_; }
  /// Up to `maxFrames` frames of interleaved stereo at the stream's rate (mono on both sides,
  /// samples that are not finite as silence); 0 at the end. An error for a damaged stream or a
  /// change of format midway. A gap in the stream is skipped.
  Result<int> read(float* out, int maxFrames);

 private:
  struct State;
  explicit OggReader(std::unique_ptr<State> state);
  static Result<std::unique_ptr<OggReader>> start(std::unique_ptr<State> state,
                                                  const std::string& name);
  Error failure(std::string_view what) const;
  std::unique_ptr<State> state_;
  int rate_ = 0;
  int channels_ = 0;
  std::int64_t frames_ = -1;
  std::string name_;
};

/// The rates a clip may come at.
inline constexpr int kMinRate = 1000;
inline constexpr int kMaxRate = 384000;

}  // namespace engine::audio::detail
