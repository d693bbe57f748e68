// Streaming WAV writer with a header fix-up and an atomic rename at close.
#include "engine/audio/wav_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "engine/audio/clip.h"

namespace engine::audio {
namespace {

namespace fs = std::filesystem;

// Float needs the extended format chunk and a "fact" chunk; PCM needs neither.
constexpr std::size_t kHeaderFloat = 12 + 8 + 18 + 8 + 4 + 8;
// The RIFF head (12), the format chunk with its head (8 + 16) and the data head (8) make 44 bytes;
// the float sum is 58. header() must produce exactly these lengths, since its size fields and the
// room in write() are computed from them.
constexpr std::size_t kHeaderPcm = 12 + 8 + 16 + 8;
constexpr std::uint64_t kMaxRiff = 0xFFFFFFFFull;

// WAV numbers are little-endian; shifting the bytes out one by one gives that order on any host.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Written by open() with 0 frames to hold the place and again by close() over the same bytes, so
// its length may depend on the format alone. One second of float, 48000 frames, gives 384000 data
// bytes and a RIFF size of 58 - 8 + 384000 = 384050.
std::string header(WavRecorder::Format format, std::uint32_t frames) {
  const bool isFloat = format == WavRecorder::Format::Float32;
  const std::uint16_t bytesPerSample = isFloat ? 4 : 2;
  const std::uint32_t dataBytes = frames * kChannels * bytesPerSample;
  const std::size_t headerSize = isFloat ? kHeaderFloat : kHeaderPcm;
  std::string h;
  h += "RIFF";
  put32(h, static_cast<std::uint32_t>(headerSize - 8 + dataBytes));
  h += "WAVE";
  h += "fmt ";
  put32(h, isFloat ? 18 : 16);
  // Format tag 3 is IEEE float, 1 is integer PCM.
  put16(h, isFloat ? 3 : 1);
  put16(h, kChannels);
  put32(h, kSampleRate);
  put32(h, kSampleRate * kChannels * bytesPerSample);
  put16(h, static_cast<std::uint16_t>(kChannels * bytesPerSample));
  put16(h, static_cast<std::uint16_t>(bytesPerSample * 8));
  if (isFloat) {
    put16(h, 0);
    h += "fact";
    put32(h, 4);
    put32(h, frames);
  }
  h += "data";
  put32(h, dataBytes);
  return h;
}

// Reads errno, so it must run before any cleanup that could change it.
Error fileError(std::string_view what, const fs::path& path) {
  return fail(fmt::format("{} {}: {}", what, path.string(), std::strerror(errno)));
}

// Only a regular file (or nothing) may be replaced by the recording: renaming over a device node
// or a folder would destroy what stands there.
Result<void> checkTarget(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing parent folder gives ENOENT too and passes here; creating the temporary file then
    // reports it.
    if (errno == ENOENT) return {};
    return fileError("cannot record to", path);
  }
  if (S_ISREG(st.st_mode)) return {};
  const char* kind = S_ISDIR(st.st_mode) ? "a folder" : "not a regular file";
  return fail(fmt::format("cannot record to {}: it is {}", path.string(), kind));
}

}  // namespace

WavRecorder::WavRecorder(fs::path path, fs::path temp, std::FILE* file, Format format)
    : path_(std::move(path)), temp_(std::move(temp)), file_(file), format_(format) {}

WavRecorder::~WavRecorder() {
  discard();
}

void WavRecorder::discard() {
  // A null file_ means closed, which keeps the destructor from doing anything after close().
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  ::unlink(temp_.c_str());
}

