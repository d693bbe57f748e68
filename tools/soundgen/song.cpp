// Song composition: a seeded plan (key, progressions, form, patterns), then drums and music
// rendered on the beat grid and mixed.
#include "tools/soundgen/song.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/soundgen/instruments.h"
#include "tools/soundgen/loudness.h"

namespace soundgen {

namespace {

constexpr int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};

// Four-bar progressions as scale degrees (0 = tonic).
constexpr std::array<std::array<int, 4>, 5> kMajorProgressions = {{
    {0, 4, 5, 3},  // I V vi IV
    {0, 5, 3, 4},  // I vi IV V
    {5, 3, 0, 4},  // vi IV I V
    {0, 3, 5, 4},  // I IV vi V
    {3, 0, 4, 5},  // IV I V vi
}};
constexpr std::array<std::array<int, 4>, 5> kMinorProgressions = {{
    {0, 5, 2, 6},  // i VI III VII
    {0, 3, 5, 4},  // i iv VI v
    {0, 6, 5, 6},  // i VII VI VII
    {0, 5, 3, 4},  // i VI iv v
    {5, 6, 0, 0},  // VI VII i i
}};

// A song's eight-bar sections: the chorus is the drop, full energy, after a build that rises to
// it; intro and break are the quiet parts.
enum class Part { Intro, Verse, Build, Chorus, Break, Outro };

struct Key {
  int tonic = 0;  // pitch class
  bool minor = false;
  // Semitones above the tonic of a scale degree (any integer, octaves included).
  int step(int degree) const {
    const int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
    const int d = degree - 7 * octave;
    return (minor ? kMinor : kMajor)[d] + 12 * octave;
  }
};

// The lowest MIDI note of pitch class `pc` at or above `low`.
int PlaceIn(int pc, int low) {
  return low + ((pc - low) % 12 + 12) % 12;
}

struct Plan {
  SongRecipe recipe;
  Key key;
  std::array<int, 4> verse{}, chorus{};
  int bars = 0;
  std::vector<Part> sections;      // one per eight bars
  std::array<int, 16> arp{};       // chord-tone ladder positions, one per sixteenth
  std::array<int, 8> bassSteps{};  // 0 rest, 1 root, 2 fifth, per eighth
  std::array<int, 16> melody{};    // ladder position per eighth over two bars, -1 rest

