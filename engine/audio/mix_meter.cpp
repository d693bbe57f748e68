// The mix meter: per-frame bookkeeping of a tapped mix, loudness by libebur128.
#include "engine/audio/mix_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace engine::audio {

// Turns the blocks a mixer hands to its tap into a report on the mix. create() starts one
// libebur128 state per measured bus and one for the output. onBlock() then goes through a block's
// events for clicks, starts and cuts, its frames for overlaps, holes and foreground margins, and
// its samples for peaks and loudness. Overlaps, silences and foreground stretches can outlast a
// block, so each is kept as a start frame, with -1 while none is open. report() copies the running
// totals and adds loudness and peaks, so measuring can go on afterwards.
struct MixMeter::Loudness {
  ebur128_state* st = nullptr;
};

namespace {

constexpr float kSilence = 0.001f;                 // -60 dBFS
constexpr float kFullScale = 32767.0f / 32768.0f;  // what 16-bit sound stores as full scale

double Db(double linear) {
  return linear > 0 ? 20 * std::log10(linear) : -HUGE_VAL;
}

double Seconds(std::int64_t frames) {
  return static_cast<double>(frames) / kSampleRate;
}

ebur128_state* NewState(bool truePeak) {
  // The histogram mode keeps the loudness history in bins of fixed number instead of a list that
  // grows with the session. True peak costs oversampling, so it is left to the callers that ask
  // for it.
  int mode = EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM;
  if (truePeak) mode |= EBUR128_MODE_TRUE_PEAK;
  return ebur128_init(kChannels, kSampleRate, mode);
}

double Global(ebur128_state* st) {
  double v = -HUGE_VAL;
  if (st && ebur128_loudness_global(st, &v) != EBUR128_SUCCESS) return -HUGE_VAL;
  return v;
}

}  // namespace

// The filter pair of loudness meters at 48 kHz, as the loudness standard gives it.
double MixMeter::KWeighting::energy(float left, float right) {
  constexpr double b1[3] = {1.53512485958697, -2.69169618940638, 1.19839281085285};
  constexpr double a1[2] = {-1.69065929318241, 0.73248077421585};
  constexpr double b2[3] = {1.0, -2.0, 1.0};
  constexpr double a2[2] = {-1.99004745483398, 0.99007225036621};
  double sum = 0;
  const float in[2] = {left, right};
  for (int c = 0; c < 2; ++c) {
    // Two second-order filters in series: st[0] and st[1] are the memory of the first, st[2] and
    // st[3] that of the second. Each call moves this memory on by one frame, so a bus has to be
    // fed once per frame, silent frames included.
    double* st = z[c];
    const double x = in[c];
    const double y1 = b1[0] * x + st[0];
    st[0] = b1[1] * x - a1[0] * y1 + st[1];
    st[1] = b1[2] * x - a1[1] * y1;
    const double y2 = b2[0] * y1 + st[2];
    st[2] = b2[1] * y1 - a2[0] * y2 + st[3];
    st[3] = b2[2] * y1 - a2[1] * y2;
    sum += y2 * y2;
  }
  return sum;
}

MixMeter::MixMeter(Options options) : options_(std::move(options)) {}

MixMeter::~MixMeter() {
  // Measured holds a bare pointer and is moved about inside the vector, so it does not free its
  // state itself; the meter does it here, once.
  for (auto& m : buses_) {
    if (m.state && m.state->st) ebur128_destroy(&m.state->st);
    delete m.state;
  }
  if (output_ && output_->st) ebur128_destroy(&output_->st);
  delete output_;
}

Result<std::unique_ptr<MixMeter>> MixMeter::create(Options options) {
  std::unique_ptr<MixMeter> meter(new MixMeter(std::move(options)));
  const Options& o = meter->options_;
  for (const auto& bus : o.buses) {
    if (bus.index < 0 || bus.index >= Mixer::kMaxBuses)
      return fail("mix meter: no bus " + std::to_string(bus.index));
    Measured m;
    m.bus = bus;
    m.report.name = bus.name;
    m.state = new Loudness{NewState(false)};
    // Stored before the check, so that a failure leaves the state to the meter's destructor,
    // together with those of the buses before it.
    meter->buses_.push_back(std::move(m));
    if (!meter->buses_.back().state->st) return fail("mix meter: libebur128 could not start");
  }
  meter->output_ = new Loudness{NewState(true)};
  if (!meter->output_->st) return fail("mix meter: libebur128 could not start");
  // Long enough for a tapped block, since render() cuts its work into pieces of at most kBlock
  // frames.
  meter->zeros_.assign(Mixer::kBlock * kChannels, 0.0f);
  for (const auto& m : meter->buses_)
    if (o.foregroundBuses >> m.bus.index & 1u) meter->report_.margins.push_back({m.bus.name});
  return meter;
}

