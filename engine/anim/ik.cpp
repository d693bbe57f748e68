#include "engine/anim/ik.h"

#include <algorithm>
#include <cmath>

namespace engine::anim {

namespace {

Vec3 unit(Vec3 v) {
  float l = length(v);
  return l > 1e-9f ? v * (1.0f / l) : Vec3{};
}

// The shortest rotation taking unit direction a onto unit direction b.
Quat between(Vec3 a, Vec3 b) {
  float c = dot(a, b);
  if (c > 1 - 1e-7f) return {};
  if (c < -1 + 1e-7f) {
    Vec3 axis = cross(a, {1, 0, 0});
    if (length(axis) < 1e-3f) axis = cross(a, {0, 1, 0});
    return axisAngle(unit(axis), kPi);
  }
  return axisAngle(unit(cross(a, b)), std::acos(std::clamp(c, -1.0f, 1.0f)));
}

}  // namespace

float reachWithLimb(Pose& pose, Bone upper, Bone lower, Bone end, Vec3 target) {
  ModelTransforms m = modelTransforms(pose);
  const Transform& up = m[index(upper)];
  const Transform& low = m[index(lower)];
  const Transform& tip = m[index(end)];
  const Vec3 a0 = up.translation, b0 = low.translation, c0 = tip.translation;
  const float la = length(b0 - a0), lb = length(c0 - b0);
  if (la < 1e-6f || lb < 1e-6f) return length(c0 - target);
  Vec3 toTarget = target - a0;
  float dist = length(toTarget);
  Vec3 u = dist > 1e-6f ? toTarget * (1.0f / dist) : unit(c0 - a0);
  float d = std::clamp(dist, std::fabs(la - lb) + 1e-4f, la + lb - 1e-5f);
  // Where the joint sticks out now, off the line from the root to the end: it stays that side.
  Vec3 line = unit(c0 - a0);
  Vec3 out = (b0 - a0) - line * dot(b0 - a0, line);
  Vec3 side = unit(out - u * dot(out, u));
  if (length(side) < 0.5f) {
    // A straight limb: bend it in the plane it would first bend in (the lower bone's +Z for a
    // knee swung toward -Z, which the parent's frame tells).
    Vec3 guess = rotate(low.rotation, {0, 0, 1});
    side = unit(guess - u * dot(guess, u));
    if (length(side) < 0.5f) side = unit(Vec3{0, 0, 1} - u * u.z);
  }
  float cosA = std::clamp((la * la + d * d - lb * lb) / (2 * la * d), -1.0f, 1.0f);
  float sinA = std::sqrt(std::max(0.0f, 1 - cosA * cosA));
  Vec3 b1 = a0 + (u * cosA + side * sinA) * la;
  Vec3 c1 = a0 + u * d;

  // New world rotations: the upper bone turned onto its new direction, then the lower bone.
  Quat upperW = between(unit(b0 - a0), unit(b1 - a0)) * up.rotation;
  Quat lowerW0 = upperW * pose[lower];
  Vec3 lowerDir = rotate(lowerW0, kBones[index(end)].offset);
  Quat lowerW = between(unit(lowerDir), unit(c1 - b1)) * lowerW0;
  const std::size_t parent = kBones[index(upper)].parent;
  const Quat parentW = parent == kNoParent ? Quat{} : m[parent].rotation;
  pose[upper] = normalize(conjugate(parentW) * upperW);
  pose[lower] = normalize(conjugate(upperW) * lowerW);
  pose[end] = normalize(conjugate(lowerW) * tip.rotation);
  return std::max(0.0f, dist - d);
}

}  // namespace engine::anim
