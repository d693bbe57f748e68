// Stream sources, their decoders and the ring a playing is read from.
#include "engine/audio/stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include <fmt/core.h>

#include "engine/audio/ogg_reader.h"
#include "engine/audio/resampler.h"

namespace engine::audio {
namespace {

// Input handed to the resampler at a time: small enough that a read of a few frames never
// decodes much more than it needs.
constexpr int kPiece = 4096;

// A sound that is not Ogg is decoded whole: half an hour of 16-bit stereo and some room.
constexpr std::uint64_t kMaxWholeBytes = 384ull << 20;

class OggPcm final : public detail::Pcm {
 public:
  OggPcm(std::shared_ptr<const void> input, std::unique_ptr<detail::OggReader> reader)
      : input_(std::move(input)), reader_(std::move(reader)) {}
  Result<int> read(float* out, int maxFrames) override { return reader_->read(out, maxFrames); }
  std::int64_t frames() const { return reader_->frames(); }
  int rate() const { return reader_->rate(); }

 private:
  std::shared_ptr<const void> input_;  // outlives the reader
  std::unique_ptr<detail::OggReader> reader_;
};

// The encoded file in memory, or read in place from where it is kept.
class OggOrigin final : public detail::Origin {
 public:
  OggOrigin(std::shared_ptr<const std::string> bytes, std::string name)
      : bytes_(std::move(bytes)), name_(std::move(name)) {}
  OggOrigin(ByteSourcePtr source, std::string name)
      : source_(std::move(source)), name_(std::move(name)) {}
  Result<std::unique_ptr<detail::Pcm>> open() const override {
    auto reader = source_ ? detail::OggReader::open(*source_, name_)
                          : detail::OggReader::open(*bytes_, name_);
    if (!reader) return reader.error();
    std::shared_ptr<const void> input = source_;
    if (!input) input = bytes_;
    return std::unique_ptr<detail::Pcm>(std::make_unique<OggPcm>(input, std::move(*reader)));
  }
  std::size_t bytes() const override { return bytes_ ? bytes_->size() : 0; }

 private:
  std::shared_ptr<const std::string> bytes_;
  ByteSourcePtr source_;
  std::string name_;
};

class ClipPcm final : public detail::Pcm {
 public:
  explicit ClipPcm(ClipPtr clip) : clip_(std::move(clip)) {}
  Result<int> read(float* out, int maxFrames) override {
    const auto total = static_cast<std::int64_t>(clip_->frames());
    const int n = static_cast<int>(std::min<std::int64_t>(maxFrames, total - at_));
    if (n <= 0) return 0;
    std::memcpy(out, clip_->samples().data() + at_ * kChannels,
                static_cast<std::size_t>(n) * kChannels * sizeof(float));
    at_ += n;
    return n;
  }

 private:
  ClipPtr clip_;
  std::int64_t at_ = 0;
};

class ClipOrigin final : public detail::Origin {
 public:
  explicit ClipOrigin(ClipPtr clip) : clip_(std::move(clip)) {}
  Result<std::unique_ptr<detail::Pcm>> open() const override {
    return std::unique_ptr<detail::Pcm>(std::make_unique<ClipPcm>(clip_));
  }
  std::size_t bytes() const override { return clip_->samples().size_bytes(); }

