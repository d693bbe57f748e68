// The OpenGL 3.3 core renderer: physically based, multisampled drawing of a node tree into render
// targets, read back as images, shown in a window or handed to the UI as a texture. At full
// quality: key, fill and rim lights with soft shadows from the key, point lights, ambient light
// and reflections from an environment, screen-space ambient occlusion, bloom, filmic tone
// mapping, grading and a vignette. Reduced graphics drop the shadows, the occlusion and the
// post-processing but keep the same lights, environment and tone curve. It draws in a context the
// platform made: its own headless one, or a window's. GL objects never cross this interface:
// meshes, textures and materials are Assets handles, targets are RenderTargetIds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/render/assets.h"
#include "engine/render/environment.h"
#include "engine/render/image.h"
#include "engine/render/math.h"
#include "engine/render/node.h"

namespace engine::platform {
class GlContext;
}

namespace engine::render {

struct Camera {
  Vec3 position{0, 1.4f, 4};
  Vec3 target{0, 1.0f, 0};
  Vec3 up{0, 1, 0};
  float fovYDegrees = 35;
  float nearPlane = 0.05f;
  float farPlane = 60;

  Mat4 view() const { return lookAt(position, target, up); }
  Mat4 projection(float aspect) const;
};

/// A lamp that shines in all directions, fading out by `range` metres. Casts no shadow.
struct PointLight {
  Vec3 position{};
  Color color{1, 1, 1, 1};
  float intensity = 1;
  float range = 6;
};

/// One directional key light that casts the shadow, a fill light, a rim light from behind, up to
/// four point lights and the ambient light of an environment; the sky or background behind; fog;
/// and how the camera turns light into picture. Directions point from the surface toward the
/// light. Colours are sRGB as written; intensities scale them.
struct Lighting {
  Vec3 keyDirection{0.45f, 0.8f, 0.55f};
  Color keyColor{1.0f, 0.95f, 0.88f};
  float keyIntensity = 2.4f;
  Vec3 fillDirection{-0.7f, 0.3f, 0.5f};
  Color fillColor{0.75f, 0.82f, 1.0f};
  float fillIntensity = 0.45f;
  Vec3 rimDirection{-0.3f, 0.5f, -1.0f};
  Color rimColor{1.0f, 1.0f, 1.0f};
  float rimIntensity = 0.55f;
  Color skyColor{0.62f, 0.66f, 0.75f};
  Color groundColor{0.30f, 0.27f, 0.25f};
  float ambientIntensity = 0.55f;
  /// Background gradient, top and bottom of the frame.
  Color backgroundTop{0.20f, 0.22f, 0.26f};
  Color backgroundBottom{0.09f, 0.09f, 0.10f};
  bool shadows = true;
  /// The shadow map covers a square of this half-size around the focus point.
  Vec3 shadowFocus{0, 1.0f, 0.4f};
  float shadowExtent = 2.2f;
  /// The key light's apparent size in degrees: shadow edges widen with it the farther they fall
  /// from what casts them.
  float keyAngle = 3;
  /// Above 0 the key and the rim are stage lights: full within this many metres of the shadow
  /// focus (measured across the floor), gone at twice that. Keeps unshadowed far surfaces from
  /// being lit by them.
  float keyReach = 0;

  std::vector<PointLight> pointLights;  ///< the first four are used

  /// Light from all around (ambient and reflections). Without one, the sky and ground colours
  /// above make a plain one.
  std::shared_ptr<const Environment> environment;
  /// Draws the environment's sky picture behind everything instead of the gradient.
  bool skyBackground = false;
  /// The sun's disc in the sky (with skyBackground), along the key light; 0 for none.
  float sunDiscDegrees = 0;
  Color sunColor{1, 0.95f, 0.85f, 1};
  float sunIntensity = 40;

  /// Haze toward `fogColor` beyond `fogStart` metres, `fogDensity` per metre; 0 for none.
  Color fogColor{0.7f, 0.75f, 0.8f, 1};
  float fogDensity = 0;
  float fogStart = 0;

  // The camera's response (post-processing applies only at full quality, except the tone curve
  // and grading, which both qualities share).
  float exposure = 1;
  float contrast = 1.04f;
  float saturation = 1.04f;
  Color shadowTint{1, 1, 1, 1};
  Color highlightTint{1, 1, 1, 1};
  float bloomStrength = 0.05f;
  /// Linear brightness above which things glow.
  float bloomThreshold = 1.2f;
  float vignette = 0.22f;
  /// Screen-space ambient occlusion: how far (metres) surfaces darken each other, and how much.
  float occlusionRadius = 0.3f;
  float occlusionIntensity = 0.9f;
};

enum class Quality : std::uint8_t {
  Full,
  /// For slow machines: no shadows, no ambient occlusion, no post-processing.
  Reduced,
};

struct RenderTargetId {
  std::uint32_t value = 0;
  bool valid() const { return value != 0; }
};

struct FrameStats {
  int drawCalls = 0;
  std::size_t triangles = 0;
  /// Milliseconds each pass took on the device, measured only while profiling: the shadow map,
  /// the depth pass, ambient occlusion, the lit surfaces with the sky, the multisample resolve,
  /// bloom and the composite.
  struct Passes {
    double shadows = 0, depth = 0, occlusion = 0, surfaces = 0, resolve = 0, post = 0;
  } passes;
};

class Renderer {
 public:
  /// A renderer without any window. Fails (with the reason) when no GL 3.3 core context can be
  /// made, e.g. when Mesa's surfaceless EGL platform is missing.
  static Result<std::unique_ptr<Renderer>> createHeadless();
  /// A renderer in someone else's context (a window's), which must outlive it.
  static Result<std::unique_ptr<Renderer>> create(platform::GlContext& context);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  /// "llvmpipe (LLVM 15 ...)" or the GPU's name.
  const std::string& deviceName() const;

  /// An offscreen colour + depth target with `samples`-fold multisampling (clamped to what the
  /// device allows), resolved into a texture after each frame.
  Result<RenderTargetId> createTarget(int width, int height, int samples = 4);
  void destroyTarget(RenderTargetId id);

  void setQuality(Quality quality);
  Quality quality() const;

  /// Draws every shown renderer below `scene` from `camera` into the target.
  void render(const Assets& assets, const Node& scene, const Camera& camera,
              const Lighting& lighting, RenderTargetId target);
  const FrameStats& lastFrame() const;
  /// Measures every pass of the following frames (FrameStats::passes); waits for the device at
  /// the end of each frame, so only for benchmarks.
  void setProfiling(bool on);

  /// The target's resolved pixels, top row first.
  Result<Image> readPixels(RenderTargetId target);
  /// The GL name of the texture holding the target's finished picture (RGBA8, bottom row
  /// first), for drawing code that shares this renderer's context, such as the UI; 0 for an
  /// unknown target.
  std::uint32_t colorTexture(RenderTargetId target) const;
  /// Scales the target onto the context's screen; the window presents it.
  Result<void> drawToScreen(RenderTargetId target);

  /// Frees the GPU copy of a mesh (it is uploaded again when drawn).
  void forgetMesh(const Assets& assets, MeshId mesh);
  /// Frees every GPU copy made from `assets` (call before the store goes away for good).
  void forgetAssets(const Assets& assets);

 private:
  struct Impl;
  explicit Renderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::render
