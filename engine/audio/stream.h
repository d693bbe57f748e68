// Streamed sound: long sounds (songs) play while they are decoded, so that no frame decodes a
// whole song and only a few seconds of one are ever held as samples.
//
// - A StreamSource is what can be played streamed, any number of times: an Ogg Vorbis file kept
//   encoded in memory or read in place where it is stored, or a decoded clip, either of them
//   possibly played faster or slower. It knows its exact length before anything is decoded, so that
//   the next sound can be scheduled on the sample it ends.
// - A Decoder reads a source from its start in slices of any size, in the mixer's format; the
//   samples are the same however the reads are sliced.
// - A Stream is one playing of a source: a ring of decoded frames ahead of the play position.
//   The main thread fills it (fill(), within a budget of frames); the audio callback reads it
//   without locks or allocation. A frame that is not decoded when it is due sounds as silence and
//   the play position moves on regardless, so a stream that was starved goes on in time with
//   its schedule, never behind it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/clip.h"
#include "engine/core/byte_source.h"
#include "engine/core/result.h"

namespace engine::audio {

namespace detail {
class Resampler;
/// A source's own sound at its own rate, stereo; internal.
class Pcm {
 public:
  virtual ~Pcm() = default;
  /// Up to `maxFrames` frames; 0 at the end; an error for a damaged stream.
  virtual Result<int> read(float* out, int maxFrames) = 0;
};
/// Where a source's sound comes from; internal.
class Origin {
 public:
  virtual ~Origin() = default;
  virtual Result<std::unique_ptr<Pcm>> open() const = 0;
  /// Memory it holds (the encoded file, or the decoded samples).
  virtual std::size_t bytes() const = 0;
};
}  // namespace detail

class Decoder;

class StreamSource {
 public:
  StreamSource(std::string name, std::shared_ptr<const detail::Origin> origin, int rate,
               std::int64_t nativeFrames);

  const std::string& name() const { return name_; }
  /// Exact length in frames at kSampleRate.
  std::int64_t frames() const { return frames_; }
  double length() const { return static_cast<double>(frames_) / kSampleRate; }
  /// Memory the source itself holds (none for a file read in place); shared with the sources
  /// made from it by playedAt().
  std::size_t bytes() const { return origin_->bytes(); }
  /// A decoder from the start.
  Result<std::unique_ptr<Decoder>> open() const;

 private:
  friend Result<std::shared_ptr<const StreamSource>> playedAt(
      const std::shared_ptr<const StreamSource>& source, double speed, std::string name);
  std::string name_;
  std::shared_ptr<const detail::Origin> origin_;
  int rate_;
  std::int64_t nativeFrames_;
  std::int64_t frames_;
};

using StreamSourcePtr = std::shared_ptr<const StreamSource>;

/// Ogg Vorbis, mono or stereo, kept encoded; its headers are read (and checked) here.
Result<StreamSourcePtr> streamOgg(std::string bytes, std::string name);
/// Ogg Vorbis read in place from `source` as it plays (the source is shared by every playing);
/// its headers are read (and checked) here.
Result<StreamSourcePtr> streamOgg(ByteSourcePtr source, std::string name);
/// A decoded clip, read from memory.
StreamSourcePtr streamClip(ClipPtr clip);
/// Either format, told apart by the bytes: Ogg kept encoded, WAV decoded at once (it is not
/// compressed anyway).
Result<StreamSourcePtr> streamBytes(std::string bytes, std::string name);
/// The same for bytes read in place: Ogg stays where it is, WAV is read and decoded at once.
Result<StreamSourcePtr> streamBytes(ByteSourcePtr source, std::string name);
/// `source` played `speed` times as fast under another name: resampled, so its pitch moves too.
Result<StreamSourcePtr> playedAt(const StreamSourcePtr& source, double speed, std::string name);

/// Main thread only.
class Decoder {
 public:
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  std::int64_t frames() const { return frames_; }
  std::int64_t position() const { return position_; }
  /// Writes the next min(maxFrames, frames() − position()) frames of interleaved stereo to `out`
  /// and returns how many. A damaged stream goes on as silence to its length (see error()).
  int read(float* out, int maxFrames);
  /// Why the sound ended before its length, or "".
  const std::string& error() const { return error_; }

