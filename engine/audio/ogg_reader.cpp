// libvorbisfile reading from memory, or from a byte source, through its callbacks.
#include "engine/audio/ogg_reader.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/core.h>

namespace engine::audio::detail {
namespace {

// Decodes mono or stereo Ogg Vorbis to interleaved stereo floats, with vorbisfile pulling its
// bytes through read, seek and tell callbacks. Either open() builds a State, gives vorbisfile the
// address of the reader inside it and passes it to start(), which checks the format before an
// OggReader exists. A failed read of a ByteSource is kept as text in SourceReader, because
// vorbisfile passes on only a code; open() and read() report that text first.
struct MemoryReader {
  std::string_view bytes;
  std::size_t at = 0;
};

// Works like fread: only whole items are copied and counted. With 10 bytes left, a request for 5
// items of 4 bytes copies 8 and returns 2. The subtraction cannot wrap, since seekMem() keeps the
// position within the bytes.
std::size_t readMem(void* ptr, std::size_t size, std::size_t count, void* source) {
  auto* r = static_cast<MemoryReader*>(source);
  if (size == 0) return 0;
  std::size_t n = std::min(count, (r->bytes.size() - r->at) / size);
  std::memcpy(ptr, r->bytes.data() + r->at, n * size);
  r->at += n * size;
  return n;
}

// The position just past the last byte is allowed, as vorbisfile seeks to the end to learn the
// length. A refused seek leaves the position as it was.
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

// Vorbisfile asks for a couple of kilobytes at a time; the source is read in larger parts so that
// a stored file costs few reads.
constexpr std::size_t kSourceChunk = 64 * 1024;

// The chunk holds the source's bytes from chunkAt on, while `at` is the logical position and may
// lie outside them. Seeking moves only `at`, so a short jump within the chunk costs no new read.
struct SourceReader {
  ByteSource* source = nullptr;
  std::uint64_t at = 0;
  std::vector<char> chunk;
  std::uint64_t chunkAt = 0;
  std::string error;  // the first failed read
};

std::size_t readSource(void* ptr, std::size_t size, std::size_t count, void* data) {
  auto* r = static_cast<SourceReader*>(data);
  if (size == 0) return 0;
  const std::uint64_t total = r->source->size();
  // The request is cut to what the source still has, in whole items. The inner min keeps the
  // subtraction from wrapping if the position lies past the end.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
                               count, (total - std::min(r->at, total)) / size)) *
                           size;
  auto* to = static_cast<char*>(ptr);
  std::size_t done = 0;
  while (done < want) {
    // An empty chunk always fails this test, so the first call and the call after a failure both
    // read anew. With a chunk of 65536 bytes at 0, position 65535 is served from it and 65536 is
    // not.
    if (r->at < r->chunkAt || r->at >= r->chunkAt + r->chunk.size()) {
      r->chunk.resize(kSourceChunk);
      auto n = r->source->read(r->at, r->chunk.data(), r->chunk.size());
      if (!n || *n == 0) {
        // The buffer was already resized for the read; left so, it would pass for valid bytes at
        // the old chunkAt.
        r->chunk.clear();
        if (r->error.empty()) r->error = n ? "the bytes end before their size" : n.message();
        errno = EIO;  // how vorbisfile tells a failed read from the end
        // Vorbisfile looks at errno only when nothing was read, so bytes this call has already
        // copied are given up.
        return 0;
      }
      // A short read is fine: the chunk shrinks to the bytes that came, and the loop reads on from
      // there if more are wanted.
      r->chunk.resize(*n);
      r->chunkAt = r->at;
    }
    const auto from = static_cast<std::size_t>(r->at - r->chunkAt);
    const std::size_t n = std::min(want - done, r->chunk.size() - from);
    std::memcpy(to + done, r->chunk.data() + from, n);
    done += n;
    r->at += n;
  }
  return done / size;
}

int seekSource(void* data, ogg_int64_t offset, int whence) {
  auto* r = static_cast<SourceReader*>(data);
  const auto total = static_cast<ogg_int64_t>(r->source->size());
  ogg_int64_t base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? static_cast<ogg_int64_t>(r->at)
                                          : total;
  ogg_int64_t to = base + offset;
  if (to < 0 || to > total) return -1;
  r->at = static_cast<std::uint64_t>(to);
  return 0;
}

long tellSource(void* data) {
  return static_cast<long>(static_cast<SourceReader*>(data)->at);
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

Error oggError(const std::string& name, std::string_view what) {
  return fail(fmt::format("clip {}: {}", name, what));
}

}  // namespace

