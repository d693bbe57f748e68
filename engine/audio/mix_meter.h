// MixMeter: listens to a mixer through its tap and measures the mix as an audio engineer would:
// integrated loudness (EBU R128) of each bus and of the output, the output's true peak and the
// samples at full scale, how far foreground buses stand above a background bus while they sound,
// sounds cut before their end, sounds of the "speech" buses at once, clicks where a sound starts
// or stops at a level, and holes in a bus that should never fall silent.
//
// It runs on the thread that renders (the null device's main thread); loudness comes from
// libebur128.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/mixer.h"
#include "engine/core/result.h"

namespace engine::audio {

class MixMeter final : public Mixer::Tap {
 public:
  struct Options {
    struct Bus {
      int index = 0;
      std::string name;
    };
    std::vector<Bus> buses;             ///< the buses to measure, by name
    std::uint32_t speechBuses = 0;      ///< bit b: two sounds of these buses at once overlap
    std::uint32_t foregroundBuses = 0;  ///< bit b: its margin over the background is measured
    int backgroundBus = -1;             ///< the bed the foreground must stand above (the music)
    int continuousBus = -1;             ///< a bus whose silences between sounds are holes
    double holeSeconds = 0.1;           ///< shorter silences are no holes
    float holeLevel = 0.001f;           ///< quieter than this is silence (-60 dBFS)
    double cutToleranceSeconds = 0.03;  ///< a cut this close to the end is a fade tail, no cut
    float clickLevel = 0.03f;           ///< a start, end or cut jumping by more is a click
  };

  struct BusReport {
    std::string name;
    double integratedLufs = -HUGE_VAL;
    double peakDbfs = -HUGE_VAL;
    int sounds = 0;  ///< starts
    int cuts = 0;    ///< stopped early while audible (a song faded out first is no cut)
    double longestCutSeconds = 0;
    double firstCutAt = -1;
    int clicks = 0;
  };
  struct Margin {
    std::string name;
    double narrowestLu = HUGE_VAL;  ///< HUGE_VAL: never measured (no background meanwhile)
    double at = -1;                 ///< clock seconds where the narrowest one began
    int measured = 0;
  };
  struct Report {
    double seconds = 0;
    std::vector<BusReport> buses;
    double integratedLufs = -HUGE_VAL;  ///< the output
    double truePeakDbtp = -HUGE_VAL;
    double samplePeakDbfs = -HUGE_VAL;
    double mixPeakDbfs = -HUGE_VAL;  ///< before the limiter
    std::int64_t fullScaleSamples = 0;
    std::vector<Margin> margins;
    int overlaps = 0;
    double overlapSeconds = 0;
    double firstOverlapAt = -1;
    int clicks = 0;
    double worstClick = 0;
    double firstClickAt = -1;
    int holes = 0;
    double longestHoleSeconds = 0;
    double firstHoleAt = -1;
    bool soundingAtEnd = false;  ///< the output was not silent when measuring stopped
  };

  static Result<std::unique_ptr<MixMeter>> create(Options options);
  ~MixMeter() override;

  void onBlock(const Mixer::TapBlock& block) override;
  Report report() const;

 private:
  struct Loudness;  // a libebur128 state
  // The K-weighting of loudness meters (a high shelf, then a high pass), per channel.
  struct KWeighting {
    double z[2][4] = {};
    double energy(float left, float right);
  };
  struct Measured {
    Options::Bus bus;
    Loudness* state = nullptr;
    float peak = 0;
    BusReport report;
    KWeighting weighting;
    double energy = 0;                // of the present frame, K-weighted
    std::int64_t soundingSince = -1;  // foreground: the stretch being measured
    double stretchEnergy = 0, backgroundEnergy = 0;
  };
  explicit MixMeter(Options options);
  Measured* find(int bus);
  void endStretch(Measured& m, std::int64_t endFrame);

  Options options_;
  std::vector<Measured> buses_;
  Loudness* output_ = nullptr;
  Report report_;
  std::vector<float> zeros_;
  std::int64_t frames_ = 0;
  float samplePeak_ = 0, mixPeak_ = 0;
  std::int64_t overlapSince_ = -1;
  std::int64_t silentSince_ = -1;
  bool continuousHeard_ = false;
};

}  // namespace engine::audio
