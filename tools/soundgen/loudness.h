// Loudness of generated sound (EBU R128, through libebur128) and the master that brings every
// song and sound to its level: a gain to the target loudness, then a true-peak limiter so that no
// peak, between samples either, passes the ceiling.
#pragma once

#include "tools/soundgen/dsp.h"

namespace soundgen {

/// Every song's integrated loudness, whatever its style or tempo.
constexpr double kSongLoudness = -16.0;
/// Peaks of everything generated stay under this (dBTP).
constexpr double kTruePeakCeiling = -1.5;

/// Integrated loudness in LUFS; -HUGE_VAL for silence.
double IntegratedLoudness(const Stereo& signal);
/// The loudest 400 ms of the sound (momentary loudness) in LUFS: the level of a short sound.
double MomentaryMax(const Stereo& signal);
/// The true peak in dBTP.
double TruePeakDb(const Stereo& signal);

/// Brings `signal` to `targetLufs` integrated loudness with its true peak under the ceiling.
void Master(Stereo& signal, double targetLufs);
/// Brings a short sound's loudest 400 ms to `targetLufs`, peaks under the ceiling.
void MasterShort(Stereo& signal, double targetLufs);

}  // namespace soundgen
