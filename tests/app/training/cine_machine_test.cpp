// The training's camera: fixed views by number in each orientation, the automatic cuts, and the
// blends between views.
#include "app/training/cine_machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "app/content/my_constants.h"
#include "engine/scene/runtime.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Landscape();
    rt_.rt().scenes().registerScene("Gym", [this](engine::Scene& s) {
      cine_ = &s.createObject("Camera").addComponent<CineMachineController>(nullptr, nullptr, 11);
    });
    auto op = rt_.rt().scenes().loadSceneAsync("Gym");
    EXPECT_TRUE(rt_.runUntil([&] { return op->done; }, 2));
  }
  void Landscape() { rt_.rt().screen() = {1280, 720, 96}; }
  void Portrait() { rt_.rt().screen() = {720, 1280, 96}; }
  CineMachineController& cine() { return *cine_; }
  void Run(double seconds) { rt_.runFor(seconds, 1.0 / 30); }

  engine::testing::TestRuntime rt_;
  CineMachineController* cine_ = nullptr;
};

TEST_F(CameraTest, TheButtonCyclesTheViewsAndRemembersTheChoice) {
  std::vector<int> seen;
  for (int i = 0; i < 11; ++i) {
    cine().OnChangeCameraButton();
    seen.push_back(cine().currentCamera);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
  EXPECT_EQ(rt_.rt().prefs().getInt(MyConstants::PP_CAMERA_VIEW, -1), 1);
}

TEST_F(CameraTest, FixedViewsByNumberInBothOrientations) {
  struct Case {
    int view;
    bool portrait;
    const char* camera;
  };
  const Case cases[] = {
      {1, false, "landscape_left_0"},  {3, false, "landscape_left_2"},
      {4, false, "landscape_right_0"}, {7, true, "portrait_right_3"},  // the fourth right-side one
      {8, true, "portrait_other_0"},   {9, false, "landscape_other_1"},
  };
  for (const auto& c : cases) {
    c.portrait ? Portrait() : Landscape();
    cine().currentCamera = c.view;
    cine().UpdateCamera();
    Run(0.1);
    EXPECT_EQ(cine().liveName(), c.camera) << c.view;
    EXPECT_FALSE(cine().cinemachineBrain.blending()) << "a chosen view cuts";
  }
}

TEST_F(CameraTest, TurningTheScreenKeepsTheViewNumber) {
  cine().currentCamera = 5;
  cine().UpdateCamera();
  Run(0.1);
  EXPECT_EQ(cine().liveName(), "landscape_right_1");
  Portrait();
  cine().UpdateCamera();
  Run(0.1);
  EXPECT_EQ(cine().liveName(), "portrait_right_1");
}

TEST_F(CameraTest, AutomaticModeShowsASideThenTheOthersThenASideChosenAnew) {
  // Automatic from the start: the first cut comes on the first frame, to the right side.
  ASSERT_EQ(cine().currentCamera, 0);
  EXPECT_EQ(cine().liveName().rfind("landscape_right_", 0), 0u) << cine().liveName();
  std::vector<int> groups;
  std::vector<double> waits;
  for (int i = 0; i < 12; ++i) {
    cine().seconds2ChangeCamera = 0;
    waits.push_back(cine().ChangeCameraRandom());
    groups.push_back(cine().currentCameraGroup);
  }
  // Two more of the right (three with the first), the others once, then a side for four.
  EXPECT_EQ(groups[0], 2);
  EXPECT_EQ(groups[1], 2);
  EXPECT_EQ(groups[2], 0);
  EXPECT_NE(groups[3], 0);
  EXPECT_EQ(groups[3], groups[6]);
  EXPECT_EQ(groups[7], 0);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const double lo = groups[i] == 0 ? 10 : 15, hi = groups[i] == 0 ? 15 : 25;
    EXPECT_GE(waits[i], lo) << i;
    EXPECT_LE(waits[i], hi) << i;
  }
  EXPECT_EQ(cine().cinemachineBrain.defaultBlend, CinemachineBrain::Blend::EaseInOut);
}

TEST_F(CameraTest, AutomaticCutsBlendEaseInOutAndWaitWhileTheTrainingIsPaused) {
  Run(0.2);
  const std::string first = cine().liveName();
  const auto from = cine().camera().position;
  cine().seconds2ChangeCamera = 0.01;
  // Paused: the countdown holds.
  rt_.rt().time().setTimeScale(0);
  Run(1);
  EXPECT_EQ(cine().liveName(), first);
  rt_.rt().time().setTimeScale(1);
  // The next cut may pick the same camera again; keep cutting until another comes.
  for (int i = 0; i < 20 && cine().liveName() == first; ++i) {
    cine().seconds2ChangeCamera = 0.01;
    Run(1.0 / 15);
  }
  ASSERT_NE(cine().liveName(), first);
  ASSERT_TRUE(cine().cinemachineBrain.blending());
  const auto to = cine().place(cine().cinemachineBrain.live()->placement).position;
  // Slow at first: a tenth of the blend moves the camera by far less than a tenth of the way.
  Run(cine().cinemachineBrain.blendSeconds * 0.1);
  const auto now = cine().camera().position;
  const float done =
      std::hypot(now.x - from.x, now.z - from.z) / std::hypot(to.x - from.x, to.z - from.z);
  EXPECT_LT(done, 0.1f);
  Run(cine().cinemachineBrain.blendSeconds);
  EXPECT_FALSE(cine().cinemachineBrain.blending());
  EXPECT_NEAR(cine().camera().position.x, to.x, 1e-4);
}

TEST_F(CameraTest, AViewBeyondTheWallsComesInsideAndWidensItsLens) {
  const CameraPlacement far{-45, 8.0f, 2.0f, 1.0f, 36, 0};
  auto distance = [](const engine::render::Camera& c) {
    const auto d = c.position - c.target;
    return std::sqrt(d.x * d.x + d.z * d.z);
  };
  const auto free = cine().place(far);
  EXPECT_NEAR(distance(free), 8.0f, 1e-3f) << "no walls: the view as it is";

  cine().reach = [](engine::render::Vec3, engine::render::Vec3) { return 4.0f; };
  const auto inside = cine().place(far);
  EXPECT_LT(distance(inside), 4.0f) << "short of the wall";
  EXPECT_GT(inside.fovYDegrees, far.fov) << "a wider lens keeps the pair in the picture";
  // Seen from its new place the pair spans about what it did: tan(fov/2) × distance kept.
  const auto span = [&](const engine::render::Camera& c) {
    return std::tan(c.fovYDegrees * engine::render::kPi / 360.0f) * distance(c);
  };
  EXPECT_NEAR(span(inside), span(free), 0.05f * span(free));

  cine().reach = [](engine::render::Vec3, engine::render::Vec3) { return 20.0f; };
  EXPECT_NEAR(distance(cine().place(far)), 8.0f, 1e-3f) << "a far wall changes nothing";
}

TEST(CameraBlend, EasesInAndOutBetweenTheTwoCameras) {
  engine::render::Camera a, b;
  a.position = {0, 1, 0};
  b.position = {10, 1, 0};
  b.fovYDegrees = a.fovYDegrees + 10;
  EXPECT_FLOAT_EQ(blendCameras(a, b, easeInOut(0.5f)).position.x, 5);
  EXPECT_LT(easeInOut(0.1f), 0.1f);
  EXPECT_GT(easeInOut(0.9f), 0.9f);
  EXPECT_FLOAT_EQ(blendCameras(a, b, 1).fovYDegrees, b.fovYDegrees);
}

}  // namespace
}  // namespace kavro
