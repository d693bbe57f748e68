/*
 * Turns a pose of local rotations into model-space transforms and skinning matrices, and derives
 * new poses by mirroring and blending. Forward kinematics is one pass over the bone table that
 * relies on parents preceding children; skinningMatrices combines its result with the cached bind
 * positions. Mirroring and blending stay in local space, so they come before that pass.
 */
#include "engine/anim/skeleton.h"

namespace engine::anim {

std::optional<Bone> boneByName(std::string_view name) {
  for (std::size_t b = 0; b < kBoneCount; ++b)
    if (kBones[b].name == name) return static_cast<Bone>(b);
  return std::nullopt;
}

void modelTransforms(const Pose& pose, ModelTransforms& out) {
  out[0] = {pose.rotation[0], pose.root};
  // The pelvis is taken out of the loop because it alone adds a pose-dependent move to its bind
  // offset.
  out[1] = out[0] * Transform{pose.rotation[1], kBones[1].offset + pose.pelvisOffset};
  for (std::size_t b = 2; b < kBoneCount; ++b)
    out[b] = out[kBones[b].parent] * Transform{pose.rotation[b], kBones[b].offset};
}

ModelTransforms modelTransforms(const Pose& pose) {
  ModelTransforms out;
  modelTransforms(pose, out);
  return out;
}

const std::array<Vec3, kBoneCount>& bindPositions() {
  // Computed once, on the first call; the root keeps the zero origin it is initialised with.
  static const std::array<Vec3, kBoneCount> positions = [] {
    std::array<Vec3, kBoneCount> p{};
    for (std::size_t b = 1; b < kBoneCount; ++b) p[b] = p[kBones[b].parent] + kBones[b].offset;
    return p;
  }();
  return positions;
}

void skinningMatrices(const Pose& pose, SkinningMatrices& out) {
  ModelTransforms model;
  modelTransforms(pose, model);
  const auto& bind = bindPositions();
  // Bind transforms are pure translations, so negating the position inverts them. In the bind pose
  // the two cancel and the matrix is the identity.
  for (std::size_t b = 0; b < kBoneCount; ++b)
    out[b] = toMatrix(model[b] * Transform{Quat{}, -bind[b]});
}

Pose mirrored(const Pose& pose) {
  Pose out;
  for (std::size_t b = 0; b < kBoneCount; ++b) {
    const Quat& q = pose.rotation[b];
    // Writing to the mirror index swaps the sides, while centre bones map to themselves.
    out.rotation[kBones[b].mirror] = {q.w, q.x, -q.y, -q.z};
  }
  out.root = {-pose.root.x, pose.root.y, pose.root.z};
  out.pelvisOffset = {-pose.pelvisOffset.x, pose.pelvisOffset.y, pose.pelvisOffset.z};
  out.handOpen = {pose.handOpen[kRightHand], pose.handOpen[kLeftHand]};
  return out;
}

void blendInto(const Pose& a, const Pose& b, float w, Pose& out) {
  // Each element is read before it is written, so out may be the same pose as a or b.
  for (std::size_t i = 0; i < kBoneCount; ++i)
    out.rotation[i] = nlerp(a.rotation[i], b.rotation[i], w);
  out.root = lerp(a.root, b.root, w);
  out.pelvisOffset = lerp(a.pelvisOffset, b.pelvisOffset, w);
  for (std::size_t h = 0; h < 2; ++h)
    out.handOpen[h] = a.handOpen[h] + (b.handOpen[h] - a.handOpen[h]) * w;
}

Pose blend(const Pose& a, const Pose& b, float w) {
  Pose out;
  blendInto(a, b, w, out);
  return out;
}

}  // namespace engine::anim