  double beatSeconds() const { return 60.0 / recipe.bpm; }
  Part part(int bar) const { return sections[static_cast<std::size_t>(bar / 8)]; }
  int degree(int bar) const { return (part(bar) == Part::Chorus ? chorus : verse)[bar % 4]; }
  // Pitch classes of the bar's triad, root first.
  std::array<int, 3> triad(int bar) const {
    const int d = degree(bar);
    std::array<int, 3> pcs{};
    for (int k = 0; k < 3; ++k) pcs[k] = (key.tonic + key.step(d + 2 * k)) % 12;
    return pcs;
  }
  // The triad's notes from `low` upward over two octaves: six notes, low to high.
  std::array<int, 6> ladder(int bar, int low) const {
    std::array<int, 6> notes{};
    auto pcs = triad(bar);
    for (int k = 0; k < 3; ++k) notes[k] = PlaceIn(pcs[k], low);
    std::sort(notes.begin(), notes.begin() + 3);
    for (int k = 0; k < 3; ++k) notes[k + 3] = notes[k] + 12;
    return notes;
  }
  std::size_t at(double beat) const { return BeatSample(beat, recipe.bpm); }
};

Plan MakePlan(const SongRecipe& recipe, Rng& rng) {
  Plan p;
  p.recipe = recipe;
  p.bars = SongBars(recipe);
  const double minorChance = recipe.style == Style::Pop ? 0.3 : 0.7;
  p.key.minor = rng.chance(minorChance);
  p.key.tonic = rng.below(12);
  const auto& list = p.key.minor ? kMinorProgressions : kMajorProgressions;
  const int v = rng.below(static_cast<int>(list.size()));
  const int c =
      (v + 1 + rng.below(static_cast<int>(list.size()) - 1)) % static_cast<int>(list.size());
  p.verse = list[static_cast<std::size_t>(v)];
  p.chorus = list[static_cast<std::size_t>(c)];

  const int count = (p.bars + 7) / 8;
  // Builds always lead into a drop; which form the middle takes is the song's own.
  constexpr Part kFormA[] = {Part::Verse, Part::Build,  Part::Chorus, Part::Chorus, Part::Break,
                             Part::Build, Part::Chorus, Part::Verse,  Part::Chorus};
  constexpr Part kFormB[] = {Part::Verse, Part::Verse, Part::Build,  Part::Chorus, Part::Break,
                             Part::Verse, Part::Build, Part::Chorus, Part::Chorus};
  const Part* form = rng.chance(0.5) ? kFormA : kFormB;
  for (int s = 0; s < count; ++s) {
    if (s == 0)
      p.sections.push_back(Part::Intro);
    else if (s == count - 1 && count >= 3)
      p.sections.push_back(Part::Outro);
    else
      p.sections.push_back(form[(s - 1) % 9]);
  }

  // Arpeggio: a rising figure, a broken one, or a seeded walk over the ladder.
  switch (rng.below(3)) {
    case 0:
      p.arp = {0, 1, 2, 3, 4, 5, 4, 3, 0, 1, 2, 3, 4, 5, 4, 3};
      break;
    case 1:
      p.arp = {0, 2, 1, 3, 2, 4, 3, 5, 0, 2, 1, 3, 2, 4, 3, 5};
      break;
    default: {
      int at = 2;
      for (int& a : p.arp) {
        a = at;
        at = std::clamp(at + rng.below(5) - 2, 0, 5);
      }
    }
  }
  constexpr std::array<std::array<int, 8>, 4> kBass = {{
      {1, 0, 0, 1, 1, 0, 0, 0},
      {1, 0, 1, 0, 1, 0, 2, 1},
      {1, 0, 0, 1, 0, 0, 1, 0},
      {1, 1, 0, 1, 1, 0, 2, 0},
  }};
  p.bassSteps = kBass[static_cast<std::size_t>(rng.below(4))];
  // Melody: a two-bar motif of eighths, starting on the beat, resting at the end.
  int pos = 2 + rng.below(2);
  for (int s = 0; s < 16; ++s) {
    const bool on = s == 0 || (s != 7 && s != 15 && rng.chance(0.5));
    p.melody[static_cast<std::size_t>(s)] = on ? pos : -1;
    if (on) pos = std::clamp(pos + rng.below(5) - 2, 0, 5);
  }
  return p;
}

struct Kit {
  Stereo kick, snare, clap, hat, openHat, crash;
};

void Hit(Stereo& bus, const Stereo& sound, std::size_t at, float gain, double pan = 0) {
  const Pan p = Pan::at(pan);
  for (std::size_t i = 0; i < sound.size() && at + i < bus.size(); ++i) {
    bus.l[at + i] += sound.l[i] * gain * p.l;
    bus.r[at + i] += sound.r[i] * gain * p.r;
  }
}

// Lowers the music right after every kick and lets it swell back over the beat ("pumping").
void Duck(Stereo& bus, const Plan& p, double depth, double recoverBeats) {
  if (depth <= 0) return;
  const int beats = p.bars * 4;
  for (int b = 0; b < beats; ++b) {
    const std::size_t from = p.at(b), to = std::min(bus.size(), p.at(b + 1));
    Decay recover(recoverBeats * p.beatSeconds());
    for (std::size_t i = from; i < to; ++i) {
      const double t = static_cast<double>(i - from) / kRate;
      const double dip = depth * std::min(1.0, t / 0.003) * recover();
      bus.l[i] *= static_cast<float>(1 - dip);
      bus.r[i] *= static_cast<float>(1 - dip);
    }
  }
}

void Edm(const Plan& p, Rng& rng, Stereo& drums, Stereo& music) {
  Kit kit;
  kit.kick = RenderThump({160, 48, 0.035, 0.22, 0.45, 0.25, 3000, 1.6}, rng);
  kit.clap = RenderClap(rng);
  kit.hat = RenderNoiseHit({7000, 16000, 0.012, 0.06}, rng);
  kit.openHat = RenderNoiseHit({6500, 16000, 0.08, 0.3}, rng);
  kit.crash = RenderNoiseHit({3500, 16000, 0.7, 2.5}, rng);
  const double beat = p.beatSeconds();
  Stereo arp(music.size()), pads(music.size());

  for (int bar = 0; bar < p.bars; ++bar) {
    const Part part = p.part(bar);
    const bool intro = part == Part::Intro, chorus = part == Part::Chorus;
    const bool build = part == Part::Build;
    const bool full = part == Part::Verse || chorus || part == Part::Outro;
    const int root = p.triad(bar)[0];
    const int inBuild = bar % 8;
    if (bar % 8 == 0 && (chorus || bar == 0)) Hit(drums, kit.crash, p.at(bar * 4), 0.35f, -0.2);
    if (build) {
      // The riser: a snare roll doubling its pace every two bars, climbing in level.
      const int perBeat = inBuild < 4 ? 1 : inBuild < 6 ? 2 : 4;
      for (int n = 0; n < 4 * perBeat; ++n)
        Hit(drums, kit.clap, p.at(bar * 4 + static_cast<double>(n) / perBeat),
            0.18f + 0.05f * static_cast<float>(inBuild), n % 2 ? 0.25 : -0.25);
    }
    for (int k = 0; k < 4; ++k) {
      const int b = bar * 4 + k;
      // The kick never leaves: the coach and the trainee follow it.
      Hit(drums, kit.kick, p.at(b), 1.0f);
      if (full && (k == 1 || k == 3)) Hit(drums, kit.clap, p.at(b), 0.55f);
      if (chorus)
        Hit(drums, kit.openHat, p.at(b + 0.5), 0.3f, 0.3);
      else
        Hit(drums, kit.hat, p.at(b + 0.5), 0.45f, 0.3);
      if (chorus || (part == Part::Verse && bar % 8 >= 4)) {
        Hit(drums, kit.hat, p.at(b + 0.25), 0.16f, 0.4);
        Hit(drums, kit.hat, p.at(b + 0.75), 0.16f, 0.4);
      }
      // Bass on the offbeats, the classic counterpart of a kick on every beat.
      if (full || (intro && bar % 8 >= 4) || (build && inBuild < 6)) {
        const bool jump = chorus && k == 3;
        SawBass(music, {p.at(b + 0.5), 0.42 * beat, PlaceIn(root, 33) + (jump ? 12.0 : 0.0), 0.5f},
                220, 1800, 0.06);
      }
    }
    if (!intro || bar % 8 >= 4) {
      const auto ladder = p.ladder(bar, 57);
      // In a build the pads open up bar by bar towards the drop.
      const double cutoff = chorus ? 3200 : build ? 900 + 300 * inBuild : 1700;
      for (int k = 0; k < 3; ++k)
        SuperSaw(pads, {p.at(bar * 4), 4 * beat - 0.05, static_cast<double>(ladder[k]), 0.11f},
                 cutoff);
    }
    if (chorus || part == Part::Break || (build && inBuild >= 4)) {
      const auto ladder = p.ladder(bar, 64);
      for (int s = 0; s < 16; ++s)
        Pluck(arp, {p.at(bar * 4 + s / 4.0), 0.2 * beat,
                    static_cast<double>(ladder[static_cast<std::size_t>(p.arp[s])]), 0.16f,
                    s % 2 ? 0.3 : -0.3});
    }
  }
  PingPong(arp, p.at(0.75), 0.35f);
  music.mix(arp, 0, 0.8f);
  Widen(pads, 0.012);
  music.mix(pads);
  Duck(music, p, 0.65, 0.3);
}

void Pop(const Plan& p, Rng& rng, Stereo& drums, Stereo& music) {
  Kit kit;
  kit.kick = RenderThump({140, 52, 0.03, 0.14, 0.35, 0.2, 2500, 1.2}, rng);
  kit.clap = RenderClap(rng);
  kit.snare = RenderNoiseHit({900, 9000, 0.08, 0.25, 190, 0.5, 0.05}, rng);
  kit.hat = RenderNoiseHit({6000, 15000, 0.018, 0.08}, rng);
  kit.crash = RenderNoiseHit({3500, 16000, 0.7, 2.5}, rng);
  const double beat = p.beatSeconds();
  Stereo lead(music.size()), keys(music.size());

  for (int bar = 0; bar < p.bars; ++bar) {
    const Part part = p.part(bar);
    const bool chorus = part == Part::Chorus;
    const bool build = part == Part::Build;
    const bool quiet = (part == Part::Intro && bar % 8 < 4) || part == Part::Break;
    const auto pcs = p.triad(bar);
    if (bar % 8 == 0 && chorus) Hit(drums, kit.crash, p.at(bar * 4), 0.3f, 0.3);
    if (build) {
      // Sixteenth hats swelling up, and a snare fill in the build's last bar.
      for (int n = 0; n < 16; ++n)
        Hit(drums, kit.hat, p.at(bar * 4 + n / 4.0), 0.06f + 0.02f * static_cast<float>(bar % 8),
            0.35);
      if (bar % 8 == 7)
        for (int n = 0; n < 8; ++n)
          Hit(drums, kit.snare, p.at(bar * 4 + n / 2.0), 0.2f + 0.04f * static_cast<float>(n));
    }
    for (int k = 0; k < 4; ++k) {
      const int b = bar * 4 + k;
      Hit(drums, kit.kick, p.at(b), 0.95f);
      // The clap (with a snare under it) on two and four.
      if (!quiet && (k == 1 || k == 3)) {
        Hit(drums, kit.clap, p.at(b), 0.5f);
        Hit(drums, kit.snare, p.at(b), 0.3f);
      }
      Hit(drums, kit.hat, p.at(b), 0.2f, -0.25);
      Hit(drums, kit.hat, p.at(b + 0.5), 0.32f, -0.25);
    }
    for (int s = 0; s < 8; ++s) {
      const int step = p.bassSteps[static_cast<std::size_t>(s)];
      if (step == 0 || quiet) continue;
      const int pc = step == 1 ? pcs[0] : (pcs[0] + 7) % 12;
      RoundBass(music,
                {p.at(bar * 4 + s / 2.0), 0.45 * beat, static_cast<double>(PlaceIn(pc, 36)), 0.5f});
    }
    // Piano chords: held in the quiet parts, on one and three in verses, pushed in choruses.
    struct Stab {
      double beat, length;
    };
    std::vector<Stab> stabs;
    if (quiet || part == Part::Outro)
      stabs = {{0, 3.8}};
    else if (chorus)
      stabs = {{0, 1.4}, {1.5, 0.9}, {2.5, 1.4}};
    else
      stabs = {{0, 1.8}, {2, 1.8}};
    if (build) stabs = {{0, 0.9}, {1, 0.9}, {2, 0.9}, {3, 0.9}};
    const auto ladder = p.ladder(bar, 55);
    for (const Stab& st : stabs)
      for (int k = 0; k < 4; ++k)
        EPiano(keys,
               {p.at(bar * 4 + st.beat), st.length * beat,
                static_cast<double>(ladder[static_cast<std::size_t>(k)]), 0.11f, -0.3 + 0.2 * k});
    if (chorus) {
      const auto tune = p.ladder(bar, 67);
      for (int s = 0; s < 8; ++s) {
        const int n = p.melody[static_cast<std::size_t>((bar % 2) * 8 + s)];
        if (n < 0) continue;
        Lead(lead, {p.at(bar * 4 + s / 2.0), 0.42 * beat,
                    static_cast<double>(tune[static_cast<std::size_t>(n)]), 0.2f, 0.1});
      }
    }
  }
  PingPong(lead, p.at(0.5), 0.25f);
  music.mix(lead);
  Widen(keys, 0.009);
  music.mix(keys);
  Duck(music, p, 0.25, 0.25);
}

void Rock(const Plan& p, Rng& rng, Stereo& drums, Stereo& music) {
  Kit kit;
  kit.kick = RenderThump({120, 55, 0.025, 0.12, 0.3, 0.5, 4000, 1.1}, rng);
  kit.snare = RenderNoiseHit({700, 10000, 0.09, 0.3, 180, 0.6, 0.06}, rng);
  kit.hat = RenderNoiseHit({6500, 16000, 0.02, 0.09}, rng);
  kit.openHat = RenderNoiseHit({5500, 16000, 0.12, 0.4}, rng);
  kit.crash = RenderNoiseHit({3000, 16000, 0.8, 2.8}, rng);
  const double beat = p.beatSeconds();
  Stereo guitar(music.size());

  for (int bar = 0; bar < p.bars; ++bar) {
    const Part part = p.part(bar);
    const bool chorus = part == Part::Chorus || part == Part::Outro;
    const bool build = part == Part::Build;
    const bool openIntro = part == Part::Intro && bar % 8 < 4;
    const int root = p.triad(bar)[0];
    if (bar % 8 == 0) Hit(drums, kit.crash, p.at(bar * 4), 0.35f, 0.35);
    // A build drives eighths on the snare through its last two bars into the drop.
    if (build && bar % 8 >= 6)
      for (int n = 0; n < 8; ++n)
        Hit(drums, kit.snare, p.at(bar * 4 + n / 2.0),
            0.3f + 0.05f * static_cast<float>(n + 8 * (bar % 8 - 6)) / 2, n % 2 ? 0.2 : -0.2);
    for (int k = 0; k < 4; ++k) {
      const int b = bar * 4 + k;
      Hit(drums, kit.kick, p.at(b), 1.0f);
      if (!openIntro && (k == 1 || k == 3)) Hit(drums, kit.snare, p.at(b), 0.75f);
      if (chorus) {
        Hit(drums, kit.openHat, p.at(b + 0.5), 0.22f, -0.3);
        Hit(drums, kit.hat, p.at(b), 0.2f, -0.3);
      } else {
        Hit(drums, kit.hat, p.at(b), 0.28f, -0.3);
        Hit(drums, kit.hat, p.at(b + 0.5), 0.2f, -0.3);
      }
    }
    // Power chords: root, fifth and octave, double-tracked left and right.
    const int low = PlaceIn(root, 40);
    auto chord = [&](double at, double length, bool muted, float gain) {
      for (int side = 0; side < 2; ++side)
        for (int interval : {0, 7, 12})
          GuitarString(guitar,
                       {p.at(bar * 4 + at), length * beat, low + interval + (side ? 0.04 : 0.0),
                        gain, side ? 0.75 : -0.75},
                       muted);
    };
    if (openIntro || part == Part::Break) {
      chord(0, 3.8, false, part == Part::Break ? 0.14f : 0.18f);
    } else if (chorus) {
      chord(0, 1.4, false, 0.2f);
      chord(1.5, 0.9, false, 0.2f);
      chord(2.5, 1.4, false, 0.2f);
    } else if (build) {
      for (int s = 0; s < 4; ++s)
        chord(s, 0.8, false, 0.16f + 0.006f * static_cast<float>(bar % 8));
    } else {
      for (int s = 0; s < 8; ++s) chord(s / 2.0, 0.3, true, 0.22f);
    }
    if (!openIntro && part != Part::Break)
      for (int s = 0; s < 8; ++s)
        SawBass(
            music,
            {p.at(bar * 4 + s / 2.0), 0.4 * beat, static_cast<double>(PlaceIn(root, 28)), 0.45f},
            350, 700, 0.05);
  }
  Distort(guitar, 9, 3800);
  music.mix(guitar, 0, 0.28f);
  // A little room for the kick, so that the beat stays clear under ringing chords.
  Duck(music, p, 0.45, 0.2);
}

}  // namespace

