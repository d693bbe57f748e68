/*
 * Builds the GLSL source strings for the renderer's passes; nothing is compiled here and no state
 * is kept. Each public function joins a version line, optional #define lines and shared chunks
 * with one shader body. In a full-quality frame the data runs from the depth shaders to the
 * lighting mask and its blur, then to the lit surfaces and the sky, which write squeezed linear
 * light that the bloom shaders and the composite turn into display colours. With tone mapping on
 * while drawing, surfaces and sky write display colours directly. The contract with the caller is
 * by name and number: uniform names, attribute locations, and matching vertex outputs and fragment
 * inputs.
 */
#include "engine/render/shaders.h"

#include <algorithm>

namespace engine::render::shaders {

namespace {

// GLSL allows only comments and white space before the #version line, so every builder puts this
// first and its defines after it.
constexpr const char* kVersion = "#version 330 core\n";

// The locations are fixed here and must agree with how the vertex buffers are bound; aBones is an
// integer attribute, so it needs the integer form of the attribute pointer. Bone indices must stay
// below 32. The weights are used as they come, without normalising, so they have to add up to 1:
// 0.5 and 0.5 give the average of two bones, while a sum of 0.5 would pull the vertex toward the
// origin. An unskinned mesh gets the identity, and its bone attributes are ignored.
constexpr const char* kSkinnedHead = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aPaint;
layout(location = 3) in vec4 aMask;
layout(location = 4) in uvec4 aBones;
layout(location = 5) in vec4 aWeights;
layout(location = 6) in vec2 aUv;
layout(location = 7) in vec4 aTangent;
layout(location = 8) in float aOcclusion;
uniform mat4 uModel;
uniform mat4 uBones[32];
uniform bool uSkinned;
uniform mat4 uViewProj;
// The depth passes and the lit pass must put every vertex at the same depth.
invariant gl_Position;
mat4 skinMatrix() {
  if (!uSkinned) return mat4(1.0);
  return aWeights.x * uBones[aBones.x] + aWeights.y * uBones[aBones.y] +
         aWeights.z * uBones[aBones.z] + aWeights.w * uBones[aBones.w];
}
)";

// Tone mapping and grading, shared by the composite and by the reduced path that tone maps
// while drawing.
constexpr const char* kToneMapping = R"(
uniform float uExposure;
uniform float uContrast;
uniform float uSaturation;
uniform vec3 uShadowTint;
uniform vec3 uHighlightTint;

float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// The tone curve: colours stay as written up to about 80 % brightness, brighter light rolls off
// smoothly toward white (losing saturation like film) instead of clipping; a slight toe deepens
// the darkest values. Keeps chosen clothes and skin colours true.
vec3 filmic(vec3 c) {
  const float start = 0.76;
  const float desaturation = 0.15;
  float x = min(c.r, min(c.g, c.b));
  float offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
  c -= offset;
  float peak = max(c.r, max(c.g, c.b));
  if (peak < start) return max(c, 0.0);
  const float d = 1.0 - start;
  float newPeak = 1.0 - d * d / (peak + d - start);
  c *= newPeak / peak;
  float g = 1.0 - 1.0 / (desaturation * (peak - newPeak) + 1.0);
  return max(mix(c, vec3(newPeak), g), 0.0);
}

vec3 grade(vec3 c) {
  float l = luma(c);
  c = mix(vec3(l), c, uSaturation);
  c *= mix(uShadowTint, uHighlightTint, smoothstep(0.0, 0.6, l));
  // Contrast as an S-curve on brightness around middle grey, applied to all three channels.
  float g = max(luma(c), 1e-5);
  float x = clamp(g, 0.0, 1.0);
  float s = x + (uContrast - 1.0) * (x - 0.18) * x * (1.0 - x) * 4.0;
  return max(c * (max(s, 0.0) / g), 0.0);
}

vec3 toDisplay(vec3 linear) {
  vec3 c = grade(filmic(linear * uExposure));
  // sRGB encoding.
  vec3 lo = c * 12.92;
  vec3 hi = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
  return mix(lo, hi, step(0.0031308, c));
}

// Full quality keeps linear light, squeezed so that the multisample resolve averages edges
// between bright and dark as the eye would; the composite undoes it.
vec3 compress(vec3 c) { return c / (1.0 + luma(c)); }
vec3 expand(vec3 c) { return c / max(1.0 - luma(c), 1e-4); }

vec4 finalColor(vec3 linear, float alpha) {
#if defined(TONEMAP_NOW)
  return vec4(toDisplay(linear), alpha);
#else
  return vec4(compress(linear), alpha);
#endif
}
)";

// Normals go through the inverse transpose so that they stay perpendicular under uneven scaling: a
// scale of (2, 1, 1) turns into (0.5, 1, 1) for them. Tangents lie in the surface and take the
// plain matrix. The three axis outputs are the columns of the normal matrix, with which the
// fragment shader turns an object-space normal into world space. vObjPos and vObjNormal are taken
// before skinning, so triplanar and cylindrical patterns stick to the mesh while its bones move.
constexpr const char* kSurfaceVertex = R"(
out vec3 vWorld;
out vec3 vNormal;
out vec4 vTangent;
out vec2 vUv;
out vec3 vObjPos;
out vec3 vObjNormal;
out vec3 vAxisX;
out vec3 vAxisY;
out vec3 vAxisZ;
out vec4 vPaint;
out vec4 vMask;
out float vOcclusion;
void main() {
  mat4 m = uModel * skinMatrix();
  vec4 world = m * vec4(aPosition, 1.0);
  mat3 nm = transpose(inverse(mat3(m)));
  vWorld = world.xyz;
  vNormal = nm * aNormal;
  vTangent = vec4(mat3(m) * aTangent.xyz, aTangent.w);
  vUv = aUv;
  vObjPos = aPosition;
  vObjNormal = aNormal;
  vAxisX = nm[0];
  vAxisY = nm[1];
  vAxisZ = nm[2];
  vPaint = aPaint;
  vMask = aMask;
  vOcclusion = aOcclusion;
  gl_Position = uViewProj * world;
}
)";

