// Two-bone inverse kinematics on a posed skeleton: moves the end of a limb (an ankle, a wrist)
// to a new place, bending the middle joint in the plane it already bends in, and keeps the end
// bone turned as it was in the world. For feet that stay planted while the body above them
// moves.
#pragma once

#include "engine/anim/skeleton.h"

namespace engine::anim {

/// Rotates `upper` and `lower` (a chain upper -> lower -> end, e.g. thigh, shin, foot) so that
/// `end`'s origin reaches `target` (model space), or as near as the two bones reach. The middle
/// joint stays on the side it pointed to; `end` keeps its model-space rotation. Returns how far
/// the end is from the target afterwards (0 when reached).
float reachWithLimb(Pose& pose, Bone upper, Bone lower, Bone end, Vec3 target);

}  // namespace engine::anim