std::string_view StyleName(Style style) {
  switch (style) {
    case Style::Edm:
      return "edm";
    case Style::Pop:
      return "pop";
    case Style::Rock:
      return "rock";
  }
  return "";
}

bool ParseStyle(std::string_view name, Style& style) {
  for (Style s : {Style::Edm, Style::Pop, Style::Rock})
    if (name == StyleName(s)) {
      style = s;
      return true;
    }
  return false;
}

std::size_t BeatSample(double beat, int bpm) {
  return static_cast<std::size_t>(std::llround(beat * 60.0 * kRate / bpm));
}

int SongBars(const SongRecipe& recipe) {
  const double bar = 4 * 60.0 / recipe.bpm;
  int bars = std::max(1, static_cast<int>(std::ceil(recipe.minSeconds / bar - 1e-9)));
  // Rounding of the last beat's sample must not take the length under the minimum.
  while (static_cast<double>(BeatSample(bars * 4.0, recipe.bpm)) / kRate < recipe.minSeconds)
    ++bars;
  return bars;
}

std::string SongFileName(const SongRecipe& recipe) {
  char name[64];
  std::snprintf(name, sizeof name, "%03d_%s_%d.ogg", recipe.bpm,
                std::string(StyleName(recipe.style)).c_str(), recipe.index);
  return name;
}

