// Decoding into the mixer's format: a small WAV parser that trusts no header field, Ogg Vorbis
// through the shared reader, and SDL's band-limited resampler for other rates.
#include "engine/audio/clip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include <fmt/core.h>

#include "engine/audio/ogg_reader.h"
#include "engine/audio/resampler.h"
#include "engine/core/files.h"

namespace engine::audio {
namespace {

using detail::kMaxRate;
using detail::kMinRate;

Error clipError(const std::string& name, std::string_view what) {
  return fail(fmt::format("clip {}: {}", name, what));
}

// The rate must not be zero. The limit itself still passes: at 48 kHz that is 86,400,000 frames,
// and one more is too long.
bool tooLong(std::uint64_t frames, int rate) {
  return static_cast<double>(frames) / rate > kMaxClipSeconds;
}

// Assembling from bytes works at odd addresses and on either host byte order: 0x44 0xAC gives
// 0xAC44, or 44100.
std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to unsigned first, since shifting a top byte of 0x80 or more by 24 would
// not fit a signed int.
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Alternates between feeding a piece and draining the output, then finishes the stream, drains
// once more and trims the result to the length computed up front.
Result<std::vector<float>> resample(std::span<const float> stereo, int rate,
                                    const std::string& name) {
  auto resampler = detail::Resampler::open(rate);
  if (!resampler) return clipError(name, resampler.message());
  detail::Resampler& r = **resampler;
  const std::size_t inFrames = stereo.size() / kChannels;
  const auto frames = static_cast<std::size_t>(r.outputFrames(static_cast<std::int64_t>(inFrames)));

  std::vector<float> out;
  out.reserve(frames * kChannels + 1024 * kChannels);
  // Grows the vector by 16384 frames, lets the resampler write straight into the new space, then
  // shrinks it to what arrived; a return of zero frames ends the loop.
  auto drain = [&] {
    for (;;) {
      const std::size_t at = out.size();
      out.resize(at + 16384 * kChannels);
      const int got = r.get(out.data() + at, 16384);
      out.resize(at + static_cast<std::size_t>(got) * kChannels);
      if (got == 0) return;
    }
  };

  // SDL counts bytes in an int: feed it in pieces.
  constexpr std::size_t kPiece = 65536;
  bool ok = true;
  // A full piece is 65536 frames of two floats, 524,288 bytes. A failed put clears ok, which ends
  // the loop and also skips finish.
  for (std::size_t at = 0; ok && at < inFrames; at += kPiece) {
    const std::size_t n = std::min(kPiece, inFrames - at);
    ok = r.put(stereo.data() + at * kChannels, static_cast<int>(n));
    // Draining after each piece keeps converted audio from piling up inside the resampler.
    drain();
  }
  if (ok) ok = r.finish();
  drain();
  // The drained amount may differ from the computed length: a surplus is cut off and a shortfall
  // is filled with silence.
  out.resize(frames * kChannels, 0.0f);
  if (!ok) return clipError(name, "cannot resample: " + r.error());
  return out;
}

// Stereo samples at `rate` become a clip: non-finite samples (a hostile file) become silence,
// since one would poison the whole mix, and another rate is resampled.
Result<ClipPtr> finishClip(std::string name, std::vector<float> stereo, int rate) {
  // This has to run before resampling, whose filter would spread one NaN over the neighbouring
  // output samples.
  for (float& v : stereo)
    if (!std::isfinite(v)) v = 0.0f;
  // Audio already at the mixer's rate skips the resampler, so its finite samples stay exactly as
  // decoded.
  if (rate != kSampleRate) {
    auto converted = resample(stereo, rate, name);
    if (!converted) return converted.error();
    stereo = std::move(converted.value());
  }
  return ClipPtr(std::make_shared<const Clip>(std::move(name), std::move(stereo)));
}

// ---- WAV ----

enum class SampleKind { UnsignedInt, SignedInt, Float };

// Once parseFmt succeeds, blockAlign is the bytes per frame and equals channels * bits / 8, for
// example 4 for 16-bit stereo. The decoding loop steps through the data on that basis.
struct WavFormat {
  SampleKind kind = SampleKind::SignedInt;
  int channels = 0;
  int rate = 0;
  int bits = 0;
  int blockAlign = 0;
};

// The caller must have checked that size bytes are readable at p; the size tests here decide only
// which fields exist.
Result<WavFormat> parseFmt(const unsigned char* p, std::uint32_t size, const std::string& name) {
  if (size < 16) return clipError(name, "WAV format chunk too short");
  std::uint16_t tag = le16(p);
  WavFormat f;
  f.channels = le16(p + 2);
  std::uint32_t rate = le32(p + 4);
  f.blockAlign = le16(p + 12);
  f.bits = le16(p + 14);
  if (tag == 0xFFFE) {
    // Extensible header: the real format is the first two bytes of the sub-format GUID.
    static constexpr unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // The sub-format GUID occupies bytes 24 to 39, so the comparison below reads right up to byte
    // 40.
    if (size < 40) return clipError(name, "WAV extensible format chunk too short");
    if (std::memcmp(p + 26, kGuidTail, sizeof kGuidTail) != 0)
      return clipError(name, "unsupported WAV sub-format");
    // Replacing the tag lets the encoding checks below serve plain and extensible headers alike.
    tag = le16(p + 24);
  }
  if (tag == 1 && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32)) {
    // WAV stores 8-bit samples unsigned and wider integer samples signed.
    f.kind = f.bits == 8 ? SampleKind::UnsignedInt : SampleKind::SignedInt;
  } else if (tag == 3 && f.bits == 32) {
    f.kind = SampleKind::Float;
  } else {
    return clipError(name,
                     fmt::format("unsupported WAV encoding (format {}, {} bits)", tag, f.bits));
  }
  if (f.channels != 1 && f.channels != 2)
    return clipError(name, fmt::format("unsupported WAV channel count {}", f.channels));
  // The rate is still unsigned here, so a huge header value fails the upper bound instead of
  // turning negative in an int.
  if (rate < kMinRate || rate > kMaxRate)
    return clipError(name, fmt::format("unsupported WAV sample rate {}", rate));
  f.rate = static_cast<int>(rate);
  // With the channel and bit checks above, this leaves blockAlign between 1 and 8, so dividing by
  // it is defined and each frame holds all the bytes read from it. For 24-bit stereo it must be 6.
  if (f.blockAlign != f.channels * f.bits / 8)
    return clipError(name, "WAV block size does not match its format");
  return f;
}

// Integer samples are scaled by their negative full scale, so they land in [-1, 1); float samples
// pass through unscaled and may lie outside it.
float wavSample(const unsigned char* p, const WavFormat& f) {
  switch (f.bits) {
    case 8:
      // Silence is 128 in unsigned 8-bit audio: 0 maps to -1 and 255 to about 0.992.
      return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case 16:
      return static_cast<float>(static_cast<std::int16_t>(le16(p))) / 32768.0f;
    case 24: {
      // The three bytes go into the top of the word so that the shift back down extends the sign:
      // FF FF FF becomes 0xFFFFFF00, then -1.
      std::int32_t v = static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) |
                                                 (static_cast<std::uint32_t>(p[1]) << 16) |
                                                 (static_cast<std::uint32_t>(p[2]) << 24)) >>
                       8;
      return static_cast<float>(v) / 8388608.0f;
    }
    default: {
      std::uint32_t bits = le32(p);
      // Width alone cannot tell 32-bit float from 32-bit integer, so kind decides. The copy
      // reinterprets the bits without breaking aliasing rules.
      if (f.kind == SampleKind::Float) {
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
      }
      return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(bits)) /
                                2147483648.0);
    }
  }
}

}  // namespace

