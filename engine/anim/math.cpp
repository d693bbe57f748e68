/*
 * Builds, converts and interpolates the quaternions that poses are made of, and turns a transform
 * into a matrix. The functions keep no state and work on copies or const references. Most results
 * that could drift from unit length pass through normalize, while axisAngle, slerp and toMatrix
 * leave the length to their inputs, so those need unit axes and unit quaternions.
 */
#include "engine/anim/math.h"

#include <algorithm>

namespace engine::anim {

Quat normalize(Quat q) {
  float n = std::sqrt(dot(q, q));
  // A zero quaternion has no direction to keep, so it becomes the identity instead of dividing by
  // zero.
  if (n <= 0.0f) return {};
  float s = 1.0f / n;
  return {q.w * s, q.x * s, q.y * s, q.z * s};
}

Quat axisAngle(Vec3 axis, float radians) {
  // The product q v q* applies the quaternion twice, hence the half angle: 90 degrees gives w =
  // cos(45) = 0.707.
  float s = std::sin(radians * 0.5f);
  return {std::cos(radians * 0.5f), axis.x * s, axis.y * s, axis.z * s};
}

Quat fromEulerYXZ(float yDeg, float xDeg, float zDeg) {
  Quat qy = axisAngle({0, 1, 0}, degToRad(yDeg));
  Quat qx = axisAngle({1, 0, 0}, degToRad(xDeg));
  Quat qz = axisAngle({0, 0, 1}, degToRad(zDeg));
  return normalize(qy * qx * qz);
}

std::array<float, 3> toEulerYXZ(Quat q) {
  // Rotation matrix of Ry*Rx*Rz: m12 = -sin(x) (row 1, column 2), m02 = sin(y)cos(x),
  // m22 = cos(y)cos(x), m10 = cos(x)sin(z), m11 = cos(x)cos(z).
  q = normalize(q);
  float m12 = 2 * (q.y * q.z - q.w * q.x);
  float m02 = 2 * (q.x * q.z + q.w * q.y);
  float m22 = 1 - 2 * (q.x * q.x + q.y * q.y);
  float m10 = 2 * (q.x * q.y + q.w * q.z);
  float m11 = 1 - 2 * (q.x * q.x + q.z * q.z);
  // Rounding can push the sine just past 1 near 90 degrees, where asin would return NaN.
  float x = std::asin(std::clamp(-m12, -1.0f, 1.0f));
  float y = std::atan2(m02, m22);
  float z = std::atan2(m10, m11);
  return {radToDeg(y), radToDeg(x), radToDeg(z)};
}

Quat fromBasis(Vec3 x, Vec3 y, Vec3 z) {
  // Shepperd's method: branch on the largest diagonal term for precision.
  float trace = x.x + y.y + z.z;
  Quat q;
  // The trace equals 4w² - 1, so here |w| exceeds 0.5 and s = 4w is a well-sized divisor. The
  // identity has trace 3, giving s = 4 and w = 1. The other branches do the same with x, y or z as
  // the large component.
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2;
    q = {0.25f * s, (y.z - z.y) / s, (z.x - x.z) / s, (x.y - y.x) / s};
  } else if (x.x > y.y && x.x > z.z) {
    float s = std::sqrt(1.0f + x.x - y.y - z.z) * 2;
    q = {(y.z - z.y) / s, 0.25f * s, (y.x + x.y) / s, (z.x + x.z) / s};
  } else if (y.y > z.z) {
    float s = std::sqrt(1.0f + y.y - x.x - z.z) * 2;
    q = {(z.x - x.z) / s, (y.x + x.y) / s, 0.25f * s, (z.y + y.z) / s};
  } else {
    float s = std::sqrt(1.0f + z.z - x.x - y.y) * 2;
    q = {(x.y - y.x) / s, (z.x + x.z) / s, (z.y + y.z) / s, 0.25f * s};
  }
  return normalize(q);
}

float angleDeg(Quat q) {
  q = normalize(q);
  // q and -q are the same rotation, so the sign of w is dropped; the cap keeps acos in its domain.
  float w = std::min(std::fabs(q.w), 1.0f);
  return radToDeg(2.0f * std::acos(w));
}

Quat slerp(Quat a, Quat b, float t) {
  float d = dot(a, b);
  if (d < 0.0f) {
    b = negate(b);
    d = -d;
  }
  // Nearly parallel: the sine below vanishes; linear is exact enough there.
  if (d > 0.9995f) return nlerp(a, b, t);
  float theta = std::acos(std::min(d, 1.0f));
  float s = std::sin(theta);
  // The weights need not sum to 1: halfway across a theta of 60 degrees each is 0.5 / 0.866 =
  // 0.577, which keeps the result at unit length.
  float wa = std::sin((1.0f - t) * theta) / s;
  float wb = std::sin(t * theta) / s;
  return {a.w * wa + b.w * wb, a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb};
}

Quat nlerp(Quat a, Quat b, float t) {
  if (dot(a, b) < 0.0f) b = negate(b);
  return normalize(
      {a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t});
}

Mat4 toMatrix(const Transform& t) {
  const Quat& q = t.rotation;
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  // Each source row is one matrix column, which puts the translation in elements 12 to 14.
  return {1 - 2 * (yy + zz), 2 * (xy + wz),     2 * (xz - wy),     0,  //
          2 * (xy - wz),     1 - 2 * (xx + zz), 2 * (yz + wx),     0,  //
          2 * (xz + wy),     2 * (yz - wx),     1 - 2 * (xx + yy), 0,  //
          t.translation.x,   t.translation.y,   t.translation.z,   1};
}

}  // namespace engine::anim
