/*
 * Draws a node tree into an off-screen target with OpenGL. draw() flattens the tree, uploads
 * meshes and textures whose versions changed, and sorts sub-meshes into solid, cut-out and
 * see-through lists. Full quality then renders shadow map, camera depth, half-size lighting mask,
 * lit surfaces, sky and see-through surfaces, and ends with bloom and tone mapping; reduced
 * graphics skips shadows, depth, mask and bloom and tone-maps while drawing. Later passes read
 * what earlier ones wrote, so their order is fixed. GPU copies of meshes and textures are cached
 * by the asset set's uid and the asset's id.
 */
#include "engine/render/renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/platform/gl_context.h"
#include "engine/render/shaders.h"

namespace engine::render {

namespace {

constexpr int kMaxBones = 32;
// setSkin() uploads a whole skeleton at once, so one that outgrows the limit has to stop the
// build.
static_assert(anim::kBoneCount <= kMaxBones);
constexpr int kShadowSize = 2048;
constexpr int kBloomLevels = 4;

// Texture units, fixed per purpose so that binding order never matters.
enum Unit : GLint {
  kAlbedoUnit = 0,
  kNormalUnit,
  kSurfaceUnit,
  kDetailUnit,
  kShadowCompareUnit,
  kShadowDepthUnit,
  kReflectionUnit,
  kOcclusionUnit,
  kSkyUnit,
  // Input of the full-screen passes, and also the unit that uploadTexture() and useEnvironment()
  // bind to, so whatever it held may be gone after an upload.
  kSourceUnit,
  kSecondUnit,
};

// On success the caller owns the shader and must delete it; on failure it is deleted here and the
// driver's log, cut to 4095 characters, goes into the error.
Result<GLuint> compile(GLenum type, const std::string& source) {
  GLuint s = glCreateShader(type);
  const char* src = source.c_str();
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char logText[4096] = {};
    glGetShaderInfoLog(s, sizeof logText, nullptr, logText);
    glDeleteShader(s);
    return fail(std::string("render: shader does not compile: ") + logText);
  }
  return s;
}

// A linked program with its uniform locations looked up once by name.
class Program {
 public:
  Result<void> link(const std::string& vs, const std::string& fs) {
    auto v = compile(GL_VERTEX_SHADER, vs);
    if (!v) return v.error();
    auto f = compile(GL_FRAGMENT_SHADER, fs);
    if (!f) {
      glDeleteShader(*v);
      return f.error();
    }
    id_ = glCreateProgram();
    glAttachShader(id_, *v);
    glAttachShader(id_, *f);
    glLinkProgram(id_);
    // Shaders still attached to a program are only flagged here; GL frees them together with the
    // program.
    glDeleteShader(*v);
    glDeleteShader(*f);
    GLint ok = 0;
    glGetProgramiv(id_, GL_LINK_STATUS, &ok);
    if (!ok) {
      char logText[4096] = {};
      glGetProgramInfoLog(id_, sizeof logText, nullptr, logText);
      glDeleteProgram(id_);
      id_ = 0;
      return fail(std::string("render: shaders do not link: ") + logText);
    }
    return {};
  }
  void destroy() {
    if (id_) glDeleteProgram(id_);
    id_ = 0;
  }
  void use() const { glUseProgram(id_); }
  /// The frame whose shared uniforms this program holds.
  std::uint64_t frame = 0;
  // Looks a name up once and caches the answer, including -1 for a uniform the linked program does
  // not have, which glUniform calls ignore. This lets the draw code set uniforms without asking
  // which variant is in use. The key is a view, so the name must outlive the program, as a string
  // literal does.
  GLint operator[](const char* name) {
    auto it = locations_.find(name);
    if (it != locations_.end()) return it->second;
    GLint loc = glGetUniformLocation(id_, name);
    locations_.emplace(name, loc);
    return loc;
  }

 private:
  GLuint id_ = 0;
  std::unordered_map<std::string_view, GLint> locations_;
};

// sRGB-written colours to linear light, for lighting.
float toLinear(float c) {
  return std::pow(std::clamp(c, 0.0f, 1.0f), 2.2f);
}
// The scale is applied after the conversion, so an intensity can push light beyond 1: a channel of
// 0.5 becomes about 0.218, and with a scale of 10 about 2.18.
Vec3 linear(Color c, float scale = 1.0f) {
  return {toLinear(c.r) * scale, toLinear(c.g) * scale, toLinear(c.b) * scale};
}
void setVec(GLint loc, Vec3 v) {
  glUniform3f(loc, v.x, v.y, v.z);
}

// GPU copy of one mesh. version is the asset version last uploaded and the capacities count
// vertices and indices, not bytes; upload() compares them to choose between skipping, updating in
// place and reallocating.
struct GpuMesh {
  GLuint vao = 0, vbo = 0, ibo = 0;
  std::uint64_t version = 0;
  std::size_t vertexCapacity = 0;
  std::size_t indexCapacity = 0;
};

struct GpuTexture {
  GLuint texture = 0;
  std::uint64_t version = 0;
};

// The one environment held on the GPU; uid tells useEnvironment() whether it is the one asked for.
// sky stays 0 when the environment has no sky picture.
struct GpuEnvironment {
  std::uint64_t uid = 0;
  GLuint cube = 0, sky = 0;
  int levels = 1;
  std::array<Vec3, 9> sh{};
};

// Buffers of one render target. Drawing goes to the multisampled buffers, which are resolved into
// hdrTexture at full quality or straight into outTexture in reduced graphics. `full` tells that
// the full-quality set exists; the set stays allocated when the mode drops to reduced, so
// switching back only remakes the colour buffer.
struct Target {
  int width = 0, height = 0, samples = 1;
  Quality mode = Quality::Full;
  GLuint msaaFbo = 0, msaaColor = 0, msaaDepth = 0;
  GLuint outFbo = 0, outTexture = 0;  // the finished picture
  // Full quality only: the resolved linear picture, depth, the lighting mask and bloom.
  GLuint hdrFbo = 0, hdrTexture = 0;
  GLuint depthFbo = 0, depthTexture = 0;
  int maskWidth = 0, maskHeight = 0;
  std::array<GLuint, 2> maskFbo{}, maskTexture{};
  std::array<GLuint, kBloomLevels> bloomFbo{}, bloomTexture{};
  std::array<int, kBloomLevels> bloomW{}, bloomH{};
  bool full = false;
};

// skin is null when the renderer is not skinned or no node at or above it holds one. The pointers
// refer into the scene, which must not change while a frame is drawn.
struct DrawItem {
  const MeshRenderer* renderer;
  Mat4 model;
  const SkinMatrices* skin;
};

// One sub-mesh with its material, sorted into the pass that draws it.
struct SlotDraw {
  const DrawItem* item;
  // Points into Impl::meshes; map entries do not move, so later uploads leave it valid.
  const GpuMesh* gpu;
  SubMesh range;
  std::size_t slot;
  const Material* material;
  float distance = 0;
};

// Depth-first walk that carries the world matrix and the nearest skin downward, so each node costs
// one multiplication instead of the climb that worldMatrix() makes. A hidden node returns before
// its children and so takes its whole subtree with it.
void collect(const Node& node, const Mat4& parentWorld, const SkinMatrices* skin,
             std::vector<DrawItem>& out) {
  if (!node.activeSelf()) return;
  Mat4 world = mul(parentWorld, node.localMatrix());
  if (node.skin) skin = node.skin.get();
  if (const MeshRenderer* r = node.renderer(); r && r->mesh.valid())
    out.push_back({r, world, r->skinned ? skin : nullptr});
  for (const auto& c : node.children()) collect(*c, world, skin, out);
}

// Leaves the new texture bound to the active unit, which callers use to fill it straight away.
// Only level 0 is made, so the filter has to be one without mipmaps, or GL would treat larger
// textures as incomplete.
GLuint makeTexture2D(GLenum internal, int w, int h, GLenum format, GLenum type, GLint filter) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, format, type, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return t;
}

