// Rendering costs: one frame of the punch bag's dents (target: under 50 us); one offscreen frame
// of the coach at the bag at 1280 x 720 at full quality and in reduced graphics (on the
// machine's GL; software here), with the time of each pass; the same in each scenery; and the
// time to build a scenery at start (meshes, materials, textures, its environment).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

#include "app/coach/coach_models.h"
#include "app/coach/figure.h"
#include "app/coach/pose_render.h"
#include "app/coach/punch_bag_controller.h"
#include "app/scenery/scenery.h"
#include "app/scenery/scenery_shot.h"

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
  // The first frame compiles the programs it needs.
  if (auto warm = (*studio)->Render(pose, 1280, 720); !warm) {
    state.SkipWithError(warm.message().c_str());
    return;
  }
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

const std::string& SceneryOf(const benchmark::State& state) {
  return kavro::SceneryNames()[static_cast<std::size_t>(state.range(0))];
}

// Building a scenery at start: the first build in a process makes its textures (reported as
// first_build_ms); later builds share them.
void BM_SceneryBuild(benchmark::State& state) {
  const std::string& name = SceneryOf(state);
  // The library runs a benchmark more than once; the first build is timed on the first run.
  static std::map<std::string, double> firstBuild;
  if (!firstBuild.count(name)) {
    engine::render::Assets assets;
    engine::render::Node root("root");
    auto t0 = std::chrono::steady_clock::now();
    auto s = kavro::BuildScenery(name, assets, root);
    firstBuild[name] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!s) {
      state.SkipWithError(s.message().c_str());
      return;
    }
  }
  state.counters["first_build_ms"] = firstBuild[name];
  for (auto _ : state) {
    engine::render::Assets assets;
    engine::render::Node root("root");
    auto s = kavro::BuildScenery(name, assets, root);
    benchmark::DoNotOptimize(s);
  }
  state.SetLabel(name);
}
BENCHMARK(BM_SceneryBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arguments: the scenery (0 gym, 1 beach), then 0 full quality or 1 reduced graphics.
void BM_SceneryFrame1280x720(benchmark::State& state) {
  kavro::SceneryShotOptions options;
  options.scenery = SceneryOf(state);
  options.reducedGraphics = state.range(1) == 1;
  auto studio = kavro::SceneryStudio::Create(options);
  if (!studio) {
    state.SkipWithError(studio.message().c_str());
    return;
  }
  // The first frame compiles the programs it needs.
  if (auto warm = (*studio)->Render(nullptr, 0); !warm) {
    state.SkipWithError(warm.message().c_str());
    return;
  }
  float t = 0;
  for (auto _ : state) {
    (*studio)->scenery().Animate(t += 1.0f / 60);
    auto img = (*studio)->Render(nullptr, 0);
    if (!img) {
      state.SkipWithError(img.message().c_str());
      return;
    }
    benchmark::DoNotOptimize(img->rgba.data());
  }
  auto& renderer = (*studio)->renderer();
  renderer.setProfiling(true);
  if (auto img = (*studio)->Render(nullptr, 0); img) {
    const auto& p = renderer.lastFrame().passes;
    state.counters["shadows_ms"] = p.shadows;
    state.counters["depth_ms"] = p.depth;
    state.counters["mask_ms"] = p.occlusion;
    state.counters["surfaces_ms"] = p.surfaces;
    state.counters["resolve_ms"] = p.resolve;
    state.counters["post_ms"] = p.post;
    state.counters["triangles"] = static_cast<double>(renderer.lastFrame().triangles);
  }
  state.SetLabel(options.scenery + (options.reducedGraphics ? ", reduced graphics" : ""));
}
BENCHMARK(BM_SceneryFrame1280x720)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
