// The two sceneries: built by scene name, the bag hung where the coach expects it from the
// scenery's own beam or stand, views that show the coach and the bag with nothing in the way,
// moving water, and the soft shadows of reduced graphics. Pictures rendered headless.
#include "app/scenery/scenery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>

#include "app/content/my_constants.h"
#include "app/scenery/scenery_shot.h"
#include "engine/core/files.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

using engine::render::Mat4;
using engine::render::Node;
using engine::render::Vec3;

// Everything one built scenery needs. The scenery is declared last and so destroyed first, while
// the assets and the root node it was built into still exist.
struct Built {
  engine::render::Assets assets;
  Node root{"root"};
  std::unique_ptr<Scenery> scenery;
};

// Returns a pointer so that the assets and the root, which BuildScenery receives by reference,
// keep their addresses. A failed build leaves scenery null, which is why callers assert it before
// they use it.
std::unique_ptr<Built> Build(std::string_view name, SceneryOptions options = {}) {
  auto b = std::make_unique<Built>();
  auto s = BuildScenery(name, b->assets, b->root, options);
  EXPECT_TRUE(s) << s.message();
  if (s) b->scenery = std::move(s.value());
  return b;
}

// Walks up the parents, and a node counts as being under itself. A null ancestor matches nothing,
// because the loop ends before null is compared.
bool IsUnder(const Node* n, const Node* ancestor) {
  for (; n; n = n->parent())
    if (n == ancestor) return true;
  return false;
}

// Whether the segment from a to b passes through any triangle drawn below `root`, leaving out
// what hangs below `skip` (the coach's stage: the coach and the bag).
std::optional<std::string> Blocker(const engine::render::Assets& assets, const Node& root,
                                   const Node* skip, Vec3 a, Vec3 b) {
  // Holds the name of the first blocking node in visiting order, which need not be the one nearest
  // to a. Empty means the way is free.
  std::optional<std::string> hit;
  root.visit([&](const Node& n) {
    // The callback cannot stop the walk, so once there is a hit the remaining nodes return at
    // once. Nodes without a mesh or switched off in the hierarchy are not drawn and cannot block.
    if (hit || !n.renderer() || !n.activeInHierarchy() || IsUnder(&n, skip)) return;
    const auto& mesh = assets.mesh(n.renderer()->mesh);
    // Vertices are stored in the node's own space. They are moved to world space, so a and b must
    // be world positions too.
    Mat4 m = n.worldMatrix();
    // The direction is left at full length, which makes tt below the fraction of the way from a to
    // b.
    Vec3 d = b - a;
    // Three indices make a triangle. Testing t + 2 against the size drops an incomplete last group
    // and works for an empty list.
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      Vec3 p0 = engine::render::transformPoint(m, mesh.vertices[mesh.indices[t]].position);
      Vec3 p1 = engine::render::transformPoint(m, mesh.vertices[mesh.indices[t + 1]].position);
      Vec3 p2 = engine::render::transformPoint(m, mesh.vertices[mesh.indices[t + 2]].position);
      // Moeller-Trumbore.
      Vec3 e1 = p1 - p0, e2 = p2 - p0;
      Vec3 h = engine::anim::cross(d, e2);
      float det = engine::anim::dot(e1, h);
      // A determinant near zero means the segment runs parallel to the triangle or the triangle
      // has no area; dividing by it would give nonsense. The absolute value lets triangles facing
      // either way block.
      if (std::fabs(det) < 1e-12f) continue;
      Vec3 s = a - p0;
      float u = engine::anim::dot(s, h) / det;
      if (u < 0 || u > 1) continue;
      Vec3 q = engine::anim::cross(s, e1);
      float v = engine::anim::dot(d, q) / det;
      // u and v place the hit along the two edges, and their sum must not pass 1. With u = 0.6 and
      // v = 0.5 the point lies in the parallelogram but beyond the triangle's third side.
      if (v < 0 || u + v > 1) continue;
      float tt = engine::anim::dot(e2, q) / det;
      // Touching an end does not count as blocking. On a segment of 4 metres, hits within 4
      // millimetres of either end are ignored.
      if (tt > 0.001f && tt < 0.999f) {
        hit = n.name();
        return;
      }
    }
  });
  return hit;
}

TEST(Scenery, BothSceneNamesBuildInTheirSceneryNumberOrder) {
  // The sizes must match first, since the loop uses one index for both lists.
  ASSERT_EQ(SceneryNames().size(), MyConstants::SCENERIES_SCENES_IDS.size());
  for (std::size_t i = 0; i < SceneryNames().size(); ++i)
    EXPECT_EQ(SceneryNames()[i], MyConstants::SCENERIES_SCENES_IDS[i]);
  engine::render::Assets assets;
  Node root("root");
  auto none = BuildScenery("00_Start", assets, root);
  ASSERT_FALSE(none);
  EXPECT_NE(none.message().find("00_Start"), std::string::npos);
  // A refused name must leave the caller's node tree as it was.
  EXPECT_TRUE(root.children().empty()) << "nothing built for a scene without a scenery";
}