// Leaves the framebuffer bound, which is what a following complete() checks. A depth-only
// framebuffer has no colour attachment, so its draw and read buffers are switched off.
GLuint makeFbo(GLenum attachment, GLuint texture) {
  GLuint f = 0;
  glGenFramebuffers(1, &f);
  glBindFramebuffer(GL_FRAMEBUFFER, f);
  glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture, 0);
  if (attachment == GL_DEPTH_ATTACHMENT) {
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
  }
  return f;
}

bool complete() {
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

}  // namespace

// -----------------------------------------------------------------------------------------------

struct Renderer::Impl {
  /// The context drawn in; `ownContext` holds it when the renderer made it itself.
  platform::GlContext* context = nullptr;
  std::unique_ptr<platform::GlContext> ownContext;
  std::string device;
  Quality quality = Quality::Full;
  Program depth, maskBlur, bloomDown, bloomUp, composite;
  // Sky by tone mapping now (index 1) and sky picture (2); lighting masks by shadows (1) and
  // occlusion (2). Compiled on first use.
  std::array<std::unique_ptr<Program>, 4> skies, masks;
  // Lit surface programs by the features they compute, compiled on first use.
  std::map<std::uint32_t, std::unique_ptr<Program>> surfaces;
  // Raised at the start of each draw(); a surface program whose own number differs still needs
  // this frame's shared uniforms. Programs start at 0 and the first frame is 1, so a new program
  // does not pass for up to date.
  std::uint64_t frameNumber = 0;
  bool profiling = false;
  // Seven marks bound six spans: shadow map, camera depth, lighting mask, surfaces with sky,
  // resolve, and bloom with compositing.
  std::array<std::chrono::steady_clock::time_point, 7> marks{};

  // Waiting for the device at each pass boundary makes the times honest on every driver (a
  // software rasterizer does its work when the pass's commands are flushed, not when issued).
  void mark(std::size_t i) {
    if (!profiling) return;
    glFinish();
    marks[i] = std::chrono::steady_clock::now();
  }
  void readTimes() {
    if (!profiling) return;
    auto ms = [&](std::size_t a) {
      return std::chrono::duration<double, std::milli>(marks[a + 1] - marks[a]).count();
    };
    stats.passes = {ms(0), ms(1), ms(2), ms(3), ms(4), ms(5)};
  }
  GLuint emptyVao = 0;
  GLuint shadowFbo = 0, shadowTexture = 0;
  GLuint compareSampler = 0, depthSampler = 0;
  GLuint whiteTexture = 0, flatNormalTexture = 0;
  GLint maxSamples = 1;
  float maxAnisotropy = 1;
  std::map<std::pair<std::uint64_t, std::uint32_t>, GpuMesh> meshes;
  std::map<std::pair<std::uint64_t, std::uint32_t>, GpuTexture> textures;
  std::map<std::uint32_t, Target> targets;
  std::uint32_t nextTarget = 1;
  FrameStats stats;
  GpuEnvironment environment;
  // The plain environment made from the sky and ground colours, kept while they stay the same.
  std::shared_ptr<const Environment> gradientEnvironment;
  std::array<float, 7> gradientKey{};

