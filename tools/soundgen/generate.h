// The generator's jobs: songs of one style at a list of tempos, and the fixed sounds, written as
// Ogg Vorbis files into the output folder.
//
//   <out>/music_<style>/<bpm>_<style>_<n>.ogg   songs ("090_edm_1.ogg")
//   <out>/sounds/<NAME>.ogg                      fixed sounds ("BELL1.ogg", "HIT_0.ogg")
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "tools/soundgen/song.h"

namespace soundgen {

struct SongJob {
  Style style = Style::Edm;
  std::vector<int> tempos;  ///< each 1 … 999
  int first = 1;            ///< song numbers first … first + count - 1 per tempo
  int count = 4;
  double minSeconds = 180;
  float quality = 0.3f;
};

/// The style's folder name: "music_edm".
std::string MusicFolder(Style style);

/// Writes the job's songs and removes songs of the same numbers at tempos no longer asked for.
/// Returns the written files relative to `out`.
engine::Result<std::vector<std::string>> GenerateSongs(const std::filesystem::path& out,
                                                       const SongJob& job);

/// Writes every fixed sound into <out>/sounds; returns the files relative to `out`.
engine::Result<std::vector<std::string>> GenerateSounds(const std::filesystem::path& out,
                                                        float quality);

/// Writes `bytes` to a temporary file beside `path` and renames it into place, so that an
/// interrupted run never leaves a truncated file that a later build would take as done.
engine::Result<void> WriteFileAtomically(const std::filesystem::path& path,
                                         const std::string& bytes);

}  // namespace soundgen
