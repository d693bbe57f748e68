// kavro_voicegen: speaks the instructor voices and the movement names of one language with
// espeak-ng and writes them as Ogg Vorbis clips (48 kHz) at build time. Needs no sound card.
//
//   kavro_voicegen --localization Localization.json --movements MovementNames.json
//                  --language English --voice en --out DIR [--rate 170] [--quality 0.3]
//                  [--stamp FILE]
//
// Clips: every term "VOICE_<member>" as "<member>.ogg" and every movement "<name>" as
// "ANIM_<name>.ogg", spoken from the term "ANIM_<name>". A term without a text in the language
// fails the run: a missing clip would only show as silence in a training.
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/soundgen/ogg.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kUsage =
    "usage: kavro_voicegen --localization FILE --movements FILE --language NAME --voice ID\n"
    "                      --out DIR [--rate WPM] [--quality Q] [--stamp FILE]\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kavro_voicegen: %s\n", message.c_str());
  return 1;
}

bool ReadFile(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return static_cast<bool>(in) || in.eof();
}

bool WriteFile(const fs::path& path, std::string_view bytes) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

std::vector<short>* g_capture = nullptr;

int OnSynth(short* wav, int samples, espeak_EVENT*) {
  if (wav != nullptr && samples > 0 && g_capture != nullptr)
    g_capture->insert(g_capture->end(), wav, wav + samples);
  return 0;
}

// Band-limited (windowed sinc) resampling to 48 kHz; espeak-ng speaks at 22.05 kHz.
std::vector<float> Resample(const std::vector<float>& in, int inRate, int outRate) {
  constexpr int kTaps = 16;     // each side
  constexpr int kPhases = 256;  // fractional positions in the table
  const double cutoff = std::min(1.0, static_cast<double>(outRate) / inRate) * 0.95;
  std::vector<float> table(static_cast<std::size_t>(kPhases + 1) * 2 * kTaps);
  for (int p = 0; p <= kPhases; ++p) {
    const double frac = static_cast<double>(p) / kPhases;
    for (int k = -kTaps + 1; k <= kTaps; ++k) {
      const double x = k - frac;
      const double sinc =
          x == 0.0 ? 1.0 : std::sin(std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
      const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * x / kTaps);  // Hann
      table[static_cast<std::size_t>(p) * 2 * kTaps + static_cast<std::size_t>(k + kTaps - 1)] =
          static_cast<float>(sinc * (std::abs(x) < kTaps ? w : 0.0));
    }
  }
  // The kernel's gain is `cutoff`; Tidy() levels the peak afterwards.
  const auto outCount = static_cast<std::size_t>(static_cast<double>(in.size()) * outRate / inRate);
  std::vector<float> out(outCount);
  const auto n = static_cast<long>(in.size());
  for (std::size_t o = 0; o < outCount; ++o) {
    const double t = static_cast<double>(o) * inRate / outRate;
    const long i0 = static_cast<long>(std::floor(t));
    const int p = static_cast<int>(std::lround((t - static_cast<double>(i0)) * kPhases));
    const float* kernel = &table[static_cast<std::size_t>(p) * 2 * kTaps];
    double acc = 0.0;
    for (int k = -kTaps + 1; k <= kTaps; ++k) {
      const long i = i0 + k;
      if (i >= 0 && i < n) acc += in[static_cast<std::size_t>(i)] * kernel[k + kTaps - 1];
    }
    out[o] = static_cast<float>(acc);
  }
  return out;
}