  // Needs the context current. GL objects made before an error are left to the destructor.
  Result<void> init() {
    if (epoxy_gl_version() < 33) return fail("render: OpenGL 3.3 or later needed");
    device = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // Sharper textures at grazing angles, on GPUs only: a software rasterizer takes many
    // seconds a frame for it on a floor seen far into the distance.
    bool software = device.find("llvmpipe") != std::string::npos ||
                    device.find("softpipe") != std::string::npos ||
                    device.find("SwiftShader") != std::string::npos;
    if (!software && (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                      epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")))
      glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
    struct Link {
      Program& program;
      std::string vs, fs;
    };
    Link links[] = {
        {depth, shaders::depthVertex(), shaders::depthFragment()},
        {maskBlur, shaders::fullscreenVertex(), shaders::maskBlurFragment()},
        {bloomDown, shaders::fullscreenVertex(), shaders::bloomDownFragment()},
        {bloomUp, shaders::fullscreenVertex(), shaders::bloomUpFragment()},
        {composite, shaders::fullscreenVertex(), shaders::compositeFragment()},
    };
    for (auto& l : links)
      if (auto r = l.program.link(l.vs, l.fs); !r) return r;
    // Core-profile GL refuses to draw without a vertex array bound, even when a pass reads no
    // vertex data.
    glGenVertexArrays(1, &emptyVao);

    shadowTexture = makeTexture2D(GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize,
                                  GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_LINEAR);
    shadowFbo = makeFbo(GL_DEPTH_ATTACHMENT, shadowTexture);
    if (!complete()) return fail("render: shadow framebuffer incomplete");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The shadow map is read two ways: compared (filtered shadow tests) and as plain depth
    // (finding what casts the shadow, for the width of its edge).
    glGenSamplers(1, &compareSampler);
    glGenSamplers(1, &depthSampler);
    for (GLuint s : {compareSampler, depthSampler}) {
      glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glSamplerParameteri(compareSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(compareSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(compareSampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(compareSampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glSamplerParameteri(depthSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(depthSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    const std::uint8_t white[4] = {255, 255, 255, 255};
    // Decodes to about (0, 0, 1), straight out of the surface; normalMap() writes the same bytes
    // for a flat field.
    const std::uint8_t flat[4] = {128, 128, 255, 255};
    whiteTexture = makeTexture2D(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
    flatNormalTexture = makeTexture2D(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, flat);

    // Sampler units never change per program.
    maskBlur.use();
    glUniform1i(maskBlur["uSource"], kSourceUnit);
    bloomDown.use();
    glUniform1i(bloomDown["uSource"], kSourceUnit);
    bloomUp.use();
    glUniform1i(bloomUp["uSource"], kSourceUnit);
    composite.use();
    glUniform1i(composite["uHdr"], kSourceUnit);
    glUniform1i(composite["uBloom"], kSecondUnit);
    glUseProgram(0);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // The usual variant now, so that a shader fault shows when the renderer is made.
    shaders::SurfaceFeatures usual;
    usual.lightingMask = true;
    if (!surfaceProgram(usual)) return fail("render: the surface shader does not build");
    return {};
  }

  // Returns the program for a feature set, or null when it does not build. A failure is stored as
  // a null entry, so it is logged once and drawSurfaces() skips the affected draws instead of
  // compiling again every frame.
  Program* surfaceProgram(const shaders::SurfaceFeatures& f) {
    auto it = surfaces.find(f.key());
    if (it != surfaces.end()) return it->second.get();
    auto p = std::make_unique<Program>();
    if (auto r = p->link(shaders::surfaceVertex(), shaders::surfaceFragment(f)); !r) {
      log::error("{}", r.message());
      surfaces.emplace(f.key(), nullptr);
      return nullptr;
    }
    // glUniform calls act on the program in use, so it has to be bound before its sampler units
    // are set. The units are fixed per purpose, so once is enough.
    p->use();
    glUniform1i((*p)["uAlbedoMap"], kAlbedoUnit);
    glUniform1i((*p)["uNormalMap"], kNormalUnit);
    glUniform1i((*p)["uSurfaceMap"], kSurfaceUnit);
    glUniform1i((*p)["uDetailMap"], kDetailUnit);
    glUniform1i((*p)["uReflections"], kReflectionUnit);
    glUniform1i((*p)["uLightingMask"], kOcclusionUnit);
    return surfaces.emplace(f.key(), std::move(p)).first->second.get();
  }

  // Null when the program does not build. Sky programs get their other uniforms on each draw,
  // which leaves their frame field free to mark a failure. Tone mapping with a sky picture is slot
  // 1 | 2 = 3.
  Program* skyProgram(bool toneMapNow, bool panorama) {
    auto& slot = skies[(toneMapNow ? 1 : 0) | (panorama ? 2 : 0)];
    if (!slot) {
      slot = std::make_unique<Program>();
      if (auto r = slot->link(shaders::skyVertex(), shaders::skyFragment(toneMapNow, panorama));
          !r) {
        log::error("{}", r.message());
        slot->frame = ~0ULL;  // marks a program that does not build
        return nullptr;
      }
      slot->use();
      glUniform1i((*slot)["uSky"], kSkyUnit);
    }
    return slot->frame == ~0ULL ? nullptr : slot.get();
  }

  // Works like skyProgram(). The shadow map gets two units because it is read both compared and as
  // plain depth, and a sampler object belongs to a unit, not to a texture.
  Program* maskProgram(bool shadows, bool occlusion) {
    auto& slot = masks[(shadows ? 1 : 0) | (occlusion ? 2 : 0)];
    if (!slot) {
      slot = std::make_unique<Program>();
      if (auto r = slot->link(shaders::fullscreenVertex(),
                              shaders::lightingMaskFragment(shadows, occlusion));
          !r) {
        log::error("{}", r.message());
        slot->frame = ~0ULL;  // marks a program that does not build
        return nullptr;
      }
      slot->use();
      glUniform1i((*slot)["uDepth"], kSourceUnit);
      glUniform1i((*slot)["uShadowMap"], kShadowCompareUnit);
      glUniform1i((*slot)["uShadowDepth"], kShadowDepthUnit);
    }
    return slot->frame == ~0ULL ? nullptr : slot.get();
  }

  // GL objects can only be deleted with their context current, so nothing is released when that
  // fails. The body runs before the members are destroyed, so a context held by ownContext is
  // still alive here.
  ~Impl() {
    if (!context || !context->makeCurrent()) return;
    for (auto& [key, m] : meshes) freeMesh(m);
    for (auto& [key, t] : textures) glDeleteTextures(1, &t.texture);
    for (auto& [id, t] : targets) freeTarget(t);
    freeEnvironment();
    glDeleteFramebuffers(1, &shadowFbo);
    glDeleteTextures(1, &shadowTexture);
    glDeleteTextures(1, &whiteTexture);
    glDeleteTextures(1, &flatNormalTexture);
    glDeleteSamplers(1, &compareSampler);
    glDeleteSamplers(1, &depthSampler);
    glDeleteVertexArrays(1, &emptyVao);
    for (Program* p : {&depth, &maskBlur, &bloomDown, &bloomUp, &composite}) p->destroy();
    for (auto& p : skies)
      if (p) p->destroy();
    for (auto& p : masks)
      if (p) p->destroy();
    for (auto& [key, p] : surfaces)
      if (p) p->destroy();
  }

  static void freeMesh(GpuMesh& m) {
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
    glDeleteVertexArrays(1, &m.vao);
  }
  static void freeFull(Target& t) {
    glDeleteFramebuffers(1, &t.hdrFbo);
    glDeleteTextures(1, &t.hdrTexture);
    glDeleteFramebuffers(1, &t.depthFbo);
    glDeleteTextures(1, &t.depthTexture);
    glDeleteFramebuffers(2, t.maskFbo.data());
    glDeleteTextures(2, t.maskTexture.data());
    glDeleteFramebuffers(kBloomLevels, t.bloomFbo.data());
    glDeleteTextures(kBloomLevels, t.bloomTexture.data());
    t.hdrFbo = t.hdrTexture = t.depthFbo = t.depthTexture = 0;
    t.maskFbo = t.maskTexture = {};
    t.bloomFbo = t.bloomTexture = {};
    t.full = false;
  }
  // GL ignores name 0, so a partly made target can be passed too, as createTarget() does on
  // failure. Not every name is zeroed, so the Target has to be dropped afterwards.
  static void freeTarget(Target& t) {
    glDeleteFramebuffers(1, &t.msaaFbo);
    glDeleteRenderbuffers(1, &t.msaaColor);
    glDeleteRenderbuffers(1, &t.msaaDepth);
    glDeleteFramebuffers(1, &t.outFbo);
    glDeleteTextures(1, &t.outTexture);
    freeFull(t);
  }
  void freeEnvironment() {
    if (environment.cube) glDeleteTextures(1, &environment.cube);
    if (environment.sky) glDeleteTextures(1, &environment.sky);
    environment = {};
  }

  // (Re)makes the multisampled colour buffer in the format the mode draws: linear light at full
  // quality, display colours in reduced graphics.
  bool setTargetMode(Target& t, Quality mode) {
    if (t.msaaColor && t.mode == mode) return true;
    t.mode = mode;
    if (!t.msaaColor) glGenRenderbuffers(1, &t.msaaColor);
    glBindRenderbuffer(GL_RENDERBUFFER, t.msaaColor);
    // New storage loses the old contents, which does no harm because draw() clears the buffer
    // before using it. Half floats keep light above 1 for bloom and tone mapping; display colours
    // fit in 8 bits.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples,
                                     mode == Quality::Full ? GL_RGBA16F : GL_RGBA8, t.width,
                                     t.height);
    glBindFramebuffer(GL_FRAMEBUFFER, t.msaaFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.msaaColor);
    bool ok = complete();
    if (ok && mode == Quality::Full && !t.full) ok = makeFull(t);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return ok;
  }

  static bool makeFull(Target& t) {
    t.hdrTexture = makeTexture2D(GL_RGBA16F, t.width, t.height, GL_RGBA, GL_HALF_FLOAT, GL_LINEAR);
    t.hdrFbo = makeFbo(GL_COLOR_ATTACHMENT0, t.hdrTexture);
    bool ok = complete();
    // The format has to match the multisampled depth buffer's, or the blit in draw() that resolves
    // depth into it would fail.
    t.depthTexture = makeTexture2D(GL_DEPTH_COMPONENT24, t.width, t.height, GL_DEPTH_COMPONENT,
                                   GL_UNSIGNED_INT, GL_NEAREST);
    t.depthFbo = makeFbo(GL_DEPTH_ATTACHMENT, t.depthTexture);
    ok = ok && complete();
    // Half the size each way leaves a quarter of the pixels to compute. The floor keeps a target
    // one pixel wide valid, where 1 / 2 would give 0.
    t.maskWidth = std::max(1, t.width / 2);
    t.maskHeight = std::max(1, t.height / 2);
    for (int i = 0; i < 2; ++i) {
      t.maskTexture[static_cast<std::size_t>(i)] =
          makeTexture2D(GL_RGBA16F, t.maskWidth, t.maskHeight, GL_RGBA, GL_HALF_FLOAT, GL_LINEAR);
      t.maskFbo[static_cast<std::size_t>(i)] =
          makeFbo(GL_COLOR_ATTACHMENT0, t.maskTexture[static_cast<std::size_t>(i)]);
      ok = ok && complete();
    }
    int w = t.width, h = t.height;
    // Each level halves the one before, rounding down: a 1920 x 1080 target gets 960 x 540, 480 x
    // 270, 240 x 135 and 120 x 67.
    for (std::size_t i = 0; i < kBloomLevels; ++i) {
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
      t.bloomW[i] = w;
      t.bloomH[i] = h;
      t.bloomTexture[i] = makeTexture2D(GL_R11F_G11F_B10F, w, h, GL_RGB, GL_HALF_FLOAT, GL_LINEAR);
      t.bloomFbo[i] = makeFbo(GL_COLOR_ATTACHMENT0, t.bloomTexture[i]);
      ok = ok && complete();
    }
    t.full = true;
    return ok;
  }

  // Brings the GPU copy of a mesh up to date and returns it, or null for an id the assets do not
  // hold. An unchanged version returns before any GL call, so asking for every renderer in every
  // frame stays cheap.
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
      // The attribute layout and the index buffer binding are stored in the vertex array, so this
      // runs once per mesh and a draw later needs only glBindVertexArray().
      glBindVertexArray(g.vao);
      glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
      constexpr GLsizei stride = sizeof(Vertex);
      auto attrib = [](GLuint loc, GLint n, std::size_t offset) {
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, n, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offset));
      };
      attrib(0, 3, offsetof(Vertex, position));
      attrib(1, 3, offsetof(Vertex, normal));
      attrib(2, 4, offsetof(Vertex, paint));
      attrib(3, 4, offsetof(Vertex, mask));
      glEnableVertexAttribArray(4);
      // Bone numbers have to reach the shader as integers; glVertexAttribPointer() would convert
      // them to floats.
      glVertexAttribIPointer(4, 4, GL_UNSIGNED_BYTE, stride,
                             reinterpret_cast<void*>(offsetof(Vertex, bones)));
      attrib(5, 4, offsetof(Vertex, weights));
      attrib(6, 2, offsetof(Vertex, uv));
      attrib(7, 4, offsetof(Vertex, tangent));
      attrib(8, 1, offsetof(Vertex, occlusion));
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
    // version is still 0 on a first upload, which forces an allocation even if the counts happen
    // to agree.
    if (g.indexCapacity != data.indices.size() || g.version == 0)
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, ibytes, data.indices.data(), GL_STATIC_DRAW);
    else
      glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, ibytes, data.indices.data());
    g.vertexCapacity = data.vertices.size();
    g.indexCapacity = data.indices.size();
    g.version = version;
    return &g;
  }

  // Returns 0 for an id the assets do not hold, an empty image, or one with fewer than width *
  // height * 4 bytes, which GL would read past the end of. drawSurfaces() takes 0 as no map and
  // picks a shader variant without it.
  GLuint uploadTexture(const Assets& assets, TextureId id) {
    if (!assets.contains(id)) return 0;
    const TextureData& data = assets.texture(id);
    if (data.image.empty() ||
        data.image.rgba.size() < static_cast<std::size_t>(data.image.width) *
                                     static_cast<std::size_t>(data.image.height) * 4)
      return 0;
    GpuTexture& g = textures[{assets.uid(), id.value}];
    std::uint64_t version = assets.textureVersion(id);
    if (g.texture && g.version == version) return g.texture;
    // A unit no surface draw reads, so that uploading mid-pass disturbs no binding.
    glActiveTexture(GL_TEXTURE0 + kSourceUnit);
    if (!g.texture) glGenTextures(1, &g.texture);
    glBindTexture(GL_TEXTURE_2D, g.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // With the sRGB format the GPU converts to linear light while sampling; normals and surface
    // values are plain numbers and have to arrive as written.
    GLint internal = data.encoding == TextureEncoding::Srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    glTexImage2D(GL_TEXTURE_2D, 0, internal, data.image.width, data.image.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, data.image.rgba.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    GLint wrap = data.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (maxAnisotropy > 1)
      glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(8.0f, maxAnisotropy));
    g.version = version;
    return g.texture;
  }

  // Returns the lighting's own environment, or a plain one remade only when one of the seven key
  // values changes. Handing back the same object keeps its uid, which spares useEnvironment() an
  // upload in every frame.
  const Environment& environmentOf(const Lighting& l) {
    if (l.environment) return *l.environment;
    std::array<float, 7> key{l.skyColor.r,    l.skyColor.g,    l.skyColor.b,      l.groundColor.r,
                             l.groundColor.g, l.groundColor.b, l.ambientIntensity};
    if (!gradientEnvironment || key != gradientKey) {
      gradientEnvironment = Environment::gradient(l.skyColor, l.groundColor, l.ambientIntensity);
      gradientKey = key;
    }
    return *gradientEnvironment;
  }

  void useEnvironment(const Environment& env) {
    if (environment.uid == env.uid()) return;
    freeEnvironment();
    glActiveTexture(GL_TEXTURE0 + kSourceUnit);
    environment.uid = env.uid();
    environment.sh = env.shCoefficients();
    const auto& levels = env.reflectionLevels();
    environment.levels = static_cast<int>(levels.size());
    glGenTextures(1, &environment.cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, environment.cube);
    for (std::size_t lvl = 0; lvl < levels.size(); ++lvl)
      for (std::size_t f = 0; f < 6; ++f)
        glTexImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f),
                     static_cast<GLint>(lvl), GL_RGB16F, levels[lvl].size, levels[lvl].size, 0,
                     GL_RGB, GL_FLOAT, levels[lvl].faces[f].data());
    // Without this limit GL expects a full chain of levels down to 1 x 1 and treats a shorter one
    // as incomplete.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, std::max(0, environment.levels - 1));
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    for (GLenum w : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
      glTexParameteri(GL_TEXTURE_CUBE_MAP, w, GL_CLAMP_TO_EDGE);
    if (env.skyWidth() > 0) {
      environment.sky =
          makeTexture2D(GL_RGB16F, env.skyWidth(), env.skyHeight(), GL_RGB, GL_FLOAT, GL_LINEAR);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, env.skyWidth(), env.skyHeight(), GL_RGB, GL_FLOAT,
                      env.sky().data());
      // The picture runs all the way round, so its left and right edges are neighbours; top and
      // bottom stay clamped.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    }
  }

  // Expects p to be in use. All bones go up in one call, which relies on the matrices lying one
  // after another in memory.
  void setSkin(Program& p, const SkinMatrices* skin) {
    glUniform1i(p["uSkinned"], skin ? 1 : 0);
    if (skin)
      glUniformMatrix4fv(p["uBones"], static_cast<GLsizei>(skin->size()), GL_FALSE,
                         skin->front().data());
  }

  // An orthographic box around shadowFocus, seen from three extents away on the light's side. With
  // an extent of 10 the map covers 20 x 20 units and depths from 0.1 to 60, which puts the focus,
  // 30 away, near the middle.
  Mat4 lightViewProj(const Lighting& l) const {
    Vec3 dir = normalize(l.keyDirection);
    float e = l.shadowExtent;
    Vec3 eye = l.shadowFocus + dir * (e * 3);
    // lookAt() needs an up vector that is not parallel to the view, so z takes the place of y for
    // a light almost straight above or below.
    Vec3 up = std::fabs(dir.y) > 0.95f ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    return mul(ortho(-e, e, -e, e, 0.1f, e * 6), lookAt(eye, l.shadowFocus, up));
  }

  void setToneMapping(Program& p, const Lighting& l) {
    glUniform1f(p["uExposure"], l.exposure);
    glUniform1f(p["uContrast"], l.contrast);
    glUniform1f(p["uSaturation"], l.saturation);
    setVec(p["uShadowTint"], linear(l.shadowTint));
    setVec(p["uHighlightTint"], linear(l.highlightTint));
  }

  // The mesh's vertex array must be bound. The last argument is a byte offset into its index
  // buffer: firstIndex 300 becomes 1200.
  void drawRange(const SlotDraw& d) {
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(d.range.indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(d.range.firstIndex * sizeof(std::uint32_t)));
  }

  // Depth only: the light's shadow map or the camera's depth for occlusion.
  void drawDepth(const std::vector<SlotDraw>& draws, const Mat4& viewProj, bool shadowCasters) {
    depth.use();
    glUniformMatrix4fv(depth["uViewProj"], 1, GL_FALSE, viewProj.data());
    // Sub-meshes of one item lie next to each other in the solid and cut-out lists, so matrix,
    // bones and vertex array are set once per item.
    const DrawItem* last = nullptr;
    for (const auto& d : draws) {
      if (shadowCasters && !d.item->renderer->castShadows) continue;
      if (d.item != last) {
        glUniformMatrix4fv(depth["uModel"], 1, GL_FALSE, d.item->model.data());
        setSkin(depth, d.item->skin);
        glBindVertexArray(d.gpu->vao);
        last = d.item;
      }
      drawRange(d);
    }
  }

  void bindMap(GLint unit, GLuint texture, GLuint fallback) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture ? texture : fallback);
  }

  // Sets what differs per material slot; the program must be in use. Colours come from the
  // renderer's property block when it overrides the name, else from the material. The four texture
  // names have to be those the program's variant was chosen by.
  void setMaterial(Program& surface, const SlotDraw& d, GLuint albedo, GLuint normal, GLuint surf,
                   GLuint detail) {
    const Material& m = *d.material;
    const PropertyBlock* block = d.item->renderer->propertyBlock(d.slot);
    auto colorOf = [&](std::string_view name, Color fallback) {
      if (block)
        if (auto c = block->color(name)) return *c;
      return fallback;
    };
    setVec(surface["uMainColor"], linear(colorOf(Material::kMainColor, m.color())));
    // The material's first kColorSlots properties fill the slots in order, and a slot without a
    // property is white. Alpha is dropped, since opacity has a uniform of its own.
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
    glUniform3fv(surface["uSlots"], kColorSlots, slots);
    glUniform1f(surface["uRoughness"], std::clamp(m.roughness, 0.0f, 1.0f));
    glUniform1f(surface["uMetalness"], std::clamp(m.metalness, 0.0f, 1.0f));
    glUniform1f(surface["uReflectance"], std::clamp(m.reflectance, 0.0f, 1.0f));
    glUniform1f(surface["uWrap"], std::clamp(m.wrap, 0.0f, 1.0f));
    setVec(surface["uScatter"], linear(m.scatterColor));
    glUniform1f(surface["uSheen"], std::max(0.0f, m.sheen));
    setVec(surface["uEmission"], linear(m.emission, m.emissionStrength));
    glUniform1f(surface["uOpacity"], std::clamp(m.opacity, 0.0f, 1.0f));
    glUniform1f(surface["uAlphaCutoff"], m.alphaCutoff);
    // Without maps the variant has all map features off and old bindings can stay. As soon as one
    // map is present, the empty places get a fallback, so that no texture of an earlier draw
    // remains on those units.
    if (albedo || normal || surf || detail) {
      bindMap(kAlbedoUnit, albedo, whiteTexture);
      bindMap(kNormalUnit, normal, flatNormalTexture);
      bindMap(kSurfaceUnit, surf, whiteTexture);
      bindMap(kDetailUnit, detail, flatNormalTexture);
      glUniform4f(surface["uUvTransform"], m.uvScale[0], m.uvScale[1], m.uvOffset[0],
                  m.uvOffset[1]);
      glUniform1f(surface["uNormalStrength"], m.normalStrength);
      glUniform4f(surface["uDetail"], m.detail.scale, m.detail.strength, m.detail.offset[0],
                  m.detail.offset[1]);
    }
  }

  // Shadow-map numbers shared by the mask pass.
  struct ShadowSetup {
    float texel, perDepth, search, bias, normalOffset;
  };
  // Turns the light's angular size into numbers for soft shadow edges. An edge widens by spread
  // for each unit between caster and receiver, and dividing by 2e turns world units into
  // shadow-map coordinates, where the whole map is 1 wide.
  static ShadowSetup shadowSetup(const Lighting& l) {
    float e = std::max(0.1f, l.shadowExtent);
    float range = e * 6 - 0.1f;
    float texel = 1.0f / kShadowSize;
    float spread = std::tan(anim::degToRad(std::clamp(l.keyAngle, 0.0f, 20.0f)) * 0.5f);
    // Wide enough for a caster two metres above what it shadows.
    float search = std::max(texel * 4, 2.0f * spread / (2 * e));
    // With an extent of 10 and a key angle of 2 degrees, spread is 0.0175 and two metres give
    // 0.0017, so the floor of four texels, 4 / 2048 = 0.00195, wins; at 5 degrees the edge needs
    // 0.0044 and counts instead. normalOffset is one and a half texels in world units, here 20 /
    // 2048 * 1.5 = 0.0146.
    return {texel, range * spread / (2 * e), search, 0.0004f, 2 * e / kShadowSize * 1.5f};
  }

  // The environment's harmonics with the fill light added as one more soft source.
  std::array<Vec3, 9> ambientHarmonics(const Lighting& l) const {
    // A copy, because the fill light may change from frame to frame while the environment's own
    // values stay cached.
    std::array<Vec3, 9> sh = environment.sh;
    Vec3 d = normalize(l.fillDirection);
    Vec3 c = linear(l.fillColor, l.fillIntensity);
    // A distant light's clamped-cosine response, convolved like the environment.
    const float a0 = kPi * 0.282095f, a1 = 2 * kPi / 3 * 0.488603f, a2 = kPi / 4;
    // The order is the constant, then y, z, x, then xy, yz, 3z^2 - 1, xz and x^2 - y^2. It has to
    // match the environment's coefficients, as the two are added term by term.
    const float basis[9] = {a0,
                            a1 * d.y,
                            a1 * d.z,
                            a1 * d.x,
                            a2 * 1.092548f * d.x * d.y,
                            a2 * 1.092548f * d.y * d.z,
                            a2 * 0.315392f * (3 * d.z * d.z - 1),
                            a2 * 1.092548f * d.x * d.z,
                            a2 * 0.546274f * (d.x * d.x - d.y * d.y)};
    for (std::size_t k = 0; k < 9; ++k) sh[k] += c * basis[k];
    return sh;
  }

  // Sets what all draws of a frame share. Uniform values belong to a program, so drawSurfaces()
  // calls this once per program and frame, also for a variant that first turns up halfway. The
  // textures bound here sit on units that all programs share.
  void setFrameUniforms(Program& p, const Lighting& l, const Camera& camera, const Mat4& vp,
                        bool mask, const Target& t) {
    glUniformMatrix4fv(p["uViewProj"], 1, GL_FALSE, vp.data());
    setVec(p["uCameraPos"], camera.position);
    setVec(p["uKeyDir"], normalize(l.keyDirection));
    setVec(p["uKeyColor"], linear(l.keyColor, l.keyIntensity));
    // Sends the focus in x and z, then the reach and twice the reach. A reach of 0 or less sends
    // huge distances instead, so that no ordinary position lies beyond them.
    if (l.keyReach > 0)
      glUniform4f(p["uKeyReach"], l.shadowFocus.x, l.shadowFocus.z, l.keyReach, l.keyReach * 2);
    else
      glUniform4f(p["uKeyReach"], 0, 0, 1e9f, 2e9f);
    setVec(p["uRimDir"], normalize(l.rimDirection));
    setVec(p["uRimColor"], linear(l.rimColor, l.rimIntensity));
    // Takes the first four lights in list order and ignores the rest. The arrays always go up
    // whole, so unused places are black.
    int points = static_cast<int>(std::min<std::size_t>(4, l.pointLights.size()));
    float pos[16] = {}, col[12] = {};
    for (int i = 0; i < points; ++i) {
      const PointLight& pl = l.pointLights[static_cast<std::size_t>(i)];
      pos[i * 4] = pl.position.x;
      pos[i * 4 + 1] = pl.position.y;
      pos[i * 4 + 2] = pl.position.z;
      pos[i * 4 + 3] = std::max(0.01f, pl.range);
      Vec3 c = linear(pl.color, pl.intensity);
      col[i * 3] = c.x;
      col[i * 3 + 1] = c.y;
      col[i * 3 + 2] = c.z;
    }
    glUniform4fv(p["uPointPos"], 4, pos);
    glUniform3fv(p["uPointColor"], 4, col);
    auto sh = ambientHarmonics(l);
    // Passes nine vectors through the first one's x, which relies on Vec3 being three floats
    // without padding.
    glUniform3fv(p["uSH"], 9, &sh[0].x);
    glUniform1f(p["uReflectionLods"], static_cast<float>(environment.levels - 1));
    glActiveTexture(GL_TEXTURE0 + kReflectionUnit);
    glBindTexture(GL_TEXTURE_CUBE_MAP, environment.cube);
    glUniform2f(p["uViewport"], static_cast<float>(t.width), static_cast<float>(t.height));
    if (mask) {
      glActiveTexture(GL_TEXTURE0 + kOcclusionUnit);
      glBindTexture(GL_TEXTURE_2D, t.maskTexture[0]);
    }
    Vec3 fog = linear(l.fogColor);
    glUniform4f(p["uFog"], fog.x, fog.y, fog.z, std::max(0.0f, l.fogDensity));
    glUniform1f(p["uFogStart"], l.fogStart);
    setToneMapping(p, l);
  }

  // What a frame asks of every surface program it uses.
  struct FrameSetup {
    shaders::SurfaceFeatures features;
    const Lighting* lighting;
    const Camera* camera;
    Mat4 vp;
    const Target* target;
  };

  // Draws a list in the order given and picks a shader variant per material from the maps it
  // really has and the effects it uses. Program and item state is sent again only when it changes.
  // Blending and depth writes are the caller's to set.
  void drawSurfaces(const Assets& assets, const std::vector<SlotDraw>& draws,
                    const FrameSetup& frame) {
    const DrawItem* last = nullptr;
    Program* current = nullptr;
    for (const auto& d : draws) {
      const Material& m = *d.material;
      GLuint albedo = uploadTexture(assets, m.albedoMap);
      GLuint normal = uploadTexture(assets, m.normalMap);
      GLuint surf = uploadTexture(assets, m.surfaceMap);
      GLuint detail = uploadTexture(assets, m.detail.normalMap);
      shaders::SurfaceFeatures f = frame.features;
      f.albedoMap = albedo != 0;
      f.normalMap = normal != 0;
      f.surfaceMap = surf != 0;
      f.detailMap = detail != 0;
      bool maps = albedo || normal || surf || detail;
      f.triplanar = maps && m.mapping == TextureMapping::Triplanar;
      f.cylindrical = maps && m.mapping == TextureMapping::Cylindrical;
      f.cutout = m.alphaCutoff > 0;
      f.softLight = m.wrap > 0 || m.sheen > 0;
      Program* p = surfaceProgram(f);
      if (!p) continue;
      if (p != current) {
        p->use();
        current = p;
        // Model matrix and bones were set on the previous program only, so they have to be sent
        // again even for the same item.
        last = nullptr;
        if (p->frame != frameNumber) {
          setFrameUniforms(*p, *frame.lighting, *frame.camera, frame.vp,
                           frame.features.lightingMask, *frame.target);
          p->frame = frameNumber;
        }
      }
      if (d.item != last) {
        glUniformMatrix4fv((*p)["uModel"], 1, GL_FALSE, d.item->model.data());
        setSkin(*p, d.item->skin);
        glBindVertexArray(d.gpu->vao);
        last = d.item;
      }
      setMaterial(*p, d, albedo, normal, surf, detail);
      drawRange(d);
      ++stats.drawCalls;
      stats.triangles += d.range.indexCount / 3;
    }
  }

  // Has to run after the opaque surfaces and before the see-through ones, which blend over
  // whatever is already in the picture.
  void drawSky(const Lighting& l, const Mat4& vp, bool toneMapNow) {
    bool panorama = l.skyBackground && environment.sky;
    Program* program = skyProgram(toneMapNow, panorama);
    if (!program) return;
    Program& sky = *program;
    sky.use();
    glUniformMatrix4fv(sky["uInvViewProj"], 1, GL_FALSE, inverse(vp).data());
    setVec(sky["uTop"], linear(l.backgroundTop));
    setVec(sky["uBottom"], linear(l.backgroundBottom));
    setVec(sky["uSunDir"], normalize(l.keyDirection));
    setVec(sky["uSunColor"], linear(l.sunColor, l.sunIntensity));
    // Cosine of the disc's radius, which is half its width: 10 degrees across gives cos 5 =
    // 0.9962. No disc gives 1, which only the exact direction reaches.
    float cosR = l.sunDiscDegrees > 0 ? std::cos(anim::degToRad(l.sunDiscDegrees * 0.5f)) : 1.0f;
    glUniform1f(sky["uSunCos"], cosR);
    setToneMapping(sky, l);
    if (panorama) {
      glActiveTexture(GL_TEXTURE0 + kSkyUnit);
      glBindTexture(GL_TEXTURE_2D, environment.sky);
    }
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }

  void fullscreen() {
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }

  void bindSource(GLint unit, GLuint texture) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
  }

  // Computes shadows and occlusion at half size from the resolved camera depth, then blurs them.
  // t.depthTexture must already hold this frame's depth. The pass leaves the depth test off and
  // its own framebuffer and viewport set, which draw() puts right afterwards.
  void drawLightingMask(const Lighting& l, const Camera& camera, const Mat4& lvp, bool shadows,
                        bool occlusion, Target& t) {
    Program* program = maskProgram(shadows, occlusion);
    if (!program) return;
    Program& p = *program;
    float aspect = static_cast<float>(t.width) / static_cast<float>(std::max(1, t.height));
    Mat4 proj = camera.projection(aspect);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, t.maskWidth, t.maskHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, t.maskFbo[1]);
    p.use();
    bindSource(kSourceUnit, t.depthTexture);
    glUniform4f(p["uProj"], proj[0], proj[5], camera.nearPlane, camera.farPlane);
    glUniform2f(p["uTexel"], 1.0f / static_cast<float>(t.width),
                1.0f / static_cast<float>(t.height));
    glUniform1f(p["uRadius"], std::max(0.01f, l.occlusionRadius));
    glUniform1f(p["uIntensity"], std::max(0.0f, l.occlusionIntensity));
    glUniformMatrix4fv(p["uInvView"], 1, GL_FALSE, inverse(camera.view()).data());
    if (shadows) {
      ShadowSetup ss = shadowSetup(l);
      setVec(p["uKeyDir"], normalize(l.keyDirection));
      glUniformMatrix4fv(p["uLightViewProj"], 1, GL_FALSE, lvp.data());
      glUniform4f(p["uShadowParams"], ss.texel, ss.perDepth, ss.search, ss.bias);
      glUniform1f(p["uShadowNormalOffset"], ss.normalOffset);
      glActiveTexture(GL_TEXTURE0 + kShadowCompareUnit);
      glBindTexture(GL_TEXTURE_2D, shadowTexture);
      // A sampler object overrides the texture's own settings on its unit, so the same shadow
      // texture can be compared on one unit and read raw on the other.
      glBindSampler(kShadowCompareUnit, compareSampler);
      glActiveTexture(GL_TEXTURE0 + kShadowDepthUnit);
      glBindTexture(GL_TEXTURE_2D, shadowTexture);
      glBindSampler(kShadowDepthUnit, depthSampler);
    }
    fullscreen();
    // A sampler left bound would also apply to any texture put on these units later.
    for (GLuint unit : {kShadowCompareUnit, kShadowDepthUnit}) glBindSampler(unit, 0);
    maskBlur.use();
    // The mask was drawn into [1]; the horizontal pass writes [0] and the vertical one writes [1]
    // again. uStep is one mask texel along the blur and 0 across it.
    for (int pass = 0; pass < 2; ++pass) {
      glBindFramebuffer(GL_FRAMEBUFFER, t.maskFbo[pass == 0 ? 0 : 1]);
      bindSource(kSourceUnit, t.maskTexture[pass == 0 ? 1 : 0]);
      float sx = pass == 0 ? 1.0f / static_cast<float>(t.maskWidth) : 0.0f;
      float sy = pass == 0 ? 0.0f : 1.0f / static_cast<float>(t.maskHeight);
      glUniform2f(maskBlur["uStep"], sx, sy);
      fullscreen();
    }
    // The result ends in maskTexture[1]; swap so that [0] is always the finished one.
    std::swap(t.maskTexture[0], t.maskTexture[1]);
    // Each framebuffer has to move together with the texture attached to it, or a later pass would
    // read the texture it is writing.
    std::swap(t.maskFbo[0], t.maskFbo[1]);
  }

