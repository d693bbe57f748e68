// Decoding into the mixer's format: a small WAV parser that trusts no header field, Ogg Vorbis
// through libvorbisfile reading from memory, and SDL's band-limited resampler for other rates.
#include "engine/audio/clip.h"

#include <SDL.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include <fmt/core.h>

#include "engine/core/files.h"

namespace engine::audio {
namespace {

constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;

Error clipError(const std::string& name, std::string_view what) {
  return fail(fmt::format("clip {}: {}", name, what));
}

bool tooLong(std::uint64_t frames, int rate) {
  return static_cast<double>(frames) / rate > kMaxClipSeconds;
}

std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

Result<std::vector<float>> resample(std::span<const float> stereo, int rate,
                                    const std::string& name) {
  SDL_AudioStream* stream =
      SDL_NewAudioStream(AUDIO_F32SYS, kChannels, rate, AUDIO_F32SYS, kChannels, kSampleRate);
  if (!stream) return clipError(name, std::string("cannot resample: ") + SDL_GetError());

  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(static_cast<double>(stereo.size()) * kSampleRate / rate) +
              1024);
  auto drain = [&] {
    for (;;) {
      int available = SDL_AudioStreamAvailable(stream);
      if (available <= 0) return;
      std::size_t at = out.size();
      out.resize(at + static_cast<std::size_t>(available) / sizeof(float));
      int got = SDL_AudioStreamGet(stream, out.data() + at, available);
      out.resize(at + static_cast<std::size_t>(std::max(got, 0)) / sizeof(float));
      if (got <= 0) return;
    }
  };

  // SDL counts bytes in an int: feed it in pieces.
  constexpr std::size_t kPiece = 65536 * kChannels;
  bool ok = true;
  for (std::size_t at = 0; ok && at < stereo.size(); at += kPiece) {
    std::size_t n = std::min(kPiece, stereo.size() - at);
    ok = SDL_AudioStreamPut(stream, stereo.data() + at, static_cast<int>(n * sizeof(float))) == 0;
    drain();
  }
  // SDL holds back the last piece of the input even when flushed: push silence after the sound
  // and cut the output to its exact length.
  const std::vector<float> silence(static_cast<std::size_t>(rate / 10 + 4096) * kChannels, 0.0f);
  if (ok)
    ok = SDL_AudioStreamPut(stream, silence.data(),
                            static_cast<int>(silence.size() * sizeof(float))) == 0 &&
         SDL_AudioStreamFlush(stream) == 0;
  drain();
  const auto frames = static_cast<std::size_t>(
      std::llround(static_cast<double>(stereo.size() / kChannels) * kSampleRate / rate));
  out.resize(frames * kChannels, 0.0f);
  std::string error = ok ? "" : SDL_GetError();
  SDL_FreeAudioStream(stream);
  if (!ok) return clipError(name, "cannot resample: " + error);
  return out;
}

// Stereo samples at `rate` become a clip: non-finite samples (a hostile file) become silence,
// since one would poison the whole mix, and another rate is resampled.
Result<ClipPtr> finishClip(std::string name, std::vector<float> stereo, int rate) {
  for (float& v : stereo)
    if (!std::isfinite(v)) v = 0.0f;
  if (rate != kSampleRate) {
    auto converted = resample(stereo, rate, name);
    if (!converted) return converted.error();
    stereo = std::move(converted.value());
  }
  return ClipPtr(std::make_shared<const Clip>(std::move(name), std::move(stereo)));
}

// ---- WAV ----

enum class SampleKind { UnsignedInt, SignedInt, Float };

struct WavFormat {
  SampleKind kind = SampleKind::SignedInt;
  int channels = 0;
  int rate = 0;
  int bits = 0;
  int blockAlign = 0;
};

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
    if (size < 40) return clipError(name, "WAV extensible format chunk too short");
    if (std::memcmp(p + 26, kGuidTail, sizeof kGuidTail) != 0)
      return clipError(name, "unsupported WAV sub-format");
    tag = le16(p + 24);
  }
  if (tag == 1 && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32)) {
    f.kind = f.bits == 8 ? SampleKind::UnsignedInt : SampleKind::SignedInt;
  } else if (tag == 3 && f.bits == 32) {
    f.kind = SampleKind::Float;
  } else {
    return clipError(name,
                     fmt::format("unsupported WAV encoding (format {}, {} bits)", tag, f.bits));
  }
  if (f.channels != 1 && f.channels != 2)
    return clipError(name, fmt::format("unsupported WAV channel count {}", f.channels));
  if (rate < kMinRate || rate > kMaxRate)
    return clipError(name, fmt::format("unsupported WAV sample rate {}", rate));
  f.rate = static_cast<int>(rate);
  if (f.blockAlign != f.channels * f.bits / 8)
    return clipError(name, "WAV block size does not match its format");
  return f;
}

