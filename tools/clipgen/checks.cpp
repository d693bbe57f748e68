/*
 * Samples a clip at about 60 poses a second and measures those poses against the bag, the floor
 * and the body's own head and trunk. CheckClip fills one list of poses with their times, and the
 * bag, floor, travel and body checks walk it, keeping the worst value and reporting it once if it
 * passes its tolerance. The contact checks pose the clip afresh at the hit or sound time, which
 * can fall between two samples. Small tables keyed by clip name hold the exceptions, so renaming a
 * clip also changes which limits apply to it.
 */
#include "tools/clipgen/checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "app/coach/bag_work.h"

namespace clipgen {

using engine::anim::Bone;
using engine::anim::Clip;
using engine::anim::index;
using engine::anim::ModelTransforms;
using engine::anim::Pose;
using engine::anim::Vec3;
namespace coach = kavro::coach;

namespace {

std::string num(float v, const char* unit = "m") {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f %s", static_cast<double>(v), unit);
  return b;
}

std::string at(float t) {
  char b[32];
  std::snprintf(b, sizeof b, " at t %.3f", static_cast<double>(t));
  return b;
}

// Exercises that leave the floor, and for how long at a time (seconds at natural speed).
struct Flight {
  std::string_view name;
  float seconds;
};
// A clip not listed here is allowed no flight. With 0.2 s and samples 1/60 s apart, 12 airborne
// samples in a row pass and a 13th is reported.
constexpr Flight kFlights[] = {
    {"SWITCH_STANCES", 0.2f}, {"SWITCH_KICK", 0.2f},   {"KNEE_LEFT", 0.2f},
    {"ALI_SHUFFLE", 0.12f},   {"JUMPING_JACKS", 0.4f}, {"BURPEES", 0.4f},
    {"SQUAT_JUMPS", 0.4f},    {"SKIPPING_ROPE", 0.2f}, {"SPRAWLS", 0.3f},
    {"HIGH_KNEES", 0.12f},    {"JOG_IN_PLACE", 0.1f},  {"BUTT_KICKS", 0.12f},
};

// Stepping exercises and how high each foot must come off the floor at least once.
struct Lift {
  std::string_view name;
  float metres;
};
// The height is that of the lowest point of the foot, so raising the heel while the toes stay down
// does not count as a lift.
constexpr Lift kLifts[] = {
    {"JOG_IN_PLACE", 0.07f}, {"BUTT_KICKS", 0.15f},    {"HIGH_KNEES", 0.2f},
    {"BOXING_WALK", 0.04f},  {"SKIPPING_ROPE", 0.02f}, {"JUMPING_JACKS", 0.04f},
};

template <class T, std::size_t N>
const T* lookup(const T (&table)[N], std::string_view name) {
  // Returns a pointer into the table itself, or null when the name has no entry; callers read null
  // as "no exception" or "no such check".
  for (const T& e : table)
    if (e.name == name) return &e;
  return nullptr;
}

ModelTransforms posed(const Clip& clip, float f) {
  Pose p = clip.sample(f);
  p.root = clip.rootAt(f, clip.loop);
  return engine::anim::modelTransforms(p);
}

// Points whose travel between frames tells a joint that jumps.
std::vector<Vec3> trackedPoints(const ModelTransforms& m) {
  // The order matters: the bones by index, then glove, toe tip and heel of the left side, then of
  // the right. isEnd and trackedName decode a position by this same order, so change all three
  // together.
  std::vector<Vec3> v;
  for (const auto& t : m) v.push_back(t.translation);
  for (int s = 0; s < 2; ++s) {
    v.push_back(coach::GloveCentre(m, s));
    v.push_back(coach::ToeTip(m, s));
    v.push_back(coach::Heel(m, s));
  }
  return v;
}

// Wrists, ankles and the points beyond them move fastest in a strike; elbows, knees and the trunk
// never move that fast unless a joint flips.
bool isEnd(std::size_t i) {
  using engine::anim::Bone;
  // Positions past the bones are the added glove, toe tip and heel points, which all get the
  // looser limit.
  if (i >= engine::anim::kBoneCount) return true;
  for (Bone b : {Bone::hand_L, Bone::hand_R, Bone::foot_L, Bone::foot_R, Bone::toe_L, Bone::toe_R})
    if (index(b) == i) return true;
  return false;
}

std::string_view trackedName(std::size_t i) {
  static constexpr std::string_view extra[] = {"glove_L", "toe tip_L", "heel_L",
                                               "glove_R", "toe tip_R", "heel_R"};
  if (i < engine::anim::kBoneCount) return engine::anim::kBones[i].name;
  // Expects an index from trackedPoints; there is no bounds check past the six added names.
  return extra[i - engine::anim::kBoneCount];
}

// How deep a sphere is inside an ellipsoid (centre c, semi-axes r, in the frame t); approximate,
// by scaling the ellipsoid grown by the sphere's radius into a unit sphere.
float depthInEllipsoid(const engine::anim::Transform& frame, Vec3 c, Vec3 r, Vec3 p, float rad) {
  // The conjugate undoes the bone's rotation, so the point is compared along the ellipsoid's own
  // axes. For the head, the grown side radius is 0.075 + 0.05 = 0.125; a hand 0.1 m to the side
  // gives n = 0.8 and a depth of 0.2 * 0.125 = 0.025 m. Scaling by the smallest radius makes the
  // depth an underestimate along the longer axes.
  Vec3 l = engine::anim::rotate(engine::anim::conjugate(frame.rotation), p - frame.translation) - c;
  Vec3 g{r.x + rad, r.y + rad, r.z + rad};
  float n =
      std::sqrt((l.x / g.x) * (l.x / g.x) + (l.y / g.y) * (l.y / g.y) + (l.z / g.z) * (l.z / g.z));
  if (n >= 1) return 0;
  return (1 - n) * std::min({g.x, g.y, g.z});
}

// How deep a sphere is inside an upright elliptic cylinder of a trunk bone's frame.
float depthInSection(const engine::anim::Transform& frame, float y0, float y1, float hx, float hz,
                     float cz, Vec3 p, float rad) {
  Vec3 l = engine::anim::rotate(engine::anim::conjugate(frame.rotation), p - frame.translation);
  // The height range is tested on the sphere's centre and is not widened by its radius, unlike the
  // two horizontal half-widths.
  if (l.y < y0 || l.y > y1) return 0;
  float gx = hx + rad, gz = hz + rad;
  float n = std::sqrt((l.x / gx) * (l.x / gx) + ((l.z - cz) / gz) * ((l.z - cz) / gz));
  if (n >= 1) return 0;
  return (1 - n) * std::min(gx, gz);
}

// The deepest a hand is inside the head or the trunk, and where.
float handInBody(const ModelTransforms& m, int side, const char** where) {
  constexpr float kHand = 0.05f;
  Vec3 hand = coach::GloveCentre(m, side);
  const auto& head = m[index(Bone::head)];
  const auto& chest = m[index(Bone::chest)];
  const auto& spine = m[index(Bone::spine)];
  const auto& pelvis = m[index(Bone::pelvis)];
  struct Part {
    const char* name;
    float depth;
  };
  const Part parts[] = {
      {"head", depthInEllipsoid(head, {0, 0.085f, 0.015f}, {0.075f, 0.105f, 0.095f}, hand, kHand)},
      {"chest", depthInSection(chest, 0.0f, 0.2f, 0.155f, 0.105f, 0.02f, hand, kHand)},
      {"waist", depthInSection(spine, 0.0f, 0.2f, 0.13f, 0.09f, 0.005f, hand, kHand)},
      {"hips", depthInSection(pelvis, -0.1f, 0.1f, 0.14f, 0.095f, -0.005f, hand, kHand)},
  };
  // Starting at zero with a strict comparison leaves `where` untouched for a hand that is clear,
  // so the caller must initialise it.
  float deepest = 0;
  for (const Part& p : parts)
    if (p.depth > deepest) deepest = p.depth, *where = p.name;
  return deepest;
}

bool movesTheRoot(const Clip& clip) {
  for (const auto& k : clip.root)
    if (engine::anim::length(k.value) > 1e-4f) return true;
  return false;
}

}  // namespace

std::vector<Finding> CheckClip(const Clip& clip, const MovementInfo& info) {
  std::vector<Finding> out;
  const std::string& name = clip.name;
  auto add = [&](const char* check, std::string what) { out.push_back({check, name, what}); };

  // The travel limits are metres per sample, so they depend on this rate. A 0.5 s clip gets 30
  // steps; the minimum of 8 makes the steps of very short clips finer than 1/60 s.
  const int frames = std::max(8, static_cast<int>(std::lround(clip.length * 60.0f)));
  const float dt = clip.length / static_cast<float>(frames);
  std::vector<ModelTransforms> pose;
  std::vector<float> when;
  for (int i = 0; i <= frames; ++i) {
    float f = static_cast<float>(i) / static_cast<float>(frames);
    // A loop's last frame is its first again, so it is left out and the seam is not counted twice.
    if (clip.loop && i == frames) break;
    pose.push_back(posed(clip, f));
    when.push_back(f);
  }

  // Contact: the striking part meets the bag's surface at the hit.
  const coach::Strike strike = coach::StrikeOf(name);
  const auto distance = coach::BagDistance(name);
  if (strike.part != coach::StrikePart::none && info.hit && distance) {
    auto c = coach::StrikeContact(posed(clip, *info.hit), strike, *distance);
    if (std::fabs(c.gap) > kContactTolerance)
      add("contact", (c.gap > 0 ? "stops " + num(c.gap) + " short of the bag"
                                : "goes " + num(-c.gap) + " into the bag") +
                         at(*info.hit));
  }
  if (name == "QUICK_PUNCHES" && distance) {
    for (const auto& e : clip.events) {
      if (e.name != "play_hit_sound") continue;
      auto m = posed(clip, e.t);
      // Either fist may be the one landing, so the smaller signed gap is used; a glove inside the
      // bag has a negative gap and wins over one outside.
      float gap = std::min(coach::StrikeContact(m, {coach::StrikePart::fist, 0}, *distance).gap,
                           coach::StrikeContact(m, {coach::StrikePart::fist, 1}, *distance).gap);
      if (std::fabs(gap) > kContactTolerance)
        add("contact",
            "the bag sound plays with the nearest glove " + num(gap) + " from the bag" + at(e.t));
    }
  }

  // Nothing goes through the bag: at the movement's distance, or, for one done wherever the
  // coach stands, the closest it ever stands.
  if (distance || !movesTheRoot(clip)) {
    float d = distance.value_or(coach::kCloseRange);
    float worst = 0, worstAt = 0;
    const char* part = "";
    for (std::size_t i = 0; i < pose.size(); ++i) {
      const char* p = "";
      float deep = coach::DeepestInBag(pose[i], d, 1.0f, &p);
      if (deep > worst) worst = deep, worstAt = when[i], part = p;
    }
    if (worst > kInBagTolerance)
      add("bag",
          std::string("the ") + part + " goes " + num(worst) + " into the bag" + at(worstAt));
  }

  // Floor: feet and knees stay above it, and something stands on it.
  const Flight* flight = lookup(kFlights, name);
  float lowest = 1, lowestAt = 0, airborne = 0, longestFlight = 0, flightAt = 0;
  std::string lowestPart;
  float lift[2] = {0, 0};
  for (std::size_t i = 0; i < pose.size(); ++i) {
    const auto& m = pose[i];
    float support = 1e9f;
    for (int s = 0; s < 2; ++s) {
      const Vec3 feet[] = {coach::BallOfFoot(m, s), coach::ToeTip(m, s), coach::Heel(m, s),
                           m[index(s == 0 ? Bone::foot_L : Bone::foot_R)].translation};
      float footLow = 1e9f;
      for (const Vec3& p : feet) footLow = std::min(footLow, p.y);
      if (footLow < lowest) lowest = footLow, lowestAt = when[i], lowestPart = "a foot";
      // The shin's origin is the knee joint, so the radius is taken off to get the knee's
      // underside.
      float knee =
          m[index(s == 0 ? Bone::shin_L : Bone::shin_R)].translation.y - coach::kKneeRadius;
      if (knee < lowest) lowest = knee, lowestAt = when[i], lowestPart = "a knee";
      // Hands can hold the body up in floor exercises, so they count towards support, but they do
      // not enter the below-floor check.
      float wrist = m[index(s == 0 ? Bone::hand_L : Bone::hand_R)].translation.y - 0.03f;
      support = std::min({support, footLow, knee, wrist});
      lift[s] = std::max(lift[s], footLow);
    }
    if (support > kStandTolerance) {
      airborne += dt;
      // The time kept is that of the last airborne sample, which is why the message says "up to".
      if (airborne > longestFlight) longestFlight = airborne, flightAt = when[i];
    } else {
      airborne = 0;
    }
  }
  if (lowest < -kFloorTolerance)
    add("floor", lowestPart + " is " + num(-lowest) + " below the floor" + at(lowestAt));
  float allowed = flight ? flight->seconds : 0.0f;
  // The small margin absorbs rounding from adding up the sample steps.
  if (longestFlight > allowed + 1e-4f)
    add("support",
        "nothing stands on the floor for " + num(longestFlight, "s") + " up to" + at(flightAt));
  if (const Lift* l = lookup(kLifts, name)) {
    for (int s = 0; s < 2; ++s)
      if (lift[s] < l->metres)
        add("lift",
            std::string(s == 0 ? "the left" : "the right") + " foot lifts only " + num(lift[s]));
  }

  // Travel: no joint jumps between two frames (the loop's seam included).
  float worstTravel = 0, travelAt = 0, worstLimit = kMaxTravel;
  std::size_t worstPoint = 0;
  for (std::size_t i = 0; i < pose.size(); ++i) {
    std::size_t j = i + 1;
    if (j == pose.size()) {
      // A single motion has no pose after its last, while a loop is compared with its first pose
      // to catch a jump at the seam.
      if (!clip.loop) break;
      j = 0;
    }
    auto a = trackedPoints(pose[i]), b = trackedPoints(pose[j]);
    for (std::size_t k = 0; k < a.size(); ++k) {
      float limit = isEnd(k) ? kMaxEndTravel : kMaxTravel;
      float d = engine::anim::length(b[k] - a[k]);
      // Points are ranked by their share of their own limit, not by distance: an elbow moving 0.24
      // m of 0.20 m (1.2) outranks a glove moving 0.33 m of 0.30 m (1.1). The limit is stored with
      // the winner for the test after the loop.
      if (d / limit > worstTravel / worstLimit)
        worstTravel = d, travelAt = when[i], worstPoint = k, worstLimit = limit;
    }
  }
  if (worstTravel > worstLimit)
    add("travel", std::string(trackedName(worstPoint)) + " moves " + num(worstTravel) +
                      " in one frame" + at(travelAt));

  // Hands stay out of the head and the trunk.
  float worstIn = 0, inAt = 0;
  const char* inPart = "";
  int inSide = 0;
  for (std::size_t i = 0; i < pose.size(); ++i)
    for (int s = 0; s < 2; ++s) {
      const char* where = "";
      float d = handInBody(pose[i], s, &where);
      if (d > worstIn) worstIn = d, inAt = when[i], inPart = where, inSide = s;
    }
  if (worstIn > kInBodyTolerance)
    add("body", std::string(inSide == 0 ? "the left" : "the right") + " hand is " + num(worstIn) +
                    " inside the " + inPart + at(inAt));
  return out;
}

}  // namespace clipgen