  void drawBloomAndComposite(const Lighting& l, Target& t) {
    glDisable(GL_DEPTH_TEST);
    bool bloom = l.bloomStrength > 0;
    if (bloom) {
      bloomDown.use();
      glUniform1f(bloomDown["uThreshold"], std::max(0.0f, l.bloomThreshold));
      for (std::size_t i = 0; i < kBloomLevels; ++i) {
        glBindFramebuffer(GL_FRAMEBUFFER, t.bloomFbo[i]);
        glViewport(0, 0, t.bloomW[i], t.bloomH[i]);
        GLuint src = i == 0 ? t.hdrTexture : t.bloomTexture[i - 1];
        float sw = i == 0 ? static_cast<float>(t.width) : static_cast<float>(t.bloomW[i - 1]);
        float sh = i == 0 ? static_cast<float>(t.height) : static_cast<float>(t.bloomH[i - 1]);
        bindSource(kSourceUnit, src);
        glUniform1i(bloomDown["uFirst"], i == 0 ? 1 : 0);
        // Taps a source texel out, each filtered over four: a 4 x 4 footprint per pixel.
        glUniform2f(bloomDown["uTexel"], 1.0f / sw, 1.0f / sh);
        fullscreen();
      }
      bloomUp.use();
      glEnable(GL_BLEND);
      glBlendFunc(GL_ONE, GL_ONE);
      // On the way back up each level is added to the next larger one: 3 into 2, 2 into 1, 1 into
      // 0. The order matters, since a level has to hold everything smaller before it is passed on;
      // bloomTexture[0] ends with the sum of all.
      for (std::size_t i = kBloomLevels - 1; i > 0; --i) {
        glBindFramebuffer(GL_FRAMEBUFFER, t.bloomFbo[i - 1]);
        glViewport(0, 0, t.bloomW[i - 1], t.bloomH[i - 1]);
        bindSource(kSourceUnit, t.bloomTexture[i]);
        glUniform2f(bloomUp["uTexel"], 1.0f / static_cast<float>(t.bloomW[i]),
                    1.0f / static_cast<float>(t.bloomH[i]));
        fullscreen();
      }
      glDisable(GL_BLEND);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, t.outFbo);
    glViewport(0, 0, t.width, t.height);
    composite.use();
    bindSource(kSourceUnit, t.hdrTexture);
    bindSource(kSecondUnit, t.bloomTexture[0]);
    // With bloom off the bloom buffers were not written in this frame, so whatever bloomTexture[0]
    // holds must not count.
    glUniform1f(composite["uBloomStrength"], bloom ? l.bloomStrength : 0.0f);
    glUniform1f(composite["uVignette"], std::clamp(l.vignette, 0.0f, 1.0f));
    setToneMapping(composite, l);
    fullscreen();
  }

