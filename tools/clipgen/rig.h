// The clip generator's body model: a pose described the way a coach describes it (pelvis and
// chest turn and bend, where the fists and feet are, where the elbows and knees point), turned
// into bone rotations by two-bone inverse kinematics, and clips authored as timed key bodies.
#pragma once

#include <string>
#include <vector>

#include "engine/anim/clip.h"

namespace clipgen {

using engine::anim::Bone;
using engine::anim::Clip;
using engine::anim::ClipEvent;
using engine::anim::cross;
using engine::anim::degToRad;
using engine::anim::dot;
using engine::anim::fromEulerYXZ;
using engine::anim::length;
using engine::anim::Pose;
using engine::anim::Quat;
using engine::anim::radToDeg;
using engine::anim::rotate;
using engine::anim::Vec3;

/// World rotation in degrees, applied yaw (turn left +), pitch (bend forward +), roll (tilt
/// right +).
struct Ypr {
  float yaw = 0, pitch = 0, roll = 0;
};

/// One arm. Positions and directions in the clip's root space (metres; +Z toward the bag).
struct ArmSpec {
  Vec3 fist;             ///< centre of the fist
  Vec3 elbow{0, -1, 0};  ///< where the elbow points (the bend's pole)
  Vec3 palm{0, 0, 0};    ///< the palm's facing; zero = toward the body's centre line
  float wristBend = 0;   ///< hand flexion, degrees
  float wristTilt = 0;   ///< hand bent sideways (toward the thumb for +), degrees
  float open = 0;        ///< 0 fist, 1 open hand
  float shrug = 0;       ///< clavicle raised, degrees
  float reach = 0;       ///< clavicle forward, degrees
};

/// One leg: where the ball of the foot (or, in the air, the ankle) is and how the foot is turned.
/// planted() and airborne() keep `ball` and `ankle` consistent, so that either can be blended.
struct LegSpec {
  Vec3 ball;             ///< ball of the foot (the toe bone's origin); y = 0 on the floor
  Ypr foot;              ///< foot rotation in the world; pitch + = heel up (about the ankle)
  float toeFollow = 0;   ///< 0: toes stay level with the floor; 1: toes in line with the foot
  Vec3 knee{0, 0, 1};    ///< where the knee points
  Vec3 ankle;            ///< the ankle, the target when useAnkle is 1
  float useAnkle = 0;    ///< 0: reach for the ball; 1: reach for the ankle (kicks)
  float footPitch = 0;   ///< the foot's bend from the shin (+ = toes pointed), used when
  float footFollow = 0;  ///<   footFollow is 1 instead of the world rotation `foot`
};

/// A whole body. All members are floats, so that bodies can be blended as vectors.
struct Body {
  Vec3 pelvis{0, 0.98f, 0};  ///< pelvis origin (hip centre)
  Ypr pelvisRot;
  Ypr chestRot;    ///< the spine takes half of the turn from the pelvis to the chest
  Ypr headRot;     ///< the neck takes half of the turn from the chest to the head
  ArmSpec arm[2];  ///< 0 left, 1 right
  LegSpec leg[2];
};

Body operator+(const Body& a, const Body& b);
Body operator-(const Body& a, const Body& b);
Body operator*(const Body& a, float s);
Body lerp(const Body& a, const Body& b, float t);
/// Moves every position of the body by d (root motion authoring).
Body shifted(const Body& b, Vec3 d);

/// Bone lengths used by the solver.
inline constexpr float kUpperArm = 0.30f, kForearm = 0.26f, kThigh = 0.44f, kShin = 0.42f;
/// The centre of a gloved fist in the hand bone's frame (the same point the bag contacts use).
inline constexpr Vec3 kFistCentre{0, -0.08f, 0.02f};

struct SolveReport {
  float worstFistError = 0;  ///< metres the fists miss their targets by (out of reach)
  float worstBallError = 0;
};

/// What the solver carries from one frame to the next, so that an elbow or knee whose target
/// passes close to its pole keeps bending the way it did instead of flipping, and a forearm
/// twist never jumps by a turn.
struct SolveState {
  bool valid = false;
  Vec3 armSide[2], legSide[2];
  float twist[2] = {0, 0};
};

/// Bone rotations for a body (root at the origin); `state` (optional) makes successive frames
/// continuous.
Pose solve(const Body& body, SolveReport* report = nullptr, SolveState* state = nullptr);

/// Model-space point helpers on a solved pose.
Vec3 bonePosition(const Pose& p, Bone b);
Vec3 fistCentre(const Pose& p, int side);

enum class Interp { smooth, linear, in, out, inOut };

struct Key {
  float t;
  Body body;
  Interp interp = Interp::smooth;  ///< the segment leaving this key
};

struct RootKey {
  float t;
  Vec3 p;
};

struct ClipPlan {
  std::string name;
  float length = 1.0f;
  bool loop = false;
  /// Keys in world space: with root motion, the body's positions are where they are on the floor
  /// and the solver subtracts the root at each frame, so that planted feet do not slide.
  std::vector<Key> keys;
  std::vector<RootKey> root;  ///< empty: the root stays at the origin
  std::vector<ClipEvent> events;
  float hit = -1;  ///< the hit fraction, kept as a key of every track
};

/// The body at fraction t of the plan's keys (without root).
Body bodyAt(const ClipPlan& plan, float t);
Vec3 rootAt(const ClipPlan& plan, float t);

/// Samples, solves and reduces the keys of a clip; warnings go to `warnings`.
Clip build(const ClipPlan& plan, std::vector<std::string>& warnings);

}  // namespace clipgen