float wavSample(const unsigned char* p, const WavFormat& f) {
  switch (f.bits) {
    case 8:
      return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case 16:
      return static_cast<float>(static_cast<std::int16_t>(le16(p))) / 32768.0f;
    case 24: {
      std::int32_t v = static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) |
                                                 (static_cast<std::uint32_t>(p[1]) << 16) |
                                                 (static_cast<std::uint32_t>(p[2]) << 24)) >>
                       8;
      return static_cast<float>(v) / 8388608.0f;
    }
    default: {
      std::uint32_t bits = le32(p);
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

// ---- Ogg Vorbis from memory ----

struct MemoryReader {
  std::string_view bytes;
  std::size_t at = 0;
};

std::size_t readMem(void* ptr, std::size_t size, std::size_t count, void* source) {
  auto* r = static_cast<MemoryReader*>(source);
  if (size == 0) return 0;
  std::size_t n = std::min(count, (r->bytes.size() - r->at) / size);
  std::memcpy(ptr, r->bytes.data() + r->at, n * size);
  r->at += n * size;
  return n;
}

int seekMem(void* source, ogg_int64_t offset, int whence) {
  auto* r = static_cast<MemoryReader*>(source);
  ogg_int64_t base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? static_cast<ogg_int64_t>(r->at)
                                          : static_cast<ogg_int64_t>(r->bytes.size());
  ogg_int64_t to = base + offset;
  if (to < 0 || to > static_cast<ogg_int64_t>(r->bytes.size())) return -1;
  r->at = static_cast<std::size_t>(to);
  return 0;
}

long tellMem(void* source) {
  return static_cast<long>(static_cast<MemoryReader*>(source)->at);
}

std::string vorbisError(int code) {
  switch (code) {
    case OV_ENOTVORBIS:
      return "not Ogg Vorbis";
    case OV_EBADHEADER:
      return "bad Vorbis header";
    case OV_EVERSION:
      return "unsupported Vorbis version";
    case OV_EREAD:
    case OV_EFAULT:
      return "cannot read the Ogg stream";
    case OV_EBADLINK:
      return "corrupt Ogg stream";
    default:
      return fmt::format("Ogg Vorbis error {}", code);
  }
}

}  // namespace

Clip::Clip(std::string name, std::vector<float> samples)
    : name_(std::move(name)), samples_(std::move(samples)) {
  if (samples_.size() % kChannels != 0) samples_.pop_back();
}

Result<ClipPtr> makeClip(std::string name, std::span<const float> interleaved, int channels,
                         int sampleRate) {
  if (channels != 1 && channels != 2)
    return clipError(name, fmt::format("unsupported channel count {}", channels));
  if (sampleRate < kMinRate || sampleRate > kMaxRate)
    return clipError(name, fmt::format("unsupported sample rate {}", sampleRate));
  const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
  if (tooLong(frames, sampleRate)) return clipError(name, "longer than the longest clip allowed");

  std::vector<float> stereo(frames * kChannels);
  for (std::size_t i = 0; i < frames; ++i) {
    stereo[2 * i] = interleaved[i * channels];
    stereo[2 * i + 1] = interleaved[i * channels + channels - 1];
  }
  return finishClip(std::move(name), std::move(stereo), sampleRate);
}

