// Small vector, quaternion and rigid-transform math for skeletal animation.
//
// Right-handed, +Y up. Quaternions are (w, x, y, z), unit length, and rotate column vectors
// (v' = q v q*). Matrices are column-major 4x4 (element [column * 4 + row]), as OpenGL takes them.
#pragma once

#include <array>
#include <cmath>

namespace engine::anim {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float degToRad(float d) {
  return d * (kPi / 180.0f);
}
inline constexpr float radToDeg(float r) {
  return r * (180.0f / kPi);
}

struct Vec3 {
  float x = 0, y = 0, z = 0;

  constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator-() const { return {-x, -y, -z}; }
  constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vec3& operator+=(Vec3 o) { return x += o.x, y += o.y, z += o.z, *this; }
  constexpr Vec3& operator-=(Vec3 o) { return x -= o.x, y -= o.y, z -= o.z, *this; }
  constexpr bool operator==(const Vec3&) const = default;
};

inline constexpr float dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline constexpr Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(Vec3 v) {
  return std::sqrt(dot(v, v));
}
inline constexpr Vec3 lerp(Vec3 a, Vec3 b, float t) {
  return a + (b - a) * t;
}

struct Quat {
  float w = 1, x = 0, y = 0, z = 0;

  constexpr bool operator==(const Quat&) const = default;
};

inline constexpr Quat operator*(Quat a, Quat b) {
  return {
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
inline constexpr float dot(Quat a, Quat b) {
  return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}
inline constexpr Quat conjugate(Quat q) {
  return {q.w, -q.x, -q.y, -q.z};
}
inline constexpr Quat negate(Quat q) {
  return {-q.w, -q.x, -q.y, -q.z};
}
Quat normalize(Quat q);
/// Rotation of `radians` about the unit `axis`.
Quat axisAngle(Vec3 axis, float radians);
/// The local rotation of a key authored as Euler angles in degrees, applied in the order Y (turn),
/// X (bend), Z (tilt): q = Ry * Rx * Rz.
Quat fromEulerYXZ(float yDeg, float xDeg, float zDeg);
/// The inverse of fromEulerYXZ, in degrees {y, x, z}; x in [-90, 90].
std::array<float, 3> toEulerYXZ(Quat q);
/// The rotation whose columns are the unit, orthogonal, right-handed axes x, y, z.
Quat fromBasis(Vec3 x, Vec3 y, Vec3 z);
/// The angle of the rotation in degrees, 0..180.
float angleDeg(Quat q);

/// Rotates v by the unit quaternion q.
inline constexpr Vec3 rotate(Quat q, Vec3 v) {
  // v + 2w(u x v) + 2 u x (u x v), with u the vector part.
  Vec3 u{q.x, q.y, q.z};
  Vec3 t = cross(u, v) * 2.0f;
  return v + t * q.w + cross(u, t);
}

/// Spherical interpolation along the shorter arc: when the two keys lie in opposite hemispheres
/// the second is negated first, so that a blend never takes the long way round.
Quat slerp(Quat a, Quat b, float t);
/// Normalised linear interpolation along the shorter arc; cheaper, for small angles and blends.
Quat nlerp(Quat a, Quat b, float t);

/// A rigid transform: rotate, then translate.
struct Transform {
  Quat rotation;
  Vec3 translation;

  constexpr Vec3 apply(Vec3 p) const { return rotate(rotation, p) + translation; }
  constexpr Transform operator*(const Transform& child) const {
    return {rotation * child.rotation, apply(child.translation)};
  }
};

inline constexpr Transform inverse(const Transform& t) {
  Quat inv = conjugate(t.rotation);
  return {inv, -rotate(inv, t.translation)};
}

using Mat4 = std::array<float, 16>;  // column-major

Mat4 toMatrix(const Transform& t);

}  // namespace engine::anim
