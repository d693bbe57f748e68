// The OpenGL 3.3 core renderer: lit, shadowed, multisampled drawing of a node tree into render
// targets, read back as images or drawn onto a screen. It draws in a context the platform made:
// its own headless one, or a window's. GL objects never cross this interface: meshes and
// materials are Assets handles, targets are RenderTargetIds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/result.h"
#include "engine/render/assets.h"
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

/// One directional key light that casts the shadow, a fill light, a rim light from behind and a
/// sky/ground ambient. Directions point from the surface toward the light.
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
};

struct RenderTargetId {
  std::uint32_t value = 0;
  bool valid() const { return value != 0; }
};

struct FrameStats {
  int drawCalls = 0;
  std::size_t triangles = 0;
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

  /// Draws every shown renderer below `scene` from `camera` into the target.
  void render(const Assets& assets, const Node& scene, const Camera& camera,
              const Lighting& lighting, RenderTargetId target);
  const FrameStats& lastFrame() const;

  /// The target's resolved pixels, top row first.
  Result<Image> readPixels(RenderTargetId target);
  /// Scales the target onto the context's screen; the window presents it.
  Result<void> drawToScreen(RenderTargetId target);

  /// Frees the GPU copy of a mesh (it is uploaded again when drawn).
  void forgetMesh(const Assets& assets, MeshId mesh);

 private:
  struct Impl;
  explicit Renderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::render