  void draw(const Assets& assets, const Node& scene, const Camera& camera, const Lighting& l,
            Target& t) {
    stats = {};
    ++frameNumber;
    Quality mode = quality;
    // The fallback changes the renderer's own quality, so later frames and other targets are drawn
    // reduced too, until setQuality() asks for more.
    if (!setTargetMode(t, mode)) {
      log::warn("render: full-quality buffers unavailable, drawing reduced graphics");
      quality = mode = Quality::Reduced;
      setTargetMode(t, mode);
    }
    bool full = mode == Quality::Full;
    bool shadows = full && l.shadows;
    bool occlusionOn = full && l.occlusionIntensity > 0;

    // SlotDraw keeps pointers into this list, so it has to be complete before the first one is
    // taken and must not grow afterwards.
    std::vector<DrawItem> items;
    collect(scene, identity(), nullptr, items);
    float aspect = static_cast<float>(t.width) / static_cast<float>(std::max(1, t.height));
    Mat4 vp = mul(camera.projection(aspect), camera.view());
    Mat4 lvp = lightViewProj(l);

    // Sort every sub-mesh into solid (drawn to depth first), cut-out and see-through draws.
    std::vector<SlotDraw> solid, cutout, clear;
    for (const auto& item : items) {
      GpuMesh* g = upload(assets, item.renderer->mesh);
      if (!g) continue;
      const MeshData& data = assets.mesh(item.renderer->mesh);
      for (std::size_t slot = 0; slot < data.slotCount(); ++slot) {
        SubMesh sm = data.subMesh(slot);
        const auto& mats = item.renderer->materials;
        if (sm.indexCount == 0 || slot >= mats.size() || !assets.contains(mats[slot])) continue;
        const Material& m = assets.material(mats[slot]);
        SlotDraw d{&item, g, sm, slot, &m, 0};
        // Opacity is tested first, so a see-through material with an alpha cutoff goes to the
        // clear list.
        if (m.opacity < 1) {
          Vec3 c = transformPoint(item.model, data.bounds().center());
          d.distance = anim::length(c - camera.position);
          clear.push_back(d);
        } else if (m.alphaCutoff > 0) {
          cutout.push_back(d);
        } else {
          solid.push_back(d);
        }
      }
    }
    // Far to near, since blending needs what lies behind to be drawn already. Distance is measured
    // to the mesh's centre, so the order holds between meshes, not between triangles.
    std::sort(clear.begin(), clear.end(),
              [](const SlotDraw& a, const SlotDraw& b) { return a.distance > b.distance; });
    // Comes before the surface and sky draws, which use the cube map, sky picture and harmonics it
    // loads.
    useEnvironment(environmentOf(l));

    glEnable(GL_DEPTH_TEST);
    // The lit pass draws the solids again at the depth the first pass left; GL_LESS would reject
    // those equal depths.
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    mark(0);
    if (shadows) {
      glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
      glViewport(0, 0, kShadowSize, kShadowSize);
      glClear(GL_DEPTH_BUFFER_BIT);
      glEnable(GL_POLYGON_OFFSET_FILL);
      // Pushes casters slightly away from the light, so that a surface does not shadow itself
      // through depth rounding.
      glPolygonOffset(1.5f, 2.0f);
      drawDepth(solid, lvp, true);
      // The clear list is left out of the shadow map, so see-through surfaces cast no shadow.
      drawDepth(cutout, lvp, true);
      glDisable(GL_POLYGON_OFFSET_FILL);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, t.msaaFbo);
    glViewport(0, 0, t.width, t.height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    mark(1);
    if (full) {
      // Depth first: the occlusion pass reads it, and the lit pass then shades each pixel once.
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      drawDepth(solid, vp, false);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      mark(2);
      if (occlusionOn || shadows) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.msaaFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.depthFbo);
        // Resolves the multisampled depth into a texture the mask pass can sample. GL allows this
        // only between rectangles of equal size, with matching depth formats and GL_NEAREST.
        glBlitFramebuffer(0, 0, t.width, t.height, 0, 0, t.width, t.height, GL_DEPTH_BUFFER_BIT,
                          GL_NEAREST);
        drawLightingMask(l, camera, lvp, shadows, occlusionOn, t);
        glBindFramebuffer(GL_FRAMEBUFFER, t.msaaFbo);
        glViewport(0, 0, t.width, t.height);
        glEnable(GL_DEPTH_TEST);
      }
    }

