// CineMachineController: the camera rig of the training.
#include "app/training/cine_machine.h"

#include <algorithm>
#include <cmath>

#include "app/content/my_constants.h"
#include "engine/render/node.h"
#include "engine/scene/runtime.h"
#include "engine/ui/controls.h"
#include "engine/ui/text.h"

namespace kavro {

namespace {

using engine::render::Camera;
using engine::render::Vec3;

// The views frame the coach and the bag (the bag hangs about 0.9 m in front of the coach): the
// left ones look from the coach's left, the bag on the left of the picture; the right ones from
// the coach's right, the bag on the right (the usual view, where the automatic mode begins). In
// landscape the overlays take the top left and the bottom, so the pair sits a little right of
// and above the middle; in portrait the clock takes the top and the icon rows the lower third,
// so the cameras look a little down on a pair that fills the middle band, with a taller lens.
const std::vector<VirtualCamera> kLandscapeLeft = {
    {"landscape_left_0", {52, 3.7f, 1.4f, 1.0f, 36, 0.15f}},
    {"landscape_left_1", {78, 2.8f, 1.5f, 1.15f, 36, 0.12f}},
    {"landscape_left_2", {32, 4.3f, 1.85f, 1.0f, 36, 0.2f}},
};
const std::vector<VirtualCamera> kLandscapeRight = {
    {"landscape_right_0", {-58, 3.6f, 1.4f, 1.0f, 36, 0.15f}},
    {"landscape_right_1", {-78, 2.7f, 1.5f, 1.15f, 34, 0.12f}},
    {"landscape_right_2", {-42, 3.2f, 0.6f, 0.95f, 42, 0.15f}},
    {"landscape_right_3", {-28, 4.2f, 1.6f, 1.0f, 36, 0.2f}},
};
const std::vector<VirtualCamera> kLandscapeOther = {
    {"landscape_other_0", {155, 3.1f, 1.7f, 1.1f, 40, 0.15f}},
    {"landscape_other_1", {-45, 6.0f, 2.3f, 1.05f, 40, 0.3f}},
};
const std::vector<VirtualCamera> kPortraitLeft = {
    {"portrait_left_0", {55, 4.6f, 1.6f, 0.85f, 56}},
    {"portrait_left_1", {80, 3.6f, 1.7f, 1.0f, 54}},
    {"portrait_left_2", {35, 5.4f, 2.1f, 0.85f, 56}},
};
const std::vector<VirtualCamera> kPortraitRight = {
    {"portrait_right_0", {-60, 4.5f, 1.6f, 0.85f, 56}},
    {"portrait_right_1", {-80, 3.5f, 1.7f, 1.0f, 54}},
    {"portrait_right_2", {-42, 4.2f, 0.7f, 0.85f, 60}},
    {"portrait_right_3", {-28, 5.2f, 1.8f, 0.85f, 56}},
};
const std::vector<VirtualCamera> kPortraitOther = {
    {"portrait_other_0", {155, 4.0f, 1.9f, 1.0f, 56}},
    {"portrait_other_1", {-45, 8.2f, 2.8f, 0.95f, 54}},
};

// Where the cameras look: between the coach and the bag, nearer the coach.
constexpr float kFocusForward = 0.42f;

}  // namespace

float easeInOut(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

Camera blendCameras(const Camera& a, const Camera& b, float t) {
  auto mix = [t](float x, float y) { return x + (y - x) * t; };
  auto mix3 = [&](Vec3 x, Vec3 y) { return Vec3{mix(x.x, y.x), mix(x.y, y.y), mix(x.z, y.z)}; };
  Camera c = b;
  c.position = mix3(a.position, b.position);
  c.target = mix3(a.target, b.target);
  c.fovYDegrees = mix(a.fovYDegrees, b.fovYDegrees);
  return c;
}

CineMachineController::CineMachineController(const engine::render::Node* stage,
                                             const TrainingTrace* trace, std::uint32_t randomSeed)
    : CM_Portrait_Left(kPortraitLeft),
      CM_Portrait_Right(kPortraitRight),
      CM_Portrait_Other(kPortraitOther),
      CM_Lanscape_Left(kLandscapeLeft),
      CM_Lanscape_Right(kLandscapeRight),
      CM_Lanscape_Other(kLandscapeOther),
      stage_(stage),
      trace_(trace),
      rng_(randomSeed) {}

Camera CineMachineController::place(const CameraPlacement& p) const {
  const float yaw = p.yaw * engine::render::kPi / 180.0f;
  const Vec3 focus{0, p.focusHeight, kFocusForward};
  const Vec3 dir{std::sin(yaw), 0, std::cos(yaw)};
  float distance = p.distance, fov = p.fov;
  if (reach) {
    // A little short of the wall, so the camera's near plane does not cut into it.
    const float most = reach(focus, dir) - 0.3f;
    if (most < distance && most > 0.5f) {
      const float half = engine::render::kPi / 360.0f * fov;
      fov = std::min(75.0f,
                     std::atan(std::tan(half) * distance / most) * 360.0f / engine::render::kPi);
      distance = most;
    }
  }
  const Vec3 local{focus.x + dir.x * distance, p.height, focus.z + dir.z * distance};
  // Slid sideways (the view's direction kept), so the pair sits where the panels leave room.
  const Vec3 forward =
      engine::render::normalize({focus.x - local.x, focus.y - local.y, focus.z - local.z});
  const Vec3 right = engine::render::normalize({-forward.z, 0, forward.x});
  const Vec3 slide{-right.x * p.shift, 0, -right.z * p.shift};
  Camera c;
  const auto toWorld = stage_ ? stage_->worldMatrix() : engine::render::identity();
  c.position =
      engine::render::transformPoint(toWorld, {local.x + slide.x, local.y, local.z + slide.z});
  c.target =
      engine::render::transformPoint(toWorld, {focus.x + slide.x, focus.y, focus.z + slide.z});
  c.fovYDegrees = fov;
  c.nearPlane = 0.05f;
  c.farPlane = farPlane;
  return c;
}

bool CineMachineController::portrait() const {
  const auto& screen = engine::Runtime::the().screen();
  return screen.width < screen.height;
}

std::vector<VirtualCamera>& CineMachineController::left() {
  return portrait() ? CM_Portrait_Left : CM_Lanscape_Left;
}
std::vector<VirtualCamera>& CineMachineController::right() {
  return portrait() ? CM_Portrait_Right : CM_Lanscape_Right;
}
std::vector<VirtualCamera>& CineMachineController::other() {
  return portrait() ? CM_Portrait_Other : CM_Lanscape_Other;
}

std::vector<const VirtualCamera*> CineMachineController::all() const {
  std::vector<const VirtualCamera*> all;
  for (const auto* group : {&CM_Portrait_Left, &CM_Portrait_Right, &CM_Portrait_Other,
                            &CM_Lanscape_Left, &CM_Lanscape_Right, &CM_Lanscape_Other})
    for (const auto& c : *group) all.push_back(&c);
  return all;
}

void CineMachineController::allToZero() {
  for (auto* group : {&CM_Portrait_Left, &CM_Portrait_Right, &CM_Portrait_Other, &CM_Lanscape_Left,
                      &CM_Lanscape_Right, &CM_Lanscape_Other})
    for (auto& c : *group) c.priority = 0;
}

VirtualCamera& CineMachineController::pick(std::vector<VirtualCamera>& cameras) {
  std::uniform_int_distribution<std::size_t> pick(0, cameras.size() - 1);
  return cameras[pick(rng_)];
}

void CineMachineController::setButton(engine::ui::Button* button, engine::ui::Widget* randomIcon,
                                      engine::ui::Text* number) {
  cameraButton = button;
  cameraRandomIcon = randomIcon;
  cameraNumber = number;
  buttonBound_ = false;
  if (hasStarted_) {
    if (cameraButton) {
      cameraButton->onClick.connect([this] { OnChangeCameraButton(); });
      buttonBound_ = true;
    }
    updateButton();
  }
}

void CineMachineController::start() {
  hasStarted_ = true;
  if (cameraButton && !buttonBound_) {
    cameraButton->onClick.connect([this] { OnChangeCameraButton(); });
    buttonBound_ = true;
  }
  currentCamera =
      std::clamp(engine::Runtime::the().prefs().getInt(MyConstants::PP_CAMERA_VIEW, 0), 0, 9);
  updateButton();
  if (currentCamera != 0) UpdateCamera();
}

void CineMachineController::updateButton() {
  if (cameraNumber)
    cameraNumber->text = currentCamera == 0 ? std::string() : std::to_string(currentCamera);
  if (cameraRandomIcon) cameraRandomIcon->setActive(currentCamera == 0);
}

void CineMachineController::OnChangeCameraButton() {
  currentCamera = (currentCamera + 1) % 10;
  auto& prefs = engine::Runtime::the().prefs();
  prefs.setInt(MyConstants::PP_CAMERA_VIEW, currentCamera);
  (void)prefs.save();
  updateButton();
  UpdateCamera();
}

void CineMachineController::UpdateCamera() {
  allToZero();
  cinemachineBrain.defaultBlend = CinemachineBrain::Blend::Cut;
  if (currentCamera >= 1 && currentCamera <= 3) {
    left()[static_cast<std::size_t>(currentCamera - 1)].priority = kPriorityLive;
  } else if (currentCamera >= 4 && currentCamera <= 7) {
    right()[static_cast<std::size_t>(currentCamera - 4)].priority = kPriorityLive;
  } else if (currentCamera >= 8 && currentCamera <= 9) {
    other()[static_cast<std::size_t>(currentCamera - 8)].priority = kPriorityLive;
  } else {
    seconds2ChangeCamera = ChangeCameraRandom();
  }
}

double CineMachineController::ChangeCameraRandom() {
  allToZero();
  cinemachineBrain.defaultBlend = CinemachineBrain::Blend::EaseInOut;
  ++repeatCameraNr;
  auto between = [this](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
  };
  if (repeatCameraNr <= MAX_REPEAT_CAMERA) {
    pick(currentCameraGroup == 1 ? left() : right()).priority = kPriorityLive;
    return between(15, 25);
  }
  repeatCameraNr = 0;
  if (currentCameraGroup != 0) {
    pick(other()).priority = kPriorityLive;
    currentCameraGroup = 0;
    repeatCameraNr = MAX_REPEAT_CAMERA;
    return between(10, 15);
  }
  currentCameraGroup = std::uniform_int_distribution<int>(0, 1)(rng_) == 0 ? 1 : 2;
  pick(currentCameraGroup == 1 ? left() : right()).priority = kPriorityLive;
  return between(15, 25);
}

void CineMachineController::lateUpdate() {
  const auto& time = engine::Runtime::the().time();
  // The automatic cuts wait in training time (a pause holds them); a blend under way finishes
  // in real time, so the picture behind the pause panel comes to rest.
  seconds2ChangeCamera -= time.deltaTime();
  if (currentCamera == 0 && seconds2ChangeCamera <= 0) seconds2ChangeCamera = ChangeCameraRandom();
  cinemachineBrain.update(all(), time.unscaledDeltaTime(),
                          [this](const CameraPlacement& p) { return place(p); });
  traceLive();
}

std::string CineMachineController::liveName() const {
  const auto* live = cinemachineBrain.live();
  return live ? live->name : std::string();
}

void CineMachineController::traceLive() {
  const auto* live = cinemachineBrain.live();
  if (!trace_ || live == tracedLive_) return;
  tracedLive_ = live;
  trace_->emit({"camera",
                {{"view", live ? live->name : std::string()},
                 {"blend", std::string(cinemachineBrain.blending() ? "easeInOut" : "cut")}}});
}

}  // namespace kavro