TEST(Scenery, TheBagHangsInFrontOfTheCoachFromTheScenerysOwnSupport) {
  for (const auto& name : SceneryNames()) {
    SCOPED_TRACE(name);
    SceneryOptions options;
    // Set here rather than left at its default, so that the distance measured below is known to
    // come from the option.
    options.bagDistance = 1.1f;
    auto b = Build(name, options);
    ASSERT_TRUE(b->scenery);
    const Scenery& s = *b->scenery;
    EXPECT_EQ(s.name(), name);
    const PunchBagModel& bag = s.bag();
    ASSERT_NE(bag.bag, nullptr);
    // Transforming the origin of a node's own space gives the node's position in the world.
    Vec3 axis = engine::render::transformPoint(bag.root->worldMatrix(), {0, 0, 0});
    Vec3 home = engine::render::transformPoint(s.stage().worldMatrix(), {0, 0, 0});
    EXPECT_NEAR(axis.z - home.z, 1.1f, 1e-4f);
    EXPECT_NEAR(axis.x - home.x, 0, 1e-4f);
    EXPECT_NEAR(bag.bag->position.y, coach::kBag.bottom, 1e-4f);
    EXPECT_NEAR(bag.radius, coach::kBag.radius, 1e-6f);
    // The chain ends at a beam or an arm: some other mesh of the scenery reaches the pivot's
    // height right above the bag.
    Vec3 pivot = engine::render::transformPoint(bag.root->worldMatrix(), bag.pivot);
    // Leaves more than 0.3 between the top of the bag and the pivot.
    EXPECT_GT(pivot.y, coach::kBag.top() + 0.3f);
    // The segment runs from 1 cm below the pivot to 30 cm above it. Starting below means a surface
    // exactly at the pivot is crossed at 0.01 / 0.31, about 0.03 of the way, clear of the ignored
    // end. Skipping the bag's root keeps the bag from counting as its own support.
    auto above =
        Blocker(b->assets, s.root(), bag.root, pivot - Vec3{0, 0.01f, 0}, pivot + Vec3{0, 0.3f, 0});
    EXPECT_TRUE(above.has_value()) << "the chain hangs from something";
  }
}

TEST(Scenery, EveryViewShowsTheCoachAndTheBagWithNothingInTheWay) {
  for (const auto& name : SceneryNames()) {
    auto b = Build(name);
    ASSERT_TRUE(b->scenery);
    const Scenery& s = *b->scenery;
    const Vec3 bagAxis = engine::render::transformPoint(s.bag().root->worldMatrix(), {0, 0, 0});
    // Head, chest and feet of a coach standing at home; the bag's middle and its top.
    const Vec3 points[] = {{0, 1.7f, 0},
                           {0, 1.3f, 0},
                           {0, 0.05f, 0},
                           bagAxis + Vec3{0, coach::kBag.bottom + coach::kBag.height * 0.5f, 0},
                           bagAxis + Vec3{0, coach::kBag.top(), 0}};
    // A wide and a tall window, about 1.78 and 0.56: a view that fits one can cut off the coach or
    // the bag in the other.
    for (float aspect : {16.0f / 9, 9.0f / 16}) {
      for (const auto& view : Scenery::ViewNames()) {
        SCOPED_TRACE(name + " " + view + (aspect > 1 ? " landscape" : " portrait"));
        auto cam = s.View(view, aspect);
        ASSERT_TRUE(cam.has_value());
        // The view matrix acts first and the projection second, so it stands on the right.
        Mat4 vp = engine::render::mul(cam->projection(aspect), cam->view());
        // The close view is of the upper body: its feet and the top of the bag may leave it.
        for (std::size_t k = 0; k < std::size(points); ++k) {
          // Index 2 is the feet and index 4 the top of the bag.
          if (view == "close" && (k == 2 || k == 4)) continue;
          Vec3 p = points[k];
          auto c = engine::render::transform(vp, {p.x, p.y, p.z, 1});
          // Must come before the divisions: a point behind the camera has a negative w and could
          // still divide into the visible range.
          ASSERT_GT(c.w, 0) << "in front of the camera";
          // After division by w the visible range is -1 to 1 on both axes, so 0.99 is just inside
          // the picture and 1.02 just outside.
          EXPECT_LT(std::fabs(c.x / c.w), 1.0f);
          EXPECT_LT(std::fabs(c.y / c.w), 1.0f);
        }
        // Nothing of the scenery between the camera and the coach's chest or the bag.
        for (Vec3 p : {points[1], points[3]}) {
          // The whole stage is skipped, so the coach and the bag may overlap each other; only the
          // surroundings count as being in the way.
          auto blocker = Blocker(b->assets, s.root(), &s.stage(), cam->position, p);
          EXPECT_FALSE(blocker.has_value())
              << view << " blocked by " << blocker.value_or("") << " from " << cam->position.x
              << " " << cam->position.y << " " << cam->position.z;
        }
      }
    }
    // An unknown view name gives no camera rather than a default one.
    EXPECT_FALSE(s.View("from the moon", 1.5f).has_value());
  }
}