    // Full quality takes this mark after its depth pass; without it here readTimes() would use a
    // value that does not belong to this frame.
    if (!full) mark(2);
    mark(3);
    FrameSetup frame;
    frame.features.lightingMask = shadows || occlusionOn;
    frame.features.fog = l.fogDensity > 0;
    frame.features.toneMapNow = !full;
    frame.features.pointLights = static_cast<int>(std::min<std::size_t>(4, l.pointLights.size()));
    frame.lighting = &l;
    frame.camera = &camera;
    frame.vp = vp;
    frame.target = &t;
    drawSurfaces(assets, solid, frame);
    drawSurfaces(assets, cutout, frame);
    // From here on nothing writes depth: see-through surfaces are still hidden by solids but do
    // not hide each other.
    glDepthMask(GL_FALSE);
    drawSky(l, vp, !full);
    if (!clear.empty()) {
      glEnable(GL_BLEND);
      // The picture's alpha stays as the solids left it (opaque): blending it too would punch
      // see-through holes where glass or a soft shadow lies.
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
      // The mask holds what lies behind see-through surfaces, not the surfaces themselves.
      FrameSetup clearFrame = frame;
      clearFrame.features.lightingMask = false;
      drawSurfaces(assets, clear, clearFrame);
      glDisable(GL_BLEND);
    }
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);

    mark(4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.msaaFbo);
    // Resolves the samples. Full quality goes on from linear light to bloom and tone mapping,
    // while reduced graphics already holds display colours and is finished here.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, full ? t.hdrFbo : t.outFbo);
    glBlitFramebuffer(0, 0, t.width, t.height, 0, 0, t.width, t.height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    mark(5);
    if (full) drawBloomAndComposite(l, t);
    mark(6);
    readTimes();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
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

// Borrows the context, which has to outlive the renderer, because the destructor makes it current
// once more.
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

// Each frame drawn overwrites the result behind this reference, so copy what has to last. Pass
// times are filled in only while profiling is on.
const FrameStats& Renderer::lastFrame() const {
  return impl_->stats;
}

void Renderer::setProfiling(bool on) {
  impl_->profiling = on;
}

// Takes effect when a target is next rendered, where setTargetMode() changes the format of its
// colour buffer.
void Renderer::setQuality(Quality quality) {
  impl_->quality = quality;
}

Quality Renderer::quality() const {
  return impl_->quality;
}

// The depth buffer and the finished picture do not depend on quality and are made once here;
// setTargetMode() adds the colour buffer in the format the quality needs. Samples are limited to
// what the device supports: asking for 16 where the maximum is 8 gives 8. An incomplete
// framebuffer frees everything made so far.
Result<RenderTargetId> Renderer::createTarget(int width, int height, int samples) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
    return fail("render: target size out of range");
  if (!impl_->context->makeCurrent()) return fail("render: context lost");
  Target t;
  t.width = width;
  t.height = height;
  t.samples = std::clamp(samples, 1, std::max(1, static_cast<int>(impl_->maxSamples)));
  glGenFramebuffers(1, &t.msaaFbo);
  glGenRenderbuffers(1, &t.msaaDepth);
  glBindRenderbuffer(GL_RENDERBUFFER, t.msaaDepth);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, GL_DEPTH_COMPONENT24, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, t.msaaFbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.msaaDepth);
  t.outTexture = makeTexture2D(GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR);
  t.outFbo = makeFbo(GL_COLOR_ATTACHMENT0, t.outTexture);
  bool ok = complete();
  ok = ok && impl_->setTargetMode(t, impl_->quality);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!ok) {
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

// An unknown target or a context that cannot be made current ends the call without drawing or an
// error, and lastFrame() keeps its earlier values.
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
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t.outFbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // GL's rows start at the bottom.
  std::size_t row = static_cast<std::size_t>(t.width) * 4;
  std::vector<std::uint8_t> tmp(row);
  // Swaps rows from both ends toward the middle: with 5 rows, 0 with 4 and 1 with 3, while row 2
  // stays in place.
  for (int y = 0; y < t.height / 2; ++y) {
    std::uint8_t* a = img.rgba.data() + static_cast<std::size_t>(y) * row;
    std::uint8_t* b = img.rgba.data() + static_cast<std::size_t>(t.height - 1 - y) * row;
    std::copy(a, a + row, tmp.data());
    std::copy(b, b + row, a);
    std::copy(tmp.data(), tmp.data() + row, b);
  }
  return img;
}