 private:
  ClipPtr clip_;
};

std::int64_t framesAt48k(std::int64_t frames, int rate) {
  return rate == kSampleRate ? frames
                             : std::llround(static_cast<double>(frames) * kSampleRate / rate);
}

}  // namespace

// ---- sources ----

StreamSource::StreamSource(std::string name, std::shared_ptr<const detail::Origin> origin, int rate,
                           std::int64_t nativeFrames)
    : name_(std::move(name)),
      origin_(std::move(origin)),
      rate_(rate),
      nativeFrames_(nativeFrames),
      frames_(framesAt48k(nativeFrames, rate)) {}

Result<std::unique_ptr<Decoder>> StreamSource::open() const {
  auto pcm = origin_->open();
  if (!pcm) return pcm.error();
  std::unique_ptr<Decoder> decoder(new Decoder(name_, std::move(*pcm), frames_));
  if (rate_ != kSampleRate) {
    auto resampler = detail::Resampler::open(rate_);
    if (!resampler) return fail(fmt::format("clip {}: {}", name_, resampler.message()));
    decoder->resampler_ = std::move(*resampler);
    decoder->piece_.resize(static_cast<std::size_t>(kPiece) * kChannels);
  }
  return decoder;
}

namespace {

Result<StreamSourcePtr> oggSource(std::shared_ptr<const OggOrigin> origin, std::string name) {
  // Opened once here to check the file and learn its length.
  auto reader = origin->open();
  if (!reader) return reader.error();
  const auto& ogg = static_cast<const OggPcm&>(**reader);
  const std::int64_t frames = ogg.frames();
  const int rate = ogg.rate();
  // Its length is what lets the next sound start on its last sample.
  if (frames < 0)
    return fail(fmt::format("clip {}: the Ogg stream does not tell its length", name));
  if (static_cast<double>(frames) / rate > kMaxClipSeconds)
    return fail(fmt::format("clip {}: longer than the longest clip allowed", name));
  return StreamSourcePtr(
      std::make_shared<const StreamSource>(std::move(name), std::move(origin), rate, frames));
}

}  // namespace

Result<StreamSourcePtr> streamOgg(std::string bytes, std::string name) {
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  auto origin = std::make_shared<const OggOrigin>(std::move(shared), name);
  return oggSource(std::move(origin), std::move(name));
}

Result<StreamSourcePtr> streamOgg(ByteSourcePtr source, std::string name) {
  auto origin = std::make_shared<const OggOrigin>(std::move(source), name);
  return oggSource(std::move(origin), std::move(name));
}

StreamSourcePtr streamClip(ClipPtr clip) {
  std::string name = clip->name();
  const auto frames = static_cast<std::int64_t>(clip->frames());
  return std::make_shared<const StreamSource>(
      std::move(name), std::make_shared<const ClipOrigin>(std::move(clip)), kSampleRate, frames);
}

Result<StreamSourcePtr> streamBytes(std::string bytes, std::string name) {
  if (bytes.size() >= 4 && bytes.compare(0, 4, "OggS") == 0)
    return streamOgg(std::move(bytes), std::move(name));
  auto clip = decodeClip(bytes, std::move(name));
  if (!clip) return clip.error();
  return streamClip(std::move(*clip));
}

Result<StreamSourcePtr> streamBytes(ByteSourcePtr source, std::string name) {
  char magic[4] = {};
  auto n = source->read(0, magic, sizeof magic);
  if (!n) return fail(fmt::format("clip {}: {}", name, n.message()));
  if (*n == sizeof magic && std::string_view(magic, sizeof magic) == "OggS")
    return streamOgg(std::move(source), std::move(name));
  // Anything else is decoded at once anyway.
  if (source->size() > kMaxWholeBytes)
    return fail(fmt::format("clip {}: larger than the largest clip allowed", name));
  std::string bytes(static_cast<std::size_t>(source->size()), '\0');
  auto all = source->read(0, bytes.data(), bytes.size());
  if (!all) return fail(fmt::format("clip {}: {}", name, all.message()));
  bytes.resize(*all);
  return streamBytes(std::move(bytes), std::move(name));
}

Result<StreamSourcePtr> playedAt(const StreamSourcePtr& source, double speed, std::string name) {
  const double rate = source->rate_ * speed;
  if (!std::isfinite(rate) || rate < detail::kMinRate || rate > detail::kMaxRate)
    return fail(fmt::format("clip {}: cannot be played {} times as fast", name, speed));
  return StreamSourcePtr(std::make_shared<const StreamSource>(std::move(name), source->origin_,
                                                              static_cast<int>(std::lround(rate)),
                                                              source->nativeFrames_));
}

// ---- decoder ----

Decoder::Decoder(std::string name, std::unique_ptr<detail::Pcm> pcm, std::int64_t frames)
    : name_(std::move(name)), pcm_(std::move(pcm)), frames_(frames) {}

Decoder::~Decoder() = default;

void Decoder::failed(std::string why) {
  ended_ = true;
  if (error_.empty()) error_ = std::move(why);
}

int Decoder::pull(float* out, int maxFrames) {
  int done = 0;
  while (done < maxFrames && !ended_) {
    auto n = pcm_->read(out + static_cast<std::ptrdiff_t>(done) * kChannels, maxFrames - done);
    if (!n) {
      failed(n.message());
    } else if (*n == 0) {
      ended_ = true;
    } else {
      done += *n;
    }
  }
  return done;
}

int Decoder::pullResampled(float* out, int maxFrames) {
  int done = 0;
  while (done < maxFrames) {
    const int got =
        resampler_->get(out + static_cast<std::ptrdiff_t>(done) * kChannels, maxFrames - done);
    done += got;
    if (got > 0) continue;
    if (finished_) break;
    // Always whole pieces in, whatever the reads: the output then does not depend on them.
    const int n = pull(piece_.data(), kPiece);
    if (n > 0 && !resampler_->put(piece_.data(), n))
      failed("cannot resample: " + resampler_->error());
    if (n < kPiece || ended_) {
      finished_ = true;
      if (!resampler_->finish()) failed("cannot resample: " + resampler_->error());
    }
  }
  return done;
}

int Decoder::read(float* out, int maxFrames) {
  const int n = static_cast<int>(std::clamp<std::int64_t>(frames_ - position_, 0, maxFrames));
  const int got = resampler_ ? pullResampled(out, n) : pull(out, n);
  if (got < n) {
    // Short of its length (a damaged or cut file): the rest is silence, so that whatever was
    // scheduled after the sound still comes on time. (A resampled sound may come out a frame
    // short of its rounded length: no fault.)
    if (error_.empty() && !resampler_)
      error_ = fmt::format("clip {}: the sound ends {} frames before its length", name_,
                           frames_ - position_ - got);
    std::fill(out + static_cast<std::ptrdiff_t>(got) * kChannels,
              out + static_cast<std::ptrdiff_t>(n) * kChannels, 0.0f);
  }
  position_ += n;
  return n;
}

// ---- stream ----

Result<std::shared_ptr<Stream>> Stream::open(const StreamSource& source, std::int64_t ringFrames) {
  auto decoder = source.open();
  if (!decoder) return decoder.error();
  // A sound shorter than the ring needs no more room than itself.
  const std::int64_t capacity =
      std::max<std::int64_t>(1, std::min(ringFrames, (*decoder)->frames()));
  return std::shared_ptr<Stream>(
      new Stream(source.name(), std::move(*decoder), capacity, source.bytes()));
}

Stream::Stream(std::string name, std::unique_ptr<Decoder> decoder, std::int64_t ringFrames,
               std::size_t sourceBytes)
    : name_(std::move(name)),
      decoder_(std::move(decoder)),
      frames_(decoder_->frames()),
      capacity_(ringFrames),
      sourceBytes_(sourceBytes),
      ring_(new float[static_cast<std::size_t>(ringFrames) * kChannels]),
      scratch_(static_cast<std::size_t>(kPiece) * kChannels) {}

Stream::~Stream() = default;

std::int64_t Stream::bufferedFrames() const {
  return std::max<std::int64_t>(
      0, written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
}

bool Stream::satisfied() const {
  const std::int64_t written = written_.load(std::memory_order_relaxed);
  return written >= frames_ || written - read_.load(std::memory_order_acquire) >= capacity_;
}

std::size_t Stream::bytes() const {
  // The decoder's own state (codebooks, windows, buffers) is some tens of kilobytes; counted
  // roughly.
  return (static_cast<std::size_t>(capacity_) * kChannels + scratch_.size()) * sizeof(float) +
         64 * 1024;
}

std::int64_t Stream::fill(std::int64_t budgetFrames) {
  std::int64_t spent = 0;
  std::int64_t written = written_.load(std::memory_order_relaxed);
  while (spent < budgetFrames && written < frames_) {
    const std::int64_t read = read_.load(std::memory_order_acquire);
    const std::int64_t budget = budgetFrames - spent;
    if (written < read) {
      // The play position went past what was decoded: those frames have sounded as silence
      // already, so they are decoded only to be dropped, and the ring goes on from where it is.
      const int n = static_cast<int>(std::min({read - written, budget, std::int64_t{kPiece}}));
      decoder_->read(scratch_.data(), n);
      written += n;
      spent += n;
      written_.store(written, std::memory_order_release);
      continue;
    }
    const std::int64_t room = read + capacity_ - written;
    if (room <= 0) break;
    // Up to the ring's wrap, so that every read is one contiguous run.
    const std::int64_t slot = written % capacity_;
    const int n = static_cast<int>(std::min({room, budget, frames_ - written, capacity_ - slot}));
    decoder_->read(ring_.get() + slot * kChannels, n);
    written += n;
    spent += n;
    written_.store(written, std::memory_order_release);
  }
  return spent;
}

bool Stream::decoded(std::int64_t frame) const {
  // Frames before the play position may be overwritten by the main thread at any moment.
  return frame >= read_.load(std::memory_order_relaxed) &&
         frame < written_.load(std::memory_order_acquire);
}

int Stream::mixInto(float* mix, std::int64_t from, int frames) const {
  const std::int64_t written = written_.load(std::memory_order_acquire);
  const int n = static_cast<int>(std::clamp<std::int64_t>(written - from, 0, frames));
  int done = 0;
  while (done < n) {
    const std::int64_t slot = (from + done) % capacity_;
    const int run = static_cast<int>(std::min<std::int64_t>(n - done, capacity_ - slot));
    const float* src = ring_.get() + slot * kChannels;
    float* to = mix + static_cast<std::ptrdiff_t>(done) * kChannels;
    for (int k = 0; k < run * kChannels; ++k) to[k] += src[k];
    done += run;
  }
  return n;
}

float Stream::level(std::int64_t frame) const {
  if (frame < 0 || frame >= frames_ || !decoded(frame)) return 0.0f;
  const float* p = ring_.get() + (frame % capacity_) * kChannels;
  return std::max(std::fabs(p[0]), std::fabs(p[1]));
}

void Stream::played(std::int64_t position, std::int64_t missed) {
  if (missed > 0) missed_.fetch_add(missed, std::memory_order_acq_rel);
  read_.store(position, std::memory_order_release);
}

}  // namespace engine::audio
