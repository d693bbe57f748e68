// Rendering costs: one frame of the punch bag's dents (target: under 50 us) and one offscreen
// frame of the coach at the bag at 1280 x 720 at full quality and in reduced graphics (on the
// machine's GL; software here), with the time of each pass.
#include <benchmark/benchmark.h>

#include "app/coach/coach_models.h"
#include "app/coach/figure.h"
#include "app/coach/pose_render.h"
#include "app/coach/punch_bag_controller.h"

namespace {

void BM_PunchBagFrame(benchmark::State& state) {
  engine::render::Assets assets;
  engine::render::Node root("root");
  kavro::PunchBagModel model = kavro::BuildPunchBag(assets, root);
  kavro::PunchBagController bag(assets, *model.bag, model.radius, model.height);
  bag.Begin();
  engine::render::Vec3 glove{0, 1.3f, -0.2f};
  bag.AddCollider([&] { return glove; }, 0.06f);
  int frame = 0;
  for (auto _ : state) {
    // A punch lands every half second of 60 frames per second.
    glove.z = (frame++ % 30) < 3 ? -0.2f : -0.6f;
    bag.Step(1.0f / 60);
    benchmark::DoNotOptimize(bag.displacedVertices().data());
  }
  state.counters["vertices"] = static_cast<double>(bag.displacedVertices().size());
}
BENCHMARK(BM_PunchBagFrame);

void BM_CoachFrame1280x720(benchmark::State& state) {
  kavro::PoseRenderOptions options;
  options.width = 1280;
  options.height = 720;
  auto studio = kavro::PoseStudio::Create(options);
  if (!studio) {
    state.SkipWithError(studio.message().c_str());
    return;
  }
  auto& renderer = (*studio)->renderer();
  bool reduced = state.range(0) == 1;
  renderer.setQuality(reduced ? engine::render::Quality::Reduced : engine::render::Quality::Full);
  engine::anim::Pose pose;
  pose[engine::anim::Bone::upper_arm_L] = engine::anim::fromEulerYXZ(0, -60, 15);
  pose[engine::anim::Bone::forearm_L] = engine::anim::fromEulerYXZ(0, -105, 0);
  for (auto _ : state) {
    auto img = (*studio)->Render(pose, 1280, 720);
    if (!img) {
      state.SkipWithError(img.message().c_str());
      return;
    }
    benchmark::DoNotOptimize(img->rgba.data());
  }
  // One more frame, timed pass by pass (waiting for the device between passes).
  renderer.setProfiling(true);
  if (auto img = (*studio)->Render(pose, 1280, 720); img) {
    const auto& p = renderer.lastFrame().passes;
    state.counters["shadows_ms"] = p.shadows;
    state.counters["depth_ms"] = p.depth;
    state.counters["mask_ms"] = p.occlusion;
    state.counters["surfaces_ms"] = p.surfaces;
    state.counters["resolve_ms"] = p.resolve;
    state.counters["post_ms"] = p.post;
  }
  state.SetLabel(reduced ? "reduced graphics" : "full quality");
}
void BM_BuildFigure(benchmark::State& state) {
  const bool woman = state.range(0) == 1;
  std::size_t vertices = 0;
  for (auto _ : state) {
    auto parts = kavro::coach::BuildFigure(woman);
    vertices = parts.body.vertices.size() + parts.head.vertices.size();
    benchmark::DoNotOptimize(parts.body.vertices.data());
  }
  state.counters["body_and_head_vertices"] = static_cast<double>(vertices);
  state.SetLabel(woman ? "woman" : "man");
}
BENCHMARK(BM_BuildFigure)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// With the figures made once per process: the materials, the detail textures and the parts'
// copies a scene's coach takes.
void BM_CoachModelIntoScene(benchmark::State& state) {
  {
    engine::render::Assets warm;
    engine::render::Node root("root");
    kavro::BuildCoachModel(warm, root, kavro::AVATAR_MAN);
  }
  for (auto _ : state) {
    engine::render::Assets assets;
    engine::render::Node root("root");
    auto model = kavro::BuildCoachModel(assets, root, kavro::AVATAR_MAN);
    benchmark::DoNotOptimize(model.root);
  }
}
BENCHMARK(BM_CoachModelIntoScene)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CoachFrame1280x720)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