// The texture still belongs to the renderer and is deleted by destroyTarget(); 0 means there is no
// such target. Its rows run from the bottom up, unlike those of readPixels().
std::uint32_t Renderer::colorTexture(RenderTargetId target) const {
  auto it = impl_->targets.find(target.value);
  return it == impl_->targets.end() ? 0 : it->second.outTexture;
}

Result<void> Renderer::drawToScreen(RenderTargetId target) {
  if (!impl_->context->hasScreen()) return fail("render: the context has no screen");
  auto it = impl_->targets.find(target.value);
  if (it == impl_->targets.end()) return fail("render: no such target");
  if (!impl_->context->makeCurrent()) return fail("render: context lost");
  const platform::Size screen = impl_->context->screenSize();
  const Target& t = it->second;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t.outFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, impl_->context->screenFramebuffer());
  // The picture is stretched to fill the screen, whatever its proportions. Scaling works here
  // because outFbo holds the resolved picture; GL refuses to scale a multisampled one.
  glBlitFramebuffer(0, 0, t.width, t.height, 0, 0, screen.width, screen.height, GL_COLOR_BUFFER_BIT,
                    GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return {};
}

// Frees only the GPU copy; drawing the mesh again uploads it afresh.
void Renderer::forgetMesh(const Assets& assets, MeshId mesh) {
  auto it = impl_->meshes.find({assets.uid(), mesh.value});
  if (it == impl_->meshes.end() || !impl_->context->makeCurrent()) return;
  Impl::freeMesh(it->second);
  impl_->meshes.erase(it);
}

// Meant for when an asset set goes away: the caches know it only by its uid, and its textures
// would otherwise stay on the GPU until the renderer is destroyed.
void Renderer::forgetAssets(const Assets& assets) {
  if (!impl_->context->makeCurrent()) return;
  for (auto it = impl_->meshes.begin(); it != impl_->meshes.end();) {
    if (it->first.first == assets.uid()) {
      Impl::freeMesh(it->second);
      it = impl_->meshes.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = impl_->textures.begin(); it != impl_->textures.end();) {
    if (it->first.first == assets.uid()) {
      glDeleteTextures(1, &it->second.texture);
      it = impl_->textures.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace engine::render