 private:
  friend class StreamSource;
  Decoder(std::string name, std::unique_ptr<detail::Pcm> pcm, std::int64_t frames);
  int pull(float* out, int maxFrames);
  int pullResampled(float* out, int maxFrames);
  void failed(std::string why);

  std::string name_;
  std::unique_ptr<detail::Pcm> pcm_;
  std::unique_ptr<detail::Resampler> resampler_;
  std::vector<float> piece_;  // input on its way to the resampler
  std::int64_t frames_ = 0;
  std::int64_t position_ = 0;
  bool ended_ = false;     // the source has nothing more
  bool finished_ = false;  // the resampler has been flushed
  std::string error_;
};

class Stream {
 public:
  /// A playing of `source` from its start, holding at most `ringFrames` decoded frames ahead.
  static Result<std::shared_ptr<Stream>> open(const StreamSource& source, std::int64_t ringFrames);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  const std::string& name() const { return name_; }
  std::int64_t frames() const { return frames_; }
  std::int64_t ringFrames() const { return capacity_; }

  // ---- main thread ----

  /// Decodes up to `budgetFrames` frames into the ring, as far as it has room. Frames the play
  /// position has already passed are decoded and dropped first. Returns the frames decoded.
  std::int64_t fill(std::int64_t budgetFrames);
  /// Frames decoded from the start.
  std::int64_t decodedFrames() const { return written_.load(std::memory_order_relaxed); }
  /// Frames decoded ahead of the play position.
  std::int64_t bufferedFrames() const;
  /// The play position, as of the last mixed block.
  std::int64_t playedFrames() const { return read_.load(std::memory_order_acquire); }
  /// Whether fill() has nothing to do now: the ring is full or the sound decoded to its end.
  bool satisfied() const;
  /// Frames that sounded as silence because they had not been decoded in time.
  std::int64_t missedFrames() const { return missed_.load(std::memory_order_acquire); }
  /// Memory the playing holds (its ring and decoder), the source's own bytes not counted.
  std::size_t bytes() const;
  /// The source's own bytes, which the playing keeps alive.
  std::size_t sourceBytes() const { return sourceBytes_; }
  /// Why the sound ended before its length, or "".
  const std::string& error() const { return decoder_->error(); }

  // ---- audio thread ----

  /// Adds frames [from, from + frames) of the sound into `mix` (interleaved stereo) as far as
  /// they are decoded; returns how many were (the rest stays as it was: silence).
  int mixInto(float* mix, std::int64_t from, int frames) const;
  /// The larger side of a decoded frame, 0 for one that is not.
  float level(std::int64_t frame) const;
  /// The sound has played up to `position`, `missed` more of its frames as silence.
  void played(std::int64_t position, std::int64_t missed);

 private:
  Stream(std::string name, std::unique_ptr<Decoder> decoder, std::int64_t ringFrames,
         std::size_t sourceBytes);
  bool decoded(std::int64_t frame) const;

  std::string name_;
  std::unique_ptr<Decoder> decoder_;
  std::int64_t frames_ = 0;
  std::int64_t capacity_ = 0;
  std::size_t sourceBytes_ = 0;
  // Left uninitialised: only decoded frames are ever read, and the pages are touched as the
  // decoding reaches them, not all in the frame that opens the stream.
  std::unique_ptr<float[]> ring_;
  std::vector<float> scratch_;  // frames decoded only to be dropped
  std::atomic<std::int64_t> written_{0};
  std::atomic<std::int64_t> read_{0};
  std::atomic<std::int64_t> missed_{0};
  static_assert(std::atomic<std::int64_t>::is_always_lock_free);
};

using StreamPtr = std::shared_ptr<Stream>;

}  // namespace engine::audio
