#include "engine/render/renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/platform/gl_context.h"

namespace engine::render {

namespace {

// ---------------------------------------------------------------------------------------------
// Shaders

constexpr int kMaxBones = 32;
static_assert(anim::kBoneCount <= kMaxBones);

constexpr const char* kSkinnedVertexHead = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aPaint;
layout(location = 3) in vec4 aMask;
layout(location = 4) in uvec4 aBones;
layout(location = 5) in vec4 aWeights;
uniform mat4 uModel;
uniform mat4 uBones[32];
uniform bool uSkinned;
mat4 skinMatrix() {
  if (!uSkinned) return mat4(1.0);
  return aWeights.x * uBones[aBones.x] + aWeights.y * uBones[aBones.y] +
         aWeights.z * uBones[aBones.z] + aWeights.w * uBones[aBones.w];
}
)";

constexpr const char* kMainVertex = R"(
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vPaint;
out vec4 vMask;
void main() {
  mat4 m = uModel * skinMatrix();
  vec4 world = m * vec4(aPosition, 1.0);
  vWorld = world.xyz;
  vNormal = transpose(inverse(mat3(m))) * aNormal;
  vPaint = aPaint;
  vMask = aMask;
  gl_Position = uViewProj * world;
}
)";

constexpr const char* kMainFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec4 vPaint;
in vec4 vMask;
uniform vec3 uMainColor;
uniform vec3 uSlots[4];
uniform float uSpecular;
uniform float uShininess;
uniform vec3 uCameraPos;
uniform vec3 uKeyDir;
uniform vec3 uKeyColor;
uniform vec3 uFillDir;
uniform vec3 uFillColor;
uniform vec3 uRimDir;
uniform vec3 uRimColor;
uniform vec3 uSky;
uniform vec3 uGround;
uniform bool uShadows;
uniform mat4 uLightViewProj;
uniform sampler2DShadow uShadowMap;
uniform float uShadowTexel;
out vec4 fragColor;

float shadowFactor(vec3 n) {
  if (!uShadows) return 1.0;
  // Offsetting along the normal keeps lit surfaces from shadowing themselves.
  vec4 p = uLightViewProj * vec4(vWorld + n * 0.012, 1.0);
  vec3 c = p.xyz / p.w * 0.5 + 0.5;
  if (c.x < 0.0 || c.x > 1.0 || c.y < 0.0 || c.y > 1.0 || c.z > 1.0) return 1.0;
  float sum = 0.0;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x)
      sum += texture(uShadowMap, vec3(c.xy + vec2(x, y) * uShadowTexel, c.z - 0.0015));
  return sum / 9.0;
}

void main() {
  vec3 n = normalize(vNormal);
  if (!gl_FrontFacing) n = -n;
  vec3 v = normalize(uCameraPos - vWorld);
  float w = clamp(vMask.x + vMask.y + vMask.z + vMask.w, 0.0, 1.0);
  vec3 tint = vec3(1.0 - w) + vMask.x * uSlots[0] + vMask.y * uSlots[1] + vMask.z * uSlots[2] +
              vMask.w * uSlots[3];
  vec3 albedo = vPaint.rgb * uMainColor * tint;
  float gloss = vPaint.a;

  float shadow = shadowFactor(n);
  float key = max(dot(n, uKeyDir), 0.0);
  float fill = max(dot(n, uFillDir), 0.0);
  vec3 ambient = mix(uGround, uSky, n.y * 0.5 + 0.5);
  vec3 h = normalize(uKeyDir + v);
  float highlight = pow(max(dot(n, h), 0.0), uShininess * (0.5 + gloss)) * uSpecular * gloss * 2.0;
  float rim = pow(1.0 - max(dot(n, v), 0.0), 3.0) * max(dot(n, uRimDir) * 0.5 + 0.5, 0.0);

  vec3 color = albedo * (ambient + uKeyColor * key * shadow + uFillColor * fill) +
               uKeyColor * highlight * key * shadow + uRimColor * rim * (0.35 + 0.65 * gloss);
  // A soft shoulder instead of a hard clip keeps bright colours from flattening.
  color = color / (1.0 + max(color - 0.8, 0.0));
  fragColor = vec4(pow(max(color, 0.0), vec3(1.0 / 2.2)), 1.0);
}
)";

