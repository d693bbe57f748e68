// How well the English voices are understood: every instructor line and movement name of the
// English voice bundle's clips is transcribed by a speech recogniser (pocketsphinx with Debian's
// US English model) and compared with its text. "wer" is the word error rate over all clips
// (substitutions, insertions and deletions per word of the texts); "clips" and "words" say how
// much was heard. The clips come from this build's generated voices, or from $KAVRO_VOICES_DIR
// (to compare another voice, say espeak-ng's, before and after).
#include <benchmark/benchmark.h>
#include <pocketsphinx.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "engine/audio/clip.h"
#include "engine/core/files.h"
#include "engine/core/json.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kModel = "/usr/share/pocketsphinx/model/en-us";

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '\'') {
      w.push_back(static_cast<char>(std::tolower(u)));
    } else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

// Word-level edit distance.
std::size_t Errors(const std::vector<std::string>& ref, const std::vector<std::string>& hyp) {
  std::vector<std::size_t> row(hyp.size() + 1);
  for (std::size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= ref.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= hyp.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[hyp.size()];
}

// 48 kHz stereo to 16 kHz mono 16-bit: a windowed-sinc low pass at 7.2 kHz, every third sample.
std::vector<std::int16_t> To16k(const engine::audio::Clip& clip) {
  const auto s = clip.samples();
  const std::size_t frames = clip.frames();
  constexpr int kHalf = 24;
  std::vector<double> taps(2 * kHalf + 1);
  double sum = 0;
  for (int i = -kHalf; i <= kHalf; ++i) {
    const double x = i * 0.3;  // cutoff 0.3 of Nyquist × 2 … 7.2 kHz at 48 kHz
    const double sinc = i == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * i / (kHalf + 1));
    taps[static_cast<std::size_t>(i + kHalf)] = sinc * w;
    sum += sinc * w;
  }
  std::vector<std::int16_t> out;
  // Half a second of silence each side: the recogniser wants some around a word.
  out.assign(8000, 0);
  for (std::size_t f = 0; f < frames; f += 3) {
    double v = 0;
    for (int i = -kHalf; i <= kHalf; ++i) {
      const auto k = static_cast<std::ptrdiff_t>(f) + i;
      if (k < 0 || k >= static_cast<std::ptrdiff_t>(frames)) continue;
      const auto at = static_cast<std::size_t>(k) * 2;
      v += 0.5 * (s[at] + s[at + 1]) * taps[static_cast<std::size_t>(i + kHalf)];
    }
    out.push_back(static_cast<std::int16_t>(std::clamp(v / sum * 32767.0, -32768.0, 32767.0)));
  }
  out.insert(out.end(), 8000, 0);
  return out;
}

struct Line {
  std::string clip, text;
};

std::vector<Line> EnglishLines() {
  std::vector<Line> lines;
  auto text = engine::files::read(fs::path(KAVRO_SOURCE_RESOURCES_DIR) / "Localization.json");
  if (!text) return lines;
  auto doc = engine::json::Document::parse(*text);
  if (!doc) return lines;
  const auto terms = doc->root().member("terms");
  if (!terms) return lines;
  for (const auto& [key, term] : terms->members()) {
    const auto english = term.member("English");
    if (!english || !english->isString()) continue;
    if (key.starts_with("VOICE_"))
      lines.push_back({std::string(key.substr(6)), english->asString()});
    else if (key.starts_with("ANIM_"))
      lines.push_back({std::string(key), english->asString()});
  }
  std::sort(lines.begin(), lines.end(),
            [](const Line& a, const Line& b) { return a.clip < b.clip; });
  return lines;
}

void BM_EnglishVoicesWordErrorRate(benchmark::State& state) {
  const char* env = std::getenv("KAVRO_VOICES_DIR");
  const fs::path dir =
      env && *env ? fs::path(env) : fs::path(KAVRO_GENERATED_DIR) / "voices" / "english";
  cmd_ln_t* config = cmd_ln_init(
      nullptr, ps_args(), TRUE, "-hmm", (std::string(kModel) + "/en-us").c_str(), "-lm",
      (std::string(kModel) + "/en-us.lm.bin").c_str(), "-dict",
      (std::string(kModel) + "/cmudict-en-us.dict").c_str(), "-logfn", "/dev/null", nullptr);
  ps_decoder_t* ps = config ? ps_init(config) : nullptr;
  if (!ps) {
    state.SkipWithError("pocketsphinx could not start (is pocketsphinx-en-us installed?)");
    return;
  }
  const auto lines = EnglishLines();
  std::size_t words = 0, errors = 0, clips = 0;
  for (auto _ : state) {
    words = errors = clips = 0;
    for (const Line& line : lines) {
      auto clip = engine::audio::loadClip(dir / (line.clip + ".ogg"));
      if (!clip) continue;
      const auto pcm = To16k(**clip);
      ps_start_utt(ps);
      ps_process_raw(ps, pcm.data(), pcm.size(), FALSE, TRUE);
      ps_end_utt(ps);
      std::int32_t score = 0;
      const char* hyp = ps_get_hyp(ps, &score);
      const auto ref = Words(line.text);
      errors += Errors(ref, Words(hyp ? hyp : ""));
      words += ref.size();
      ++clips;
    }
  }
  ps_free(ps);
  cmd_ln_free_r(config);
  if (clips == 0) {
    state.SkipWithError(("no English voice clips under " + dir.string()).c_str());
    return;
  }
  state.counters["wer"] = static_cast<double>(errors) / static_cast<double>(words);
  state.counters["clips"] = static_cast<double>(clips);
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_EnglishVoicesWordErrorRate)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
