/*
 * Builds and combines the 4x4 matrices that place models, aim the camera and project to clip
 * space. Element (row, column) sits at index column * 4 + row, so a translation occupies 12 to 14,
 * and vectors are columns multiplied from the right. The point and direction helpers both go
 * through transform() and differ in the w they pass in. The functions share no state; degenerate
 * input to normalize() and inverse() gives a fixed fallback instead of infinities.
 */
#include "engine/render/math.h"

#include <cmath>

namespace engine::render {

// A zero vector comes back as zero instead of dividing by zero; callers such as the mesh builder's
// shapes then collapse to a point rather than filling with NaN.
Vec3 normalize(Vec3 v) {
  float n = anim::length(v);
  return n > 0 ? v * (1.0f / n) : Vec3{};
}

Mat4 identity() {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Mat4 mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  return r;
}

Mat4 translation(Vec3 t) {
  Mat4 m = identity();
  m[12] = t.x;
  m[13] = t.y;
  m[14] = t.z;
  return m;
}

Mat4 scaling(Vec3 s) {
  Mat4 m = identity();
  m[0] = s.x;
  m[5] = s.y;
  m[10] = s.z;
  return m;
}

Mat4 trs(Vec3 t, Quat r, Vec3 s) {
  Mat4 m = anim::toMatrix(Transform{r, t});
  // Scaling the three rotation columns equals multiplying by a scale matrix on the right, so the
  // scale acts along the object's own axes. Column 3, the translation, must stay untouched.
  for (int row = 0; row < 3; ++row) {
    m[0 * 4 + row] *= s.x;
    m[1 * 4 + row] *= s.y;
    m[2 * 4 + row] *= s.z;
  }
  return m;
}

// The rows of the rotation part are the camera's right, up and backward axes, so what lies ahead
// ends up at negative z. `up` must not be parallel to the view direction, or the cross product
// vanishes and the matrix is singular.
Mat4 lookAt(Vec3 eye, Vec3 target, Vec3 up) {
  Vec3 f = normalize(target - eye);
  Vec3 s = normalize(anim::cross(f, up));
  Vec3 u = anim::cross(s, f);
  Mat4 m = identity();
  m[0] = s.x;
  m[4] = s.y;
  m[8] = s.z;
  m[1] = u.x;
  m[5] = u.y;
  m[9] = u.z;
  m[2] = -f.x;
  m[6] = -f.y;
  m[10] = -f.z;
  // The translation is minus the eye position measured along each row, which moves the eye to the
  // origin. The third sign is flipped because that row already holds -f.
  m[12] = -anim::dot(s, eye);
  m[13] = -anim::dot(u, eye);
  m[14] = anim::dot(f, eye);
  return m;
}

Mat4 perspective(float fovY, float aspect, float nearPlane, float farPlane) {
  float f = 1.0f / std::tan(fovY * 0.5f);
  Mat4 m{};
  m[0] = f / aspect;
  m[5] = f;
  m[10] = (farPlane + nearPlane) / (nearPlane - farPlane);
  // Copies -z into w, so the later divide shrinks distant things. With near 1 and far 3, m[10] is
  // -2 and m[14] is -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1.
  m[11] = -1;
  m[14] = 2 * farPlane * nearPlane / (nearPlane - farPlane);
  return m;
}

Mat4 ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane) {
  Mat4 m = identity();
  m[0] = 2 / (right - left);
  m[5] = 2 / (top - bottom);
  m[10] = -2 / (farPlane - nearPlane);
  // Centres the box on zero after scaling: left 0 and right 10 give a scale of 0.2 and an offset
  // of -1, so 0 maps to -1 and 10 to 1.
  m[12] = -(right + left) / (right - left);
  m[13] = -(top + bottom) / (top - bottom);
  m[14] = -(farPlane + nearPlane) / (farPlane - nearPlane);
  return m;
}

Mat4 transpose(const Mat4& m) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) r[row * 4 + c] = m[c * 4 + row];
  return r;
}

// Fills `inv` with the adjugate (the transposed cofactors), then divides by the determinant.
Mat4 inverse(const Mat4& m) {
  Mat4 inv{};
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // The limit is absolute, not relative to the matrix's size: a uniform scale of 0.00001 has
  // determinant 1e-15 and also yields the identity.
  if (std::fabs(det) < 1e-12f) return identity();
  float s = 1.0f / det;
  for (float& v : inv) v *= s;
  return inv;
}

Vec4 transform(const Mat4& m, Vec4 v) {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
          m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
          m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
          m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

Vec3 transformPoint(const Mat4& m, Vec3 p) {
  // The resulting w is dropped without dividing by it, so a perspective matrix needs transform()
  // and an explicit divide.
  Vec4 r = transform(m, {p.x, p.y, p.z, 1});
  return {r.x, r.y, r.z};
}

Vec3 transformDirection(const Mat4& m, Vec3 d) {
  // With w = 0 the translation has no effect; scale still changes the length, and the result is
  // not normalised.
  Vec4 r = transform(m, {d.x, d.y, d.z, 0});
  return {r.x, r.y, r.z};
}

}  // namespace engine::render
