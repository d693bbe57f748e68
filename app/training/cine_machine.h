// CineMachineController: the training's camera. A rig of virtual cameras placed around the coach
// and the bag, nine for each orientation (three from the coach's left, four from the right, two
// others); the one with the highest priority is live, and the brain moves the picture to it by a
// cut or an ease-in-out blend. The user picks a fixed view with the camera button (or C), or
// leaves it on automatic, which cuts between views at random: a few of one side, one of the
// others, then a side chosen anew.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/training/trace.h"
#include "engine/render/renderer.h"
#include "engine/scene/object.h"

namespace engine::render {
class Node;
}
namespace engine::ui {
class Button;
class Text;
class Widget;
}  // namespace engine::ui

namespace kavro {

/// Where a virtual camera stands around the stage: degrees around the focus from straight in
/// front of the coach (+Z; positive toward the coach's left, +X), its distance from the focus,
/// its height, the focus height and the vertical lens angle; `shift` slides the view sideways
/// (metres) so the coach and the bag sit right of the middle, where the panels leave room.
struct CameraPlacement {
  float yaw = 0;
  float distance = 3.4f;
  float height = 1.35f;
  float focusHeight = 1.0f;
  float fov = 36;
  float shift = 0;
};

struct VirtualCamera {
  std::string name;
  CameraPlacement placement;
  int priority = 0;
};

/// Chooses the live camera by priority and moves the picture to it.
class CinemachineBrain {
 public:
  enum class Blend { Cut, EaseInOut };

  /// The blend the next change of the live camera uses.
  Blend defaultBlend = Blend::Cut;
  /// How long an ease-in-out blend takes, in seconds of the frame's time.
  double blendSeconds = 2.0;

  /// Takes the cameras' priorities as they stand: a new live camera starts its blend (or cut).
  /// `place` turns a placement into a camera in the world.
  template <class Place>
  void update(const std::vector<const VirtualCamera*>& cameras, double dt, Place&& place);

  const VirtualCamera* live() const { return live_; }
  bool blending() const { return blendT_ < 1; }
  /// The picture's camera now.
  const engine::render::Camera& output() const { return output_; }

 private:
  const VirtualCamera* live_ = nullptr;
  engine::render::Camera from_;
  engine::render::Camera output_;
  double blendT_ = 1;
  bool hasOutput_ = false;
};

/// Blends two cameras: position, target and lens, along the eased fraction t (0 … 1).
engine::render::Camera blendCameras(const engine::render::Camera& a,
                                    const engine::render::Camera& b, float t);
/// The ease-in-out curve of the blends (slow start and end).
float easeInOut(float t);

class CineMachineController : public engine::Component {
 public:
  static constexpr int MAX_REPEAT_CAMERA = 3;
  static constexpr int kPriorityLive = 10;

  /// `stage` is where the coach stands (cameras are placed around it; null: the origin).
  explicit CineMachineController(const engine::render::Node* stage = nullptr,
                                 const TrainingTrace* trace = nullptr,
                                 std::uint32_t randomSeed = 0x43616d73u);

  // The rig: the portrait and landscape cameras of each side.
  std::vector<VirtualCamera> CM_Portrait_Left, CM_Portrait_Right, CM_Portrait_Other;
  std::vector<VirtualCamera> CM_Lanscape_Left, CM_Lanscape_Right, CM_Lanscape_Other;
  CinemachineBrain cinemachineBrain;

  // The camera button and what it shows: the view number, or the automatic icon for 0.
  engine::ui::Button* cameraButton = nullptr;
  engine::ui::Widget* cameraRandomIcon = nullptr;
  engine::ui::Text* cameraNumber = nullptr;
  /// Binds the button's press to OnChangeCameraButton (when the scene starts, or at once once
  /// started).
  void setButton(engine::ui::Button* button, engine::ui::Widget* randomIcon,
                 engine::ui::Text* number);

  /// How far the views see; the scenery sets it (the beach's sea runs out to the horizon).
  float farPlane = 80;

  /// 0 automatic, 1 … 9 a fixed view.
  int currentCamera = 0;
  /// 0 other, 1 left, 2 right.
  int currentCameraGroup = 2;
  int repeatCameraNr = 0;
  double seconds2ChangeCamera = 0;

  /// Puts the chosen view live for the screen's orientation (cut); in automatic mode cuts to a
  /// random view of the current side at once.
  void UpdateCamera();
  /// The next view (9 wraps to automatic), stored as the user's choice.
  void OnChangeCameraButton();
  /// Makes a random camera live (ease-in-out) and returns seconds until the next cut.
  double ChangeCameraRandom();

  /// The picture's camera this frame.
  const engine::render::Camera& camera() const { return cinemachineBrain.output(); }
  /// The live camera's name ("landscape_right_0"), or "".
  std::string liveName() const;
  /// A placement as a camera in the world.
  engine::render::Camera place(const CameraPlacement& p) const;
  /// How far from the focus (stage space) a camera may stand along a level direction: the
  /// scenery's walls. None: anywhere. A view pulled in widens its lens to keep its framing.
  std::function<float(engine::render::Vec3 focus, engine::render::Vec3 direction)> reach;

 protected:
  void start() override;
  void lateUpdate() override;

 private:
  bool portrait() const;
  std::vector<VirtualCamera>& left();
  std::vector<VirtualCamera>& right();
  std::vector<VirtualCamera>& other();
  std::vector<const VirtualCamera*> all() const;
  void allToZero();
  VirtualCamera& pick(std::vector<VirtualCamera>& cameras);
  void updateButton();
  void traceLive();

  const engine::render::Node* stage_;
  const TrainingTrace* trace_;
  std::mt19937 rng_;
  const VirtualCamera* tracedLive_ = nullptr;
  bool buttonBound_ = false;
  bool hasStarted_ = false;
};

// ---------------------------------------------------------------------------------------------

template <class Place>
void CinemachineBrain::update(const std::vector<const VirtualCamera*>& cameras, double dt,
                              Place&& place) {
  const VirtualCamera* best = nullptr;
  for (const VirtualCamera* c : cameras)
    if (!best || c->priority > best->priority) best = c;
  if (!best) return;
  if (best != live_) {
    const bool cut = !hasOutput_ || defaultBlend == Blend::Cut || blendSeconds <= 0;
    from_ = output_;
    live_ = best;
    blendT_ = cut ? 1 : 0;
  } else if (blendT_ < 1) {
    blendT_ = std::min(1.0, blendT_ + dt / blendSeconds);
  }
  const engine::render::Camera target = place(live_->placement);
  output_ =
      blendT_ >= 1 ? target : blendCameras(from_, target, easeInOut(static_cast<float>(blendT_)));
  hasOutput_ = true;
}

}  // namespace kavro
