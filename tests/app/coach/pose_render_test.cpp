/*
 * Renders the coach to images off screen and judges the result by its pixels. The fixture builds
 * one studio per test with a fixed camera, so two frames differ only by what the test changed
 * between them: the coach's visibility, pose or shirt. The difference of such a pair gives a box
 * that the checks then measure. The last test leaves the fixture's studio aside and runs whole
 * jobs instead, from a clip written to a temporary folder to the PNG files read back from it.
 */
#include "app/coach/pose_render.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/files.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

using engine::render::Image;

// Bounding box of the pixels that differ between two frames.
struct Box {
  // Starts inside out, so the first differing pixel sets all four edges. With no such pixel the
  // width and height come out negative, so tests check the count before relying on them.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};
// Walks a's size and reads b at the same coordinates, so both frames must have the same
// dimensions.
Box difference(const Image& a, const Image& b) {
  Box box;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const auto* p = a.pixel(x, y);
      const auto* q = b.pixel(x, y);
      int d = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
      // Summed over three channels: changes of 10, 10 and 9 are ignored as noise, 10 in each
      // counts.
      if (d < 30) continue;
      ++box.count;
      box.x0 = std::min(box.x0, x);
      box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x);
      box.y1 = std::max(box.y1, y);
    }
  return box;
}

class PoseRender : public ::testing::Test {
 protected:
  void SetUp() override {
    options.width = 240;
    options.height = 320;
    options.bag = false;
    options.cameraYaw = 0;  // straight at the coach's front
    options.cameraDistance = 4.2f;
    options.focusHeight = 0.95f;
    options.cameraHeight = 1.1f;
    auto s = PoseStudio::Create(options);
    // A skip in SetUp also keeps the test body from running, so no test meets a null studio.
    if (!s) GTEST_SKIP() << "no headless OpenGL here: " << s.message();
    studio = std::move(s.value());
    // The coach's shadow would count as the coach below.
    studio->lighting().shadows = false;
  }
  Image frame(const engine::anim::Pose& pose) {
    auto img = studio->Render(pose, options.width, options.height);
    // ASSERT_TRUE can't be used in a function that returns a value, so a failed render is recorded
    // here and the test goes on with a default image.
    EXPECT_TRUE(img) << img.message();
    return img ? std::move(img.value()) : Image{};
  }
  PoseRenderOptions options;
  std::unique_ptr<PoseStudio> studio;
};

TEST_F(PoseRender, CoachStandsOutWithHumanProportions) {
  const auto bind = engine::anim::Pose::bind();
  Image coach = frame(bind);
  studio->avatar().SetVisible(false);
  Image empty = frame(bind);
  // Shown again because the guard frame below is compared with the same empty picture.
  studio->avatar().SetVisible(true);
  Box box = difference(coach, empty);
  // At 240 x 320 this asks for more than 1536 pixels, and it comes before the division by the
  // box's width.
  ASSERT_GT(box.count, coach.width * coach.height / 50) << "the coach covers part of the frame";
  // Standing with the arms down: about 3.5 times as tall as wide; the head is on top, centred.
  float ratio = static_cast<float>(box.height()) / static_cast<float>(box.width());
  EXPECT_GT(ratio, 2.6f);
  EXPECT_LT(ratio, 5.0f);
  // Averages the x of the coach's pixels two rows below the top of the box, using the same
  // threshold of 30 as difference().
  int topMid = 0, topCount = 0;
  for (int x = box.x0; x <= box.x1; ++x) {
    const auto* p = coach.pixel(x, box.y0 + 2);
    const auto* q = empty.pixel(x, box.y0 + 2);
    if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) >= 30)
      topMid += x, ++topCount;
  }
  ASSERT_GT(topCount, 0);
  EXPECT_NEAR(static_cast<float>(topMid) / topCount, (box.x0 + box.x1) / 2.0f, box.width() * 0.1f);
  EXPECT_LT(topCount, box.width() / 2) << "a head, not shoulders, at the top";

  // Arms raised forward into a guard make the figure shorter and change its outline.
  engine::anim::Pose guard;
  for (auto b : {engine::anim::Bone::upper_arm_L, engine::anim::Bone::upper_arm_R})
    guard[b] = engine::anim::fromEulerYXZ(0, -60, 0);
  for (auto b : {engine::anim::Bone::forearm_L, engine::anim::Bone::forearm_R})
    guard[b] = engine::anim::fromEulerYXZ(0, -110, 0);
  Box raised = difference(frame(guard), empty);
  EXPECT_NE(raised.count, box.count);
}

