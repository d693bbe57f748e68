// kavro_voicegen: speaks the instructor voices and the movement names of one language and writes
// them as Ogg Vorbis clips (48 kHz, one loudness, a light room) at build time. English and Italian
// speak through festival (the HTS voice for English), the others through espeak-ng. Needs no sound
// card.
//
//   kavro_voicegen --localization Localization.json --movements MovementNames.json
//                  --language English --engine festival|espeak --voice ID --out DIR
//                  [--callouts callouts.json] [--lexicon lexicon.json] [--rate 170]
//                  [--fast 1.35] [--quality 0.3] [--stamp FILE]
//
// Clips: every term "VOICE_<member>" as "<member>.ogg" and every movement "<name>" as
// "ANIM_<name>.ogg", spoken from the term "ANIM_<name>". A movement with a callout in the language
// also gets "CALL_<name>.ogg" (the short callout) and both said faster, "FAST_ANIM_<name>.ogg"
// and "FAST_CALL_<name>.ogg", for the beats where the full name has no room. The lexicon respells
// the boxing terms a language borrows from English so that its synthesiser says them as a coach
// would. A term without a text in the language fails the run: a missing clip would only show as
// silence in a training.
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

#include "tools/soundgen/instruments.h"
#include "tools/soundgen/loudness.h"
#include "tools/soundgen/ogg.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kUsage =
    "usage: kavro_voicegen --localization FILE --movements FILE --language NAME\n"
    "                      --engine festival|espeak --voice ID --out DIR [--callouts FILE]\n"
    "                      [--lexicon FILE] [--rate WPM] [--fast FACTOR] [--quality Q]\n"
    "                      [--stamp FILE]\n";

// How loud every clip's loudest 400 ms is (LUFS): names and instructor lines alike, so the mix
// sets their level once.
constexpr double kVoiceLoudness = -16.0;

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

// Trims the synthesiser's leading and trailing silence (a voice must start on its cue and end when
// it is done, so that it fits its slot) and fades the edges so that a cut never clicks.
std::vector<float> Tidy(std::vector<float> pcm, int rate) {
  float peak = 0.0f;
  for (float v : pcm) peak = std::max(peak, std::abs(v));
  const float silence = std::max(0.01f, 0.03f * peak);
  std::size_t first = 0, last = pcm.size();
  while (first < pcm.size() && std::abs(pcm[first]) < silence) ++first;
  while (last > first && std::abs(pcm[last - 1]) < silence) --last;
  if (first >= last) return {};
  const auto lead = static_cast<std::size_t>(rate / 100);  // 10 ms
  const auto tail = static_cast<std::size_t>(rate / 25);   // 40 ms
  first = first > lead ? first - lead : 0;
  last = std::min(pcm.size(), last + tail);
  std::vector<float> out(pcm.begin() + static_cast<long>(first),
                         pcm.begin() + static_cast<long>(last));
  const std::size_t fade = std::min(out.size() / 2, static_cast<std::size_t>(rate / 200));
  for (std::size_t i = 0; i < fade; ++i) {
    const float g = static_cast<float>(i) / static_cast<float>(fade);
    out[i] *= g;
    out[out.size() - 1 - i] *= g;
  }
  return out;
}

struct ClipJob {
  std::string name, text;
  bool fast = false;
};

// Case-blind whole-word respelling of the borrowed terms (they are plain ASCII).
std::string Respell(std::string text, const std::vector<std::pair<std::string, std::string>>& lex) {
  auto lower = [](std::string v) {
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v;
  };
  auto isWord = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) & 0x80);
  };
  for (const auto& [from, to] : lex) {
    const std::string key = lower(from);
    std::string low = lower(text);
    for (std::size_t at = low.find(key); at != std::string::npos; at = low.find(key, at)) {
      const bool starts = at == 0 || !isWord(text[at - 1]);
      const bool ends = at + key.size() >= text.size() || !isWord(text[at + key.size()]);
      if (!starts || !ends) {
        at += key.size();
        continue;
      }
      text.replace(at, key.size(), to);
      low = lower(text);
      at += to.size();
    }
  }
  return text;
}

// UTF-8 to ISO-8859-1, which festival reads; what it cannot hold becomes a space.
std::string Latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
      out.push_back(code < 0x100 ? static_cast<char>(code) : ' ');
    } else {
      while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) ++i;
      out.push_back(' ');
    }
  }
  return out;
}