Stereo ComposeSong(const SongRecipe& recipe) {
  Rng rng(Hash("kavro-song/" + std::string(StyleName(recipe.style)) + "/" +
               std::to_string(recipe.bpm) + "/" + std::to_string(recipe.index)));
  const Plan plan = MakePlan(recipe, rng);
  const std::size_t n = plan.at(plan.bars * 4.0);
  Stereo drums(n), music(n);
  switch (recipe.style) {
    case Style::Edm:
      Edm(plan, rng, drums, music);
      break;
    case Style::Pop:
      Pop(plan, rng, drums, music);
      break;
    case Style::Rock:
      Rock(plan, rng, drums, music);
      break;
  }
  // The music fades over the last two beats; the drums play to the end.
  const std::size_t fadeFrom = plan.at(plan.bars * 4.0 - 2);
  for (std::size_t i = fadeFrom; i < n; ++i) {
    const float g = static_cast<float>(n - i) / static_cast<float>(n - fadeFrom);
    music.l[i] *= g;
    music.r[i] *= g;
  }
  Widen(music, 0.011);
  Room(music, 0.22f);
  // More side than the instruments' own pans give: the music spreads around the voice, which
  // stays in the middle.
  for (std::size_t i = 0; i < n; ++i) {
    const float mid = 0.5f * (music.l[i] + music.r[i]), side = 0.5f * (music.l[i] - music.r[i]);
    music.l[i] = mid + 1.8f * side;
    music.r[i] = mid - 1.8f * side;
  }
  // The drums sound in the same room, so that a sparse bar still has air between its hits.
  Room(drums, 0.12f);
  Stereo mix = std::move(drums);
  mix.mix(music);
  // The last beat is filled to the end, so that a song that follows comes in without a hole.
  {
    Rng fill(Hash("kavro-song-end/" + std::to_string(recipe.bpm)));
    const Stereo tick = RenderNoiseHit({6000, 15000, 0.02, 0.08}, fill);
    for (int k = 0; k < 4; ++k)
      for (std::size_t i = 0; i < tick.size(); ++i) {
        const std::size_t at = plan.at(plan.bars * 4.0 - 1 + k / 4.0) + i;
        if (at >= n) break;
        mix.l[at] += tick.l[i] * 0.25f;
        mix.r[at] += tick.r[i] * 0.25f;
      }
  }
  // Dynamics: quiet intro and break, a build that rises into the drop.
  for (int bar = 0; bar < plan.bars; ++bar) {
    const Part part = plan.part(bar);
    double from = 1.0, to = 1.0;
    switch (part) {
      case Part::Intro:
        from = to = 0.62;
        break;
      case Part::Verse:
        from = to = 0.8;
        break;
      case Part::Build:
        from = 0.74 + 0.03 * (bar % 8);
        to = from + 0.03;
        break;
      case Part::Break:
        from = to = 0.6;
        break;
      case Part::Outro:
        from = to = 0.78;
        break;
      case Part::Chorus:
        break;
    }
    const std::size_t a = plan.at(bar * 4.0), b = std::min(n, plan.at(bar * 4.0 + 4));
    for (std::size_t i = a; i < b; ++i) {
      const float g = static_cast<float>(from + (to - from) * static_cast<double>(i - a) /
                                                    static_cast<double>(b - a));
      mix.l[i] *= g;
      mix.r[i] *= g;
    }
  }
  // Master: round the peaks off softly, bring the song to the loudness every song has, keep its
  // true peak under the ceiling, and end without a click.
  Normalize(mix, 1.0f);
  for (std::size_t i = 0; i < n; ++i) {
    mix.l[i] = SoftClip(mix.l[i] * 1.3f);
    mix.r[i] = SoftClip(mix.r[i] * 1.3f);
  }
  Master(mix, kSongLoudness);
  const std::size_t tail = std::min<std::size_t>(n, kRate / 100);
  for (std::size_t i = n - tail; i < n; ++i) {
    const float g = static_cast<float>(n - i) / static_cast<float>(tail);
    mix.l[i] *= g;
    mix.r[i] *= g;
  }
  return mix;
}

}  // namespace soundgen