// The position is worked out in the same grouping as in kSurfaceVertex: model times skin matrix,
// then the vertex, then uViewProj. The invariant qualifier promises equal depths only for equal
// expressions and inputs, so a change to the transform in one of the two shaders must be made in
// the other as well, or surfaces start to fail the depth test against themselves.
constexpr const char* kDepthVertex = R"(
out vec2 vUv;
void main() {
  vUv = aUv;
  gl_Position = uViewProj * (uModel * skinMatrix() * vec4(aPosition, 1.0));
}
)";

// Depth comes from the rasterizer, so the body stays empty. It discards nothing: whatever is drawn
// with it fills the depth buffer over whole triangles, and the alpha test exists only in the
// surface shader.
constexpr const char* kDepthFragment = R"(
void main() {}
)";

// The lit surface. Features are compiled in or out (see SurfaceFeatures): a software
// rasterizer runs both sides of every branch, so untaken paths would still cost.
constexpr const char* kSurfaceFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec4 vTangent;
in vec2 vUv;
in vec3 vObjPos;
in vec3 vObjNormal;
in vec3 vAxisX;
in vec3 vAxisY;
in vec3 vAxisZ;
in vec4 vPaint;
in vec4 vMask;
in float vOcclusion;

// Material
uniform vec3 uMainColor;
uniform vec3 uSlots[4];
uniform float uRoughness;
uniform float uMetalness;
uniform float uReflectance;
uniform float uWrap;
uniform vec3 uScatter;
uniform float uSheen;
uniform vec3 uEmission;
uniform float uOpacity;
uniform float uAlphaCutoff;
uniform vec4 uUvTransform;  // scale xy, offset zw
uniform float uNormalStrength;
uniform vec4 uDetail;  // scale, strength, offset xy
uniform sampler2D uAlbedoMap;
uniform sampler2D uNormalMap;
uniform sampler2D uSurfaceMap;
uniform sampler2D uDetailMap;

// Lights
uniform vec3 uCameraPos;
uniform vec3 uKeyDir;
uniform vec3 uKeyColor;
uniform vec4 uKeyReach;  // centre xz, radius where it starts fading, radius where it is gone
uniform vec3 uRimDir;
uniform vec3 uRimColor;
uniform vec4 uPointPos[4];  // position, range
uniform vec3 uPointColor[4];
uniform vec3 uSH[9];
uniform samplerCube uReflections;
uniform float uReflectionLods;

// Occlusion (r) and the key light's shadow (g) per screen pixel, at half size.
uniform sampler2D uLightingMask;
uniform vec2 uViewport;

uniform vec4 uFog;  // linear colour, density per metre
uniform float uFogStart;

out vec4 fragColor;

const float PI = 3.14159265;


vec3 shIrradiance(vec3 n) {
  return max(uSH[0] * 0.282095 + uSH[1] * 0.488603 * n.y + uSH[2] * 0.488603 * n.z +
             uSH[3] * 0.488603 * n.x + uSH[4] * 1.092548 * n.x * n.y +
             uSH[5] * 1.092548 * n.y * n.z + uSH[6] * 0.315392 * (3.0 * n.z * n.z - 1.0) +
             uSH[7] * 1.092548 * n.x * n.z + uSH[8] * 0.546274 * (n.x * n.x - n.y * n.y),
             0.0);
}

vec2 envBrdf(float roughness, float nv) {
  const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
  const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
  vec4 r = roughness * c0 + c1;
  float a004 = min(r.x * r.x, exp2(-9.28 * nv)) * r.x + r.y;
  return vec2(-1.04, 1.04) * a004 + r.zw;
}

vec3 unpackNormal(vec4 t, float strength) {
  vec3 n = t.xyz * 2.0 - 1.0;
  n.xy *= strength;
  return n;
}

// Combines a fine tangent-space normal over a coarse one.
vec3 overlay(vec3 base, vec3 detail) {
  return vec3(base.xy + detail.xy, base.z * detail.z);
}

#if defined(ALBEDO_MAP) || defined(NORMAL_MAP) || defined(SURFACE_MAP) || defined(DETAIL_MAP)
#define ANY_MAP
#endif
#if defined(NORMAL_MAP) || defined(DETAIL_MAP)
#define ANY_NORMAL_MAP
#endif

struct Surface {
  vec3 albedo;
  vec3 n;
  float roughness;
  float alpha2;
  float metal;
  vec3 f0;
  // Nothing real reflects less than 2 % head-on; below that the grazing reflection fades too, so
  // a reflectance of 0 means no reflection at all (decals, soot).
  float f90;
  float occlusion;
  float opacity;
};