constexpr const char* kShadowVertex = R"(
uniform mat4 uLightViewProj;
void main() {
  gl_Position = uLightViewProj * (uModel * skinMatrix() * vec4(aPosition, 1.0));
}
)";

constexpr const char* kShadowFragment = R"(#version 330 core
void main() {}
)";

constexpr const char* kBackgroundVertex = R"(#version 330 core
out float vY;
void main() {
  vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
  vY = p.y * 0.5 + 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

constexpr const char* kBackgroundFragment = R"(#version 330 core
in float vY;
uniform vec3 uTop;
uniform vec3 uBottom;
out vec4 fragColor;
void main() {
  vec3 c = mix(uBottom, uTop, clamp(vY, 0.0, 1.0));
  fragColor = vec4(pow(c, vec3(1.0 / 2.2)), 1.0);
}
)";

Result<GLuint> compile(GLenum type, const std::string& source) {
  GLuint s = glCreateShader(type);
  const char* src = source.c_str();
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char logText[2048] = {};
    glGetShaderInfoLog(s, sizeof logText, nullptr, logText);
    glDeleteShader(s);
    return fail(std::string("render: shader does not compile: ") + logText);
  }
  return s;
}

Result<GLuint> link(const std::string& vs, const std::string& fs) {
  auto v = compile(GL_VERTEX_SHADER, vs);
  if (!v) return v.error();
  auto f = compile(GL_FRAGMENT_SHADER, fs);
  if (!f) {
    glDeleteShader(*v);
    return f.error();
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, *v);
  glAttachShader(p, *f);
  glLinkProgram(p);
  glDeleteShader(*v);
  glDeleteShader(*f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char logText[2048] = {};
    glGetProgramInfoLog(p, sizeof logText, nullptr, logText);
    glDeleteProgram(p);
    return fail(std::string("render: shaders do not link: ") + logText);
  }
  return p;
}

struct Uniforms {
  GLint model, bones, skinned, viewProj, lightViewProj, mainColor, slots, specular, shininess,
      cameraPos, keyDir, keyColor, fillDir, fillColor, rimDir, rimColor, sky, ground, shadows,
      shadowMap, shadowTexel, top, bottom;
  void locate(GLuint p) {
    model = glGetUniformLocation(p, "uModel");
    bones = glGetUniformLocation(p, "uBones");
    skinned = glGetUniformLocation(p, "uSkinned");
    viewProj = glGetUniformLocation(p, "uViewProj");
    lightViewProj = glGetUniformLocation(p, "uLightViewProj");
    mainColor = glGetUniformLocation(p, "uMainColor");
    slots = glGetUniformLocation(p, "uSlots");
    specular = glGetUniformLocation(p, "uSpecular");
    shininess = glGetUniformLocation(p, "uShininess");
    cameraPos = glGetUniformLocation(p, "uCameraPos");
    keyDir = glGetUniformLocation(p, "uKeyDir");
    keyColor = glGetUniformLocation(p, "uKeyColor");
    fillDir = glGetUniformLocation(p, "uFillDir");
    fillColor = glGetUniformLocation(p, "uFillColor");
    rimDir = glGetUniformLocation(p, "uRimDir");
    rimColor = glGetUniformLocation(p, "uRimColor");
    sky = glGetUniformLocation(p, "uSky");
    ground = glGetUniformLocation(p, "uGround");
    shadows = glGetUniformLocation(p, "uShadows");
    shadowMap = glGetUniformLocation(p, "uShadowMap");
    shadowTexel = glGetUniformLocation(p, "uShadowTexel");
    top = glGetUniformLocation(p, "uTop");
    bottom = glGetUniformLocation(p, "uBottom");
  }
};

// sRGB-written colours to linear light, for lighting.
float toLinear(float c) {
  return std::pow(std::clamp(c, 0.0f, 1.0f), 2.2f);
}
void setLinear(GLint loc, Color c, float scale = 1.0f) {
  glUniform3f(loc, toLinear(c.r) * scale, toLinear(c.g) * scale, toLinear(c.b) * scale);
}
void setVec(GLint loc, Vec3 v) {
  glUniform3f(loc, v.x, v.y, v.z);
}

