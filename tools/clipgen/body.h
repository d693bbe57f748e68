// Shared poses and helpers of the clip tables: the guard every single motion starts and ends
// in, its mirror, and small builders for feet, fists and turns.
#pragma once

#include <functional>
#include <string_view>

#include "app/coach/bag_work.h"
#include "tools/clipgen/rig.h"

namespace clipgen {

enum Side { L = 0, R = 1 };

namespace coach = kavro::coach;

/// The distance a movement is thrown at the bag from (its front surface from the root).
float bagDistanceOf(std::string_view movement);
/// A point `offset` out from the bag's surface at height y, `deg` degrees round from its front
/// toward the coach's left (+X); the bag's front `distance` from the root.
Vec3 bagPoint(float deg, float y, float distance, float offset);
/// Signed gap between the strike's part and the bag in a body (negative: inside).
float strikeGap(const Body& b, coach::Strike strike, float distance);
/// The elbow's or knee's bend in a body, degrees (0 = straight).
float elbowBend(const Body& b, int side);
float kneeBend(const Body& b, int side);
/// The x in [lo, hi] where f crosses zero (f monotone there), by bisection; an end, and a
/// warning naming `what`, when it does not cross.
float solveFor(std::string_view what, float lo, float hi, const std::function<float(float)>& f);

/// Toe direction of a foot turned by yaw degrees (0 = toward the bag, + = to the left).
Vec3 forwardOf(float yawDeg);
/// A planted foot whose centre (between heel and ball) is at `centre`, turned `yaw` degrees,
/// heel lifted by `heel` degrees about the ball.
LegSpec planted(Vec3 centre, float yaw, float heel, Vec3 knee = {});
/// A foot in the air: the ankle at `ankle`, the foot turned `foot`.
LegSpec airborne(Vec3 ankle, Ypr foot, Vec3 knee, float toeFollow = 1.0f);
/// A kicking leg: the ankle at `ankle`, the foot bent `footPitch` from the shin (+ = pointed).
LegSpec kicking(Vec3 ankle, float footPitch, Vec3 knee);
/// Keeps the fists between 0.28 m and 0.6 m from their shoulders: within reach, and the elbow
/// no more than about 150 degrees bent.
void keepReach(Body& b);
/// Where a hip joint is for a body.
Vec3 hipOf(const Body& b, int side);
/// The centre of a foot plan (inverse of planted()).
Vec3 footCentre(const LegSpec& l);

/// GUARD's first frame: the orthodox guard. Every single motion starts and ends in it.
const Body& guard();
/// The left-right mirror of a body (southpaw).
Body mirrorBody(const Body& b);

/// Where the head bone sits for a body (solving the trunk only).
Vec3 headOf(const Body& b);
/// A point in the chest's frame (x left, y up, z forward from the chest bone) for a body.
Vec3 chestPoint(const Body& b, Vec3 local);

/// The rear fist back on the chin / the lead fist back at the cheek, wherever the head went
/// (guard hands follow the head).
void rearOnChin(Body& b);
void leadAtCheek(Body& b);
void leadGuard(Body& b);  ///< the lead fist at its guard spot before the face

/// A single motion: GUARD at 0 and 1, in guard again by `home` (0.75), the keys between.
ClipPlan single(std::string name, float hit, std::vector<Key> keys, float home = 0.75f);
/// A loop of `beats` beats at 0.5 s each with keys over one period (the first key at 0).
ClipPlan loop(std::string name, int beats, std::vector<Key> keys);

/// Where a shoulder joint (the upper arm's origin) is for a body.
Vec3 shoulderOf(const Body& b, int side);
/// A direction of the chest's frame in root space (x left, y up, z forward).
Vec3 chestAxis(const Body& b, Vec3 local);
/// A fist `reach` metres from its shoulder toward `target` (a straight punch's extension).
Vec3 reachToward(const Body& b, int side, Vec3 target, float reach);
/// Moves the pelvis along the line between the feet: 0.5 = 50/50, 0.65 = 65% on the lead leg.
void shiftWeight(Body& b, float leadShare);
/// Turns a foot on its ball by `yaw` degrees and sets its heel lift, the ball staying put.
void pivotFoot(Body& b, int side, float yaw, float heel);
/// The whole body turned about a vertical axis through `pivot` (a pivot step).
Body rotatedAbout(const Body& b, Vec3 pivot, float deg);

/// Prints what a coach would check on a pose: fist heights and distances, elbow and knee
/// angles, feet, weight.
void describe(const char* title, const Body& b);

}  // namespace clipgen