// Trims the synthesiser's leading and trailing silence (a voice must start on its cue), levels
// the peak and fades the edges so that a cut never clicks.
std::vector<float> Tidy(std::vector<float> pcm, int rate) {
  constexpr float kSilence = 0.01f;
  std::size_t first = 0, last = pcm.size();
  while (first < pcm.size() && std::abs(pcm[first]) < kSilence) ++first;
  while (last > first && std::abs(pcm[last - 1]) < kSilence) --last;
  if (first >= last) return {};
  const auto lead = static_cast<std::size_t>(rate / 100);  // 10 ms
  const auto tail = static_cast<std::size_t>(rate / 20);   // 50 ms
  first = first > lead ? first - lead : 0;
  last = std::min(pcm.size(), last + tail);
  std::vector<float> out(pcm.begin() + static_cast<long>(first),
                         pcm.begin() + static_cast<long>(last));
  float peak = 0.0f;
  for (float v : out) peak = std::max(peak, std::abs(v));
  const float gain = peak > 0.0f ? 0.89f / peak : 1.0f;  // about -1 dBFS
  const std::size_t fade = std::min(out.size() / 2, static_cast<std::size_t>(rate / 200));
  for (std::size_t i = 0; i < out.size(); ++i) {
    float g = gain;
    if (i < fade) g *= static_cast<float>(i) / static_cast<float>(fade);
    if (out.size() - 1 - i < fade)
      g *= static_cast<float>(out.size() - 1 - i) / static_cast<float>(fade);
    out[i] *= g;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!a.starts_with("--") || i + 1 >= argc)
      return Fail("bad argument " + std::string(a) + "\n" + kUsage);
    opt[std::string(a.substr(2))] = argv[++i];
  }
  for (const char* k : {"localization", "movements", "language", "voice", "out"})
    if (!opt.contains(k)) return Fail(std::string("--") + k + " is missing\n" + kUsage);
  int rate = 170;
  float quality = 0.3f;
  if (opt.contains("rate")) {
    const std::string& r = opt["rate"];
    auto [p, ec] = std::from_chars(r.data(), r.data() + r.size(), rate);
    if (ec != std::errc() || p != r.data() + r.size() || rate < espeakRATE_MINIMUM ||
        rate > espeakRATE_MAXIMUM)
      return Fail("--rate must be a number of words per minute from 80 to 450");
  }
  if (opt.contains("quality")) {
    try {
      quality = std::stof(opt["quality"]);
    } catch (...) {
      return Fail("--quality must be a number");
    }
  }
  const std::string& language = opt["language"];

  // The clips and their texts, all read before anything is spoken.
  std::vector<std::pair<std::string, std::string>> clips;
  try {
    std::string text;
    if (!ReadFile(opt["localization"], text)) return Fail("cannot read " + opt["localization"]);
    const json loc = json::parse(text);
    const json& terms = loc.at("terms");
    auto textOf = [&](const std::string& term) -> std::string {
      auto t = terms.find(term);
      if (t == terms.end()) throw std::runtime_error("the term " + term + " is missing");
      auto l = t->find(language);
      if (l == t->end() || !l->is_string() || l->get<std::string>().empty())
        throw std::runtime_error("the term " + term + " has no " + language + " text");
      return l->get<std::string>();
    };
    for (auto it = terms.begin(); it != terms.end(); ++it)
      if (it.key().starts_with("VOICE_")) clips.emplace_back(it.key().substr(6), textOf(it.key()));
    if (!ReadFile(opt["movements"], text)) return Fail("cannot read " + opt["movements"]);
    const json movements = json::parse(text);
    for (const json& m : movements.at("names")) {
      const std::string name = "ANIM_" + m.at("name").get<std::string>();
      clips.emplace_back(name, textOf(name));
    }
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  if (clips.empty()) return Fail("no clip to speak");

  const int inRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
  if (inRate <= 0) return Fail("espeak-ng could not start (its data files are missing?)");
  if (espeak_SetVoiceByName(opt["voice"].c_str()) != EE_OK)
    return Fail("espeak-ng has no voice " + opt["voice"]);
  espeak_SetParameter(espeakRATE, rate, 0);
  espeak_SetSynthCallback(OnSynth);

  const fs::path out = opt["out"];
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) return Fail("cannot create " + out.string() + ": " + ec.message());
  std::string written;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const auto& [name, text] = clips[i];
    std::vector<short> raw;
    g_capture = &raw;
    const espeak_ERROR err = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                          espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Synchronize();
    g_capture = nullptr;
    if (err != EE_OK) return Fail("espeak-ng failed on " + name);
    std::vector<float> pcm(raw.size());
    std::transform(raw.begin(), raw.end(), pcm.begin(),
                   [](short s) { return static_cast<float>(s) / 32768.0f; });
    pcm = Tidy(Resample(pcm, inRate, soundgen::kRate), soundgen::kRate);
    if (pcm.empty()) return Fail("espeak-ng spoke nothing for " + name);
    soundgen::Stereo signal;
    signal.l = pcm;
    signal.r = std::move(pcm);
    soundgen::OggOptions options;
    options.quality = quality;
    options.serial = static_cast<std::uint32_t>(i + 1);
    options.title = name;
    auto ogg = soundgen::EncodeOgg(signal, options);
    if (!ogg) return Fail(name + ": " + ogg.message());
    const fs::path file = out / (name + ".ogg");
    if (!WriteFile(file, ogg.value())) return Fail("cannot write " + file.string());
    written += file.string() + "\n";
  }
  espeak_Terminate();
  if (opt.contains("stamp") && !WriteFile(opt["stamp"], written))
    return Fail("cannot write " + opt["stamp"]);
  return 0;
}