struct GpuMesh {
  GLuint vao = 0, vbo = 0, ibo = 0;
  std::uint64_t version = 0;
  std::size_t vertexCapacity = 0;
  std::size_t indexCapacity = 0;
};

struct Target {
  int width = 0, height = 0, samples = 1;
  GLuint msaaFbo = 0, msaaColor = 0, msaaDepth = 0;
  GLuint resolveFbo = 0, resolveTexture = 0;
};

struct DrawItem {
  const MeshRenderer* renderer;
  Mat4 model;
  const SkinMatrices* skin;
};

void collect(const Node& node, const Mat4& parentWorld, const SkinMatrices* skin,
             std::vector<DrawItem>& out) {
  if (!node.activeSelf()) return;
  Mat4 world = mul(parentWorld, node.localMatrix());
  if (node.skin) skin = node.skin.get();
  if (const MeshRenderer* r = node.renderer(); r && r->mesh.valid())
    out.push_back({r, world, r->skinned ? skin : nullptr});
  for (const auto& c : node.children()) collect(*c, world, skin, out);
}

constexpr int kShadowSize = 2048;

}  // namespace

// -----------------------------------------------------------------------------------------------

struct Renderer::Impl {
  /// The context drawn in; `ownContext` holds it when the renderer made it itself.
  platform::GlContext* context = nullptr;
  std::unique_ptr<platform::GlContext> ownContext;
  std::string device;
  GLuint mainProgram = 0, shadowProgram = 0, backgroundProgram = 0;
  Uniforms mainU{}, shadowU{}, backgroundU{};
  GLuint emptyVao = 0;
  GLuint shadowFbo = 0, shadowTexture = 0;
  GLint maxSamples = 1;
  std::map<std::pair<std::uint64_t, std::uint32_t>, GpuMesh> meshes;
  std::map<std::uint32_t, Target> targets;
  std::uint32_t nextTarget = 1;
  FrameStats stats;

