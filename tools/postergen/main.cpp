// kavro_postergen: the pictures of the collections and workouts, rendered at build time from the
// coach as the app draws it, so they follow the figure wherever it goes. A collection's card is
// its colour gradient with the coach in the collection's signature movement; a workout's picture
// is the same gradient with the coach in the most telling movement of the workout's combos.
//
//   kavro_postergen --resources DIR --clips DIR --out DIR [--stamp FILE]
//
// Writes DIR/collections/<id>.png (768x400, the cards at twice the size they are shown) and
// DIR/workouts/c<collection>w<workout>.png (720x400). Every movement is rendered once.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/coach/pose_render.h"
#include "app/content/workout.h"
#include "engine/anim/clip.h"
#include "engine/core/files.h"
#include "engine/core/resources.h"
#include "engine/render/image.h"
#include "tools/postergen/poster_studio.h"

namespace {

namespace fs = std::filesystem;
using engine::render::Image;

constexpr const char* kUsage =
    "usage: kavro_postergen --resources DIR --clips DIR --out DIR [--stamp FILE]\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kavro_postergen: %s\n", message.c_str());
  return 1;
}

// The collections' colours (the cards carry them, nothing else does).
const std::map<std::string, postergen::Gradient>& Colours() {
  auto rgb = [](unsigned v) {
    return std::array<float, 3>{((v >> 16) & 255) / 255.0f, ((v >> 8) & 255) / 255.0f,
                                (v & 255) / 255.0f};
  };
  static const std::map<std::string, postergen::Gradient> colours = [&] {
    std::map<std::string, postergen::Gradient> m;
    const std::pair<const char*, std::pair<unsigned, unsigned>> table[] = {
        {"1", {0x3B5BDB, 0x16205A}}, {"2", {0x7C3AED, 0x2A0F5C}}, {"3", {0xD42A4A, 0x530A1B}},
        {"4", {0x12A07A, 0x053B2E}}, {"5", {0x5E9A2A, 0x1F360C}}, {"6", {0xB8287F, 0x420A31}}};
    for (const auto& [id, pair] : table) {
      postergen::Gradient g{};
      const auto a = rgb(pair.first), b = rgb(pair.second);
      std::copy(a.begin(), a.end(), g.from);
      std::copy(b.begin(), b.end(), g.to);
      m[id] = g;
    }
    return m;
  }();
  return colours;
}

postergen::Gradient ColoursOf(const std::string& collection) {
  const auto& all = Colours();
  if (auto it = all.find(collection); it != all.end()) return it->second;
  // A collection the table does not know takes one of the six in turn.
  std::size_t h = std::hash<std::string>{}(collection);
  auto it = all.begin();
  std::advance(it, static_cast<long>(h % all.size()));
  return it->second;
}

// Each collection's signature movement.
const std::map<std::string, std::string> kCollectionMove = {
    {"1", "JAB"},       {"2", "CROSS"},           {"3", "OVERHAND_RIGHT"},
    {"4", "ROLL_LEFT"}, {"5", "FRONT_KICK_LEFT"}, {"6", "ROUNDHOUSE_HIGH_LEFT"}};

// How much a movement tells of a workout: kicks most, then power punches, defence, straights.
int Telling(const std::string& m) {
  auto has = [&](const char* s) { return m.find(s) != std::string::npos; };
  if (has("ROUNDHOUSE_HIGH") || m == "SWITCH_KICK") return 10;
  if (has("KICK") || has("ROUNDHOUSE")) return 9;
  if (has("KNEE")) return 8;
  if (m == "OVERHAND_RIGHT") return 7;
  if (has("UPPERCUT")) return 6;
  if (has("HOOK")) return 5;
  if (has("ROLL") || has("SLIP") || has("DUCK") || has("PARRY") || has("BLOCK") || has("PULL"))
    return 4;
  if (m == "CROSS" || has("STEP")) return 3;
  if (has("JAB")) return 2;
  return 0;
}