Clip::Clip(std::string name, std::vector<float> samples)
    : name_(std::move(name)), samples_(std::move(samples)) {
  // Keeps the sample count at exactly 2 × frames(), so code that steps by whole frames covers all
  // of it.
  if (samples_.size() % kChannels != 0) samples_.pop_back();
}

Result<ClipPtr> makeClip(std::string name, std::span<const float> interleaved, int channels,
                         int sampleRate) {
  if (channels != 1 && channels != 2)
    return clipError(name, fmt::format("unsupported channel count {}", channels));
  if (sampleRate < kMinRate || sampleRate > kMaxRate)
    return clipError(name, fmt::format("unsupported sample rate {}", sampleRate));
  // Rounds down, so an incomplete last frame is dropped: 5 stereo samples make 2 frames. The
  // channel check above rules out a zero divisor.
  const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
  if (tooLong(frames, sampleRate)) return clipError(name, "longer than the longest clip allowed");

  std::vector<float> stereo(frames * kChannels);
  for (std::size_t i = 0; i < frames; ++i) {
    stereo[2 * i] = interleaved[i * channels];
    // For mono, channels - 1 is 0 and both sides read the same sample; for stereo, frame 3 reads
    // samples 6 and 7.
    stereo[2 * i + 1] = interleaved[i * channels + channels - 1];
  }
  return finishClip(std::move(name), std::move(stereo), sampleRate);
}