Surface readSurface(vec3 geomN) {
  Surface s;
  float w = clamp(vMask.x + vMask.y + vMask.z + vMask.w, 0.0, 1.0);
  vec3 tint = vec3(1.0 - w) + vMask.x * uSlots[0] + vMask.y * uSlots[1] + vMask.z * uSlots[2] +
              vMask.w * uSlots[3];
  vec4 albedo = vec4(vPaint.rgb * uMainColor * tint, uOpacity);
  vec3 surf = vec3(1.0);
  vec3 n = geomN;

#if defined(ANY_MAP) && defined(TRIPLANAR)
  vec3 on = normalize(vObjNormal);
  vec3 bw = pow(abs(on), vec3(4.0));
  bw /= bw.x + bw.y + bw.z;
  vec3 p = vObjPos * uUvTransform.x + vec3(uUvTransform.zw, 0.0);
  vec2 px = p.zy, py = p.xz, pz = p.xy;
#if defined(ALBEDO_MAP)
  albedo *= texture(uAlbedoMap, px) * bw.x + texture(uAlbedoMap, py) * bw.y +
            texture(uAlbedoMap, pz) * bw.z;
#endif
#if defined(SURFACE_MAP)
  surf = (texture(uSurfaceMap, px) * bw.x + texture(uSurfaceMap, py) * bw.y +
          texture(uSurfaceMap, pz) * bw.z).rgb;
#endif
#if defined(ANY_NORMAL_MAP)
  vec3 tx = vec3(0, 0, 1), ty = vec3(0, 0, 1), tz = vec3(0, 0, 1);
#if defined(NORMAL_MAP)
  tx = unpackNormal(texture(uNormalMap, px), uNormalStrength);
  ty = unpackNormal(texture(uNormalMap, py), uNormalStrength);
  tz = unpackNormal(texture(uNormalMap, pz), uNormalStrength);
#endif
#if defined(DETAIL_MAP)
  float ds = uDetail.x;
  tx = overlay(tx, unpackNormal(texture(uDetailMap, px * ds + uDetail.zw), uDetail.y));
  ty = overlay(ty, unpackNormal(texture(uDetailMap, py * ds + uDetail.zw), uDetail.y));
  tz = overlay(tz, unpackNormal(texture(uDetailMap, pz * ds + uDetail.zw), uDetail.y));
#endif
  // Each projection's normal swizzled onto the mesh's axes and blended (whiteout).
  tx = vec3(tx.xy + on.zy, abs(tx.z) * on.x);
  ty = vec3(ty.xy + on.xz, abs(ty.z) * on.y);
  tz = vec3(tz.xy + on.xy, abs(tz.z) * on.z);
  vec3 objN = tx.zyx * bw.x + ty.xzy * bw.y + tz.xyz * bw.z;
  n = normalize(mat3(vAxisX, vAxisY, vAxisZ) * objN);
  if (!gl_FrontFacing) n = -n;
#endif
#elif defined(ANY_MAP) && defined(CYLINDRICAL)
  // Around the mesh's own vertical axis: u turns once around, v climbs in metres.
  vec3 op = vObjPos;
  float around = atan(op.x, op.z) * 0.15915494 + 0.5;
  vec2 uv = vec2(around, op.y) * uUvTransform.xy + uUvTransform.zw;
  // u jumps from 1 to 0 at the back; its twin jumps at the front. The smaller derivatives of the
  // two pick the mipmap, so the jump leaves no seam.
  vec2 twin = vec2(fract(around + 0.5), op.y) * uUvTransform.xy;
  vec2 gx = dFdx(uv), gy = dFdy(uv);
  vec2 tx2 = dFdx(twin), ty2 = dFdy(twin);
  if (abs(tx2.x) + abs(ty2.x) < abs(gx.x) + abs(gy.x)) {
    gx.x = tx2.x;
    gy.x = ty2.x;
  }
#if defined(ALBEDO_MAP)
  albedo *= textureGrad(uAlbedoMap, uv, gx, gy);
#endif
#if defined(SURFACE_MAP)
  surf = textureGrad(uSurfaceMap, uv, gx, gy).rgb;
#endif
#if defined(ANY_NORMAL_MAP)
  vec3 t = vec3(0, 0, 1);
#if defined(NORMAL_MAP)
  t = unpackNormal(textureGrad(uNormalMap, uv, gx, gy), uNormalStrength);
#endif
#if defined(DETAIL_MAP)
  t = overlay(t, unpackNormal(textureGrad(uDetailMap, uv * uDetail.x + uDetail.zw, gx * uDetail.x,
                                          gy * uDetail.x), uDetail.y));
#endif
  vec3 on = normalize(vObjNormal);
  vec3 T = vec3(op.z, 0.0, -op.x);
  T = normalize(T - on * dot(on, T) + vec3(1e-6, 0.0, 0.0));
  vec3 B = cross(on, T);
  vec3 objN = T * t.x + B * t.y + on * t.z;
  n = normalize(mat3(vAxisX, vAxisY, vAxisZ) * objN);
  if (!gl_FrontFacing) n = -n;
#endif
#elif defined(ANY_MAP)
  vec2 uv = vUv * uUvTransform.xy + uUvTransform.zw;
#if defined(ALBEDO_MAP)
  albedo *= texture(uAlbedoMap, uv);
#endif
#if defined(SURFACE_MAP)
  surf = texture(uSurfaceMap, uv).rgb;
#endif
#if defined(ANY_NORMAL_MAP)
  vec3 t = vec3(0, 0, 1);
#if defined(NORMAL_MAP)
  t = unpackNormal(texture(uNormalMap, uv), uNormalStrength);
#endif
#if defined(DETAIL_MAP)
  t = overlay(t, unpackNormal(texture(uDetailMap, uv * uDetail.x + uDetail.zw), uDetail.y));
#endif
  vec3 T = vTangent.xyz - geomN * dot(geomN, vTangent.xyz);
  T = T * inversesqrt(max(dot(T, T), 1e-12));
  vec3 B = cross(geomN, T) * vTangent.w;
  n = normalize(T * t.x + B * t.y + geomN * t.z);
#endif
#endif
#if defined(CUTOUT)
  if (albedo.a < uAlphaCutoff) discard;
#endif

  s.albedo = albedo.rgb;
  s.opacity = albedo.a;
  s.n = n;
  float gloss = vPaint.a;
  s.roughness = clamp(uRoughness * surf.g * (1.5 - gloss), 0.03, 1.0);
  // Wider highlights where the normal changes fast within a pixel, so they do not sparkle.
  vec3 dx = dFdx(n), dy = dFdy(n);
  float variance = 0.25 * (dot(dx, dx) + dot(dy, dy));
  float a = s.roughness * s.roughness;
  s.alpha2 = clamp(a * a + min(2.0 * variance, 0.18), 0.0005, 1.0);
  s.metal = clamp(uMetalness * surf.b, 0.0, 1.0);
  vec3 dielectric = vec3(0.16 * uReflectance * uReflectance);
  s.f0 = mix(dielectric, s.albedo, s.metal);
  s.f90 = clamp(50.0 * dot(s.f0, vec3(0.33)), 0.0, 1.0);
  s.occlusion = vOcclusion * surf.r;
  return s;
}