TEST(Scenery, CamerasSeeAsFarAsTheSceneryReaches) {
  for (const auto& name : SceneryNames()) {
    SCOPED_TRACE(name);
    auto b = Build(name);
    ASSERT_TRUE(b->scenery);
    const Scenery& s = *b->scenery;
    // The largest distance of any vertex from the world origin. Nodes that are switched off count
    // too, since they may be shown later.
    float farthest = 0;
    s.root().visit([&](const Node& n) {
      if (!n.renderer()) return;
      Mat4 m = n.worldMatrix();
      for (const auto& v : b->assets.mesh(n.renderer()->mesh).vertices)
        farthest =
            std::max(farthest, engine::anim::length(engine::render::transformPoint(m, v.position)));
    });
    // Cameras stand within a few metres of the stage.
    EXPECT_GT(s.farPlane(), farthest + 10);
    for (const auto& view : Scenery::ViewNames())
      EXPECT_GE(s.View(view, 1.5f)->farPlane, s.farPlane());
  }
}

TEST(Scenery, TheSeaMovesWithTimeAndTheSameTimeGivesTheSameSea) {
  auto b = Build(kBeachScene);
  ASSERT_TRUE(b->scenery);
  Node* sea = b->scenery->root().find("Sea");
  ASSERT_NE(sea, nullptr);
  // A reference, so each call of heights reads what Animate last wrote into the mesh. The function
  // returns a copy that later calls do not change.
  const auto& mesh = b->assets.mesh(sea->renderer()->mesh);
  auto heights = [&] {
    std::vector<float> h;
    for (const auto& v : mesh.vertices) h.push_back(v.position.y);
    return h;
  };
  b->scenery->Animate(1.0f);
  auto first = heights();
  b->scenery->Animate(2.5f);
  auto later = heights();
  // Going back from 2.5 to 1.0 must give exactly the first heights, which holds only if they are
  // computed from the time given and not added up from call to call.
  b->scenery->Animate(1.0f);
  EXPECT_EQ(heights(), first);
  // The largest change of height at one vertex between the two times; it has to be visible, yet
  // stay below 1.
  float moved = 0;
  for (std::size_t i = 0; i < first.size(); ++i)
    moved = std::max(moved, std::fabs(later[i] - first[i]));
  EXPECT_GT(moved, 0.05f) << "waves roll in";
  EXPECT_LT(moved, 1.0f) << "a calm sea";
}

TEST(Scenery, SoftRoundShadowsOnlyInReducedGraphics) {
  for (const auto& name : SceneryNames()) {
    SCOPED_TRACE(name);
    auto b = Build(name);
    ASSERT_TRUE(b->scenery);
    // Returns how many shadow nodes exist and how many of them are active. Both are needed,
    // because in full graphics the nodes are present but switched off.
    auto shown = [&] {
      int n = 0, on = 0;
      b->root.visit([&](const Node& node) {
        if (node.name() != "ContactShadow") return;
        ++n;
        on += node.activeInHierarchy() ? 1 : 0;
      });
      return std::pair{n, on};
    };
    auto [count, on] = shown();
    EXPECT_GE(count, 2) << "under the coach and under the bag";
    EXPECT_EQ(on, 0);
    b->scenery->SetReducedGraphics(true);
    // Every shadow found before must now be on, and switching back must hide them all again.
    EXPECT_EQ(shown().second, count);
    b->scenery->SetReducedGraphics(false);
    EXPECT_EQ(shown().second, 0);
  }
}

