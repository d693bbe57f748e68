#include "app/coach/bag_work.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace kavro::coach {

using engine::anim::Bone;
using engine::anim::index;
using engine::anim::ModelTransforms;

namespace {

struct Row {
  std::string_view name;
  float distance;  // < 0: keeps the coach's distance
  Strike strike;
};

constexpr float kKeep = -1;
constexpr Strike kNone{};
constexpr Strike fist(int side) {
  return {StrikePart::fist, side};
}

// Straight punches from jab distance (body shots, which reach lower and farther, a little
// beyond), hooks in the pocket, uppercuts a little outside it; rear roundhouses from kicking
// distance, lead roundhouses, which step up on the rear foot first, from closer; push
// and side kicks from where the leg lands all but straight; knees in the clinch. The step jabs
// cover their own distance: thrown from farther out, the jab lands as the step does.
constexpr float kKickRange = 0.90f;
constexpr float kLeadKickRange = 0.60f;
constexpr Row kRows[] = {
    {"JAB", kLongRange, fist(0)},
    {"CROSS", 0.93f, fist(1)},
    {"JAB_BODY", 0.97f, fist(0)},
    {"CROSS_BODY", 1.01f, fist(1)},
    {"HOOK_LEFT", kCloseRange, fist(0)},
    {"HOOK_RIGHT", kCloseRange, fist(1)},
    {"HOOK_LEFT_BODY", kCloseRange, fist(0)},
    {"HOOK_RIGHT_BODY", kCloseRange, fist(1)},
    {"UPPERCUT_LEFT", 0.71f, fist(0)},
    {"UPPERCUT_RIGHT", 0.645f, fist(1)},
    {"UPPERCUT_LEFT_BODY", 0.74f, fist(0)},
    {"UPPERCUT_RIGHT_BODY", 0.68f, fist(1)},
    {"OVERHAND_RIGHT", 0.98f, fist(1)},
    {"STEP_IN_JAB", 1.10f, fist(0)},
    {"STEP_BACK_JAB", 0.755f, fist(0)},
    {"QUICK_PUNCHES", 0.78f, kNone},
    {"SHUFFLE_IN_OUT", kLongRange, kNone},
    {"FRONT_KICK_LEFT", 0.88f, {StrikePart::sole, 0}},
    {"FRONT_KICK_RIGHT", 1.15f, {StrikePart::sole, 1}},
    {"SIDE_KICK_LEFT", 0.95f, {StrikePart::heel, 0}},
    {"ROUNDHOUSE_LOW_LEFT", kLeadKickRange, {StrikePart::shin, 0}},
    {"ROUNDHOUSE_LOW_RIGHT", kKickRange, {StrikePart::shin, 1}},
    {"ROUNDHOUSE_MID_LEFT", kLeadKickRange, {StrikePart::shin, 0}},
    {"ROUNDHOUSE_MID_RIGHT", kKickRange, {StrikePart::shin, 1}},
    {"ROUNDHOUSE_HIGH_LEFT", kLeadKickRange, {StrikePart::shin, 0}},
    {"ROUNDHOUSE_HIGH_RIGHT", kKickRange, {StrikePart::shin, 1}},
    {"SWITCH_KICK", kKickRange, {StrikePart::shin, 0}},
    {"KNEE_LEFT", 0.60f, {StrikePart::knee, 0}},
    {"KNEE_RIGHT", 0.76f, {StrikePart::knee, 1}},
    // Back from the bag: shadow boxing, whose punches stop short of it; the floor work, with
    // room for the body laid out in front of the feet (the inch worm's walk-out the most); the
    // leg swings, for the swung foot.
    {"SHADOW_BOXING", kLongRange, kNone},
    {"PUSH_UPS", kLongRange, kNone},
    {"PLANK", kLongRange, kNone},
    {"MOUNTAIN_CLIMBERS", kLongRange, kNone},
    {"BURPEES", kLongRange, kNone},
    {"SPRAWLS", kLongRange, kNone},
    {"SQUATS", kLongRange, kNone},
    {"INCH_WORM", 1.78f, kNone},
    {"LEG_SWINGS", 1.00f, kNone},
};

const Row* rowOf(std::string_view movement) {
  for (const Row& r : kRows)
    if (r.name == movement) return &r;
  return nullptr;
}

Bone side(Bone left, Bone right, int s) {
  return s == 0 ? left : right;
}

Vec3 at(const ModelTransforms& m, Bone b) {
  return m[index(b)].translation;
}

// The signed distance from a segment to the bag: the smallest over points along it.
std::pair<Vec3, float> nearestOnSegment(Vec3 a, Vec3 b, float distance) {
  Vec3 best = a;
  float bestD = BagSurfaceDistance(a, distance);
  for (int i = 1; i <= 16; ++i) {
    Vec3 p = engine::anim::lerp(a, b, static_cast<float>(i) / 16.0f);
    float d = BagSurfaceDistance(p, distance);
    if (d < bestD) bestD = d, best = p;
  }
  return {best, bestD};
}

}  // namespace