vec3 directLight(Surface s, vec3 v, vec3 l, vec3 radiance) {
  float nlRaw = dot(s.n, l);
  float nl = clamp(nlRaw, 0.0, 1.0);
  float nv = clamp(dot(s.n, v), 1e-4, 1.0);
  vec3 h = normalize(l + v);
  float nh = clamp(dot(s.n, h), 0.0, 1.0);
  float vh = clamp(dot(v, h), 0.0, 1.0);
  float d = nh * nh * (s.alpha2 - 1.0) + 1.0;
  float D = s.alpha2 / (PI * d * d);
  float vis = 0.5 / (nl * sqrt(nv * nv * (1.0 - s.alpha2) + s.alpha2) +
                     nv * sqrt(nl * nl * (1.0 - s.alpha2) + s.alpha2) + 1e-5);
  vec3 F = s.f0 + (s.f90 - s.f0) * pow(1.0 - vh, 5.0);
  vec3 spec = PI * D * vis * F * nl;

  vec3 diffuseColor = s.albedo * (1.0 - s.metal);
#if defined(SOFT_LIGHT)
  // Wrapped light past the shadow line carries the scatter colour; cloth adds a sheen.
  float wrapped = clamp((nlRaw + uWrap) / (1.0 + uWrap), 0.0, 1.0);
  vec3 diffuse = diffuseColor * (nl + uScatter * (wrapped - nl) * (1.0 + uWrap) * 0.5);
  float grazing = 1.0 - nv;
  grazing *= grazing;
  diffuse += uSheen * mix(vec3(1.0), diffuseColor, 0.5) * (grazing * grazing) * wrapped;
#else
  vec3 diffuse = diffuseColor * nl;
#endif
  return (diffuse * (1.0 - 0.5 * F * (1.0 - s.metal)) + spec) * radiance;
}

// Lamps: the same diffuse, a simpler highlight (normalised Blinn-Phong, no Fresnel or masking):
// several of them would otherwise cost as much as all other lighting together.
vec3 lampLight(Surface s, vec3 v, vec3 l, vec3 radiance) {
  float nl = clamp(dot(s.n, l), 0.0, 1.0);
  vec3 h = normalize(l + v);
  float shininess = 2.0 / max(s.alpha2, 1e-4) - 2.0;
  float highlight = (shininess + 8.0) * 0.125 * pow(clamp(dot(s.n, h), 0.0, 1.0), shininess);
  // Schlick's Fresnel: a light behind the camera gives cloth and skin only their few per cent,
  // a light behind the subject brightens its edges.
  float m = 1.0 - clamp(dot(v, h), 0.0, 1.0);
  float m2 = m * m;
  vec3 F = s.f0 + (s.f90 - s.f0) * (m2 * m2 * m);
  return (s.albedo * (1.0 - s.metal) + F * highlight) * radiance * nl;
}