Result<ClipPtr> decodeWav(std::string_view bytes, std::string name) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4))
    return clipError(name, "not a WAV file");
  // A RIFF size beyond the file means a truncated file; one short of it leaves trailing bytes.
  const std::size_t end = std::min<std::uint64_t>(bytes.size(), std::uint64_t{le32(data + 4)} + 8);

  std::optional<WavFormat> format;
  std::size_t at = 12;
  while (at + 8 <= end) {
    const unsigned char* chunk = data + at;
    const std::uint32_t size = le32(chunk + 4);
    const std::size_t body = at + 8;
    const bool isData = std::memcmp(chunk, "data", 4) == 0;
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
      if (!format) return clipError(name, "WAV data before its format");
      const WavFormat& f = *format;
      // A trailing partial frame is dropped.
      const std::size_t frames = size / static_cast<std::size_t>(f.blockAlign);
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
    at = body + size + (size & 1);  // chunks are padded to an even size
  }
  return clipError(name, format ? "WAV has no data" : "WAV has no format");
}

Result<ClipPtr> decodeOgg(std::string_view bytes, std::string name) {
  MemoryReader reader{bytes};
  ov_callbacks callbacks{readMem, seekMem, nullptr, tellMem};
  OggVorbis_File vf;
  if (int r = ov_open_callbacks(&reader, &vf, nullptr, 0, callbacks); r < 0)
    return clipError(name, vorbisError(r));
  struct Closer {
    OggVorbis_File* vf;
    ~Closer() { ov_clear(vf); }
  } closer{&vf};

  const vorbis_info* info = ov_info(&vf, -1);
  if (!info) return clipError(name, "bad Vorbis header");
  const int channels = info->channels;
  const long rate = info->rate;
  if (channels != 1 && channels != 2)
    return clipError(name, fmt::format("unsupported channel count {}", channels));
  if (rate < kMinRate || rate > kMaxRate)
    return clipError(name, fmt::format("unsupported sample rate {}", rate));

  std::vector<float> stereo;
  if (ogg_int64_t total = ov_pcm_total(&vf, -1);
      total > 0 && !tooLong(static_cast<std::uint64_t>(total), static_cast<int>(rate)))
    stereo.reserve(static_cast<std::size_t>(total) * kChannels);

  int section = 0;
  for (;;) {
    float** planes = nullptr;
    long n = ov_read_float(&vf, &planes, 4096, &section);
    if (n == 0) break;
    if (n == OV_HOLE) continue;  // a gap in the stream: keep what follows
    if (n < 0) return clipError(name, vorbisError(static_cast<int>(n)));
    const vorbis_info* now = ov_info(&vf, section);
    if (!now || now->channels != channels || now->rate != rate)
      return clipError(name, "Ogg stream changes its format midway");
    const std::size_t at = stereo.size();
    stereo.resize(at + static_cast<std::size_t>(n) * kChannels);
    float* out = stereo.data() + at;
    const float* left = planes[0];
    const float* right = planes[channels - 1];
    for (long i = 0; i < n; ++i) {
      out[2 * i] = left[i];
      out[2 * i + 1] = right[i];
    }
    if (tooLong(stereo.size() / kChannels, static_cast<int>(rate)))
      return clipError(name, "longer than the longest clip allowed");
  }
  return finishClip(std::move(name), std::move(stereo), static_cast<int>(rate));
}

Result<ClipPtr> decodeClip(std::string_view bytes, std::string name) {
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "RIFF") return decodeWav(bytes, std::move(name));
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "OggS") return decodeOgg(bytes, std::move(name));
  return clipError(name, "neither WAV nor Ogg Vorbis");
}

Result<ClipPtr> loadClip(const std::filesystem::path& path) {
  auto bytes = files::read(path);
  if (!bytes) return bytes.error();
  return decodeClip(*bytes, path.stem().string());
}

}  // namespace engine::audio