  Result<void> init() {
    if (epoxy_gl_version() < 33) return fail("render: OpenGL 3.3 or later needed");
    device = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    std::string head = kSkinnedVertexHead;
    auto main = link(head + kMainVertex, kMainFragment);
    if (!main) return main.error();
    mainProgram = *main;
    auto shadow = link(head + kShadowVertex, kShadowFragment);
    if (!shadow) return shadow.error();
    shadowProgram = *shadow;
    auto bg = link(kBackgroundVertex, kBackgroundFragment);
    if (!bg) return bg.error();
    backgroundProgram = *bg;
    mainU.locate(mainProgram);
    shadowU.locate(shadowProgram);
    backgroundU.locate(backgroundProgram);
    glGenVertexArrays(1, &emptyVao);

    glGenTextures(1, &shadowTexture);
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture, 0);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      return fail("render: shadow framebuffer incomplete");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return {};
  }

  ~Impl() {
    if (!context || !context->makeCurrent()) return;
    for (auto& [key, m] : meshes) freeMesh(m);
    for (auto& [id, t] : targets) freeTarget(t);
    glDeleteFramebuffers(1, &shadowFbo);
    glDeleteTextures(1, &shadowTexture);
    glDeleteVertexArrays(1, &emptyVao);
    glDeleteProgram(mainProgram);
    glDeleteProgram(shadowProgram);
    glDeleteProgram(backgroundProgram);
  }

  static void freeMesh(GpuMesh& m) {
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
    glDeleteVertexArrays(1, &m.vao);
  }
  static void freeTarget(Target& t) {
    glDeleteFramebuffers(1, &t.msaaFbo);
    glDeleteRenderbuffers(1, &t.msaaColor);
    glDeleteRenderbuffers(1, &t.msaaDepth);
    glDeleteFramebuffers(1, &t.resolveFbo);
    glDeleteTextures(1, &t.resolveTexture);
  }

  GpuMesh* upload(const Assets& assets, MeshId id) {
    if (!assets.contains(id)) return nullptr;
    auto key = std::make_pair(assets.uid(), id.value);
    GpuMesh& g = meshes[key];
    std::uint64_t version = assets.meshVersion(id);
    if (g.vao && g.version == version) return &g;
    const MeshData& data = assets.mesh(id);
    if (!g.vao) {
      glGenVertexArrays(1, &g.vao);
      glGenBuffers(1, &g.vbo);
      glGenBuffers(1, &g.ibo);
      glBindVertexArray(g.vao);
      glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
      constexpr GLsizei stride = sizeof(Vertex);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<void*>(offsetof(Vertex, position)));
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<void*>(offsetof(Vertex, normal)));
      glEnableVertexAttribArray(2);
      glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<void*>(offsetof(Vertex, paint)));
      glEnableVertexAttribArray(3);
      glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<void*>(offsetof(Vertex, mask)));
      glEnableVertexAttribArray(4);
      glVertexAttribIPointer(4, 4, GL_UNSIGNED_BYTE, stride,
                             reinterpret_cast<void*>(offsetof(Vertex, bones)));
      glEnableVertexAttribArray(5);
      glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<void*>(offsetof(Vertex, weights)));
    } else {
      glBindVertexArray(g.vao);
      glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    }
    // Same sizes (a dented bag): update in place instead of reallocating.
    auto vbytes = static_cast<GLsizeiptr>(data.vertices.size() * sizeof(Vertex));
    auto ibytes = static_cast<GLsizeiptr>(data.indices.size() * sizeof(std::uint32_t));
    if (g.vertexCapacity == data.vertices.size())
      glBufferSubData(GL_ARRAY_BUFFER, 0, vbytes, data.vertices.data());
    else
      glBufferData(GL_ARRAY_BUFFER, vbytes, data.vertices.data(), GL_DYNAMIC_DRAW);
    if (g.indexCapacity != data.indices.size() || g.version == 0)
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, ibytes, data.indices.data(), GL_STATIC_DRAW);
    else
      glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, ibytes, data.indices.data());
    g.vertexCapacity = data.vertices.size();
    g.indexCapacity = data.indices.size();
    g.version = version;
    return &g;
  }

  void setSkin(const Uniforms& u, const SkinMatrices* skin) {
    glUniform1i(u.skinned, skin ? 1 : 0);
    if (skin)
      glUniformMatrix4fv(u.bones, static_cast<GLsizei>(skin->size()), GL_FALSE,
                         skin->front().data());
  }

  Mat4 lightViewProj(const Lighting& l) const {
    Vec3 dir = normalize(l.keyDirection);
    float e = l.shadowExtent;
    Vec3 eye = l.shadowFocus + dir * (e * 3);
    Vec3 up = std::fabs(dir.y) > 0.95f ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    return mul(ortho(-e, e, -e, e, 0.1f, e * 6), lookAt(eye, l.shadowFocus, up));
  }

  void drawShadows(const Assets& assets, const std::vector<DrawItem>& items, const Mat4& lvp) {
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glViewport(0, 0, kShadowSize, kShadowSize);
    glClear(GL_DEPTH_BUFFER_BIT);
    glUseProgram(shadowProgram);
    glUniformMatrix4fv(shadowU.lightViewProj, 1, GL_FALSE, lvp.data());
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.0f);
    for (const auto& item : items) {
      if (!item.renderer->castShadows) continue;
      GpuMesh* g = upload(assets, item.renderer->mesh);
      if (!g) continue;
      glUniformMatrix4fv(shadowU.model, 1, GL_FALSE, item.model.data());
      setSkin(shadowU, item.skin);
      glBindVertexArray(g->vao);
      const MeshData& data = assets.mesh(item.renderer->mesh);
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(data.indices.size()), GL_UNSIGNED_INT,
                     nullptr);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
  }

  void draw(const Assets& assets, const Node& scene, const Camera& camera, const Lighting& l,
            Target& t) {
    stats = {};
    std::vector<DrawItem> items;
    collect(scene, identity(), nullptr, items);
    Mat4 lvp = lightViewProj(l);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    if (l.shadows) drawShadows(assets, items, lvp);

    glBindFramebuffer(GL_FRAMEBUFFER, t.msaaFbo);
    glViewport(0, 0, t.width, t.height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glUseProgram(backgroundProgram);
    setLinear(backgroundU.top, l.backgroundTop);
    setLinear(backgroundU.bottom, l.backgroundBottom);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);

    glUseProgram(mainProgram);
    float aspect = static_cast<float>(t.width) / static_cast<float>(std::max(1, t.height));
    Mat4 vp = mul(camera.projection(aspect), camera.view());
    glUniformMatrix4fv(mainU.viewProj, 1, GL_FALSE, vp.data());
    glUniformMatrix4fv(mainU.lightViewProj, 1, GL_FALSE, lvp.data());
    setVec(mainU.cameraPos, camera.position);
    setVec(mainU.keyDir, normalize(l.keyDirection));
    setLinear(mainU.keyColor, l.keyColor, l.keyIntensity);
    setVec(mainU.fillDir, normalize(l.fillDirection));
    setLinear(mainU.fillColor, l.fillColor, l.fillIntensity);
    setVec(mainU.rimDir, normalize(l.rimDirection));
    setLinear(mainU.rimColor, l.rimColor, l.rimIntensity);
    setLinear(mainU.sky, l.skyColor, l.ambientIntensity);
    setLinear(mainU.ground, l.groundColor, l.ambientIntensity);
    glUniform1i(mainU.shadows, l.shadows ? 1 : 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    glUniform1i(mainU.shadowMap, 0);
    glUniform1f(mainU.shadowTexel, 1.0f / kShadowSize);

    for (const auto& item : items) {
      const MeshRenderer& r = *item.renderer;
      GpuMesh* g = upload(assets, r.mesh);
      if (!g) continue;
      const MeshData& data = assets.mesh(r.mesh);
      glBindVertexArray(g->vao);
      glUniformMatrix4fv(mainU.model, 1, GL_FALSE, item.model.data());
      setSkin(mainU, item.skin);
      for (std::size_t slot = 0; slot < data.slotCount(); ++slot) {
        SubMesh sm = data.subMesh(slot);
        if (sm.indexCount == 0 || slot >= r.materials.size() || !assets.contains(r.materials[slot]))
          continue;
        const Material& m = assets.material(r.materials[slot]);
        const PropertyBlock* block = r.propertyBlock(slot);
        auto colorOf = [&](std::string_view name, Color fallback) {
          if (block)
            if (auto c = block->color(name)) return *c;
          return fallback;
        };
        setLinear(mainU.mainColor, colorOf(Material::kMainColor, m.color()));
        float slots[kColorSlots * 3];
        for (int s = 0; s < kColorSlots; ++s) {
          Color c{1, 1, 1, 1};
          if (static_cast<std::size_t>(s) < m.properties().size()) {
            const auto& [name, value] = m.properties()[static_cast<std::size_t>(s)];
            c = colorOf(name, value);
          }
          slots[s * 3] = toLinear(c.r);
          slots[s * 3 + 1] = toLinear(c.g);
          slots[s * 3 + 2] = toLinear(c.b);
        }
        glUniform3fv(mainU.slots, kColorSlots, slots);
        glUniform1f(mainU.specular, m.specular);
        glUniform1f(mainU.shininess, m.shininess);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(sm.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(sm.firstIndex * sizeof(std::uint32_t)));
        ++stats.drawCalls;
        stats.triangles += sm.indexCount / 3;
      }
    }
    glBindVertexArray(0);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.msaaFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.resolveFbo);
    glBlitFramebuffer(0, 0, t.width, t.height, 0, 0, t.width, t.height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
};

Mat4 Camera::projection(float aspect) const {
  return perspective(anim::degToRad(fovYDegrees), aspect, nearPlane, farPlane);
}

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Renderer::~Renderer() = default;

Result<std::unique_ptr<Renderer>> Renderer::createHeadless() {
  auto ctx = platform::createHeadlessGlContext();
  if (!ctx) return ctx.error();
  auto impl = std::make_unique<Impl>();
  impl->ownContext = std::move(ctx).value();
  impl->context = impl->ownContext.get();
  if (auto r = impl->init(); !r) return r.error();
  log::info("render: headless OpenGL on {}", impl->device);
  return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

Result<std::unique_ptr<Renderer>> Renderer::create(platform::GlContext& context) {
  if (!context.makeCurrent()) return fail("render: cannot make the context current");
  auto impl = std::make_unique<Impl>();
  impl->context = &context;
  if (auto r = impl->init(); !r) return r.error();
  log::info("render: OpenGL on {}", impl->device);
  return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

const std::string& Renderer::deviceName() const {
  return impl_->device;
}

const FrameStats& Renderer::lastFrame() const {
  return impl_->stats;
}

Result<RenderTargetId> Renderer::createTarget(int width, int height, int samples) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
    return fail("render: target size out of range");
  if (!impl_->context->makeCurrent()) return fail("render: context lost");
  Target t;
  t.width = width;
  t.height = height;
  t.samples = std::clamp(samples, 1, std::max(1, static_cast<int>(impl_->maxSamples)));
  glGenFramebuffers(1, &t.msaaFbo);
  glGenRenderbuffers(1, &t.msaaColor);
  glGenRenderbuffers(1, &t.msaaDepth);
  glBindRenderbuffer(GL_RENDERBUFFER, t.msaaColor);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, t.msaaDepth);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, GL_DEPTH_COMPONENT24, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, t.msaaFbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.msaaColor);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.msaaDepth);
  bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

  glGenTextures(1, &t.resolveTexture);
  glBindTexture(GL_TEXTURE_2D, t.resolveTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glGenFramebuffers(1, &t.resolveFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t.resolveFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.resolveTexture, 0);
  complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete) {
    Impl::freeTarget(t);
    return fail("render: render target incomplete");
  }
  std::uint32_t id = impl_->nextTarget++;
  impl_->targets[id] = t;
  return RenderTargetId{id};
}