void main() {
  vec3 geomN = normalize(vNormal);
  if (!gl_FrontFacing) geomN = -geomN;
  Surface s = readSurface(geomN);
  vec3 v = normalize(uCameraPos - vWorld);

  float ao = s.occlusion;
#if defined(LIGHTING_MASK)
  vec2 mask = texture(uLightingMask, gl_FragCoord.xy / uViewport).rg;
  ao *= mask.r;
  float shadow = mask.g;
#else
  float shadow = 1.0;
#endif

  // The fill light is part of the ambient harmonics (soft, diffuse).
  // The key and the rim can be stage lights: full over the stage, fading out around it.
  float reach = 1.0 - smoothstep(uKeyReach.z, uKeyReach.w, length(vWorld.xz - uKeyReach.xy));
  vec3 color = directLight(s, v, uKeyDir, uKeyColor) * (shadow * reach);
  // The rim only shapes the edges: the lamps' cheaper model is enough for it.
  color += lampLight(s, v, uRimDir, uRimColor) * reach;
#if POINT_LIGHTS > 0
  for (int i = 0; i < POINT_LIGHTS; ++i) {
    vec3 d = uPointPos[i].xyz - vWorld;
    float dist2 = max(dot(d, d), 1e-4);
    float range = uPointPos[i].w;
    float falloff = clamp(1.0 - dist2 * dist2 / (range * range * range * range), 0.0, 1.0);
    falloff = falloff * falloff / dist2;
    color += lampLight(s, v, d * inversesqrt(dist2), uPointColor[i] * falloff);
  }
#endif

  float nv = clamp(dot(s.n, v), 1e-4, 1.0);
  vec3 diffuseColor = s.albedo * (1.0 - s.metal);
  color += shIrradiance(s.n) * diffuseColor * ao;
  vec3 r = reflect(-v, s.n);
  // Reflections below the surface's own horizon would show what is behind it.
  float horizon = clamp(1.0 + dot(r, geomN), 0.0, 1.0);
  vec3 prefiltered = textureLod(uReflections, r, s.roughness * uReflectionLods).rgb;
  vec2 ab = envBrdf(s.roughness, nv);
  float specOcclusion = clamp(pow(nv + ao, exp2(-16.0 * s.roughness - 1.0)) - 1.0 + ao, 0.0, 1.0);
  color += prefiltered * (s.f0 * ab.x + ab.y * s.f90) * specOcclusion * horizon * horizon;
  color += uEmission;

#if defined(FOG)
  float dist = length(vWorld - uCameraPos);
  float f = 1.0 - exp(-max(dist - uFogStart, 0.0) * uFog.a);
  color = mix(color, uFog.rgb, f);
#endif
  fragColor = finalColor(color, s.opacity);
}
)";

// One triangle larger than the screen, made from the vertex number alone: corners (-1, -1), (3,
// -1) and (-1, 3) with texture coordinates (0, 0), (2, 0) and (0, 2). Clipping leaves exactly the
// screen with coordinates from 0 to 1, and there is no diagonal where two triangles would meet.
// Draw three vertices; no attributes are read, though the core profile still wants a vertex array
// bound.
constexpr const char* kFullscreenVertex = R"(
out vec2 vUv;
void main() {
  vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
  vUv = p * 0.5 + 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The same triangle as kFullscreenVertex, but z equals w, which gives depth 1.0 after the divide.
// The depth test must therefore accept equal values: against a buffer cleared to 1.0, a strict
// "less" would reject the whole sky.
constexpr const char* kSkyVertex = R"(
out vec2 vUv;
void main() {
  vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
  vUv = p * 0.5 + 0.5;
  // On the far plane: drawn only where nothing else is.
  gl_Position = vec4(p, 1.0, 1.0);
}
)";

// The view ray is the difference between the pixel's far and near points, so the camera's position
// drops out and only its direction counts. Looking along -z gives u = 0, +x gives 0.25 and -x
// gives -0.25, which is why the picture has to repeat horizontally; v runs from 0 straight up to 1
// straight down. A disc of 0.5 degrees radius has uSunCos of about 0.999962, and its edge fades
// between 0.999942 and 0.999982. At uSunCos = 1 both the disc and its glow are skipped.
constexpr const char* kSkyFragment = R"(
in vec2 vUv;
uniform mat4 uInvViewProj;
uniform sampler2D uSky;
uniform vec3 uTop;
uniform vec3 uBottom;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform float uSunCos;  // cosine of the disc's radius; 1 for no disc
uniform vec4 uFog;
out vec4 fragColor;
void main() {
  vec4 far = uInvViewProj * vec4(vUv * 2.0 - 1.0, 1.0, 1.0);
  vec4 near = uInvViewProj * vec4(vUv * 2.0 - 1.0, -1.0, 1.0);
  vec3 d = normalize(far.xyz / far.w - near.xyz / near.w);
  vec3 c;
#if defined(PANORAMA)
  {
    // The picture starts looking down -z (u = 0) and turns toward +x; it wraps round.
    float u = atan(d.x, -d.z) / 6.2831853;
    float v = acos(clamp(d.y, -1.0, 1.0)) / 3.14159265;
    // No mipmaps: the picture is coarser than the screen, and u jumps at the back seam.
    c = textureLod(uSky, vec2(u, v), 0.0).rgb;
    float sd = dot(d, uSunDir);
    if (uSunCos < 1.0) {
      float disc = smoothstep(uSunCos - 0.00002, uSunCos + 0.00002, sd);
      float glow = pow(max(sd, 0.0), 600.0) * 0.6 + pow(max(sd, 0.0), 40.0) * 0.08;
      c += uSunColor * (disc + glow);
    }
  }
#else
  c = mix(uBottom, uTop, clamp(vUv.y, 0.0, 1.0));
#endif
  fragColor = finalColor(c, 1.0);
}
)";

// Ambient occlusion and the key light's soft shadow, per pixel of the depth buffer at half
// size; blurred afterwards and read by the lit pass. Occlusion: samples on a spiral around each
// pixel that rise above its surface, falling off with distance. Shadow: a search for what casts
// it, then filtering over the penumbra the caster's distance gives.
constexpr const char* kLightingMaskFragment = R"(
in vec2 vUv;
uniform sampler2D uDepth;
uniform vec4 uProj;  // x and y scale of the projection, near, far
uniform vec2 uTexel;
uniform float uRadius;
uniform float uIntensity;
uniform mat4 uInvView;
uniform vec3 uKeyDir;
uniform mat4 uLightViewProj;
uniform sampler2DShadow uShadowMap;
uniform sampler2D uShadowDepth;
// Texel size, penumbra growth per unit of depth, widest filter, depth bias (shadow-map units).
uniform vec4 uShadowParams;
uniform float uShadowNormalOffset;
out vec4 fragColor;