// A 16-bit PCM mono RIFF file as festival writes it; empty on anything else.
std::vector<float> ReadWav(const fs::path& path, int& rate) {
  std::string bytes;
  if (!ReadFile(path, bytes) || bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return {};
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  std::size_t at = 12;
  int channels = 0, bits = 0;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = u32(at + 4);
    const std::size_t body = at + 8;
    if (body + size > bytes.size()) return {};
    if (id == "fmt " && size >= 16) {
      channels = static_cast<unsigned char>(bytes[body + 2]);
      rate = static_cast<int>(u32(body + 4));
      bits = static_cast<unsigned char>(bytes[body + 14]);
    } else if (id == "data") {
      if (channels != 1 || bits != 16) return {};
      std::vector<float> pcm(size / 2);
      for (std::size_t i = 0; i < pcm.size(); ++i) {
        const auto v = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[body + 2 * i])) |
            static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[body + 2 * i + 1])) << 8);
        pcm[i] = static_cast<float>(v) / 32768.0f;
      }
      return pcm;
    }
    at = body + size + (size & 1);
  }
  return {};
}

// Festival speaks every clip in one run (starting it costs more than a clip): a script writes one
// WAV per clip into `dir`. Returns the PCM of each clip at the voice's own rate.
bool SpeakWithFestival(const std::string& voice, const std::vector<ClipJob>& jobs, double fast,
                       const fs::path& dir, std::vector<std::vector<float>>& pcm, int& rate) {
  auto quote = [](const std::string& text) {
    std::string q = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') q.push_back('\\');
      q.push_back(c);
    }
    return q + "\"";
  };
  const bool hts = voice.find("_hts") != std::string::npos;
  std::string script = "(voice_" + voice + ")\n";
  // The speed: the HTS engine's own rate; diphone voices stretch their durations.
  auto speed = [&](double factor) {
    char buf[200];
    if (hts)
      std::snprintf(
          buf, sizeof buf,
          "(set! hts_engine_params (append %s::hts_engine_params (list '(\"-r\" %.3f))))\n",
          voice.c_str(), factor);
    else
      std::snprintf(buf, sizeof buf, "(Parameter.set 'Duration_Stretch %.3f)\n", 1.0 / factor);
    return std::string(buf);
  };
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    script += speed(jobs[i].fast ? fast : 1.0);
    const fs::path wav = dir / (std::to_string(i) + ".wav");
    script += "(utt.save.wave (SynthText " + quote(Latin1(jobs[i].text)) + ") " +
              quote(wav.string()) + " 'riff)\n";
  }
  const fs::path file = dir / "speak.scm";
  if (!WriteFile(file, script)) return false;
  const std::string path = file.string();
  if (path.find('\'') != std::string::npos) return false;
  const std::string command = "festival -b '" + path + "' > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    pcm.push_back(ReadWav(dir / (std::to_string(i) + ".wav"), rate));
    if (pcm.back().empty()) return false;
  }
  return true;
}