void Renderer::destroyTarget(RenderTargetId id) {
  auto it = impl_->targets.find(id.value);
  if (it == impl_->targets.end() || !impl_->context->makeCurrent()) return;
  Impl::freeTarget(it->second);
  impl_->targets.erase(it);
}

void Renderer::render(const Assets& assets, const Node& scene, const Camera& camera,
                      const Lighting& lighting, RenderTargetId target) {
  auto it = impl_->targets.find(target.value);
  if (it == impl_->targets.end() || !impl_->context->makeCurrent()) return;
  impl_->draw(assets, scene, camera, lighting, it->second);
}

Result<Image> Renderer::readPixels(RenderTargetId target) {
  auto it = impl_->targets.find(target.value);
  if (it == impl_->targets.end()) return fail("render: no such target");
  if (!impl_->context->makeCurrent()) return fail("render: context lost");
  const Target& t = it->second;
  Image img(t.width, t.height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t.resolveFbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // GL's rows start at the bottom.
  std::size_t row = static_cast<std::size_t>(t.width) * 4;
  std::vector<std::uint8_t> tmp(row);
  for (int y = 0; y < t.height / 2; ++y) {
    std::uint8_t* a = img.rgba.data() + static_cast<std::size_t>(y) * row;
    std::uint8_t* b = img.rgba.data() + static_cast<std::size_t>(t.height - 1 - y) * row;
    std::copy(a, a + row, tmp.data());
    std::copy(b, b + row, a);
    std::copy(tmp.data(), tmp.data() + row, b);
  }
  return img;
}

Result<void> Renderer::drawToScreen(RenderTargetId target) {
  if (!impl_->context->hasScreen()) return fail("render: the context has no screen");
  auto it = impl_->targets.find(target.value);
  if (it == impl_->targets.end()) return fail("render: no such target");
  if (!impl_->context->makeCurrent()) return fail("render: context lost");
  const platform::Size screen = impl_->context->screenSize();
  const Target& t = it->second;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t.resolveFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, impl_->context->screenFramebuffer());
  glBlitFramebuffer(0, 0, t.width, t.height, 0, 0, screen.width, screen.height, GL_COLOR_BUFFER_BIT,
                    GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return {};
}

void Renderer::forgetMesh(const Assets& assets, MeshId mesh) {
  auto it = impl_->meshes.find({assets.uid(), mesh.value});
  if (it == impl_->meshes.end() || !impl_->context->makeCurrent()) return;
  Impl::freeMesh(it->second);
  impl_->meshes.erase(it);
}

}  // namespace engine::render