std::optional<float> BagDistance(std::string_view movement) {
  const Row* r = rowOf(movement);
  if (!r || r->distance < 0) return std::nullopt;
  return r->distance;
}

Strike StrikeOf(std::string_view movement) {
  const Row* r = rowOf(movement);
  return r ? r->strike : kNone;
}

float BagSurfaceDistance(Vec3 p, float distance) {
  float dx = p.x, dz = p.z - (distance + kBag.radius);
  float radial = std::sqrt(dx * dx + dz * dz) - kBag.radius;
  float vertical = std::max(kBag.bottom - p.y, p.y - kBag.top());
  if (radial <= 0 && vertical <= 0) return std::max(radial, vertical);
  float a = std::max(radial, 0.0f), b = std::max(vertical, 0.0f);
  return std::sqrt(a * a + b * b);
}

Vec3 GloveCentre(const ModelTransforms& m, int s) {
  return m[index(side(Bone::hand_L, Bone::hand_R, s))].apply({0, -0.08f, 0.02f});
}

Vec3 BallOfFoot(const ModelTransforms& m, int s) {
  return at(m, side(Bone::toe_L, Bone::toe_R, s));
}

Vec3 ToeTip(const ModelTransforms& m, int s) {
  return m[index(side(Bone::toe_L, Bone::toe_R, s))].apply({0, 0, 0.065f});
}

Vec3 Heel(const ModelTransforms& m, int s) {
  return m[index(side(Bone::foot_L, Bone::foot_R, s))].apply({0, -0.06f, -0.07f});
}

Contact StrikeContact(const ModelTransforms& m, Strike strike, float distance, float scale) {
  const int s = strike.side;
  switch (strike.part) {
    case StrikePart::none:
      break;
    case StrikePart::fist: {
      Vec3 c = GloveCentre(m, s);
      return {c, BagSurfaceDistance(c, distance) - kGloveRadius * scale};
    }
    case StrikePart::knee: {
      Vec3 c = at(m, side(Bone::shin_L, Bone::shin_R, s));
      return {c, BagSurfaceDistance(c, distance) - kKneeRadius * scale};
    }
    case StrikePart::shin: {
      Vec3 knee = at(m, side(Bone::shin_L, Bone::shin_R, s));
      Vec3 ankle = at(m, side(Bone::foot_L, Bone::foot_R, s));
      auto [p, d] = nearestOnSegment(engine::anim::lerp(knee, ankle, 0.25f), ankle, distance);
      return {p, d - kShinRadius * scale};
    }
    case StrikePart::sole: {
      auto [p, d] = nearestOnSegment(Heel(m, s), BallOfFoot(m, s), distance);
      return {p, d - kSoleRadius * scale};
    }
    case StrikePart::heel: {
      Vec3 h = Heel(m, s);
      return {h, BagSurfaceDistance(h, distance) - kSoleRadius * scale};
    }
  }
  return {{}, 1e9f};
}

float DeepestInBag(const ModelTransforms& m, float distance, float scale, const char** part) {
  float deepest = -1e9f;
  auto consider = [&](const char* name, float gap) {
    if (-gap > deepest) {
      deepest = -gap;
      if (part) *part = name;
    }
  };
  auto sphere = [&](const char* name, Vec3 c, float r) {
    consider(name, BagSurfaceDistance(c, distance) - r * scale);
  };
  auto capsule = [&](const char* name, Vec3 a, Vec3 b, float r) {
    consider(name, nearestOnSegment(a, b, distance).second - r * scale);
  };
  sphere("head", m[index(Bone::head)].apply({0, 0.09f, 0.02f}), 0.1f);
  capsule("trunk", m[index(Bone::pelvis)].apply({0, 0.05f, 0}),
          m[index(Bone::chest)].apply({0, 0.14f, 0.02f}), 0.12f);
  for (int s = 0; s < 2; ++s) {
    Vec3 shoulder = at(m, side(Bone::upper_arm_L, Bone::upper_arm_R, s));
    Vec3 elbow = at(m, side(Bone::forearm_L, Bone::forearm_R, s));
    Vec3 wrist = at(m, side(Bone::hand_L, Bone::hand_R, s));
    Vec3 hip = at(m, side(Bone::thigh_L, Bone::thigh_R, s));
    Vec3 knee = at(m, side(Bone::shin_L, Bone::shin_R, s));
    Vec3 ankle = at(m, side(Bone::foot_L, Bone::foot_R, s));
    capsule("upper arm", shoulder, elbow, 0.045f);
    capsule("forearm", elbow, wrist, 0.04f);
    sphere("glove", GloveCentre(m, s), kGloveRadius);
    capsule("thigh", hip, knee, 0.07f);
    capsule("shin", knee, ankle, kShinRadius);
    capsule("foot", Heel(m, s), ToeTip(m, s), kSoleRadius + 0.02f);
  }
  return deepest;
}

}  // namespace kavro::coach