float linearDepth(float d) {
  float z = d * 2.0 - 1.0;
  return 2.0 * uProj.z * uProj.w / (uProj.w + uProj.z - z * (uProj.w - uProj.z));
}
vec3 viewPos(vec2 uv) {
  float z = linearDepth(textureLod(uDepth, uv, 0.0).r);
  vec2 ndc = uv * 2.0 - 1.0;
  return vec3(ndc.x * z / uProj.x, ndc.y * z / uProj.y, -z);
}

const vec2 kDisk[12] = vec2[12](
    vec2(-0.326, -0.406), vec2(-0.840, -0.074), vec2(-0.696, 0.457), vec2(-0.203, 0.621),
    vec2(0.962, -0.195), vec2(0.473, -0.480), vec2(0.519, 0.767), vec2(0.185, -0.893),
    vec2(0.507, 0.064), vec2(0.896, 0.412), vec2(-0.322, -0.933), vec2(-0.792, -0.598));

float keyShadow(vec3 world, vec3 n, float rot) {
#if defined(SHADOWS)
  float slope = 1.0 - max(dot(n, uKeyDir), 0.0);
  vec4 p = uLightViewProj * vec4(world + n * (uShadowNormalOffset * (0.5 + 2.0 * slope)), 1.0);
  vec3 c = p.xyz / p.w * 0.5 + 0.5;
  float inside = step(0.0, c.x) * step(c.x, 1.0) * step(0.0, c.y) * step(c.y, 1.0) * step(c.z, 1.0);
  float receiver = c.z - uShadowParams.w;
  mat2 r = mat2(cos(rot), sin(rot), -sin(rot), cos(rot));
  float search = uShadowParams.z;
  float blockers = 0.0, blockerDepth = 0.0;
  for (int i = 0; i < 4; ++i) {
    float d = texture(uShadowDepth, c.xy + r * kDisk[i * 2 + 1] * search).r;
    float hit = step(d, receiver);
    blockers += hit;
    blockerDepth += d * hit;
  }
  // Without a caster nearby the filter stays at its narrowest.
  float gap = blockers > 0.0 ? receiver - blockerDepth / blockers : 0.0;
  float radius = clamp(gap * uShadowParams.y, uShadowParams.x * 2.0, search);
  // Few taps, rotated per pixel: the blur that follows smooths the grain.
  float sum = 0.0;
  for (int i = 0; i < 8; ++i)
    sum += texture(uShadowMap, vec3(c.xy + r * kDisk[i] * radius, receiver));
  return mix(1.0, sum / 8.0, inside);
#else
  return 1.0;
#endif
}

void main() {
  float raw = textureLod(uDepth, vUv, 0.0).r;
  if (raw >= 1.0) {
    fragColor = vec4(1.0, 1.0, uProj.w, 1.0);
    return;
  }
  vec3 p = viewPos(vUv);
  // The normal from the neighbours on the side that continues the same surface.
  vec3 l = viewPos(vUv - vec2(uTexel.x, 0.0)), r = viewPos(vUv + vec2(uTexel.x, 0.0));
  vec3 b = viewPos(vUv - vec2(0.0, uTexel.y)), t = viewPos(vUv + vec2(0.0, uTexel.y));
  vec3 dx = abs(r.z - p.z) < abs(p.z - l.z) ? r - p : p - l;
  vec3 dy = abs(t.z - p.z) < abs(p.z - b.z) ? t - p : p - b;
  vec3 n = normalize(cross(dx, dy));
  float rot = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715)))) * 6.2831853;
  float z = -p.z;

  float ao = 1.0;
#if defined(OCCLUSION)
  float screenRadius = uRadius * 0.5 * uProj.y / z;
  float aspect = uProj.x / uProj.y;
  const int N = 8;
  float r2 = uRadius * uRadius;
  float sum = 0.0;
  for (int i = 0; i < N; ++i) {
    float f = (float(i) + 0.5) / float(N);
    float a = rot + float(i) * 2.3999632;
    vec2 off = vec2(cos(a) * aspect, sin(a)) * (screenRadius * f);
    vec3 q = viewPos(vUv + off);
    vec3 v = q - p;
    float vv = dot(v, v);
    float vn = dot(v, n);
    float fall = max(r2 - vv, 0.0);
    sum += fall * fall * fall * max((vn - 0.01 * z) / (vv + 0.01), 0.0);
  }
  ao = max(0.0, 1.0 - sum * uIntensity * 5.0 / (r2 * r2 * r2 * float(N)));
#endif
  vec3 world = (uInvView * vec4(p, 1.0)).xyz;
  vec3 worldN = normalize(mat3(uInvView) * n);
  fragColor = vec4(ao, keyShadow(world, worldN, rot), z, 1.0);
}
)";