// Walks the chunks in file order, remembers the format, and returns as soon as it has decoded the
// first data chunk, so whatever follows that chunk is not examined.
Result<ClipPtr> decodeWav(std::string_view bytes, std::string name) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // The length test comes first because the comparisons read up to byte 12.
  if (bytes.size() < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4))
    return clipError(name, "not a WAV file");
  // A RIFF size beyond the file means a truncated file; one short of it leaves trailing bytes.
  const std::size_t end = std::min<std::uint64_t>(bytes.size(), std::uint64_t{le32(data + 4)} + 8);

  std::optional<WavFormat> format;
  std::size_t at = 12;
  // A chunk header takes 8 bytes; fewer left over end the walk without an error of their own. A
  // RIFF size of 0 puts end at 8, so the loop never starts.
  while (at + 8 <= end) {
    const unsigned char* chunk = data + at;
    const std::uint32_t size = le32(chunk + 4);
    const std::size_t body = at + 8;
    const bool isData = std::memcmp(chunk, "data", 4) == 0;
    // Comparing with the space left avoids a sum that could wrap, and the loop condition
    // guarantees that body is not beyond end.
    if (size > end - body) {
      if (isData) return clipError(name, "WAV data truncated");
      return clipError(name, "WAV chunk runs past the end of the file");
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (format) return clipError(name, "WAV has two format chunks");
      auto f = parseFmt(data + body, size, name);
      if (!f) return f.error();
      format = *f;
    } else if (isData) {
      // Without the format the frame size is unknown, so the data could not be split into samples.
      if (!format) return clipError(name, "WAV data before its format");
      const WavFormat& f = *format;
      // A trailing partial frame is dropped.
      const std::size_t frames = size / static_cast<std::size_t>(f.blockAlign);
      // Tested before the allocation below, which is sized from the frame count.
      if (tooLong(frames, f.rate)) return clipError(name, "longer than the longest clip allowed");
      std::vector<float> stereo(frames * kChannels);
      const std::size_t step = static_cast<std::size_t>(f.bits / 8);
      const unsigned char* p = data + body;
      for (std::size_t i = 0; i < frames; ++i) {
        stereo[2 * i] = wavSample(p, f);
        stereo[2 * i + 1] = f.channels == 2 ? wavSample(p + step, f) : stereo[2 * i];
        p += f.blockAlign;
      }
      return finishClip(std::move(name), std::move(stereo), f.rate);
    }
    // A chunk of 5 bytes advances by 6. The padding may carry the position one past end, which the
    // loop condition handles.
    at = body + size + (size & 1);  // chunks are padded to an even size
  }
  return clipError(name, format ? "WAV has no data" : "WAV has no format");
}

// Decodes slice by slice until the reader returns zero frames, then hands over to the same
// finishing step as WAV.
Result<ClipPtr> decodeOgg(std::string_view bytes, std::string name) {
  auto reader = detail::OggReader::open(bytes, name);
  if (!reader) return reader.error();
  detail::OggReader& ogg = **reader;
  const int rate = ogg.rate();

  std::vector<float> stereo;
  // The stated length serves only to reserve memory, and only when it is within the limit; the
  // frames actually decoded are counted in the loop.
  if (const std::int64_t total = ogg.frames();
      total > 0 && !tooLong(static_cast<std::uint64_t>(total), rate))
    stereo.reserve(static_cast<std::size_t>(total) * kChannels);

  // Through a slice, so that the reserved length is never outgrown by a read past it.
  constexpr int kSlice = 4096;
  std::vector<float> slice(static_cast<std::size_t>(kSlice) * kChannels);
  for (;;) {
    auto n = ogg.read(slice.data(), kSlice);
    if (!n) return n.error();
    if (*n == 0) break;
    stereo.insert(stereo.end(), slice.begin(), slice.begin() + *n * kChannels);
    // Checking after each slice stops an overlong stream soon after it crosses the limit, rather
    // than once it is fully decoded.
    if (tooLong(stereo.size() / kChannels, rate))
      return clipError(name, "longer than the longest clip allowed");
  }
  return finishClip(std::move(name), std::move(stereo), rate);
}

// Only the first four bytes pick the decoder, which then makes its own checks on the rest.
Result<ClipPtr> decodeClip(std::string_view bytes, std::string name) {
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "RIFF") return decodeWav(bytes, std::move(name));
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "OggS") return decodeOgg(bytes, std::move(name));
  return clipError(name, "neither WAV nor Ogg Vorbis");
}

Result<ClipPtr> loadClip(const std::filesystem::path& path) {
  // The content decides the format, not the extension. Only the last extension leaves the name:
  // door.open.ogg becomes door.open.
  auto bytes = files::read(path);
  if (!bytes) return bytes.error();
  return decodeClip(*bytes, path.stem().string());
}

}  // namespace engine::audio
