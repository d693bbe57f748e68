// The humanoid skeleton: 22 bones with their parents and bind offsets (1.80 m figure, metres,
// in the parent's frame), a Pose (local rotation per bone + root and pelvis translation + hand
// openness), forward kinematics and skinning matrices.
//
// Conventions: right-handed, +Y up, the figure faces +Z, its left is +X. In the bind pose the
// figure stands straight with the arms hanging and feet parallel; every bone's axes are parallel
// to the model's and every local rotation is the identity, so a bone's bind transform is a pure
// translation (bindPositions()).
//
// Bones are ordered so that every parent comes before its children; `_R` bones are the `_L`
// bones with X negated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/anim/math.h"

namespace engine::anim {

enum class Bone : std::uint8_t {
  root,  // on the floor under the pelvis; carries the root translation
  pelvis,
  spine,
  chest,
  neck,
  head,
  clavicle_L,
  upper_arm_L,
  forearm_L,
  hand_L,
  clavicle_R,
  upper_arm_R,
  forearm_R,
  hand_R,
  thigh_L,
  shin_L,
  foot_L,
  toe_L,
  thigh_R,
  shin_R,
  foot_R,
  toe_R,
};

inline constexpr std::size_t kBoneCount = 22;
inline constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

inline constexpr std::size_t index(Bone b) {
  return static_cast<std::size_t>(b);
}

struct BoneInfo {
  std::string_view name;  ///< "upper_arm_L"
  std::size_t parent;     ///< index of the parent bone; kNoParent for root
  Vec3 offset;            ///< bind translation in the parent's frame (metres)
  std::size_t mirror;     ///< index of the opposite-side bone (itself on the centre line)
};

namespace detail {
constexpr std::size_t i(Bone b) {
  return static_cast<std::size_t>(b);
}
}  // namespace detail

/// The bone table, indexed by Bone.
inline constexpr std::array<BoneInfo, kBoneCount> kBones = [] {
  using B = Bone;
  using detail::i;
  return std::array<BoneInfo, kBoneCount>{{
      {"root", kNoParent, {0, 0, 0}, i(B::root)},
      {"pelvis", i(B::root), {0, 0.98f, 0}, i(B::pelvis)},
      {"spine", i(B::pelvis), {0, 0.10f, 0}, i(B::spine)},
      {"chest", i(B::spine), {0, 0.20f, 0}, i(B::chest)},
      {"neck", i(B::chest), {0, 0.22f, 0}, i(B::neck)},
      {"head", i(B::neck), {0, 0.10f, 0}, i(B::head)},
      {"clavicle_L", i(B::chest), {0.03f, 0.18f, 0.02f}, i(B::clavicle_R)},
      {"upper_arm_L", i(B::clavicle_L), {0.15f, 0, 0}, i(B::upper_arm_R)},
      {"forearm_L", i(B::upper_arm_L), {0, -0.30f, 0}, i(B::forearm_R)},
      {"hand_L", i(B::forearm_L), {0, -0.26f, 0}, i(B::hand_R)},
      {"clavicle_R", i(B::chest), {-0.03f, 0.18f, 0.02f}, i(B::clavicle_L)},
      {"upper_arm_R", i(B::clavicle_R), {-0.15f, 0, 0}, i(B::upper_arm_L)},
      {"forearm_R", i(B::upper_arm_R), {0, -0.30f, 0}, i(B::forearm_L)},
      {"hand_R", i(B::forearm_R), {0, -0.26f, 0}, i(B::hand_L)},
      {"thigh_L", i(B::pelvis), {0.10f, -0.06f, 0}, i(B::thigh_R)},
      {"shin_L", i(B::thigh_L), {0, -0.44f, 0}, i(B::shin_R)},
      {"foot_L", i(B::shin_L), {0, -0.42f, 0}, i(B::foot_R)},
      {"toe_L", i(B::foot_L), {0, -0.06f, 0.14f}, i(B::toe_R)},
      {"thigh_R", i(B::pelvis), {-0.10f, -0.06f, 0}, i(B::thigh_L)},
      {"shin_R", i(B::thigh_R), {0, -0.44f, 0}, i(B::shin_L)},
      {"foot_R", i(B::shin_R), {0, -0.42f, 0}, i(B::foot_L)},
      {"toe_R", i(B::foot_R), {0, -0.06f, 0.14f}, i(B::toe_L)},
  }};
}();

/// The bone of a name ("hand_L"), or nothing.
std::optional<Bone> boneByName(std::string_view name);
inline constexpr std::string_view boneName(Bone b) {
  return kBones[index(b)].name;
}

/// Hands are indexed 0 = left, 1 = right in Pose::handOpen.
inline constexpr std::size_t kLeftHand = 0;
inline constexpr std::size_t kRightHand = 1;

/// One sampled pose: local rotations from bind per bone, the root's translation in model space,
/// the pelvis's move from its bind offset in the root's frame (weight shifts and level changes
/// without moving the root), and per hand how open it is (0 = fist, 1 = open hand).
struct Pose {
  std::array<Quat, kBoneCount> rotation{};
  Vec3 root{};
  Vec3 pelvisOffset{};
  std::array<float, 2> handOpen{};

  Quat& operator[](Bone b) { return rotation[index(b)]; }
  const Quat& operator[](Bone b) const { return rotation[index(b)]; }

  /// The bind pose: every rotation the identity, root at the origin, fists.
  static Pose bind() { return {}; }
};

/// Per-bone transforms in model space, indexed by Bone.
using ModelTransforms = std::array<Transform, kBoneCount>;
using SkinningMatrices = std::array<Mat4, kBoneCount>;

/// Forward kinematics: each bone's model transform = parent's * (offset, local rotation); the
/// root's local transform is (pose.root, pose[root]), the pelvis's offset is its bind offset plus
/// pose.pelvisOffset.
void modelTransforms(const Pose& pose, ModelTransforms& out);
ModelTransforms modelTransforms(const Pose& pose);

/// Model-space origins of the bones in the bind pose (the sum of offsets up the chain).
const std::array<Vec3, kBoneCount>& bindPositions();

/// Skinning matrices: model transform * inverse bind, so that a vertex authored in the bind
/// pose (model space) is moved by m[bone] * v. Column-major.
void skinningMatrices(const Pose& pose, SkinningMatrices& out);

/// The left-right mirror of a pose: _L and _R swapped, each rotation (w,x,y,z) -> (w,x,-y,-z),
/// the root's and the pelvis offset's X negated (the root's yaw negates with the rotation mapping).
Pose mirrored(const Pose& pose);

/// Blends from a to b by weight w (0 = a, 1 = b): rotations along the shorter arc, translations
/// and hands linearly.
Pose blend(const Pose& a, const Pose& b, float w);
void blendInto(const Pose& a, const Pose& b, float w, Pose& out);

}  // namespace engine::anim