MixMeter::Measured* MixMeter::find(int bus) {
  for (auto& m : buses_)
    if (m.bus.index == bus) return &m;
  return nullptr;
}

void MixMeter::endStretch(Measured& m, std::int64_t endFrame) {
  const std::int64_t since = m.soundingSince;
  m.soundingSince = -1;
  const double fg = m.stretchEnergy, bg = m.backgroundEnergy;
  // Cleared ahead of the early returns below, so a stretch that does not count leaves no energy
  // behind for the next one.
  m.stretchEnergy = m.backgroundEnergy = 0;
  if (since < 0 || Seconds(endFrame - since) < 0.05) return;  // too short to hear as loud or soft
  const double frames = static_cast<double>(endFrame - since);
  // Loudness is -0.691 dB + 10 log10 of the mean K-weighted energy; the offset cancels.
  if (bg <= 0 || -0.691 + 10 * std::log10(bg / frames) < -70) return;  // nothing to stand above
  if (fg <= 0) return;
  // Both energies are sums over the same frames, so their ratio equals that of the means: four
  // times the background's energy gives 10 log10(4), a margin of about 6 LU.
  const double margin = 10 * std::log10(fg / bg);
  for (auto& entry : report_.margins) {
    if (entry.name != m.bus.name) continue;
    ++entry.measured;
    if (margin < entry.narrowestLu) {
      entry.narrowestLu = margin;
      entry.at = Seconds(since);
    }
  }
}