bool SpeakWithEspeak(const std::string& voice, int wpm, const std::vector<ClipJob>& jobs,
                     double fast, std::vector<std::vector<float>>& pcm, int& rate) {
  rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
  if (rate <= 0 || espeak_SetVoiceByName(voice.c_str()) != EE_OK) return false;
  espeak_SetSynthCallback(OnSynth);
  // A coach's voice: a little lower than the default.
  espeak_SetParameter(espeakPITCH, 40, 0);
  for (const ClipJob& job : jobs) {
    const int r = job.fast ? static_cast<int>(std::lround(wpm * fast)) : wpm;
    espeak_SetParameter(espeakRATE, std::clamp(r, espeakRATE_MINIMUM, espeakRATE_MAXIMUM), 0);
    std::vector<short> raw;
    g_capture = &raw;
    const espeak_ERROR err = espeak_Synth(job.text.c_str(), job.text.size() + 1, 0, POS_CHARACTER,
                                          0, espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Synchronize();
    g_capture = nullptr;
    if (err != EE_OK) return false;
    std::vector<float> out(raw.size());
    std::transform(raw.begin(), raw.end(), out.begin(),
                   [](short v) { return static_cast<float>(v) / 32768.0f; });
    pcm.push_back(std::move(out));
  }
  espeak_Terminate();
  return true;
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
  const std::string engine = opt.contains("engine") ? opt["engine"] : "espeak";
  if (engine != "espeak" && engine != "festival") return Fail("--engine is festival or espeak");
  int rate = 170;
  float quality = 0.3f;
  double fast = 1.35;
  try {
    if (opt.contains("rate")) rate = std::stoi(opt["rate"]);
    if (opt.contains("quality")) quality = std::stof(opt["quality"]);
    if (opt.contains("fast")) fast = std::stod(opt["fast"]);
  } catch (...) {
    return Fail("--rate, --quality and --fast must be numbers");
  }
  if (rate < 80 || rate > 450)
    return Fail("--rate must be a number of words per minute from 80 to 450");
  if (!(fast >= 1.0 && fast <= 2.0)) return Fail("--fast must be from 1 to 2");
  const std::string& language = opt["language"];

  // The clips and their texts, all read before anything is spoken.
  std::vector<ClipJob> clips;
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
    json callouts = json::object();
    if (opt.contains("callouts")) {
      if (!ReadFile(opt["callouts"], text)) return Fail("cannot read " + opt["callouts"]);
      const json all = json::parse(text);
      if (all.at("callouts").contains(language)) callouts = all.at("callouts").at(language);
    }
    std::vector<std::pair<std::string, std::string>> lexicon;
    if (opt.contains("lexicon")) {
      if (!ReadFile(opt["lexicon"], text)) return Fail("cannot read " + opt["lexicon"]);
      const json all = json::parse(text);
      if (all.at("lexicon").contains(language))
        for (const json& pair : all.at("lexicon").at(language))
          lexicon.emplace_back(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
      // Longest first, so that "low kick" is respelled before "low".
      std::stable_sort(lexicon.begin(), lexicon.end(), [](const auto& x, const auto& y) {
        return x.first.size() > y.first.size();
      });
    }
    for (auto it = terms.begin(); it != terms.end(); ++it)
      if (it.key().starts_with("VOICE_"))
        clips.push_back({it.key().substr(6), Respell(textOf(it.key()), lexicon)});
    if (!ReadFile(opt["movements"], text)) return Fail("cannot read " + opt["movements"]);
    const json movements = json::parse(text);
    for (const json& m : movements.at("names")) {
      const std::string name = m.at("name").get<std::string>();
      const std::string full = Respell(textOf("ANIM_" + name), lexicon);
      clips.push_back({"ANIM_" + name, full});
      auto call = callouts.find(name);
      if (call == callouts.end()) continue;
      const std::string shortText = Respell(call->get<std::string>(), lexicon);
      clips.push_back({"FAST_ANIM_" + name, full, true});
      clips.push_back({"CALL_" + name, shortText});
      clips.push_back({"FAST_CALL_" + name, shortText, true});
    }
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  if (clips.empty()) return Fail("no clip to speak");

  const fs::path out = opt["out"];
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) return Fail("cannot create " + out.string() + ": " + ec.message());
  std::vector<std::vector<float>> spoken;
  int inRate = 0;
  if (engine == "festival") {
    const fs::path work = out / ".festival";
    fs::create_directories(work, ec);
    if (ec || !SpeakWithFestival(opt["voice"], clips, fast, work, spoken, inRate))
      return Fail("festival could not speak (is the voice " + opt["voice"] + " installed?)");
    fs::remove_all(work, ec);
  } else if (!SpeakWithEspeak(opt["voice"], rate, clips, fast, spoken, inRate)) {
    return Fail("espeak-ng could not speak with the voice " + opt["voice"]);
  }

  std::string written;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const std::string& name = clips[i].name;
    std::vector<float> pcm = Tidy(Resample(spoken[i], inRate, soundgen::kRate), soundgen::kRate);
    if (pcm.empty()) return Fail("nothing was spoken for " + name);
    soundgen::Stereo signal;
    signal.l = pcm;
    signal.r = std::move(pcm);
    soundgen::Room(signal, 0.05f);
    soundgen::MasterShort(signal, kVoiceLoudness);
    // The room's tail must not hang over the end: the last few milliseconds fade out again.
    const std::size_t fade = std::min<std::size_t>(signal.size() / 2, soundgen::kRate / 200);
    for (std::size_t k = 0; k < fade; ++k) {
      const float g = static_cast<float>(k) / static_cast<float>(fade);
      signal.l[signal.size() - 1 - k] *= g;
      signal.r[signal.size() - 1 - k] *= g;
    }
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
  if (opt.contains("stamp") && !WriteFile(opt["stamp"], written))
    return Fail("cannot write " + opt["stamp"]);
  return 0;
}
