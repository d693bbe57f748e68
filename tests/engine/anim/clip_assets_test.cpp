// Checks on the shipped movement clips: one per movement name, loops that close, single motions
// from and back to the guard, joints within anatomical limits, and hit frames where the
// catalogue puts them with the striking limb at full extension.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>

#include "engine/anim/clip.h"
#include "engine/core/files.h"
#include "engine/core/json.h"

namespace engine::anim {
namespace {

namespace fs = std::filesystem;

const fs::path kResources = KAVRO_SOURCE_RESOURCES_DIR;
const fs::path kClips = kResources.parent_path() / "clips";

struct Entry {
  std::string type, name, isLoop, hitSoundPercent, sound;
  static constexpr auto fields() {
    return std::tuple{json::field("type", &Entry::type), json::field("name", &Entry::name),
                      json::field("isLoop", &Entry::isLoop),
                      json::field("hitSoundPercent", &Entry::hitSoundPercent),
                      json::field("sound", &Entry::sound)};
  }
};
struct Catalogue {
  std::vector<Entry> list;
  static constexpr auto fields() { return std::tuple{json::field("list", &Catalogue::list)}; }
};
struct Name {
  std::string name;
  static constexpr auto fields() { return std::tuple{json::field("name", &Name::name)}; }
};
struct Names {
  std::vector<Name> names;
  static constexpr auto fields() { return std::tuple{json::field("names", &Names::names)}; }
};

template <class T>
T readResource(const fs::path& p) {
  auto text = files::read(p);
  EXPECT_TRUE(text) << text.message();
  if (!text) return {};
  auto r = json::read<T>(*text);
  EXPECT_TRUE(r) << p << ": " << r.message();
  return r ? *r : T{};
}

// The catalogue's entries by name, and every clip of the folder (loaded once).
struct Shipped {
  std::map<std::string, Entry> entries;
  std::vector<std::string> names;
  ClipFolder folder;
  Shipped() {
    for (auto& e : readResource<Catalogue>(kResources / "AnimInfo.json").list) entries[e.name] = e;
    for (auto& n : readResource<Names>(kResources / "MovementNames.json").names)
      names.push_back(n.name);
    folder = loadClipFolder(kClips);
  }
  const Clip* clip(const std::string& name) const {
    auto it = folder.clips.find(name);
    return it == folder.clips.end() ? nullptr : it->second.get();
  }
};

const Shipped& shipped() {
  static const Shipped s;
  return s;
}

float maxAngleBetween(const Pose& a, const Pose& b) {
  float worst = 0;
  for (std::size_t i = 0; i < kBoneCount; ++i)
    worst = std::max(
        worst,
        radToDeg(2.0f * std::acos(std::min(1.0f, std::fabs(dot(a.rotation[i], b.rotation[i]))))));
  return worst;
}

bool isSwitch(const std::string& n) {
  return n == "SWITCH_STANCES" || n == "SWITCH_STANCES_BACK";
}

// Root motion of the step clips, metres on the floor.
const std::map<std::string, Vec3> kRootMoves = {
    {"STEP_FRONT", {0, 0, 0.35f}},  {"STEP_BACK", {0, 0, -0.35f}},
    {"STEP_LEFT", {0.30f, 0, 0}},   {"STEP_RIGHT", {-0.30f, 0, 0}},
    {"STEP_IN_JAB", {0, 0, 0.35f}}, {"STEP_BACK_JAB", {0, 0, -0.35f}},
};

TEST(ClipAssets, EveryMovementHasAReadableClip) {
  const Shipped& s = shipped();
  for (const auto& e : s.folder.errors) ADD_FAILURE() << e;
  ASSERT_FALSE(s.names.empty());
  for (const auto& name : s.names) {
    const Clip* c = s.clip(name);
    if (!c) {
      ADD_FAILURE() << "no clip for " << name << " in " << kClips;
      continue;
    }
    EXPECT_TRUE(fs::exists(kClips / (name + ".json"))) << name << ": file named after the clip";
    auto e = s.entries.find(name);
    ASSERT_NE(e, s.entries.end()) << name << " is not in the catalogue";
    EXPECT_EQ(c->loop, e->second.isLoop == "Y") << name;
  }
}

TEST(ClipAssets, LoopsCloseOnTheirFirstFrameAndKeepTheRoot) {
  const Shipped& s = shipped();
  for (const auto& [name, clip] : s.folder.clips) {
    if (!clip->loop) continue;
    Pose first = clip->sample(0.0f), last = clip->sample(0.9999f);
    EXPECT_LT(maxAngleBetween(first, last), 1.0f) << name;
    EXPECT_LT(length(first.pelvisOffset - last.pelvisOffset), 0.005f) << name;
    for (float f = 0; f < 1; f += 0.05f) EXPECT_EQ(clip->rootAt(f, true), Vec3{}) << name;
    // On the half-second grid of beats.
    float beats = clip->length / 0.5f;
    EXPECT_NEAR(beats, std::round(beats), 1e-4f) << name;
  }
  ASSERT_TRUE(s.clip("GUARD"));
  EXPECT_FLOAT_EQ(s.clip("GUARD")->length, 1.0f);
}

// Single motions start on GUARD's first frame and end there (the stance switches in its mirror),
// relative to the root; only the step clips move the root, by their stated distance.
TEST(ClipAssets, SingleMotionsGoFromGuardBackToGuard) {
  const Shipped& s = shipped();
  const Clip* guard = s.clip("GUARD");
  ASSERT_TRUE(guard);
  Pose g = guard->sample(0.0f);
  for (const auto& [name, clip] : s.folder.clips) {
    if (clip->loop) continue;
    EXPECT_FLOAT_EQ(clip->length, 1.0f) << name;
    Pose first = clip->sample(0.0f), last = clip->sample(1.0f);
    EXPECT_LT(maxAngleBetween(first, g), 0.5f) << name << " starts off guard";
    Pose end = isSwitch(name) ? mirrored(g) : g;
    EXPECT_LT(maxAngleBetween(last, end), 0.5f) << name << " ends off guard";
    EXPECT_LT(length(last.pelvisOffset - end.pelvisOffset), 0.005f) << name;
    // In guard by 0.75 at the latest... at least close (the tail is guard micro-motion).
    EXPECT_LT(maxAngleBetween(clip->sample(0.9f), end), 8.0f) << name;
    auto move = kRootMoves.find(name);
    Vec3 expected = move == kRootMoves.end() ? Vec3{} : move->second;
    EXPECT_LT(length(clip->rootAt(1.0f, false) - expected), 1e-3f) << name;
    EXPECT_EQ(clip->rootAt(0.0f, false), Vec3{}) << name;
  }
  for (const auto& [name, move] : kRootMoves) {
    const Clip* c = s.clip(name);
    if (!c) continue;
    // Steps finish at natural speed within 0.9 s (the bag change-over waits that long).
    if (name == "STEP_FRONT" || name == "STEP_BACK") {
      EXPECT_LT(length(c->rootAt(0.9f, false) - move), 1e-3f) << name;
    }
  }
}

struct Angles {
  float knee[2];
  float elbow[2];
  float elbowBendSide[2];  // forearm toward the upper arm's front (+Z): >= 0 is anatomical
  float kneeBendSide[2];   // shin toward the thigh's back (-Z): >= 0 is anatomical
};

Angles anglesOf(const Pose& p) {
  auto m = modelTransforms(p);
  auto pos = [&](Bone b) { return m[index(b)].translation; };
  auto angle = [](Vec3 a, Vec3 b) {
    return radToDeg(std::acos(std::clamp(dot(a, b) / (length(a) * length(b)), -1.0f, 1.0f)));
  };
  Angles r{};
  const Bone th[2] = {Bone::thigh_L, Bone::thigh_R}, sh[2] = {Bone::shin_L, Bone::shin_R},
             ft[2] = {Bone::foot_L, Bone::foot_R};
  const Bone up[2] = {Bone::upper_arm_L, Bone::upper_arm_R},
             fo[2] = {Bone::forearm_L, Bone::forearm_R}, ha[2] = {Bone::hand_L, Bone::hand_R};
  for (int s = 0; s < 2; ++s) {
    Vec3 t = pos(sh[s]) - pos(th[s]), c = pos(ft[s]) - pos(sh[s]);
    r.knee[s] = angle(t, c);
    r.kneeBendSide[s] = -dot(c, rotate(m[index(th[s])].rotation, {0, 0, 1}));
    Vec3 u = pos(fo[s]) - pos(up[s]), f = pos(ha[s]) - pos(fo[s]);
    r.elbow[s] = angle(u, f);
    r.elbowBendSide[s] = dot(f, rotate(m[index(up[s])].rotation, {0, 0, 1}));
  }
  return r;
}

// Joint limits: knee flexion 0..150, elbow flexion 0..160, both bending the anatomical way;
// trunk and neck segments within 60 degrees of their parents, ankles within 75, toes within 90
// (up on the toes in a plank); no joint below the floor.
TEST(ClipAssets, JointsStayWithinAnatomicalLimits) {
  const Shipped& s = shipped();
  for (const auto& [name, clip] : s.folder.clips) {
    float worstKnee = 0, worstElbow = 0, worstTrunk = 0, worstFoot = 0, worstToe = 0, lowest = 1;
    std::string lowestAt;
    bool kneeBackward = false, elbowBackward = false;
    for (int i = 0; i <= 100; ++i) {
      Pose p = clip->sample(static_cast<float>(i) / 100.0f);
      Angles a = anglesOf(p);
      for (int side = 0; side < 2; ++side) {
        worstKnee = std::max(worstKnee, a.knee[side]);
        worstElbow = std::max(worstElbow, a.elbow[side]);
        if (a.knee[side] > 3 && a.kneeBendSide[side] < -0.01f) kneeBackward = true;
        if (a.elbow[side] > 3 && a.elbowBendSide[side] < -0.01f) elbowBackward = true;
      }
      for (Bone b : {Bone::spine, Bone::chest, Bone::neck, Bone::head})
        worstTrunk = std::max(worstTrunk, angleDeg(p[b]));
      for (Bone b : {Bone::foot_L, Bone::foot_R}) worstFoot = std::max(worstFoot, angleDeg(p[b]));
      for (Bone b : {Bone::toe_L, Bone::toe_R}) worstToe = std::max(worstToe, angleDeg(p[b]));
      p.root = clip->rootAt(static_cast<float>(i) / 100.0f, clip->loop);
      auto m = modelTransforms(p);
      for (std::size_t b = 0; b < kBoneCount; ++b)
        if (m[b].translation.y < lowest) {
          lowest = m[b].translation.y;
          lowestAt = std::string(kBones[b].name) + " at " + std::to_string(i / 100.0);
        }
    }
    EXPECT_LE(worstKnee, 150.0f) << name;
    EXPECT_LE(worstElbow, 160.0f) << name;
    EXPECT_FALSE(kneeBackward) << name << ": a knee bends forward";
    EXPECT_FALSE(elbowBackward) << name << ": an elbow bends backward";
    EXPECT_LE(worstTrunk, 60.0f) << name;
    EXPECT_LE(worstFoot, 75.0f) << name;
    EXPECT_LE(worstToe, 90.0f) << name;
    EXPECT_GE(lowest, -0.015f) << name << ": " << lowestAt << " sinks into the floor";
  }
}

enum class Limb { leadArm, rearArm, leftLeg, rightLeg, leftKnee, rightKnee };

// The striking limb of a punch or kick (orthodox: lead = left).
std::optional<Limb> strikingLimb(const std::string& name, const std::string& type) {
  auto has = [&](const char* s) { return name.find(s) != std::string::npos; };
  if (type == "Punches") {
    if (has("JAB") || has("LEFT")) return Limb::leadArm;
    return Limb::rearArm;
  }
  if (type == "Kicks") {
    if (name == "KNEE_LEFT") return Limb::leftKnee;
    if (name == "KNEE_RIGHT") return Limb::rightKnee;
    if (name == "SWITCH_KICK" || has("LEFT")) return Limb::leftLeg;
    return Limb::rightLeg;
  }
  return std::nullopt;
}

float reachOf(const Pose& p, Limb limb) {
  auto m = modelTransforms(p);
  auto pos = [&](Bone b) { return m[index(b)].translation; };
  switch (limb) {
    case Limb::leadArm:
      return length(pos(Bone::hand_L) - pos(Bone::upper_arm_L));
    case Limb::rearArm:
      return length(pos(Bone::hand_R) - pos(Bone::upper_arm_R));
    // A kick takes the foot farthest from the standing foot.
    case Limb::leftLeg:
    case Limb::rightLeg:
      return length(pos(Bone::foot_L) - pos(Bone::foot_R));
    case Limb::leftKnee:
      return pos(Bone::shin_L).y;
    case Limb::rightKnee:
      return pos(Bone::shin_R).y;
  }
  return 0;
}

// Every single motion marks its hit at the catalogue's fraction; on punches and kicks the
// striking limb is at (nearly) its longest there: wrist from shoulder, the kicking foot farthest
// from the standing one, or the knee at its highest for knee strikes.
TEST(ClipAssets, HitFrameIsAtTheCatalogueFractionWithTheLimbExtended) {
  const Shipped& s = shipped();
  for (const auto& [name, clip] : s.folder.clips) {
    auto e = s.entries.find(name);
    if (e == s.entries.end() || clip->loop) continue;
    ASSERT_FALSE(e->second.hitSoundPercent.empty()) << name;
    float hit = std::stof(e->second.hitSoundPercent);
    auto ev = std::find_if(clip->events.begin(), clip->events.end(),
                           [](const ClipEvent& x) { return x.name == "hit"; });
    ASSERT_NE(ev, clip->events.end()) << name << ": no hit event";
    EXPECT_NEAR(ev->t, hit, 1e-4f) << name;
    auto limb = strikingLimb(name, e->second.type);
    if (!limb) continue;
    float atHit = reachOf(clip->sample(hit), *limb);
    float most = 0;
    for (int i = 0; i <= 200; ++i)
      most = std::max(most, reachOf(clip->sample(static_cast<float>(i) / 200.0f), *limb));
    EXPECT_GE(atHit, most - 0.02f) << name << ": the limb is longest elsewhere";
  }
}

// Straight punches land nearly straight (elbow within 20 degrees of straight).
TEST(ClipAssets, StraightPunchesExtendTheArm) {
  const Shipped& s = shipped();
  const std::pair<const char*, int> straight[] = {{"JAB", 0},         {"CROSS", 1},
                                                  {"JAB_BODY", 0},    {"CROSS_BODY", 1},
                                                  {"STEP_IN_JAB", 0}, {"STEP_BACK_JAB", 0}};
  for (const auto& [name, side] : straight) {
    const Clip* c = s.clip(name);
    if (!c) continue;
    float hit = std::stof(s.entries.at(name).hitSoundPercent);
    EXPECT_LT(anglesOf(c->sample(hit)).elbow[side], 20.0f) << name;
  }
}

}  // namespace
}  // namespace engine::anim
