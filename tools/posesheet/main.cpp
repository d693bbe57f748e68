// kavro_posesheet: renders the coach in one movement at a clip fraction, or a contact sheet of
// the clip, to a PNG file. Headless: needs no display.
//
//   kavro_posesheet --pose JAB --at 0.35 --out jab.png
//   kavro_posesheet --sheet JAB --out jab_sheet.png
//   kavro_posesheet --sheets DIR            (every movement)
//
// Options: --clips DIR (default: the source tree's assets/clips), --woman, --southpaw,
// --bare-hands, --no-bag, --size WxH, --yaw DEGREES, --skin N, --shirt N, --shirt-color N, ...
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/coach/pose_render.h"

#ifndef KAVRO_SOURCE_RESOURCES_DIR
#define KAVRO_SOURCE_RESOURCES_DIR "assets/resources"
#endif

namespace {

// Succeeds only when the whole text is one decimal integer in int range. from_chars stops at the
// first character it can't use, so the check on r.ptr is what rejects "3x"; an empty string fails
// through r.ec.
bool parseInt(std::string_view s, int& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

void usage() {
  std::fputs(
      "usage: kavro_posesheet (--pose NAME --at FRACTION | --sheet NAME) --out FILE.png\n"
      "       kavro_posesheet --sheets DIR\n"
      "  [--clips DIR] [--resources DIR] [--woman] [--southpaw] [--bare-hands] [--no-bag] "
      "[--reduced] [--size "
      "WxH]\n"
      "  [--yaw DEG] [--distance M] [--height M] [--focus M] [--skin N] [--hair N] [--hair-color "
      "N] [--shirt N] [--shirt-color N]\n"
      "  [--pants N] [--pants-color N] [--shoes N] [--shoes-color N] [--gloves-color N]\n"
      "  [--glasses N] [--glasses-color N] [--beard N] [--beard-color N]\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  kavro::PoseJob job;
  job.resourcesDir = KAVRO_SOURCE_RESOURCES_DIR;
  // Derived here, before the options are read, so "assets/resources" gives "assets/clips". A later
  // --resources does not move the clips directory; that takes --clips.
  job.clipsDir = job.resourcesDir.parent_path() / "clips";
  kavro::User& look = job.options.look;
  struct IntOption {
    const char* name;
    int* target;
  };
  // Each entry points straight into job.options.look, so a parsed number lands in the job without
  // further copying. A new integer option needs only a row here and a line in usage().
  const IntOption ints[] = {
      {"--skin", &look.skin_color},         {"--hair", &look.hairType},
      {"--hair-color", &look.hair_color},   {"--shirt", &look.shirtType},
      {"--shirt-color", &look.shirt_color}, {"--pants", &look.pantType},
      {"--pants-color", &look.pant_color},  {"--shoes", &look.shoesType},
      {"--shoes-color", &look.shoes_color}, {"--gloves-color", &look.gloves_color},
      {"--glasses", &look.glassesType},     {"--glasses-color", &look.glasses_color},
      {"--beard", &look.beardType},         {"--beard-color", &look.beard_color},
  };
  bool haveClip = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Consumes the following argument by advancing i. With nothing left it returns null and leaves
    // i alone, so argv[i] still names the option when the last branch reports it.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    bool handled = false;
    // The loop may run on after a match, because a still views the option's name although next()
    // has moved i.
    for (const auto& o : ints) {
      if (a != o.name) continue;
      handled = true;
      if (!(v = next()) || !parseInt(v, *o.target)) {
        std::fprintf(stderr, "kavro_posesheet: %s needs a number\n", o.name);
        return 2;
      }
    }
    if (handled) continue;
    // The name is compared before next() runs, so a value is consumed only by the branch that
    // matches. An option lacking its value fails each test and ends in the final else.
    if ((a == "--pose" || a == "--sheet") && (v = next())) {
      job.clipName = v;
      haveClip = true;
      // An empty fraction selects the contact sheet. Options apply from left to right, so an --at
      // placed after --sheet sets the fraction again.
      if (a == "--sheet") job.fraction.reset();
    } else if (a == "--sheets" && (v = next())) {
      job.allInto = v;
      haveClip = true;
      job.fraction.reset();
    } else if (a == "--at" && (v = next())) {
      try {
        // stof throws when the text does not begin with a number or the number exceeds float's
        // range; both end in the usage exit code.
        job.fraction = std::stof(v);
      } catch (...) {
        std::fprintf(stderr, "kavro_posesheet: --at needs a fraction\n");
        return 2;
      }
    } else if (a == "--out" && (v = next())) {
      job.out = v;
    } else if (a == "--clips" && (v = next())) {
      job.clipsDir = v;
    } else if (a == "--resources" && (v = next())) {
      job.resourcesDir = v;
    } else if (a == "--woman") {
      job.options.avatar = kavro::AVATAR_WOMAN;
    } else if (a == "--southpaw") {
      job.options.mirror = true;
    } else if (a == "--bare-hands") {
      job.options.gloves = 0;
    } else if (a == "--reduced") {
      job.options.reduced = true;
    } else if (a == "--no-bag") {
      job.options.bag = false;
    } else if (a == "--yaw" && (v = next())) {
      job.options.cameraYaw = std::strtof(v, nullptr);
    } else if (a == "--distance" && (v = next())) {
      job.options.cameraDistance = std::strtof(v, nullptr);
    } else if (a == "--height" && (v = next())) {
      job.options.cameraHeight = std::strtof(v, nullptr);
    } else if (a == "--focus" && (v = next())) {
      job.options.focusHeight = std::strtof(v, nullptr);
    } else if (a == "--size" && (v = next())) {
      // Both numbers must convert: "800x600" yields 2, while "800" yields 1 and is refused.
      if (std::sscanf(v, "%dx%d", &job.options.width, &job.options.height) != 2) {
        std::fprintf(stderr, "kavro_posesheet: --size needs WxH\n");
        return 2;
      }
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else {
      std::fprintf(stderr, "kavro_posesheet: unknown option %s\n", argv[i]);
      usage();
      return 2;
    }
  }
  // --sheets fills both conditions by itself, since it sets haveClip and allInto; --pose and
  // --sheet also need --out. Exit code 2 marks a bad command line, 1 a job that failed.
  if (!haveClip || (job.out.empty() && job.allInto.empty())) {
    usage();
    return 2;
  }
  auto r = kavro::RunPoseJob(job);
  if (!r) {
    std::fprintf(stderr, "kavro_posesheet: %s\n", r.message().c_str());
    return 1;
  }
  // Prints the path that was written to, the directory for --sheets and otherwise the file, so a
  // calling script can pick it up from stdout.
  std::printf("%s\n", (job.allInto.empty() ? job.out : job.allInto).string().c_str());
  return 0;
}
