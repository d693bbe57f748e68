// The pictures of the catalogue: the coach cut out of renders of a movement (rendered over
// black and over white, the difference is its coverage), laid over the collection's colour
// gradient with its stripes, highlight and the coach's drop shadow.
#pragma once

#include <memory>
#include <string>

#include "app/coach/avatar_controller.h"
#include "engine/anim/clip.h"
#include "engine/core/result.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"

namespace postergen {

struct Gradient {
  float from[3];
  float to[3];
};

/// The coach alone, posed and cut out.
class CoachStudio {
 public:
  static engine::Result<std::unique_ptr<CoachStudio>> Create(int width, int height);
  /// The coach in `clip` at `fraction`, seen from `yawDegrees` around him, as a picture with
  /// straight alpha, cropped to the figure.
  engine::Result<engine::render::Image> CutOut(const engine::anim::Clip& clip, float fraction,
                                               float yawDegrees);

 private:
  CoachStudio() = default;
  std::unique_ptr<engine::render::Renderer> renderer_;
  engine::render::Assets assets_;
  engine::render::Node scene_{"Scene"};
  std::unique_ptr<kavro::AvatarController> avatar_;
  engine::render::RenderTargetId target_;
  int width_ = 0, height_ = 0;
};

/// Where the figure goes on the card: its height as a share of the card's, how far its bottom
/// sits below the card's (share of the height), and its centre across (share of the width).
struct Placement {
  float height = 1.22f;
  float bottom = -0.18f;
  float centre = 0.74f;
};

/// A card picture: the gradient at 135 degrees, thin diagonal stripes, a soft highlight, the
/// figure with its shadow.
engine::render::Image Compose(int width, int height, const Gradient& colours,
                              const engine::render::Image* figure, const Placement& placement);

}  // namespace postergen