constexpr const char* kMaskBlurFragment = R"(
in vec2 vUv;
uniform sampler2D uSource;  // r occlusion, g shadow, b view depth
uniform vec2 uStep;
out vec4 fragColor;
void main() {
  vec3 centre = texture(uSource, vUv).rgb;
  vec2 sum = vec2(0.0);
  float weight = 0.0;
  for (int i = -3; i <= 3; ++i) {
    vec3 s = texture(uSource, vUv + uStep * float(i)).rgb;
    // Neighbours across a depth edge belong to another surface.
    float w = exp(-float(i * i) / 8.0) * max(0.0, 1.0 - abs(s.b - centre.b) / (0.04 * centre.b + 0.01));
    sum += s.rg * w;
    weight += w;
  }
  fragColor = vec4(weight > 0.0 ? sum / weight : centre.rg, centre.b, 1.0);
}
)";

// Averages four diagonal taps into a smaller level. uFirst belongs to the run that reads the
// squeezed scene; later levels already hold plain linear light, and expanding or thresholding them
// again would distort the glow. With a threshold of 1.2 the knee is 0.6: luma 0.6 gives nothing,
// 1.2 keeps 0.15 / 1.2 = 12.5 %, and from 1.8 on the plain difference takes over, so luma 2 keeps
// 0.8 / 2 = 40 %. The final division by 1 + luma is not made up for afterwards, so a tap adds a
// luma below 1 however bright its pixel was.
constexpr const char* kBloomDownFragment = R"(
in vec2 vUv;
uniform sampler2D uSource;
uniform vec2 uTexel;
uniform bool uFirst;
uniform float uThreshold;
out vec4 fragColor;
vec3 fetch(vec2 uv) {
  vec3 c = texture(uSource, uv).rgb;
  if (uFirst) {
    // One broken pixel must not spread through the whole glow.
    if (any(isnan(c)) || any(isinf(c))) c = vec3(0.0);
    c = expand(c);
    // Only what is brighter than the threshold glows, with a soft knee.
    float l = luma(c);
    float knee = uThreshold * 0.5;
    float soft = clamp(l - uThreshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee + 1e-4);
    float contrib = max(soft, l - uThreshold) / max(l, 1e-4);
    c *= contrib;
    // Single bright pixels would flicker; weigh each tap down by its own brightness.
    c /= 1.0 + luma(c);
  }
  return c;
}
void main() {
  vec2 o = uTexel;
  vec3 c = fetch(vUv + vec2(-o.x, -o.y)) + fetch(vUv + vec2(o.x, -o.y)) +
           fetch(vUv + vec2(-o.x, o.y)) + fetch(vUv + vec2(o.x, o.y));
  fragColor = vec4(c * 0.25, 1.0);
}
)";

// A 3 by 3 tent filter: weight 4 in the middle, 2 on the four sides, 1 on the four corners. They
// add up to 16, so an even area keeps its brightness. Only the smaller level is read here; the
// shader does not add the level it draws onto.
constexpr const char* kBloomUpFragment = R"(
in vec2 vUv;
uniform sampler2D uSource;
uniform vec2 uTexel;
out vec4 fragColor;
void main() {
  vec2 o = uTexel;
  vec3 c = texture(uSource, vUv).rgb * 4.0;
  c += (texture(uSource, vUv + vec2(o.x, 0)).rgb + texture(uSource, vUv - vec2(o.x, 0)).rgb +
        texture(uSource, vUv + vec2(0, o.y)).rgb + texture(uSource, vUv - vec2(0, o.y)).rgb) * 2.0;
  c += texture(uSource, vUv + o).rgb + texture(uSource, vUv - o).rgb +
       texture(uSource, vUv + vec2(o.x, -o.y)).rgb + texture(uSource, vUv + vec2(-o.x, o.y)).rgb;
  fragColor = vec4(c / 16.0, 1.0);
}
)";

// The order matters: the squeeze is undone first, bloom is added in linear light, and only then
// come the tone curve and the sRGB encoding. The vignette works on the encoded picture: the corner
// reaches dot(q, q) * 2 = 1 and loses the full uVignette, so 0.22 leaves 78 %, while the middle of
// an edge reaches 0.5 and keeps about 90 %. The noise comes last and spans half an 8-bit step
// either way, since that is the rounding it has to hide. The output is already sRGB, so a target
// that encodes on write would do it twice.
constexpr const char* kCompositeFragment = R"(
in vec2 vUv;
uniform sampler2D uHdr;
uniform sampler2D uBloom;
uniform float uBloomStrength;
uniform float uVignette;
out vec4 fragColor;
void main() {
  vec3 c = expand(texture(uHdr, vUv).rgb);
  if (uBloomStrength > 0.0) c += texture(uBloom, vUv).rgb * uBloomStrength;
  vec3 outc = toDisplay(c);
  vec2 q = vUv - 0.5;
  outc *= 1.0 - uVignette * smoothstep(0.2, 0.85, dot(q, q) * 2.0);
  // A little noise hides banding in dark gradients.
  float n = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
  outc += (n - 0.5) / 255.0;
  fragColor = vec4(outc, 1.0);
}
)";

std::string withToneMapping(const std::string& defines, const char* body) {
  return std::string(kVersion) + defines + kToneMapping + body;
}