Result<std::unique_ptr<WavRecorder>> WavRecorder::open(const fs::path& path, Format format) {
  if (path.filename().empty()) return fail("cannot record to " + path.string() + ": not a file");
  if (auto target = checkTarget(path); !target) return target.error();
  static std::atomic<unsigned> counter{0};
  const std::string base =
      "." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path temp = path.parent_path() / (base + std::to_string(counter.fetch_add(1)));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // The name is already taken, perhaps by a leftover of a process with the same id: try the
      // next number.
      if (errno == EEXIST) continue;
      return fileError("cannot record to", path);
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
      ::close(fd);
      ::unlink(temp.c_str());
      return fileError("cannot record to", path);
    }
    // From here the recorder owns the file: if the header cannot be written, its destructor closes
    // and removes it.
    std::unique_ptr<WavRecorder> recorder(new WavRecorder(path, temp, file, format));
    const std::string h = header(format, 0);  // sizes are fixed up at close
    if (std::fwrite(h.data(), 1, h.size(), file) != h.size())
      return fileError("cannot write", path);
    return recorder;
  }
  return fail("cannot record to " + path.string() + ": all temporary names taken");
}

Result<void> WavRecorder::write(std::span<const float> samples) {
  if (!file_) return fail("recording " + path_.string() + " is closed");
  if (failed_) return fail("recording " + path_.string() + " failed earlier");
  const bool isFloat = format_ == Format::Float32;
  const std::uint64_t bytesPerFrame = kChannels * (isFloat ? 4 : 2);
  const std::uint64_t headerSize = isFloat ? kHeaderFloat : kHeaderPcm;
  // Whole frames that still fit: for 16-bit (4294967295 - 44) / 4 = 1073741812 in all, a little
  // over six hours. The cap also keeps the 32-bit sizes in header() from overflowing.
  const std::uint64_t room =
      (kMaxRiff - headerSize) / bytesPerFrame - static_cast<std::uint64_t>(frames_);
  std::uint64_t frames = samples.size() / kChannels;
  if (frames > room) {
    frames = room;
    full_ = true;
  }

  if (isFloat) {
    static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian");
    if (std::fwrite(samples.data(), bytesPerFrame, frames, file_) != frames) {
      // A short write leaves the file in an unknown state, so the failure sticks: later writes are
      // refused and close() discards the recording.
      failed_ = true;
      return fileError("cannot write", path_);
    }
  } else {
    char buffer[4096];
    std::size_t used = 0;
    for (std::uint64_t i = 0; i < frames * kChannels; ++i) {
      const float v = std::clamp(samples[i], -1.0f, 1.0f);
      const auto s = static_cast<std::int16_t>(std::lrint(v * 32767.0f));
      buffer[used++] = static_cast<char>(s & 0xFF);
      buffer[used++] = static_cast<char>((s >> 8) & 0xFF);
      // The buffer size is even, so a sample never straddles two flushes; the second test writes
      // out the last, partly filled buffer.
      if (used == sizeof buffer || i + 1 == frames * kChannels) {
        if (std::fwrite(buffer, 1, used, file_) != used) {
          failed_ = true;
          return fileError("cannot write", path_);
        }
        used = 0;
      }
    }
  }
  // Counted before full_ is reported, so the header covers the part that still fitted.
  frames_ += static_cast<std::int64_t>(frames);
  if (full_) return fail("recording " + path_.string() + " reached the largest WAV size");
  return {};
}

Result<void> WavRecorder::close() {
  if (!file_) return {};
  if (failed_) {
    discard();
    return fail("recording " + path_.string() + " failed; nothing was written");
  }
  const std::string h = header(format_, static_cast<std::uint32_t>(frames_));
  bool ok = std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0 &&
            std::fwrite(h.data(), 1, h.size(), file_) == h.size() && std::fflush(file_) == 0 &&
            ::fsync(::fileno(file_)) == 0;
  if (!ok) {
    Error e = fileError("cannot write", path_);
    discard();
    return e;
  }
  // The samples and the new header were synced above, so the rename below never puts a
  // half-written file in place. With file_ null, discard() no longer acts, and the failure paths
  // below unlink the temporary file themselves.
  const int closed = std::fclose(file_);
  file_ = nullptr;
  // Checked again: something else may have taken the name while the training ran.
  if (auto target = checkTarget(path_); !target) {
    ::unlink(temp_.c_str());
    return target.error();
  }
  if (closed != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) {
    Error e = fileError("cannot write", path_);
    ::unlink(temp_.c_str());
    return e;
  }
  return {};
}

}  // namespace engine::audio
