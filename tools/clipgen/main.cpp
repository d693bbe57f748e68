// clipgen: writes one clip file per movement from the key poses of its tables.
//   clipgen OUT_DIR            write every clip, then check what was written
//   clipgen --check [DIR]      check the clips of a folder (default: the generated ones)
//   clipgen --report [NAME]    print the checks of the guard (or of a clip's key poses)
//   clipgen --sheet NAME PNG [FRACTIONS...]   draw a clip's frames for checking by eye
//   clipgen --sheets DIR       a sheet of every clip
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/content/anim_info.h"
#include "engine/core/files.h"
#include "engine/core/resources.h"
#include "tools/clipgen/body.h"
#include "tools/clipgen/checks.h"
#include "tools/clipgen/sheet.h"
#include "tools/clipgen/tables.h"

#ifndef KAVRO_SOURCE_RESOURCES_DIR
#define KAVRO_SOURCE_RESOURCES_DIR "assets/resources"
#endif

namespace {

using namespace clipgen;

// The catalogue's kind and hit fraction of every movement.
std::map<std::string, MovementInfo> catalogue() {
  std::map<std::string, MovementInfo> out;
  auto info = kavro::AnimInfo::Load(engine::Resources(KAVRO_SOURCE_RESOURCES_DIR));
  if (!info) {
    std::fprintf(stderr, "clipgen: no animation catalogue: %s\n", info.message().c_str());
    return out;
  }
  for (const auto& a : info->list) {
    MovementInfo m{a.type, std::nullopt};
    if (!a.hitSoundPercent.empty()) m.hit = std::stof(a.hitSoundPercent);
    out[a.name] = m;
  }
  return out;
}

// Prints every finding; the number of clips with any.
int report(const std::vector<engine::anim::Clip>& clips) {
  auto cat = catalogue();
  int faulty = 0;
  for (const auto& c : clips) {
    auto it = cat.find(c.name);
    auto findings = CheckClip(c, it == cat.end() ? MovementInfo{} : it->second);
    if (!findings.empty()) ++faulty;
    for (const auto& f : findings)
      std::printf("%-22s %-8s %s\n", f.clip.c_str(), f.check.c_str(), f.what.c_str());
  }
  std::printf("%zu clips checked, %d with findings\n", clips.size(), faulty);
  return faulty;
}

}  // namespace

int main(int argc, char** argv) {
  static const char* kUsage =
      "usage: clipgen OUT_DIR | --check [DIR] | --report [NAME] | --sheet NAME OUT.png "
      "[FRACTION...] | --sheets DIR | --trace NAME BONE\n";
  if (argc < 2) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  std::vector<ClipPlan> plans = allClips();
  std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    std::printf("%s", kUsage);
    return 0;
  }
  if (first == "--report") {
    describe("GUARD", guard());
    for (const auto& s : plans) {
      if (argc < 3 || s.name != argv[2]) continue;
      for (const auto& k : s.keys) {
        std::string title = s.name + " t=" + std::to_string(k.t);
        describe(title.c_str(), shifted(k.body, -rootAt(s, k.t)));
      }
    }
    return 0;
  }
  if ((first == "--sheet" && argc >= 4) || (first == "--sheets" && argc >= 3)) {
    // Stick-figure sheets of one clip, or of every clip into a folder.
    auto cat = catalogue();
    std::vector<std::string> warnings;
    bool all = first == "--sheets", ok = true, found = false;
    if (all) std::filesystem::create_directories(argv[2]);
    for (const auto& s : plans) {
      if (!all && s.name != argv[2]) continue;
      found = true;
      auto clip = build(s, warnings);
      auto it = cat.find(s.name);
      std::optional<float> hit = it == cat.end() ? std::nullopt : it->second.hit;
      std::vector<float> f;
      for (int i = 4; !all && i < argc; ++i) f.push_back(std::stof(argv[i]));
      if (f.empty()) f = sheetFractions(clip, hit);
      std::filesystem::path png =
          all ? std::filesystem::path(argv[2]) / (s.name + ".png") : std::filesystem::path(argv[3]);
      ok = writeSheet(clip, f, hit, png) && ok;
    }
    if (!found) std::fprintf(stderr, "no clip %s\n", argv[2]);
    return ok && found ? 0 : 1;
  }
  if (first == "--trace" && argc >= 4) {
    // Where one bone is, frame by frame (for finding a joint that jumps).
    std::vector<std::string> warnings;
    auto bone = engine::anim::boneByName(argv[3]);
    for (const auto& s : plans) {
      if (s.name != argv[2] || !bone) continue;
      auto clip = build(s, warnings);
      int n = static_cast<int>(clip.length * 60);
      for (int i = 0; i <= n; ++i) {
        float f = static_cast<float>(i) / static_cast<float>(n);
        auto p = clip.sample(f);
        p.root = clip.rootAt(f, clip.loop);
        auto v = engine::anim::modelTransforms(p)[engine::anim::index(*bone)].translation;
        std::printf("%.3f  %.3f %.3f %.3f\n", static_cast<double>(f), static_cast<double>(v.x),
                    static_cast<double>(v.y), static_cast<double>(v.z));
      }
    }
    return 0;
  }
  std::vector<std::string> warnings;
  if (first == "--check") {
    std::vector<engine::anim::Clip> clips;
    if (argc >= 3) {
      auto folder = engine::anim::loadClipFolder(argv[2]);
      for (const auto& e : folder.errors) std::fprintf(stderr, "%s\n", e.c_str());
      for (const auto& [name, c] : folder.clips) clips.push_back(*c);
    } else {
      for (const auto& s : plans) clips.push_back(build(s, warnings));
    }
    for (const auto& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
    return report(clips) == 0 ? 0 : 1;
  }
  // An option we do not know (or one short of its arguments) must never become the name of the
  // folder 86 clips are written into.
  if (first.starts_with("-")) {
    std::fprintf(stderr, "clipgen: unknown option or missing arguments: %s\n%s", first.c_str(),
                 kUsage);
    return 2;
  }
  std::filesystem::path out = first;
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  std::vector<engine::anim::Clip> clips;
  for (const auto& s : plans) {
    auto clip = build(s, warnings);
    auto r = engine::files::writeAtomic(out / (s.name + ".json"), clip.toJson());
    if (!r) {
      std::fprintf(stderr, "%s\n", r.message().c_str());
      return 1;
    }
    clips.push_back(std::move(clip));
  }
  for (const auto& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  std::printf("%zu clips written to %s\n", plans.size(), out.string().c_str());
  report(clips);
  return 0;
}