// Vorbisfile keeps the address of the reader member it was opened with, so a State must stay in
// place: only the unique_ptr to it is moved.
struct OggReader::State {
  MemoryReader reader;
  SourceReader source;
  OggVorbis_File vf{};
  // Set only after a successful open; when opening fails, vorbisfile has already released its own
  // data.
  bool open = false;
  ~State() {
    if (open) ov_clear(&vf);
  }
};

OggReader::OggReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
OggReader::~OggReader() = default;

Result<std::unique_ptr<OggReader>> OggReader::open(std::string_view bytes,
                                                   const std::string& name) {
  auto state = std::make_unique<State>();
  state->reader.bytes = bytes;
  // There is no close callback, as the bytes belong to the caller.
  ov_callbacks callbacks{readMem, seekMem, nullptr, tellMem};
  if (int r = ov_open_callbacks(&state->reader, &state->vf, nullptr, 0, callbacks); r < 0)
    return oggError(name, vorbisError(r));
  state->open = true;
  return start(std::move(state), name);
}

Result<std::unique_ptr<OggReader>> OggReader::open(ByteSource& source, const std::string& name) {
  auto state = std::make_unique<State>();
  state->source.source = &source;
  ov_callbacks callbacks{readSource, seekSource, nullptr, tellSource};
  if (int r = ov_open_callbacks(&state->source, &state->vf, nullptr, 0, callbacks); r < 0)
    return oggError(name, state->source.error.empty() ? vorbisError(r) : state->source.error);
  state->open = true;
  return start(std::move(state), name);
}

// For a stream in memory the source's error stays empty, so `what` is used.
Error OggReader::failure(std::string_view what) const {
  // A failed read of the source says more than vorbisfile's code for it.
  return oggError(name_, state_->source.error.empty() ? what : state_->source.error);
}

Result<std::unique_ptr<OggReader>> OggReader::start(std::unique_ptr<State> state,
                                                    const std::string& name) {
  const vorbis_info* info = ov_info(&state->vf, -1);
  if (!info) return oggError(name, "bad Vorbis header");
  if (info->channels != 1 && info->channels != 2)
    return oggError(name, fmt::format("unsupported channel count {}", info->channels));
  if (info->rate < kMinRate || info->rate > kMaxRate)
    return oggError(name, fmt::format("unsupported sample rate {}", info->rate));

  // The constructor is private, out of reach of std::make_unique. `info` stays valid across the
  // move, because the State itself does not move.
  std::unique_ptr<OggReader> reader(new OggReader(std::move(state)));
  reader->channels_ = info->channels;
  reader->rate_ = static_cast<int>(info->rate);
  reader->name_ = name;
  // A negative total is an error code, not a length; frames_ then keeps its -1.
  if (ogg_int64_t total = ov_pcm_total(&reader->state_->vf, -1); total >= 0)
    reader->frames_ = static_cast<std::int64_t>(total);
  return reader;
}

// Vorbisfile often hands out less than asked, so the loop goes on until `out` is full or the
// stream ends. `out` needs room for 2 * maxFrames floats, even for a mono stream.
Result<int> OggReader::read(float* out, int maxFrames) {
  int done = 0;
  while (done < maxFrames) {
    float** planes = nullptr;
    int section = 0;
    const long n = ov_read_float(&state_->vf, &planes, maxFrames - done, &section);
    // Vorbisfile ends the stream where a read failed: that end is the failure.
    if (n == 0 && !state_->source.error.empty()) return failure("");
    if (n == 0) break;
    if (n == OV_HOLE) continue;  // a gap in the stream: keep what follows
    if (n < 0) return failure(vorbisError(static_cast<int>(n)));
    // An Ogg file may chain several streams, each with its own format, and start() checked only
    // the first. Reading planes[channels_ - 1] relies on the channel count being the same.
    const vorbis_info* now = ov_info(&state_->vf, section);
    if (!now || now->channels != channels_ || now->rate != rate_)
      return oggError(name_, "Ogg stream changes its format midway");
    const float* left = planes[0];
    // In mono this is plane 0 again, which puts the same sound on both sides.
    const float* right = planes[channels_ - 1];
    float* to = out + static_cast<std::ptrdiff_t>(done) * 2;
    for (long i = 0; i < n; ++i) {
      // One sample that is not a number would poison the whole mix.
      to[2 * i] = std::isfinite(left[i]) ? left[i] : 0.0f;
      to[2 * i + 1] = std::isfinite(right[i]) ? right[i] : 0.0f;
    }
    done += static_cast<int>(n);
  }
  return done;
}

}  // namespace engine::audio::detail
