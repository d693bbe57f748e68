// Matrix helpers for drawing, on the animation library's vector, quaternion and matrix types so
// that bone transforms reach the renderer without conversion. Matrices are column-major.
#pragma once

#include "engine/anim/math.h"

namespace engine::render {

using anim::Mat4;
using anim::Quat;
using anim::Transform;
using anim::Vec3;

inline constexpr float kPi = anim::kPi;

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
};

Vec3 normalize(Vec3 v);
inline constexpr Vec3 mulComponents(Vec3 a, Vec3 b) {
  return {a.x * b.x, a.y * b.y, a.z * b.z};
}

Mat4 identity();
/// a * b: b is applied first.
Mat4 mul(const Mat4& a, const Mat4& b);
Mat4 translation(Vec3 t);
Mat4 scaling(Vec3 s);
/// Translate * rotate * scale.
Mat4 trs(Vec3 t, Quat r, Vec3 s);
/// Right-handed view matrix looking from `eye` at `target`.
Mat4 lookAt(Vec3 eye, Vec3 target, Vec3 up);
/// OpenGL clip space (z in -1..1); `fovY` in radians.
Mat4 perspective(float fovY, float aspect, float nearPlane, float farPlane);
Mat4 ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane);
/// General 4x4 inverse; the identity when the matrix is singular.
Mat4 inverse(const Mat4& m);
Mat4 transpose(const Mat4& m);

Vec3 transformPoint(const Mat4& m, Vec3 p);
Vec3 transformDirection(const Mat4& m, Vec3 d);
Vec4 transform(const Mat4& m, Vec4 v);

}  // namespace engine::render