void MixMeter::onBlock(const Mixer::TapBlock& block) {
  const int n = block.frames;
  const std::int64_t start = block.frame;

  for (const MixEvent& e : block.events) {
    Measured* m = find(e.bus);
    // Clicks count towards the whole mix even on a bus without an entry; starts and cuts need one,
    // hence the check for m further down.
    if (e.level > options_.clickLevel) {
      ++report_.clicks;
      if (m) ++m->report.clicks;
      report_.worstClick = std::max(report_.worstClick, static_cast<double>(e.level));
      if (report_.firstClickAt < 0) report_.firstClickAt = Seconds(e.frame);
    }
    if (!m) continue;
    if (e.kind == MixEvent::Kind::Start) ++m->report.sounds;
    // A sound faded out before it stops is no cut.
    if (e.kind == MixEvent::Kind::Cut && e.gain > kSilence &&
        Seconds(e.remaining) > options_.cutToleranceSeconds) {
      ++m->report.cuts;
      m->report.longestCutSeconds = std::max(m->report.longestCutSeconds, Seconds(e.remaining));
      if (m->report.firstCutAt < 0) m->report.firstCutAt = Seconds(e.frame);
    }
  }

  // Frame by frame: overlaps of speech, holes in the continuous bus, and the K-weighted energy
  // of the foreground buses and the background while each foreground stretch lasts.
  const auto sounding = [&](int bus, int f) {
    const std::uint8_t* s = block.sounding[static_cast<std::size_t>(bus)];
    return s ? static_cast<int>(s[f]) : 0;
  };
  const float* continuous = options_.continuousBus >= 0
                                ? block.buses[static_cast<std::size_t>(options_.continuousBus)]
                                : nullptr;
  Measured* background = find(options_.backgroundBus);
  for (int f = 0; f < n; ++f) {
    const std::int64_t frame = start + f;
    int speaking = 0;
    for (int b = 0; b < Mixer::kMaxBuses; ++b)
      if (options_.speechBuses >> b & 1u) speaking += sounding(b, f);
    // Only the two edges of an overlap do anything: the first frame with two or more sounds opens
    // it, and the first frame with at most one adds its length.
    if (speaking > 1 && overlapSince_ < 0) {
      overlapSince_ = frame;
      ++report_.overlaps;
      if (report_.firstOverlapAt < 0) report_.firstOverlapAt = Seconds(frame);
    } else if (speaking <= 1 && overlapSince_ >= 0) {
      report_.overlapSeconds += Seconds(frame - overlapSince_);
      overlapSince_ = -1;
    }

    if (options_.continuousBus >= 0) {
      const bool loud =
          continuous && std::max(std::fabs(continuous[2 * f]), std::fabs(continuous[2 * f + 1])) >
                            options_.holeLevel;
      if (block.paused) {
        silentSince_ = -1;  // the pause holds the music: no hole
      } else if (loud) {
        // A hole is counted when sound returns, so silence before the first sound or after the
        // last one is none. Silence from frame 48000 to 57600 lasts 0.2 s and, with the default
        // limit of 0.1 s, is a hole at 1.0 s.
        if (silentSince_ >= 0 && continuousHeard_ &&
            Seconds(frame - silentSince_) >= options_.holeSeconds) {
          ++report_.holes;
          report_.longestHoleSeconds =
              std::max(report_.longestHoleSeconds, Seconds(frame - silentSince_));
          if (report_.firstHoleAt < 0) report_.firstHoleAt = Seconds(silentSince_);
        }
        silentSince_ = -1;
        continuousHeard_ = true;
      } else if (silentSince_ < 0) {
        silentSince_ = frame;
      }
    }

    // The energies of this frame are computed in a loop of their own, so the background value
    // added to a stretch below belongs to the same frame whatever the order of the buses. A bus
    // without data feeds zeros, which lets its filters ring out.
    for (auto& m : buses_) {
      const bool fg = options_.foregroundBuses >> m.bus.index & 1u;
      if (!fg && &m != background) continue;
      const float* s = block.buses[static_cast<std::size_t>(m.bus.index)];
      m.energy = m.weighting.energy(s ? s[2 * f] : 0.0f, s ? s[2 * f + 1] : 0.0f);
    }
    for (auto& m : buses_) {
      if (!(options_.foregroundBuses >> m.bus.index & 1u)) continue;
      const bool on = sounding(m.bus.index, f) > 0;
      if (on && m.soundingSince < 0) {
        m.soundingSince = frame;
      } else if (!on && m.soundingSince >= 0) {
        endStretch(m, frame);
      }
      // The frame on which a stretch ends adds nothing, because endStretch() has already set
      // soundingSince back to -1.
      if (m.soundingSince >= 0) {
        m.stretchEnergy += m.energy;
        if (background) m.backgroundEnergy += background->energy;
      }
    }
  }
  for (auto& m : buses_) {
    const float* s = block.buses[static_cast<std::size_t>(m.bus.index)];
    // An unused bus is measured as silence rather than skipped, so that its loudness blocks cover
    // the same time as those of the others.
    const float* at = s ? s : zeros_.data();
    ebur128_add_frames_float(m.state->st, at, static_cast<std::size_t>(n));
  }

  for (auto& m : buses_) {
    const float* s = block.buses[static_cast<std::size_t>(m.bus.index)];
    if (!s) continue;
    for (int k = 0; k < n * kChannels; ++k) m.peak = std::max(m.peak, std::fabs(s[k]));
  }
  if (block.mix)
    for (int k = 0; k < n * kChannels; ++k) mixPeak_ = std::max(mixPeak_, std::fabs(block.mix[k]));
  bool loudOutput = false;
  for (int k = 0; k < n * kChannels; ++k) {
    const float v = std::fabs(block.output[k]);
    samplePeak_ = std::max(samplePeak_, v);
    if (v >= kFullScale) ++report_.fullScaleSamples;
    if (v > kSilence) loudOutput = true;
  }
  // Overwritten by each block, so the last one decides.
  report_.soundingAtEnd = loudOutput;
  ebur128_add_frames_float(output_->st, block.output, static_cast<std::size_t>(n));
  frames_ = block.outputFrame + n;
}

MixMeter::Report MixMeter::report() const {
  Report r = report_;
  r.seconds = Seconds(frames_);
  for (const auto& m : buses_) {
    BusReport b = m.report;
    b.integratedLufs = Global(m.state->st);
    b.peakDbfs = Db(m.peak);
    r.buses.push_back(std::move(b));
  }
  r.integratedLufs = Global(output_->st);
  double peak = 0;
  for (unsigned c = 0; c < kChannels; ++c) {
    double p = 0;
    if (ebur128_true_peak(output_->st, c, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
  }
  r.truePeakDbtp = Db(peak);
  r.samplePeakDbfs = Db(samplePeak_);
  r.mixPeakDbfs = Db(mixPeak_);
  if (overlapSince_ >= 0) r.overlapSeconds += Seconds(frames_ - overlapSince_);
  return r;
}

}  // namespace engine::audio