// The movement of a workout's picture: the most telling of its combos', preferring one the
// collection's other workouts do not show already.
std::string WorkoutMove(const kavro::Workout& workout, const std::set<std::string>& used) {
  std::map<std::string, int> count;
  if (workout.workoutComboList)
    for (const auto& c : *workout.workoutComboList) {
      std::size_t start = 0;
      while (start <= c.combo.size()) {
        const auto end = c.combo.find(',', start);
        const std::string name = c.combo.substr(start, end - start);
        if (!name.empty()) ++count[name];
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
  std::string best;
  int bestScore = -1;
  for (const auto& [name, n] : count) {
    const int score = Telling(name) * 100 + n - (used.count(name) ? 1000 : 0);
    if (score > bestScore) bestScore = score, best = name;
  }
  return best.empty() ? "GUARD" : best;
}

// Where in a movement it reads best: at its hit, or a quarter into a loop.
float Fraction(const engine::anim::Clip& clip) {
  if (auto hit = kavro::HitFraction(clip)) return *hit;
  return clip.loop ? 0.25f : 0.5f;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a.rfind("--", 0) != 0 || i + 1 >= argc) return Fail("bad option " + a + "\n" + kUsage);
    opt[a.substr(2)] = argv[++i];
  }
  for (const char* k : {"resources", "clips", "out"})
    if (!opt.count(k)) return Fail(std::string("--") + k + " is missing\n" + kUsage);

  engine::Resources resources(opt["resources"]);
  auto catalogue = kavro::LoadAllWorkouts(resources);
  if (!catalogue) return Fail(catalogue.message());
  const auto load = kavro::WorkoutBase::ResourcesLoader(resources);

  auto studio = postergen::CoachStudio::Create(540, 1080);
  if (!studio) return Fail("cannot render: " + studio.message());
  std::map<std::string, Image> cutouts;
  auto cutout = [&](const std::string& move) -> const Image* {
    if (auto it = cutouts.find(move); it != cutouts.end()) return &it->second;
    auto clip = engine::anim::Clip::load(fs::path(opt["clips"]) / (move + ".json"));
    if (!clip) {
      std::fprintf(stderr, "kavro_postergen: %s\n", clip.message().c_str());
      return nullptr;
    }
    // Kicks read from the side, punches from a little in front.
    const float yaw = Telling(move) >= 8 ? -68.0f : -60.0f;
    auto img = (*studio)->CutOut(*clip, Fraction(*clip), yaw);
    if (!img) {
      std::fprintf(stderr, "kavro_postergen: %s: %s\n", move.c_str(), img.message().c_str());
      return nullptr;
    }
    return &cutouts.emplace(move, std::move(img).value()).first->second;
  };

  const fs::path out = opt["out"];
  std::error_code ec;
  fs::create_directories(out / "collections", ec);
  fs::create_directories(out / "workouts", ec);
  std::string written;
  std::set<std::string> collections;
  std::map<std::string, std::set<std::string>> usedByCollection;
  for (const auto& w : catalogue->list) {
    const auto colours = ColoursOf(w.collectionID);
    if (collections.insert(w.collectionID).second) {
      const auto it = kCollectionMove.find(w.collectionID);
      const Image* figure = cutout(it != kCollectionMove.end() ? it->second : "GUARD");
      const Image card = postergen::Compose(768, 400, colours, figure, {1.10f, -0.12f, 0.74f});
      const fs::path file = out / "collections" / (w.collectionID + ".png");
      if (auto r = engine::render::writePng(file, card); !r) return Fail(r.message());
      written += file.string() + "\n";
    }
    auto workout = kavro::WorkoutBase::LoadWorkout(w, false, load);
    if (!workout) return Fail(w.id + ": " + workout.message());
    auto& used = usedByCollection[w.collectionID];
    const std::string move = WorkoutMove(*workout, used);
    used.insert(move);
    const Image* figure = cutout(move);
    const Image picture = postergen::Compose(720, 400, colours, figure, {1.16f, -0.20f, 0.58f});
    const fs::path file = out / "workouts" / (kavro::WorkoutBase::ResourceName(w) + ".png");
    if (auto r = engine::render::writePng(file, picture); !r) return Fail(r.message());
    written += file.string() + "\n";
  }
  if (opt.count("stamp"))
    if (auto r = engine::files::writeAtomic(opt["stamp"], written); !r) return Fail(r.message());
  return 0;
}
