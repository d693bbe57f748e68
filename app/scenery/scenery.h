// The two sceneries a training runs in, built in code: the boxing gym ("99_BoxingGym") and the
// beach ("99_Beach"), each with its punch bag, its light, its environment and what moves in it.
// Every scenery has a stage: the coach stands at its origin facing +Z, the bag hangs in front.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/coach/punch_bag_model.h"
#include "engine/core/result.h"
#include "engine/render/assets.h"
#include "engine/render/node.h"
#include "engine/render/renderer.h"

namespace kavro {

inline constexpr std::string_view kBoxingGymScene = "99_BoxingGym";
inline constexpr std::string_view kBeachScene = "99_Beach";

struct SceneryOptions {
  /// From the coach to the bag's axis, along +Z.
  float bagDistance = 0.93f;
  /// The bag's body; the scenery sets where its chain is fixed.
  PunchBagShape bag;
};

class Scenery {
 public:
  /// The scene name ("99_BoxingGym", "99_Beach").
  const std::string& name() const { return name_; }
  /// Everything of the scenery.
  engine::render::Node& root() const { return *root_; }
  /// The coach's place: add the coach here, at the origin, facing +Z.
  engine::render::Node& stage() const { return *stage_; }
  /// The bag that hangs in front of the coach.
  const PunchBagModel& bag() const { return bag_; }
  const engine::render::Lighting& lighting() const { return lighting_; }
  /// How far a camera at the stage must see to take in all of the scenery (the beach's sea runs
  /// out to the horizon).
  float farPlane() const { return farPlane_; }

  /// Moves what moves by itself (the sea, leaves) to `seconds` since the scenery began.
  void Animate(float seconds);
  /// Reduced graphics draw no shadows: soft round shadows under the coach and the bag stand in.
  void SetReducedGraphics(bool on);

  /// The named camera views: each frames the coach and the bag.
  static const std::vector<std::string>& ViewNames();
  /// A camera for `view` (see ViewNames) at the picture's aspect (width / height); nothing for
  /// an unknown view.
  std::optional<engine::render::Camera> View(std::string_view view, float aspect) const;
  /// How far from `focus` (stage space) a camera may stand along the level `direction` (unit
  /// length) and stay inside the scenery's room; very far where nothing stands in the way.
  float CameraReach(engine::render::Vec3 focus, engine::render::Vec3 direction) const;

 private:
  friend struct SceneryBuilder;
  friend engine::Result<std::unique_ptr<Scenery>> BuildScenery(std::string_view,
                                                               engine::render::Assets&,
                                                               engine::render::Node&,
                                                               const SceneryOptions&);
  Scenery() = default;
  std::string name_;
  engine::render::Node* root_ = nullptr;
  engine::render::Node* stage_ = nullptr;
  PunchBagModel bag_;
  float bagDistance_ = 0.93f;
  float farPlane_ = 60;
  /// Where cameras may stand (stage space, across the floor): inside the gym's walls.
  float cameraMinX_ = -1e9f, cameraMaxX_ = 1e9f, cameraMinZ_ = -1e9f, cameraMaxZ_ = 1e9f;
  engine::render::Lighting lighting_;
  std::vector<std::function<void(float)>> animators_;
  std::vector<engine::render::Node*> contactShadows_;
};

/// The scene names there are sceneries for, in the order of their scenery numbers.
const std::vector<std::string>& SceneryNames();

/// Builds the scenery of `sceneName` under `parent`; fails for a name that has none.
engine::Result<std::unique_ptr<Scenery>> BuildScenery(std::string_view sceneName,
                                                      engine::render::Assets& assets,
                                                      engine::render::Node& parent,
                                                      const SceneryOptions& options = {});

}  // namespace kavro
