// Songs: a steady beat for training at a fixed tempo, in one of three styles.
//
// Every beat n starts at sample round(n × 60 × 48000 / bpm), counted from sample 0, with a kick
// on it, so that the music and a beat grid started with it never drift apart. The song is the
// fewest whole bars that last the asked length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/soundgen/dsp.h"

namespace soundgen {

enum class Style { Edm, Pop, Rock };

/// "edm", "pop", "rock"
std::string_view StyleName(Style style);
bool ParseStyle(std::string_view name, Style& style);

struct SongRecipe {
  Style style = Style::Edm;
  int bpm = 120;            ///< 1 … 999: the name has room for three digits
  int index = 1;            ///< which song of this tempo and style (1, 2, …)
  double minSeconds = 180;  ///< the song lasts at least this long
};

/// First sample of beat `beat` (may be fractional) at `bpm`.
std::size_t BeatSample(double beat, int bpm);

/// Bars the song has: the fewest whole bars that last minSeconds.
int SongBars(const SongRecipe& recipe);

/// "090_edm_1.ogg": the tempo zero-padded to three digits first, as the training reads it.
std::string SongFileName(const SongRecipe& recipe);

/// Renders the song; the same recipe always gives the same samples.
Stereo ComposeSong(const SongRecipe& recipe);

}  // namespace soundgen