TEST_F(PoseRender, ShirtColourReachesThePicture) {
  const auto bind = engine::anim::Pose::bind();
  User look = DefaultLook();
  look.shirt_color = 3;  // blue
  studio->avatar().Setup(look, 0);
  Image blue = frame(bind);
  look.shirt_color = 8;  // green-yellow
  studio->avatar().Setup(look, 0);
  Image green = frame(bind);
  // The middle of the chest.
  Box box = difference(blue, green);
  // Only the shirt colour changed between the frames, so the box encloses the shirt and its centre
  // falls on the chest.
  ASSERT_GT(box.count, 0);
  const auto* b = blue.pixel((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
  const auto* g = green.pixel((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
  EXPECT_GT(b[2], b[0]);
  EXPECT_GT(g[1], g[2]);
}

engine::anim::Clip raiseArmClip() {
  engine::anim::Clip clip;
  clip.name = "RAISE";
  clip.length = 1;
  auto& track = clip.tracks[engine::anim::index(engine::anim::Bone::upper_arm_L)];
  track.push_back({0, {}, engine::anim::Ease::linear});
  track.push_back({1, engine::anim::fromEulerYXZ(0, -80, 0), engine::anim::Ease::linear});
  // Decides which cell of the contact sheet gets the orange frame in the test below.
  clip.events.push_back({"hit", 0.4f});
  return clip;
}

TEST_F(PoseRender, JobsWritePosesAndContactSheets) {
  engine::testing::TempDir dir;
  ASSERT_TRUE(engine::files::writeAtomic(dir.path() / "RAISE.json", raiseArmClip().toJson()));
  PoseJob job;
  job.clipsDir = dir.path();
  job.clipName = "RAISE";
  job.options = options;
  // With a fraction set the job writes a single pose at the full size of the options; once it is
  // reset, the same job writes a contact sheet.
  job.fraction = 0.5f;
  job.out = dir.path() / "pose.png";
  auto r = RunPoseJob(job);
  ASSERT_TRUE(r) << r.message();
  auto pose = engine::render::decodePng(*engine::files::read(job.out));
  ASSERT_TRUE(pose);
  EXPECT_EQ(pose->width, 240);
  EXPECT_EQ(pose->height, 320);

  job.fraction.reset();
  job.out = dir.path() / "sheet.png";
  r = RunPoseJob(job);
  ASSERT_TRUE(r) << r.message();
  auto sheet = engine::render::decodePng(*engine::files::read(job.out));
  ASSERT_TRUE(sheet);
  // Six frames from the front, the side and above.
  ASSERT_EQ(sheet->width, 6 * 120);
  // Each cell is half the options' size, 120 x 160, which makes the sheet 720 x 480.
  ASSERT_EQ(sheet->height, 3 * 160);
  // Frames at 0, 0.6 x hit, the hit (0.4), ...: the third cell of every row framed in orange.
  auto orange = [&](int x, int y) {
    const auto* p = sheet->pixel(x, y);
    return p[0] > 200 && p[1] > 100 && p[1] < 180 && p[2] < 60;
  };
  for (int row = 0; row < 3; ++row) {
    // Two pixels in from the cell's left edge, on its border: x = 242 for the third cell, against
    // 122 for the second, which must stay plain.
    EXPECT_TRUE(orange(2 * 120 + 2, row * 160 + 60)) << row;
    EXPECT_FALSE(orange(1 * 120 + 2, row * 160 + 60)) << row;
  }

  // Every clip of a folder at once.
  PoseJob all = job;
  // The copy still has no fraction, so the folder run writes sheets, each named after its clip.
  all.allInto = dir.path() / "sheets";
  ASSERT_TRUE(RunPoseJob(all));
  EXPECT_TRUE(std::filesystem::exists(all.allInto / "RAISE.png"));

  // Names from the command line are names, never paths; fractions stay in the clip.
  job.clipName = "../RAISE";
  EXPECT_FALSE(RunPoseJob(job));
  job.clipName = "MISSING";
  auto missing = RunPoseJob(job);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message().find("MISSING"), std::string::npos);
  // The valid name is restored so that the fraction alone can make this job fail.
  job.clipName = "RAISE";
  job.fraction = 1.5f;
  EXPECT_FALSE(RunPoseJob(job));
}

}  // namespace
}  // namespace kavro