// Turns the feature flags into #define lines for kSurfaceFragment. The names must match the
// shader's tests letter for letter: a misspelt one raises no error and just leaves its feature
// out.
std::string definesOf(const SurfaceFeatures& f) {
  std::string d;
  auto def = [&d](bool on, const char* name) {
    if (on) d += std::string("#define ") + name + "\n";
  };
  def(f.albedoMap, "ALBEDO_MAP");
  def(f.normalMap, "NORMAL_MAP");
  // The map's red, green and blue multiply occlusion, roughness and metalness. Without the map all
  // three factors are 1 and the uniforms and vertex data stand alone.
  def(f.surfaceMap, "SURFACE_MAP");
  // The detail map's coordinates are scaled by uDetail.x on top of the material's own transform,
  // so changing the material's scale changes the detail with it. Its normal is laid over the
  // normal map's, or over a flat one when there is none.
  def(f.detailMap, "DETAIL_MAP");
  // Projects the maps along the three object axes and weighs them by the fourth power of the
  // normal: (0.6, 0.8, 0) gives about 0.24 for x and 0.76 for y. Only uUvTransform.x scales the
  // pattern. The shader tests this before CYLINDRICAL, so it wins when both are set, and neither
  // changes anything without a map.
  def(f.triplanar, "TRIPLANAR");
  def(f.cylindrical, "CYLINDRICAL");
  // Discards a pixel when uOpacity times the albedo map's alpha falls below uAlphaCutoff; with no
  // albedo map the opacity alone decides.
  def(f.cutout, "CUTOUT");
  // Turns on uWrap, uScatter and uSheen, which have no effect otherwise. With a wrap of 0.5, a
  // surface at -0.2 to the light gets wrapped = 0.3 / 1.5 = 0.2, so the diffuse part gains
  // uScatter * 0.2 * 1.5 * 0.5 = 0.15 of the scatter colour beyond the shadow line.
  def(f.softLight, "SOFT_LIGHT");
  // Without the mask the key light counts as unshadowed, and ambient light is darkened only by the
  // mesh's and the surface map's own occlusion.
  def(f.lightingMask, "LIGHTING_MASK");
  def(f.fog, "FOG");
  // This one is read in kToneMapping rather than in the surface body. It decides whether
  // finalColor writes display colours or squeezed linear light.
  def(f.toneMapNow, "TONEMAP_NOW");
  // Always defined, unlike the flags, because the shader compares its value and uses it as the
  // loop bound. The clamp keeps that loop inside the four-element light arrays: 6 becomes 4, and
  // -1 becomes 0, which compiles the loop out.
  d += "#define POINT_LIGHTS " + std::to_string(std::clamp(f.pointLights, 0, 4)) + "\n";
  return d;
}

}  // namespace

std::string surfaceVertex() {
  return std::string(kVersion) + kSkinnedHead + kSurfaceVertex;
}
std::string depthVertex() {
  return std::string(kVersion) + kSkinnedHead + kDepthVertex;
}
std::string depthFragment() {
  return std::string(kVersion) + kDepthFragment;
}
// main reads the material into a Surface, then adds up light: the key through the full
// directLight, the rim and the lamps through the cheaper lampLight, then ambient, reflections and
// emission, with fog last. A lamp of range 6 at 3 m has a falloff of 0.9375 squared / 9, about
// 0.098, and reaches zero at 6 m. The paint's alpha is a gloss that scales roughness by 1.5 -
// gloss, so 0.5 is neutral. The mask is looked up by screen position over uViewport, which is why
// it may be smaller than the target.
std::string surfaceFragment(const SurfaceFeatures& features) {
  return withToneMapping(definesOf(features), kSurfaceFragment);
}
std::string fullscreenVertex() {
  return std::string(kVersion) + kFullscreenVertex;
}
std::string skyVertex() {
  return std::string(kVersion) + kSkyVertex;
}
// toneMapNow has to agree with the surface shaders drawn into the same target, or the picture
// would mix display colours with squeezed linear light. Without panorama the background is a
// gradient over the height of the frame, and the sky picture and the sun are left out.
std::string skyFragment(bool toneMapNow, bool panorama) {
  return withToneMapping(std::string(toneMapNow ? "#define TONEMAP_NOW\n" : "") +
                             (panorama ? "#define PANORAMA\n" : ""),
                         kSkyFragment);
}
// Writes occlusion, shadow and view depth. A part left out yields 1, so the blur and the lit pass
// read the result the same way. Receiver depth 0.50 with casters at 0.40 and 0.44 gives a gap of
// 0.08, which times the growth factor sets the filter radius. That is clamped between two texels
// and the search width, so the width must be at least two texels, as GLSL leaves a reversed clamp
// undefined. Points outside the shadow map count as lit. The occlusion bias grows with distance, 5
// cm at 5 m, to keep flat surfaces from darkening themselves.
std::string lightingMaskFragment(bool shadows, bool occlusion) {
  // uShadowMap is a comparing sampler and uShadowDepth reads plain depths. GL leaves the result
  // undefined when a depth texture's compare mode does not suit the sampler type, so the two units
  // need different sampler settings even if they show the same texture.
  return std::string(kVersion) + (shadows ? "#define SHADOWS\n" : "") +
         (occlusion ? "#define OCCLUSION\n" : "") + kLightingMaskFragment;
}
std::string maskBlurFragment() {
  return std::string(kVersion) + kMaskBlurFragment;
}
// Takes the tone mapping chunk for expand and luma only. TONEMAP_NOW plays no part, since the body
// writes its colour without finalColor.
std::string bloomDownFragment() {
  return withToneMapping("", kBloomDownFragment);
}
std::string bloomUpFragment() {
  return std::string(kVersion) + kBloomUpFragment;
}
// Needs no defines: it calls expand and toDisplay itself, so the grading uniforms must be set on
// this program. When surfaces tone map while drawing, the picture must not pass through here, as
// the curve would be applied a second time.
std::string compositeFragment() {
  return withToneMapping("", kCompositeFragment);
}

}  // namespace engine::render::shaders
