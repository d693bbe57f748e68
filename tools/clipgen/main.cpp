// clipgen: writes one clip file per movement from the key poses of its tables.
//   clipgen OUT_DIR            write every clip
//   clipgen --report [NAME]    print the checks of the guard (or of a clip's key poses)
//   clipgen --sheet NAME PNG [FRACTIONS...]   draw a clip's frames for checking by eye
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/files.h"
#include "tools/clipgen/body.h"
#include "tools/clipgen/sheet.h"
#include "tools/clipgen/tables.h"

int main(int argc, char** argv) {
  using namespace clipgen;
  if (argc < 2) {
    std::fprintf(stderr, "usage: clipgen OUT_DIR | clipgen --report [NAME]\n");
    return 2;
  }
  std::vector<ClipPlan> plans = allClips();
  std::string first = argv[1];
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
  if (first == "--sheet" && argc >= 4) {
    std::vector<std::string> warnings;
    for (const auto& s : plans) {
      if (s.name != argv[2]) continue;
      std::vector<float> f;
      for (int i = 4; i < argc; ++i) f.push_back(std::stof(argv[i]));
      if (f.empty()) {
        for (const auto& k : s.keys) f.push_back(k.t);
      }
      return writeSheet(build(s, warnings), f, argv[3]) ? 0 : 1;
    }
    std::fprintf(stderr, "no clip %s\n", argv[2]);
    return 1;
  }
  std::filesystem::path out = first;
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  std::vector<std::string> warnings;
  for (const auto& s : plans) {
    auto clip = build(s, warnings);
    auto r = engine::files::writeAtomic(out / (s.name + ".json"), clip.toJson());
    if (!r) {
      std::fprintf(stderr, "%s\n", r.message().c_str());
      return 1;
    }
  }
  for (const auto& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  std::printf("%zu clips written to %s\n", plans.size(), out.string().c_str());
  return 0;
}
