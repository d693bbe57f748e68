// Song and sound jobs.
#include "tools/soundgen/generate.h"

#include <fstream>
#include <set>
#include <system_error>

#include "tools/soundgen/ogg.h"
#include "tools/soundgen/sounds.h"

namespace soundgen {

namespace fs = std::filesystem;

namespace {

// Renders songs or fixed sounds, encodes them as Ogg and writes them one by one under an output
// folder. Both jobs create their folder first, feed the encoder a hash of the file name so that
// reruns pass it the same value, and return at the first failure with the files already finished
// left in place. The song job ends by clearing its folder of songs that carry its own numbers but
// were not part of this run.
engine::Result<void> MakeFolder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return engine::fail(dir.string() + ": " + ec.message());
  return {};
}

// "095_edm_2.ogg" → true with tempo digits, style and number checked.
bool IsSongOf(const std::string& file, Style style, int number) {
  // For edm and number 2 the tail is "_edm_2.ogg"; its underscores keep "095_edm_12.ogg" from
  // matching, and the exact size rules out a four-digit tempo.
  const std::string tail =
      "_" + std::string(StyleName(style)) + "_" + std::to_string(number) + ".ogg";
  // The size test comes first because the loop below reads three characters without checking
  // bounds.
  if (file.size() != 3 + tail.size() || !file.ends_with(tail)) return false;
  for (int i = 0; i < 3; ++i)
    if (file[static_cast<std::size_t>(i)] < '0' || file[static_cast<std::size_t>(i)] > '9')
      return false;
  return true;
}

}  // namespace

std::string MusicFolder(Style style) {
  return "music_" + std::string(StyleName(style));
}

engine::Result<void> WriteFileAtomically(const fs::path& path, const std::string& bytes) {
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a full disk shows in the stream state tested next
    // and not after the rename.
    f.close();
    if (!f) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      return engine::fail(temp.string() + ": could not write");
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    return engine::fail(path.string() + ": " + ec.message());
  }
  return {};
}

engine::Result<std::vector<std::string>> GenerateSongs(const fs::path& out, const SongJob& job) {
  const std::string folder = MusicFolder(job.style);
  const fs::path dir = out / folder;
  if (auto made = MakeFolder(dir); !made) return made.error();
  std::vector<std::string> written;
  // Used twice: it skips repeated names while composing, and it is the list of files the cleanup
  // must keep.
  std::set<std::string> names;
  for (int bpm : job.tempos) {
    // The cleanup recognises a song by exactly three digits, so a tempo outside that range ends
    // the job.
    if (bpm < 1 || bpm > 999)
      return engine::fail("tempo " + std::to_string(bpm) + " does not fit a three-digit name");
    for (int n = job.first; n < job.first + job.count; ++n) {
      const SongRecipe recipe{job.style, bpm, n, job.minSeconds};
      const std::string name = SongFileName(recipe);
      if (!names.insert(name).second) continue;  // a tempo listed twice
      const Stereo song = ComposeSong(recipe);
      const std::string title = std::to_string(bpm) + " BPM " + std::string(StyleName(job.style)) +
                                " " + std::to_string(n);
      auto bytes = EncodeOgg(song, {job.quality, static_cast<std::uint32_t>(Hash(name)), title});
      if (!bytes) return engine::fail(name + ": " + bytes.message());
      if (auto w = WriteFileAtomically(dir / name, *bytes); !w) return w.error();
      written.push_back(folder + "/" + name);
    }
  }
  // Songs of this job's numbers at tempos the content no longer needs would still be bundled.
  std::error_code ec;
  // If the folder cannot be opened the range is empty, and a failed removal goes unreported;
  // either way the songs count as written.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string file = entry.path().filename().string();
    if (names.count(file)) continue;
    // Leftovers of an interrupted run too, but only of this job's numbers: the jobs of the other
    // numbers may be writing into the same folder right now.
    const std::string song = file.ends_with(".tmp") ? file.substr(0, file.size() - 4) : file;
    bool ours = false;
    // With first 1 and count 4, "095_edm_4.ogg" is a candidate for removal while "095_edm_5.ogg"
    // belongs to another job and stays.
    for (int n = job.first; !ours && n < job.first + job.count; ++n)
      ours = IsSongOf(song, job.style, n);
    if (ours) fs::remove(entry.path(), ec);
  }
  return written;
}

// Unlike the song job this deletes nothing, so a sound dropped from the fixed list keeps its old
// file.
engine::Result<std::vector<std::string>> GenerateSounds(const fs::path& out, float quality) {
  const fs::path dir = out / "sounds";
  if (auto made = MakeFolder(dir); !made) return made.error();
  std::vector<std::string> written;
  for (const FixedSound& s : FixedSounds()) {
    const std::string name = std::string(s.name) + ".ogg";
    auto bytes = EncodeOgg(RenderFixedSound(s.name),
                           {quality, static_cast<std::uint32_t>(Hash(name)), s.what});
    if (!bytes) return engine::fail(name + ": " + bytes.message());
    if (auto w = WriteFileAtomically(dir / name, *bytes); !w) return w.error();
    written.push_back("sounds/" + name);
  }
  return written;
}

}  // namespace soundgen
