// The checks a coach makes on a movement clip: first that each catches the fault it is for on a
// small made-up clip, then every committed clip passing all of them.
#include "tools/clipgen/checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "app/coach/bag_work.h"
#include "app/content/anim_info.h"
#include "engine/core/resources.h"

namespace clipgen {
namespace {

namespace fs = std::filesystem;
using engine::anim::Bone;
using engine::anim::Clip;
using engine::anim::fromEulerYXZ;
using engine::anim::index;
using engine::anim::Quat;
using engine::anim::RotationKey;

bool has(const std::vector<Finding>& f, const std::string& check) {
  return std::any_of(f.begin(), f.end(), [&](const Finding& x) { return x.check == check; });
}

std::string listed(const std::vector<Finding>& f) {
  std::string s;
  for (const auto& x : f) s += x.clip + " " + x.check + ": " + x.what + "\n";
  return s;
}

// A standing figure in the bind pose for one second; each case bends it into its fault.
Clip standing(std::string name, bool loop = false) {
  Clip c;
  c.name = std::move(name);
  c.length = 1.0f;
  c.loop = loop;
  return c;
}

void key(Clip& c, Bone b, float t, Quat q) {
  c.tracks[index(b)].push_back(RotationKey{t, q});
}

TEST(ClipChecks, AStandingFigureHasNothingToCorrect) {
  EXPECT_EQ(CheckClip(standing("STILL"), {"Moves", std::nullopt}).size(), 0u);
}

struct FaultCase {
  const char* what;
  const char* check;
  Clip clip;
  MovementInfo info;
};

std::vector<FaultCase> faults() {
  std::vector<FaultCase> out;
  {
    // The knee swings from bent forward to bent backward between two frames.
    Clip c = standing("FLIP");
    key(c, Bone::thigh_L, 0.0f, fromEulerYXZ(0, -80, 0));
    key(c, Bone::thigh_L, 0.49f, fromEulerYXZ(0, -80, 0));
    key(c, Bone::thigh_L, 0.51f, fromEulerYXZ(180, -80, 0));
    key(c, Bone::thigh_L, 1.0f, fromEulerYXZ(180, -80, 0));
    out.push_back({"a joint that jumps", "travel", c, {"Moves", std::nullopt}});
  }
  {
    // The whole figure sunk 10 cm into the floor.
    Clip c = standing("SUNK");
    c.pelvisOffset = {{0.0f, {0, -0.1f, 0}}, {1.0f, {0, -0.1f, 0}}};
    out.push_back({"feet under the floor", "floor", c, {"Fitness", std::nullopt}});
  }
  {
    // Lifted 20 cm with nothing touching the floor.
    Clip c = standing("FLOAT");
    c.pelvisOffset = {{0.0f, {0, 0.2f, 0}}, {1.0f, {0, 0.2f, 0}}};
    out.push_back({"nothing standing on the floor", "support", c, {"Fitness", std::nullopt}});
  }
  {
    // The hanging left arm swung in across the body, the hand through the hips.
    Clip c = standing("THROUGH");
    key(c, Bone::upper_arm_L, 0.0f, fromEulerYXZ(0, 0, -28));
    out.push_back({"a hand inside the trunk", "body", c, {"Fitness", std::nullopt}});
  }
  {
    // A jab whose arm hangs at the side at its hit: it never reaches the bag.
    Clip c = standing("JAB");
    out.push_back({"a strike short of the bag", "contact", c, {"Punches", 0.35f}});
  }
  {
    // Jogging on the spot with the feet never leaving the floor.
    Clip c = standing("JOG_IN_PLACE", true);
    out.push_back({"a step that does not lift", "lift", c, {"Warmup", std::nullopt}});
  }
  return out;
}

TEST(ClipChecks, EachCheckCatchesItsFault) {
  for (auto& f : faults()) {
    auto found = CheckClip(f.clip, f.info);
    EXPECT_TRUE(has(found, f.check)) << f.what << " not found; found:\n" << listed(found);
  }
}

TEST(ClipChecks, ContactIsMeasuredFromTheSurfaceOnBothSides) {
  // A glove centre exactly one glove radius in front of the bag touches it; 5 cm deeper it is
  // inside, 5 cm nearer the coach it is short.
  const float d = kavro::coach::kLongRange;
  const float r = kavro::coach::kGloveRadius;
  auto gap = [&](float z) { return kavro::coach::BagSurfaceDistance({0, 1.4f, z}, d) - r; };
  EXPECT_NEAR(gap(d - r), 0.0f, 1e-4f);
  EXPECT_NEAR(gap(d - r + 0.05f), -0.05f, 1e-4f);
  EXPECT_NEAR(gap(d - r - 0.05f), 0.05f, 1e-4f);
  // Below the bag's bottom a low kick passes under it.
  EXPECT_GT(kavro::coach::BagSurfaceDistance({0, kavro::coach::kBag.bottom - 0.1f, d + 0.1f}, d),
            0.05f);
}

// ---- the committed clips ----

const fs::path kResources = KAVRO_SOURCE_RESOURCES_DIR;

struct Committed {
  engine::anim::ClipFolder folder;
  std::map<std::string, MovementInfo> info;
  Committed() {
    folder = engine::anim::loadClipFolder(kResources.parent_path() / "clips");
    auto cat = kavro::AnimInfo::Load(engine::Resources(kResources));
    EXPECT_TRUE(cat) << cat.message();
    if (!cat) return;
    for (const auto& a : cat->list) {
      MovementInfo m{a.type, std::nullopt};
      if (!a.hitSoundPercent.empty()) m.hit = std::stof(a.hitSoundPercent);
      info[a.name] = m;
    }
  }
};

const Committed& committed() {
  static const Committed c;
  return c;
}

// One test per check, so that a failure names the kind of fault and every clip that has it.
class CommittedClips : public ::testing::TestWithParam<const char*> {};

TEST_P(CommittedClips, PassTheCheck) {
  const Committed& c = committed();
  ASSERT_FALSE(c.folder.clips.empty());
  for (const auto& e : c.folder.errors) ADD_FAILURE() << e;
  for (const auto& [name, clip] : c.folder.clips) {
    auto it = c.info.find(name);
    ASSERT_NE(it, c.info.end()) << name << " is not in the catalogue";
    for (const auto& f : CheckClip(*clip, it->second))
      if (f.check == GetParam()) ADD_FAILURE() << f.clip << ": " << f.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Checks, CommittedClips,
                         ::testing::Values("contact", "bag", "floor", "support", "lift", "travel",
                                           "body"),
                         [](const auto& p) { return std::string(p.param); });

// Every punch and kick has a striking part and a distance, so the contact check covers it.
TEST(CommittedClips, EveryPunchAndKickIsCheckedAtTheBag) {
  for (const auto& [name, m] : committed().info) {
    if (m.type != "Punches" && m.type != "Kicks") continue;
    EXPECT_NE(kavro::coach::StrikeOf(name).part, kavro::coach::StrikePart::none) << name;
    EXPECT_TRUE(kavro::coach::BagDistance(name)) << name;
  }
}

}  // namespace
}  // namespace clipgen