// Pictures: both sceneries in both qualities, with the coach in his red shirt at the middle of
// the "side" view and a picture that is far from flat.
TEST(SceneryShot, RendersEachSceneryWithTheCoachInBothQualities) {
  engine::testing::TempDir dir;
  for (const auto& name : SceneryNames())
    for (bool reduced : {false, true}) {
      SCOPED_TRACE(name + (reduced ? " reduced" : " full"));
      SceneryShotOptions o;
      o.scenery = name;
      o.reducedGraphics = reduced;
      o.width = 256;
      o.height = 144;
      o.samples = 1;
      auto studio = SceneryStudio::Create(o);
      // The skip leaves the whole test, not just this round of the loop.
      if (!studio) GTEST_SKIP() << "no headless OpenGL here: " << studio.message();
      auto img = (*studio)->Render(nullptr, 0);
      ASSERT_TRUE(img) << img.message();
      // The coach's chest.
      const auto& cam = (*studio)->camera();
      // The aspect has to be that of the picture, 256 by 144, or the computed pixel would miss the
      // chest.
      Mat4 vp = engine::render::mul(cam.projection(256.0f / 144), cam.view());
      auto c = engine::render::transform(vp, {0, 1.25f, 0, 1});
      // Maps -1..1 to pixels. The middle, 0, becomes column 128 and row 72. The sign of y is
      // turned because rows count downwards: 0.5 lands on row 36, in the upper half.
      int x = static_cast<int>((c.x / c.w * 0.5f + 0.5f) * 256);
      int y = static_cast<int>((0.5f - c.y / c.w * 0.5f) * 144);
      const std::uint8_t* p = img->pixel(x, y);
      // Comparing red with blue holds in bright and dim light alike: 120 against 50 passes, 120
      // against 70 does not.
      EXPECT_GT(p[0], 2 * p[2]) << "the red shirt";
      double sum = 0, sum2 = 0;
      for (std::size_t i = 0; i < img->rgba.size(); i += 4) {
        // The weights add up to 1, so the brightness stays within 0 to 255.
        double l = 0.3 * img->rgba[i] + 0.6 * img->rgba[i + 1] + 0.1 * img->rgba[i + 2];
        sum += l;
        sum2 += l * l;
      }
      double n = static_cast<double>(img->rgba.size() / 4);
      // The spread is the standard deviation, the root of the mean square less the squared mean.
      // Half the pixels at 50 and half at 150 give a mean of 100 and a spread of 50.
      double mean = sum / n, spread = std::sqrt(sum2 / n - mean * mean);
      EXPECT_GT(mean, 40) << "not a dark picture";
      EXPECT_LT(mean, 220) << "not a washed-out one";
      EXPECT_GT(spread, 25) << "a scenery, not a flat colour";
    }
}

TEST(SceneryShot, RefusesBadNamesAndWritesThePicture) {
  engine::testing::TempDir dir;
  SceneryShotOptions o;
  o.clipsDir = std::filesystem::path(KAVRO_SOURCE_RESOURCES_DIR).parent_path() / "clips";
  o.width = 96;
  o.height = 64;
  o.samples = 1;
  // GUARD alone is accepted further down, so it is the leading ../ that gets the first name
  // refused.
  for (const char* bad : {"../GUARD", "", "NO_SUCH_MOVE"}) {
    o.movement = bad;
    EXPECT_FALSE(RunSceneryShot(o, dir.path() / "x.png")) << bad;
  }
  // From here each refusal has one wrong option, with the one before it put right, so it is clear
  // which of them is turned down.
  o.movement = "GUARD";
  o.view = "nowhere";
  EXPECT_FALSE(RunSceneryShot(o, dir.path() / "x.png"));
  o.view = "side";
  o.scenery = "99_Moon";
  EXPECT_FALSE(RunSceneryShot(o, dir.path() / "x.png"));
  // All refused runs were given the same path, so one look covers them.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.png"));
  o.scenery = std::string(kBeachScene);
  // A look from a profile file: one that is not a profile is refused before anything renders.
  ASSERT_TRUE(engine::files::writeAtomic(dir.path() / "broken.json", "[1, 2"));
  o.lookFile = dir.path() / "broken.json";
  EXPECT_FALSE(RunSceneryShot(o, dir.path() / "x.png"));
  // A look file that does not exist is an error as well; the picture is not quietly made with a
  // default look.
  o.lookFile = dir.path() / "missing.json";
  EXPECT_FALSE(RunSceneryShot(o, dir.path() / "x.png"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.png"));
  ASSERT_TRUE(engine::files::writeAtomic(dir.path() / "look.json", R"({"shirt_color": 5})"));
  // A profile holding a single field is enough for a look.
  o.lookFile = dir.path() / "look.json";
  auto done = RunSceneryShot(o, dir.path() / "beach.png");
  // Only a failure that names EGL means the machine cannot render; any other one fails the test on
  // the next line.
  if (!done && done.message().find("EGL") != std::string::npos) GTEST_SKIP() << done.message();
  ASSERT_TRUE(done) << done.message();
  auto bytes = engine::files::read(dir.path() / "beach.png");
  ASSERT_TRUE(bytes);
  auto img = engine::render::decodePng(*bytes);
  ASSERT_TRUE(img);
  // Decoding the file and finding the width asked for shows that it is a whole picture in the
  // requested size.
  EXPECT_EQ(img->width, 96);
}

}  // namespace
}  // namespace kavro
